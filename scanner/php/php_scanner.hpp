#pragma once

// The PHP scanner: the Composer project at the root and its path repositories,
// with module trees from their PSR-4 mappings and resolved `use` imports.

#include <filesystem>

#include "scanner/contract.hpp"

namespace quillmesh::scanner::php {

class PhpScanner final : public Scanner {
public:
    Result<core::Workspace> scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override;
};

Result<core::Workspace> scan_php_workspace(const std::filesystem::path& root, const ScanConfig& config);

}  // namespace quillmesh::scanner::php
