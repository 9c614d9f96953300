#pragma once

// Small naming helpers shared by the module scanner, the use-path extraction and
// the re-export maps: where a package's sources lie, the module name of a file,
// how a `use` tree becomes path texts, and which modules a file declares.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

namespace quillmesh::scanner::rust {

struct ParsedRust;

// The directory holding a package's module files: "src" whenever that directory
// exists; otherwise, as a fallback, the first subdirectory in name order whose
// name contains "src". Links are not followed; none when nothing qualifies.
std::optional<std::filesystem::path> find_source_directory(const std::filesystem::path& package_dir);

// The module name of a file: its last component without ".rs", or the directory
// name for ".../x/mod.rs" (a/b/c.rs -> c, a/mod.rs -> a, mod.rs -> mod).
std::string path_to_module_name(const std::filesystem::path& path);

// Flattens one node of a `use` tree into path texts appended to `out`. Each text
// is prefix + "::" + the path, so from an empty prefix every text begins with
// "::". Globs give nothing; a rename gives the name before `as`.
void extract_use_paths_from_tree(TSNode tree, std::string_view source, std::vector<std::string>& out,
                                 std::string prefix);

// Names of the file's top-level `mod` items, with or without a body.
std::set<std::string, std::less<>> declared_module_names(const ParsedRust& parsed, std::string_view source);

}  // namespace quillmesh::scanner::rust
