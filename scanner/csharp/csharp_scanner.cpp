/*
 * Finds the C# projects of a root, narrows them to the configured packages if there is a
 * selection, and hands them to the module scan that reads their sources. An error while finding
 * projects is returned before any source file is read. The scanner class only forwards to the free
 * function, and its root check looks at directory entries without opening them.
 */
#include "scanner/csharp/csharp_scanner.hpp"

#include <system_error>
#include <utility>

#include "scanner/csharp/module_scanner.hpp"
#include "scanner/csharp/package_finder.hpp"
#include "scanner/detection.hpp"
#include "scanner/pipeline.hpp"

namespace quillmesh::scanner::csharp {

Result<core::Workspace> CSharpScanner::scan_workspace(const std::filesystem::path& root,
                                                      const ScanConfig& config) const {
    return scan_csharp_workspace(root, config);
}

bool CSharpScanner::is_workspace_root(const std::filesystem::path& dir) const {
    std::error_code ec;
    // The error-code overloads keep a failed listing from throwing; an error midway ends the loop.
    for (std::filesystem::directory_iterator it(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::optional<std::string> extension = file_extension(it->path());
        if (extension && (*extension == "sln" || *extension == "slnx")) {
            return true;
        }
    }
    return false;
}

Result<core::Workspace> scan_csharp_workspace(const std::filesystem::path& root, const ScanConfig& config) {
    Result<std::vector<CSharpProject>> found = read_csharp_workspace(root);
    if (!found.ok()) return found.error();
    std::vector<CSharpProject> projects = std::move(found).value();
    if (config.packages) {
        // The selection works on blocks, so copies are filtered and projects are then matched by
        // name. Two projects of one name both stay if either is kept.
        std::vector<core::BuildingBlock> blocks;
        for (CSharpProject& project : projects) blocks.push_back(project.block);
        keep_selected_packages(blocks, *config.packages);
        std::erase_if(projects, [&](const CSharpProject& project) {
            for (const core::BuildingBlock& kept : blocks) {
                if (kept.name == project.block.name) return false;
            }
            return true;
        });
    }
    return scan_workspace_modules(std::move(projects), root, config);
}

}  // namespace quillmesh::scanner::csharp
