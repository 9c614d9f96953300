#pragma once

// Dart package discovery: every pubspec.yaml below the scan root is a package,
// with its name and the keys of its `dependencies` section.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/workspace.hpp"

namespace quillmesh::scanner::dart {

struct Pubspec {
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> dependencies;  // keys in byte order
};

// One YAML document; a duplicate key, a value of the wrong form or a text without
// a document makes it unparsable.
Result<Pubspec> parse_pubspec(std::string_view text);

// Reads dir/pubspec.yaml into a Package block.
Result<core::BuildingBlock> read_dart_package_from_path(const std::filesystem::path& dir,
                                                        const std::filesystem::path& root);

// The package blocks of every usable pubspec.yaml below root, in walk order.
Result<std::vector<core::BuildingBlock>> read_dart_workspace(const std::filesystem::path& root);

}  // namespace quillmesh::scanner::dart
