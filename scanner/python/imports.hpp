#pragma once

// The import texts of one Python file, read from its syntax tree, and their
// classification into references: the standard library and other outside
// packages, the file's own package, another package of the workspace, or a
// module lying directly in the scan root.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/workspace.hpp"

namespace quillmesh::scanner::python {

// Where a file sits, for resolving its relative imports.
struct ImportContext {
    std::filesystem::path file_directory;
    std::filesystem::path tree_root;
    std::string package_name;
};

// What classification needs of the workspace; shared read-only by all files.
struct ClassifyContext {
    std::string package_name;
    std::vector<std::string> workspace_package_names;
    std::set<std::string, std::less<>> root_module_names;
    // Set when the package's own directory is one of the top-level modules of its
    // tree (a flat layout with tests or tools beside it): the package's imports of
    // itself then lead into that module.
    std::string own_module_name;
};

// Appends the texts of all import statements below `node`, and records the local
// names bound to importlib.import_module.
void collect_static_imports(TSNode node, std::string_view source, const ImportContext& context,
                            std::vector<std::string>& imports, std::set<std::string, std::less<>>& aliases);

// Appends the module texts of importlib.import_module calls (and calls of its
// aliases) with a plain string argument.
void collect_dynamic_imports(TSNode node, std::string_view source, const std::set<std::string, std::less<>>& aliases,
                             std::vector<std::string>& imports);

// The import texts of a whole file: statements first, then dynamic imports. A text
// that does not parse has none.
std::vector<std::string> read_import_texts(std::string_view source, const ImportContext& context);

// A relative module text ("..models") resolved for a file of the package: the
// module it reaches below the package's tree root, written after a "." (".sub.models"
// for "..models" in sub/deep/x.py, "." for the tree root itself), so that it names
// the module's block wherever the importing file lies and whatever the folders
// on the way are called. Dots that climb above the tree root leave the text after
// them alone ("x" for "...x" in a file at the tree root), an import from outside
// the package.
std::string resolve_relative_import(std::string_view text, const ImportContext& context);

// Rewrites imports of the package's directory name (my_lib...) to the package name
// (my-lib...).
void rename_imports(std::vector<std::string>& imports, const std::string& import_name, const std::string& package_name);

// A text resolved from a relative import (beginning with ".") names a module of the
// package below its tree root; any other is classified by its top name.
core::DependencyReference classify_dependency(std::string_view import_text, const ClassifyContext& context);

bool is_stdlib_module(std::string_view name);

}  // namespace quillmesh::scanner::python
