#pragma once

// Hands the parsed command to its handler: the `run` of the command's record (see
// `apps/cli/command.hpp`).

#include "apps/cli/command_line.hpp"

namespace quillmesh::cli {

// Runs the command and gives the exit status of the run.
int dispatch(const Cli& cli, SubCommand command, IgnoreList ignore_list);

}  // namespace quillmesh::cli
