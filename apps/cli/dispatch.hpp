#pragma once

// Hands the parsed command to its handler. `dispatch` is the one place that maps a
// `SubCommand` to the code that runs it; a command whose handler has not been built
// yet ends there with one ERROR line and status 2.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/command_line.hpp"

namespace quillmesh::cli {

using IgnoreList = std::optional<std::vector<std::string>>;

// Runs the command and gives the exit status of the run.
int dispatch(const Cli& cli, SubCommand command, IgnoreList ignore_list);

// The end of a command whose handler is not part of this build yet.
int command_not_available(std::string_view name);

}  // namespace quillmesh::cli
