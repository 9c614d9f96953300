#pragma once

// The Python scanner: packages from pyproject.toml, setup.py, setup.cfg,
// requirements.txt, Pipfile or plain sources, each with its module tree and the
// classified imports of its files.

#include <filesystem>

#include "scanner/contract.hpp"

namespace quillmesh::scanner::python {

class PythonScanner final : public Scanner {
public:
    Result<core::Workspace> scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override;
};

Result<core::Workspace> scan_python_workspace(const std::filesystem::path& root, const ScanConfig& config);

}  // namespace quillmesh::scanner::python
