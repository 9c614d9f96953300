#pragma once

// Finds the crates of a Cargo workspace, or the single crate of a plain package,
// from the Cargo.toml manifests, as Package blocks carrying the dependencies their
// manifests name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "core/result.hpp"
#include "core/workspace.hpp"
#include "scanner/contract.hpp"
#include "scanner/glob.hpp"

namespace quillmesh::scanner::rust {

// The package blocks of the workspace or package at `root`.
Result<std::vector<core::BuildingBlock>> read_rust_workspace(const std::filesystem::path& root,
                                                             const ScanConfig* config);

// The crates one entry of a workspace's "members" list names. `exclude` holds the
// workspace's "exclude" entries; crates a pattern finds below one are left out.
Result<std::vector<core::BuildingBlock>> resolve_workspace_member(const std::filesystem::path& root,
                                                                  std::string_view member, const ScanConfig* config,
                                                                  const std::vector<std::string>& exclude = {});

// Reads `directory`/Cargo.toml into a package block.
Result<core::BuildingBlock> read_package_from_path(const std::filesystem::path& directory);
Result<core::BuildingBlock> read_package_from_toml(const std::filesystem::path& directory,
                                                   const toml::table& manifest);

// One reference per key of a dependency table, in ascending key order.
std::vector<core::DependencyReference> parse_dependencies_section(const toml::node* section);

// Makes the block's path, and its references' location files, relative to `root`.
void relativize_block_paths(core::BuildingBlock& block, const std::filesystem::path& root);

// Reads and parses a manifest; the error names the file.
Result<toml::table> read_manifest(const std::filesystem::path& manifest);

using scanner::glob_component_matches;  // shared, scanner/glob.hpp

}  // namespace quillmesh::scanner::rust
