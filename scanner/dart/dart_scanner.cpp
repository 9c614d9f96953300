/*
 * Reads the packages of a Dart tree, narrows them to the configured selection and passes the rest
 * on to have their modules scanned.
 */
#include "scanner/dart/dart_scanner.hpp"

#include <utility>

#include "scanner/dart/module_scanner.hpp"
#include "scanner/dart/package_finder.hpp"
#include "scanner/pipeline.hpp"

namespace quillmesh::scanner::dart {

Result<core::Workspace> DartScanner::scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const {
    return scan_dart_workspace(root, config);
}

Result<core::Workspace> scan_dart_workspace(const std::filesystem::path& root, const ScanConfig& config) {
    Result<std::vector<core::BuildingBlock>> found = read_dart_workspace(root);
    if (!found.ok()) return found.error();
    std::vector<core::BuildingBlock> packages = std::move(found).value();
    // The selection comes before the module scan, so dropped packages are not handed to it.
    // Without config.packages, the whole list goes on.
    if (config.packages) keep_selected_packages(packages, *config.packages);
    return scan_workspace_modules(std::move(packages), root, config);
}

}  // namespace quillmesh::scanner::dart
