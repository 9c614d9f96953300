#pragma once

// The Rust scanner: Cargo workspaces and single crates, scanned into Package blocks
// holding module trees with line counts and the references of `use` paths.

#include <filesystem>

#include "core/result.hpp"
#include "core/workspace.hpp"
#include "scanner/contract.hpp"

namespace quillmesh::scanner {

class RustScanner : public Scanner {
public:
    Result<core::Workspace> scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override;
    // True when dir/Cargo.toml reads, parses and has a top-level "workspace" key.
    bool is_workspace_root(const std::filesystem::path& dir) const override;
};

namespace rust {

Result<core::Workspace> scan_rust_workspace(const std::filesystem::path& root, const ScanConfig& config);

}  // namespace rust
}  // namespace quillmesh::scanner
