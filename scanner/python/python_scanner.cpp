#include "scanner/python/python_scanner.hpp"

#include "scanner/not_available.hpp"

namespace quillmesh::scanner::python {

Result<core::Workspace> PythonScanner::scan_workspace(const std::filesystem::path& /*root*/,
                                              const ScanConfig& /*config*/) const {
    return scanning_not_available(core::Language::Python);
}

}  // namespace quillmesh::scanner::python
