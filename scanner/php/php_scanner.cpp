#include "scanner/php/php_scanner.hpp"

#include "scanner/not_available.hpp"

namespace quillmesh::scanner::php {

Result<core::Workspace> PhpScanner::scan_workspace(const std::filesystem::path& /*root*/,
                                              const ScanConfig& /*config*/) const {
    return scanning_not_available(core::Language::Php);
}

}  // namespace quillmesh::scanner::php
