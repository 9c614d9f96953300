#include "scanner/java/java_scanner.hpp"

#include "scanner/not_available.hpp"

namespace quillmesh::scanner::java {

Result<core::Workspace> JavaScanner::scan_workspace(const std::filesystem::path& /*root*/,
                                              const ScanConfig& /*config*/) const {
    return scanning_not_available(core::Language::Java);
}

}  // namespace quillmesh::scanner::java
