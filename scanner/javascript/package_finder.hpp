#pragma once

// Finds the packages of a JavaScript or TypeScript repository: the members that
// pnpm-workspace.yaml or the "workspaces" entry of package.json names, or the
// single package at the root, as Package blocks carrying their declared
// dependencies.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "core/workspace.hpp"

namespace quillmesh::scanner::javascript {

// What is read of pnpm-workspace.yaml; every other key is ignored.
struct PnpmWorkspaceConfig {
    std::optional<std::vector<std::string>> packages;
};

// Reads pnpm-workspace.yaml text. Text holding no document, a second document, a
// repeated "packages" key or a value of the wrong kind is an error.
Result<PnpmWorkspaceConfig> parse_pnpm_workspace(std::string_view text);

// The package blocks of the repository at `root`, in discovery order. Directories
// that `ignore_paths` or the fixed exclusion names rule out are not searched for
// members (their packages would be dropped by the scan anyway).
Result<std::vector<core::BuildingBlock>> read_javascript_workspace(
    const std::filesystem::path& root, const std::optional<std::vector<std::string>>& ignore_paths = std::nullopt);

// The package blocks one workspace pattern designates, in path order. Patterns are
// matched segment by segment: "*" (or any glob of one segment) matches one
// directory name, "**" any number of levels. Members resolving outside the root are
// skipped with a WARN.
Result<std::vector<core::BuildingBlock>> resolve_workspace_member(
    const std::filesystem::path& root, std::string_view pattern,
    const std::optional<std::vector<std::string>>& ignore_paths = std::nullopt);

// Reads directory/package.json into a package block.
Result<core::BuildingBlock> read_package_from_path(const std::filesystem::path& directory,
                                                   const std::filesystem::path& root);
// The package block of an already parsed manifest.
Result<core::BuildingBlock> read_package_from_json(const std::filesystem::path& directory,
                                                   const std::filesystem::path& root, const core::TextNode& manifest);

// One external reference per key of a dependency section, in ascending key order.
std::vector<core::DependencyReference> parse_dependencies_section(const core::TextNode& section);

}  // namespace quillmesh::scanner::javascript
