#include "scanner/kotlin/kotlin_scanner.hpp"

#include "scanner/not_available.hpp"

namespace quillmesh::scanner::kotlin {

Result<core::Workspace> KotlinScanner::scan_workspace(const std::filesystem::path& /*root*/,
                                              const ScanConfig& /*config*/) const {
    return scanning_not_available(core::Language::Kotlin);
}

}  // namespace quillmesh::scanner::kotlin
