#include "scanner/dart/dart_scanner.hpp"

#include "scanner/not_available.hpp"

namespace quillmesh::scanner::dart {

Result<core::Workspace> DartScanner::scan_workspace(const std::filesystem::path& /*root*/,
                                              const ScanConfig& /*config*/) const {
    return scanning_not_available(core::Language::Dart);
}

}  // namespace quillmesh::scanner::dart
