#pragma once

// One Cargo.toml: reading and parsing it, the package block it describes with the
// dependencies it names, and the local crates its path dependencies point to.

#include <filesystem>
#include <map>
#include <vector>

#include <toml++/toml.h>

#include "core/result.hpp"
#include "core/workspace.hpp"

namespace quillmesh::scanner::rust {

// Reads and parses a manifest, which must resolve inside `root`; the error names the
// file.
Result<toml::table> read_manifest(const std::filesystem::path& manifest, const std::filesystem::path& root);

// Reads `directory`/Cargo.toml into a package block.
Result<core::BuildingBlock> read_package_from_path(const std::filesystem::path& directory,
                                                   const std::filesystem::path& root);
Result<core::BuildingBlock> read_package_from_toml(const std::filesystem::path& directory, const toml::table& manifest);

// One reference per key of a dependency table, in ascending key order.
std::vector<core::DependencyReference> parse_dependencies_section(const toml::node* section);

// The path dependencies a workspace declares once for its members
// (`[workspace.dependencies]` entries with a path, relative to the workspace
// root), by dependency key.
using WorkspacePathDependencies = std::map<std::string, std::filesystem::path>;
WorkspacePathDependencies workspace_path_dependencies(const std::filesystem::path& root, const toml::table& manifest);

// The directories named by `path = "..."` entries of the manifest's dependency
// tables (plain, dev, build, and their target-specific forms), joined onto the
// manifest's directory and made lexically normal; in table order, then key order.
// An entry that takes its dependency from the workspace (`workspace = true`) names
// the directory `inherited` holds for its key, if any.
std::vector<std::filesystem::path> path_dependency_directories(const std::filesystem::path& directory,
                                                               const toml::table& manifest,
                                                               const WorkspacePathDependencies& inherited = {});

// The source files that the manifest's `[lib]` and `[[bin]]` tables name with a
// `path` entry, joined onto the manifest's directory and made lexically normal; the
// library first, then the binaries in their order, each file once.
std::vector<std::filesystem::path> target_source_files(const std::filesystem::path& directory,
                                                       const toml::table& manifest);

}  // namespace quillmesh::scanner::rust
