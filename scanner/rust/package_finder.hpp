#pragma once

// Finds the crates of a Cargo workspace, or the single crate of a plain package,
// from the Cargo.toml manifests, as Package blocks carrying the dependencies their
// manifests name. Membership follows Cargo: the root package beside [workspace],
// the members list (plain paths and patterns), and path dependencies of members
// that lie inside the workspace root, all less the workspace's "exclude" entries.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/workspace.hpp"
#include "scanner/contract.hpp"
#include "scanner/glob.hpp"
#include "scanner/rust/block_paths.hpp"
#include "scanner/rust/cargo_manifest.hpp"

namespace quillmesh::scanner::rust {

using scanner::glob_component_matches;  // shared, scanner/glob.hpp

// The package blocks of the workspace or package at `root`.
Result<std::vector<core::BuildingBlock>> read_rust_workspace(const std::filesystem::path& root,
                                                             const ScanConfig* config);

// The crate directories one entry of a workspace's "members" list names, in name
// order for a pattern. `exclude` holds the workspace's "exclude" entries; crates a
// pattern finds below one are left out.
Result<std::vector<core::BuildingBlock>> resolve_workspace_member(const std::filesystem::path& root,
                                                                  std::string_view member, const ScanConfig* config,
                                                                  const std::vector<std::string>& exclude = {});

// A member entry as a path below the root, made lexically normal: "." and "./"
// give the root itself (an empty path), "./crates/a/" gives crates/a.
std::filesystem::path normalize_member_path(std::string_view member);

}  // namespace quillmesh::scanner::rust
