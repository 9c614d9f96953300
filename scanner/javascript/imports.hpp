#pragma once

// Imports of one JavaScript or TypeScript text (a whole file, or one script block
// of a Svelte or Vue component), read with the tree-sitter grammars, and the
// resolution of each import specifier to a reference: inside the importing
// package (relative paths, the package-root aliases), to another package of the
// workspace, or to an outside package.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.hpp"

namespace quillmesh::scanner::javascript {

// The grammar a text is parsed with. TSX is TypeScript with JSX; plain JavaScript
// files take JSX in the JavaScript grammar.
enum class SourceGrammar : std::uint8_t { JavaScript, TypeScript, Tsx };

// The directories of a package as its module walk saw them, so that resolving an
// import to an index file needs no file-system lookup for the common cases.
struct PackageDirectories {
    std::set<std::string> walked;      // '/'-joined paths below the package directory ("" for itself)
    std::set<std::string> with_index;  // walked directories holding an index source file
    std::set<std::string> not_walked;  // subdirectories of walked ones that the walk left out
};

// What every import of one file is resolved against; all read-only.
struct ImportContext {
    std::string_view qualified_file_name;  // "{package}::{module path}"
    std::string_view package_name;
    const std::set<std::string>& workspace_package_names;
    const std::set<std::string>& outside_packages;  // dependency keys declared by any package
    std::string_view file;                          // location file: the path relative to the package
    const std::filesystem::path& package_directory;
    const PackageDirectories* directories = nullptr;  // none: ask the file system
};

// The references of a text, each with its location: static imports, then dynamic
// imports with a string argument, then `import.meta.glob` directories, each group
// in document order. `line_offset` is added to every line (a script block's place
// in its component file). Never fails: a text the parser cannot take gives no
// references and a WARN.
std::vector<core::DependencyReference> extract_imports_from_js_content(std::string_view text, SourceGrammar grammar,
                                                                       const ImportContext& context,
                                                                       std::uint64_t line_offset = 0);

// The reference of a specifier whose item is derived from the specifier itself
// (side-effect and namespace imports, dynamic imports, globs). Nothing for a
// specifier naming an absolute path, which is no package and no module.
std::optional<core::DependencyReference> parse_import_path(std::string_view specifier, const ImportContext& context);
// The same with the imported item given.
std::optional<core::DependencyReference> parse_import_with_item(std::string_view specifier, std::string_view item,
                                                                const ImportContext& context);

// The "::"-joined module path of a relative specifier seen from a file; ".." never
// climbs above the package directory.
std::string normalize_relative_path(std::string_view specifier, std::string_view qualified_file_name);
// The module path under `lib` of the text after "$lib/".
std::string normalize_sveltekit_lib_path(std::string_view path);
// The module path with "::index" added when it names a directory of the package
// that holds an index source file.
std::string resolve_to_index_if_directory(const std::string& module_path,
                                          const std::filesystem::path& package_directory);
// The text after the last "::", or the whole path.
std::string extract_item_from_path(std::string_view module_path);
// The text less one source suffix (".svelte.ts", ".svelte", ".vue", ".tsx", ".ts", ...).
std::string_view strip_js_extensions(std::string_view name);

}  // namespace quillmesh::scanner::javascript
