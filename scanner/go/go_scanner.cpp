#include "scanner/go/go_scanner.hpp"

#include <algorithm>
#include <utility>

#include "scanner/detection.hpp"
#include "scanner/go/module_scanner.hpp"
#include "scanner/go/package_finder.hpp"

namespace quillmesh::scanner::go {

Result<core::Workspace> GoScanner::scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const {
    return scan_go_workspace(root, config);
}

bool GoScanner::is_workspace_root(const std::filesystem::path& dir) const { return path_exists(dir / "go.work"); }

Result<core::Workspace> scan_go_workspace(const std::filesystem::path& root, const ScanConfig& config) {
    Result<std::vector<GoModule>> found = find_go_modules(root);
    if (!found.ok()) return found.error();
    std::vector<GoModule> modules = std::move(found).value();
    if (config.packages) {
        std::erase_if(modules, [&](const GoModule& module) {
            const auto& names = *config.packages;
            return std::find(names.begin(), names.end(), module.block.name) == names.end();
        });
    }
    return scan_workspace_modules(std::move(modules), root, config);
}

}  // namespace quillmesh::scanner::go
