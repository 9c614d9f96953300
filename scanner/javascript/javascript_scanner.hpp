#pragma once

// The JavaScript scanner's slot in the scanner table. Detection of JavaScript works; the
// scan itself fails with a message naming the language until the scanner lands.

#include <filesystem>

#include "scanner/contract.hpp"

namespace quillmesh::scanner::javascript {

class JavaScriptScanner final : public Scanner {
public:
    Result<core::Workspace> scan_workspace(const std::filesystem::path& root,
                                           const ScanConfig& config) const override;
    // True when "pnpm-workspace.yaml" exists in dir, or "package.json" there reads,
    // parses as JSON and has a top-level key "workspaces"; any failure is false.
    bool is_workspace_root(const std::filesystem::path& dir) const override;
};

}  // namespace quillmesh::scanner::javascript
