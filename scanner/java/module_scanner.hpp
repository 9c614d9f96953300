#pragma once

// Reading Java sources: the package a file declares, the names it imports, and
// the conversion of those imports into references to the workspace's units.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.hpp"
#include "scanner/build_units.hpp"
#include "scanner/class_tree.hpp"
#include "scanner/contract.hpp"

namespace quillmesh::scanner::java {

// The package and imports of a Java source. A static import adds its full path and
// the class's path (a.b.C.m gives a.b.C.m and a.b.C). Never fails: text the parser
// cannot handle has package "default" and no imports.
// The line count is the C-family count of calculate_file_loc.
SourceSummary parse_file(std::string_view text);

// One reference per import that belongs to a unit by the packages the units
// declare, or else by a segment naming a unit; an import of the platform (java., javax., sun., com.sun., jdk.) or of
// a library gives none, unless the import contains a declared outside coordinate
// (then one with an empty package).
// The resolver of this language's imports, platform prefixes filled in.
ImportResolver import_resolver(const PackageOwners& owners, const std::vector<std::string>& unit_names,
                               const std::set<std::string>& outside_coordinates);

}  // namespace quillmesh::scanner::java
