#pragma once

// Gives every Python package block its module tree: one Module block per
// directory and per source file, with line counts and, on the file modules, the
// classified import references.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/workspace.hpp"
#include "scanner/contract.hpp"
#include "scanner/python/directories.hpp"
#include "scanner/python/imports.hpp"

namespace quillmesh::scanner::python {

// Package name -> the directory its sources live in.
using LocalPackageMap = std::map<std::string, std::filesystem::path>;

// Fills in the module trees of the packages (taken over and handed back in the
// same order). Each package's paths become those of its directory.
Result<std::vector<core::BuildingBlock>> scan_workspace_modules(std::vector<core::BuildingBlock> packages,
                                                                const std::filesystem::path& root,
                                                                const ScanConfig& config,
                                                                PythonDirectories& directories);

// Each discovered package's own directory, then the packages that manifests up to
// four levels below the root name (first of a name kept, directories in name
// order). A manifest there that cannot be read is skipped with a WARN; a folder there
// that cannot be listed fails with `unlistable_directory_error`, since the packages
// and sources inside it would be lost without a word.
Result<LocalPackageMap> build_local_package_map(const std::vector<core::BuildingBlock>& packages,
                                                const std::filesystem::path& root);

// The package name that pyproject.toml or, failing that, setup.py in `directory`
// declares; an error when one exists but cannot be read.
Result<std::optional<std::string>> extract_package_name_from_manifest(const std::filesystem::path& directory,
                                                                      const std::filesystem::path& root);

// The importable names directly in the root: package directories and module files.
std::set<std::string, std::less<>> root_module_names(const std::filesystem::path& root, PythonDirectories& directories);

// Lines that count as code: not blank, not a comment line.
std::uint64_t count_python_lines(std::string_view text);

}  // namespace quillmesh::scanner::python
