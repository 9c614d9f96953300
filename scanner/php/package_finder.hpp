#pragma once

// Finds the packages of a Composer project: the project of the root composer.json
// and the path repositories it declares inside the root, each with the PSR-4
// autoload mappings of its own manifest.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "core/workspace.hpp"

namespace quillmesh::scanner::php {

// One namespace prefix (without trailing '\') and the directories it maps to,
// relative to the package directory as written in the manifest.
struct Psr4Mapping {
    std::string prefix;
    std::vector<std::string> directories;
};

struct PhpPackage {
    core::BuildingBlock block;          // Package, Php; path relative to the scan root
    std::filesystem::path directory;    // where its composer.json lies
    std::vector<Psr4Mapping> mappings;  // in ascending prefix order
};

// The root project first, then its path repositories in the order declared (the
// directories a wildcard matches in name order).
Result<std::vector<PhpPackage>> read_php_workspace(const std::filesystem::path& root);

// The package name of a composer "name": the part after its last '/'.
std::string package_name_from(const core::TextNode& manifest);

// The PSR-4 mappings of a manifest's autoload section. Keys lose their trailing
// '\'; a later key that trims to the same prefix replaces an earlier one; a value
// that is a list maps the prefix to every directory in it.
std::vector<Psr4Mapping> read_psr4_mappings(const core::TextNode& manifest);

// The member of an object node with this key (the last one when repeated), or null.
const core::TextNode* member(const core::TextNode& node, std::string_view key);

}  // namespace quillmesh::scanner::php
