#pragma once

// The run of the executable from its arguments to its exit status: parsing, logger,
// banner, the two start-up tasks (usage event and update check), the update notice,
// and the dispatch to the command.

#include <span>
#include <string>
#include <string_view>

namespace quillmesh::cli {

// The banner printed on standard error when it is a terminal, line feed included.
std::string banner();

// Runs the program on the process arguments (program name first) and gives the exit
// status. Internal faults escape as exceptions; `main` turns them into status 101.
int run(std::span<const std::string> argv);

}  // namespace quillmesh::cli
