#include "scanner/go/go_scanner.hpp"

#include "scanner/detection.hpp"
#include "scanner/not_available.hpp"

namespace quillmesh::scanner::go {

Result<core::Workspace> GoScanner::scan_workspace(const std::filesystem::path& /*root*/,
                                                  const ScanConfig& /*config*/) const {
    return scanning_not_available(core::Language::Go);
}

bool GoScanner::is_workspace_root(const std::filesystem::path& dir) const { return path_exists(dir / "go.work"); }

}  // namespace quillmesh::scanner::go
