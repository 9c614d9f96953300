/*
 * Scans a Python root into a workspace: finds the packages, keeps the selected ones if the
 * configuration names any, scans their modules, then rewrites block paths relative to the root.
 * One PythonDirectories object serves both package discovery and the module scan. An error from
 * either ends the scan and is returned to the caller.
 */
#include "scanner/python/python_scanner.hpp"

#include <utility>

#include "core/block_walk.hpp"
#include "scanner/paths.hpp"
#include "scanner/pipeline.hpp"
#include "scanner/python/directories.hpp"
#include "scanner/python/module_scanner.hpp"
#include "scanner/python/package_finder.hpp"

namespace quillmesh::scanner::python {

namespace fs = std::filesystem;

namespace {

// Every block of a package carries the package's directory; relative to the root
// it is empty for a package at the root and the folder name for a sibling.
void relativize_package_paths(core::BuildingBlock& package, const fs::path& root) {
    const auto below = strip_path_prefix(fs::path(package.path), root);
    // A package path that is not below the root stays as it is.
    if (!below) return;
    const std::string relative = path_text(std::string_view(*below));
    core::walk_blocks(std::span<core::BuildingBlock>(&package, 1),
                      [&](core::BuildingBlock& block) { block.path = relative; });
}

}  // namespace

Result<core::Workspace> scan_python_workspace(const fs::path& root, const ScanConfig& config) {
    PythonDirectories directories;
    auto packages = read_python_workspace(root, directories);
    if (!packages) return Result<core::Workspace>(packages.error());
    std::vector<core::BuildingBlock> blocks = std::move(packages).value();
    if (config.packages) keep_selected_packages(blocks, *config.packages);
    auto scanned = scan_workspace_modules(std::move(blocks), root, config, directories);
    if (!scanned) return Result<core::Workspace>(scanned.error());
    core::Workspace workspace;
    workspace.roots = std::move(scanned).value();
    // Runs last because the module scan is given packages that still carry their full directory
    // paths; it also reaches the blocks nested in each package.
    for (auto& package : workspace.roots) relativize_package_paths(package, root);
    return workspace;
}

Result<core::Workspace> PythonScanner::scan_workspace(const fs::path& root, const ScanConfig& config) const {
    return scan_python_workspace(root, config);
}

}  // namespace quillmesh::scanner::python
