#pragma once

// The C# module scanner: every project filled with Package blocks (one per
// namespace segment) and Class blocks (one per .cs file), `using` directives
// resolved to the projects whose sources declare those namespaces.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.hpp"
#include "log/log.hpp"
#include "scanner/class_tree.hpp"
#include "scanner/contract.hpp"
#include "scanner/csharp/package_finder.hpp"

namespace quillmesh::scanner::csharp {

struct ParsedFile {
    std::string ns = "default";       // the first namespace declared
    std::vector<std::string> usings;  // targets in source order, without repeats
};
ParsedFile parse_file(std::string_view text);

// Whether a component of the path below the scan root is exactly "bin" or "obj".
bool is_build_output(const std::filesystem::path& path, const std::filesystem::path& root);

// The .cs files of a project directory in path order, without build output,
// generated files, and the folders of the other projects in `other_projects`.
// Links are followed as LinkBoundary admits; their warnings go to `log`.
std::vector<std::filesystem::path> collect_csharp_files(const std::filesystem::path& project_dir,
                                                        const std::filesystem::path& root, const ScanConfig& config,
                                                        const std::set<std::filesystem::path>& other_projects,
                                                        HeldLog& log);

// The references of one file's usings (without repeats, as parse_file gives them),
// in their order: none for System, and one with an empty package and no module path
// for a namespace that no project owns.
std::vector<core::DependencyReference> convert_usings_to_dependencies(const std::vector<std::string>& usings,
                                                                      const std::vector<std::string>& unit_names,
                                                                      const PackageOwners& owners);

core::Workspace scan_workspace_modules(std::vector<CSharpProject> projects, const std::filesystem::path& root,
                                       const ScanConfig& config);

}  // namespace quillmesh::scanner::csharp
