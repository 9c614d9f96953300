#pragma once

// The Go scanner: one Package block per Go module (go.work entries and every
// go.mod below the root), each with its directory tree, line counts and the
// imports of its files.

#include <filesystem>

#include "scanner/contract.hpp"

namespace quillmesh::scanner::go {

class GoScanner final : public Scanner {
public:
    Result<core::Workspace> scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override;
    // True when an entry "go.work" exists in dir: only a go.work makes a workspace of
    // several modules, so a lone module is not wrapped in a group block.
    bool is_workspace_root(const std::filesystem::path& dir) const override;
};

Result<core::Workspace> scan_go_workspace(const std::filesystem::path& root, const ScanConfig& config);

}  // namespace quillmesh::scanner::go
