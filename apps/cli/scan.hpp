#pragma once

// `scan`: the dependency graph of a workspace, without judging it, as the JSON that
// other tools consume.

#include <optional>
#include <string>

#include "apps/cli/command_line.hpp"
#include "apps/cli/dispatch.hpp"
#include "core/language.hpp"

namespace quillmesh::cli {

// Loads the configuration (for its ignore list), scans and prints the Workspace as
// JSON. Returns 0, or 2 when the configuration, the scan or the output fails.
int scan(IgnoreList ignore_list, const std::string& path, std::optional<core::Language> language,
         ScanCommand command);

}  // namespace quillmesh::cli
