/*
 * Runs a PHP scan in two stages, finding the packages and then filling in their module trees, and
 * returns the error of the first stage that fails.
 */
#include "scanner/php/php_scanner.hpp"

#include <utility>

#include "scanner/php/module_scanner.hpp"
#include "scanner/php/package_finder.hpp"

namespace quillmesh::scanner::php {

namespace fs = std::filesystem;

Result<core::Workspace> scan_php_workspace(const fs::path& root, const ScanConfig& config) {
    auto found = read_php_workspace(root);
    if (!found) return Result<core::Workspace>(found.error());
    std::vector<PhpPackage> packages = std::move(found).value();
    if (config.packages) {
        const auto& names = *config.packages;
        // Filtering comes before the module scan, so that stage receives only the packages kept.
        // Names that match nothing leave an empty workspace, not an error.
        std::erase_if(packages, [&](const PhpPackage& package) {
            return std::find(names.begin(), names.end(), package.block.name) == names.end();
        });
    }
    auto scanned = scan_workspace_modules(std::move(packages), root, config);
    if (!scanned) return Result<core::Workspace>(scanned.error());
    core::Workspace workspace;
    workspace.roots = std::move(scanned).value();
    return workspace;
}

Result<core::Workspace> PhpScanner::scan_workspace(const fs::path& root, const ScanConfig& config) const {
    return scan_php_workspace(root, config);
}

}  // namespace quillmesh::scanner::php
