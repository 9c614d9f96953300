#include "scanner/csharp/csharp_scanner.hpp"

#include <system_error>

#include "scanner/detection.hpp"
#include "scanner/not_available.hpp"

namespace quillmesh::scanner::csharp {

Result<core::Workspace> CSharpScanner::scan_workspace(const std::filesystem::path& /*root*/,
                                                      const ScanConfig& /*config*/) const {
    return scanning_not_available(core::Language::CSharp);
}

bool CSharpScanner::is_workspace_root(const std::filesystem::path& dir) const {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::optional<std::string> extension = file_extension(it->path());
        if (extension && (*extension == "sln" || *extension == "slnx")) {
            return true;
        }
    }
    return false;
}

}  // namespace quillmesh::scanner::csharp
