#pragma once

// The Dart package tree and the URIs of Dart files: `import`, `export` and `part`
// directives (with the alternatives of conditional imports) classified as the own
// package's, another workspace package's, or outside.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/workspace.hpp"
#include "scanner/contract.hpp"
#include "scanner/import_map.hpp"

namespace quillmesh::scanner::dart {

// Whether the path ends in a suffix of generated code (.g.dart, .freezed.dart, ...).
bool is_generated(std::string_view path);
// The text after the last "/" with every trailing ".dart" removed.
std::string file_stem_of(std::string_view path);

ImportMap extract_uris(std::string_view text);
ImportMap fallback_extract_uris(std::string_view text);
// The path a relative URI names inside the package, or none when it climbs out.
std::optional<std::string> resolve_relative(std::string_view file_in_package, std::string_view uri);

// The references of one file's URIs, each once, located in `file_path`: dart: and
// generated URIs give none, a package: URI of a package outside `package_names` a
// reference to that package.
std::vector<core::DependencyReference> convert_uris_to_dependencies(
    const ImportMap& uris, std::string_view own_package, const std::unordered_set<std::string>& package_names,
    std::string_view file_in_package, std::string_view file_path);

// Completes every package with its tree, line count and cross-package references.
core::Workspace scan_workspace_modules(std::vector<core::BuildingBlock> packages, const std::filesystem::path& root,
                                       const ScanConfig& config);

}  // namespace quillmesh::scanner::dart
