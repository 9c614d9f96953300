#pragma once

// Reading Kotlin sources: the package header, the imports, the line count, and
// the conversion of imports into references to the workspace's units.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/workspace.hpp"
#include "scanner/build_units.hpp"
#include "scanner/class_tree.hpp"

namespace quillmesh::scanner::kotlin {

// The package of a Kotlin source, as `parse_file` reads it; "default" without a
// header. Fails only when the parser cannot be set up.
Result<std::string> extract_package_name(std::string_view text);

// Package, imports (a wildcard import a.b.* as a.b) and line count of a source,
// from one parse. A text the parser cannot handle has package "default" and no imports.
SourceSummary parse_file(std::string_view text);

// Lines that, trimmed, are neither empty nor start with "//".
std::uint64_t count_kotlin_lines(std::string_view text);

// One reference per import that belongs to a unit by the packages the units
// declare, or else by a segment naming a unit; imports of kotlin., java., javax. and android. give none; an
// import that contains a declared outside coordinate gives one with an empty package.
// The resolver of this language's imports, platform prefixes filled in.
ImportResolver import_resolver(const PackageOwners& owners, const std::vector<std::string>& unit_names,
                               const std::set<std::string>& outside_coordinates);

}  // namespace quillmesh::scanner::kotlin
