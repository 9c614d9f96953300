#pragma once

// The Go scanner's slot in the scanner table. Detection of Go works; the
// scan itself fails with a message naming the language until the scanner lands.

#include <filesystem>

#include "scanner/contract.hpp"

namespace quillmesh::scanner::go {

class GoScanner final : public Scanner {
public:
    Result<core::Workspace> scan_workspace(const std::filesystem::path& root,
                                           const ScanConfig& config) const override;
    // True when "go.work" exists in dir.
    bool is_workspace_root(const std::filesystem::path& dir) const override;
};

}  // namespace quillmesh::scanner::go
