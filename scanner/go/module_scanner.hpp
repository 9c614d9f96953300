#pragma once

// The Go package tree and the imports of Go files: directories of each module,
// one File block per source, imports classified as the own module's, another
// workspace module's, or outside.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.hpp"
#include "scanner/contract.hpp"
#include "scanner/go/package_finder.hpp"
#include "scanner/import_map.hpp"

namespace quillmesh::scanner::go {

// A module of the workspace as imports see it.
struct ModuleInfo {
    std::string name;         // the package block's name
    std::string module_path;  // as declared in go.mod
};

// The imported paths of a Go source, by the grammar; where the grammar cannot be
// used, or the tree holds errors, the reader of the text alone fills in.
ImportMap extract_imports(std::string_view text);
// The imported paths read from the text alone, as the grammar reads them: the
// import declarations of the top level, single or grouped, with or without a name,
// and nothing written in a comment or a string.
ImportMap fallback_extract_imports(std::string_view text);

// The references of one file. `dir_import_path` is the import path of the file's
// own directory, `module_path` that of its module; `file_path` goes into locations.
// An import of the standard library gives none; one outside every module gives a
// reference to its first segment.
std::vector<core::DependencyReference> convert_imports_to_dependencies(const ImportMap& imports,
                                                                       std::string_view dir_import_path,
                                                                       std::string_view module_path,
                                                                       const std::vector<ModuleInfo>& infos,
                                                                       std::string_view file_path);

// Completes every module with its tree, line count and cross-module references.
core::Workspace scan_workspace_modules(std::vector<GoModule> modules, const std::filesystem::path& root,
                                       const ScanConfig& config);

}  // namespace quillmesh::scanner::go
