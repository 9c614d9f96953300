#pragma once

// The JavaScript and TypeScript scanner, with the script blocks of Svelte and Vue
// components: one Package block per package of the repository, each with its
// module tree, line counts and import references.

#include <filesystem>

#include "scanner/contract.hpp"

namespace quillmesh::scanner::javascript {

// Finds the packages, drops those under excluded or ignored directories, keeps
// the selected ones and fills in their module trees.
Result<core::Workspace> scan_javascript_workspace(const std::filesystem::path& root, const ScanConfig& config);

class JavaScriptScanner final : public Scanner {
public:
    Result<core::Workspace> scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override;
    // True when "pnpm-workspace.yaml" exists in dir, or "package.json" there reads,
    // parses as JSON and has a top-level key "workspaces"; any failure is false.
    bool is_workspace_root(const std::filesystem::path& dir) const override;
};

}  // namespace quillmesh::scanner::javascript
