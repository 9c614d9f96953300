#pragma once

// The tree below each JavaScript package: one Directory block per directory that
// holds sources, one Module block per JavaScript, TypeScript, Svelte or Vue file
// with its line count and imports. A top-level `src` directory is dissolved into
// the package, and every path is made relative to the scan root.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/workspace.hpp"
#include "scanner/contract.hpp"

namespace quillmesh::scanner::javascript {

// Fills in the module trees of the packages (taken over and handed back in the
// same order). Fails only when a package directory cannot be listed.
Result<core::Workspace> scan_workspace_modules(std::vector<core::BuildingBlock> packages,
                                               const std::filesystem::path& root, const ScanConfig& config);

// Whether a file is read as a source: extension js, ts, jsx, tsx, mjs, vue or svelte.
bool is_javascript_file(const std::filesystem::path& path);
// Whether a file is a tool's configuration (name.config.ts, lint.config.cjs, ...).
bool is_config_file(const std::filesystem::path& path);
// Whether a directory name is build output, dependencies or a cache, whose files
// belong to no module tree (compared without regard to ASCII case).
bool is_build_output_name(std::string_view name);

// Lines that hold something besides white space and comment openers.
std::uint64_t count_lines_of_code(std::string_view text);

// Removes a leading "src::" or "src/" from the module paths of the blocks' references.
void strip_transparent_prefix_from_deps(std::vector<core::BuildingBlock>& blocks);
// Moves the children of the top-level `src` directory up into the package, in its place.
void dissolve_src_directory(std::vector<core::BuildingBlock>& children);
// Prefixes every path and every reference location file of the blocks with the
// package path ("/"-joined), leaving them relative to the scan root.
void fix_module_paths_recursive(std::vector<core::BuildingBlock>& blocks, const std::string& package_path);

}  // namespace quillmesh::scanner::javascript
