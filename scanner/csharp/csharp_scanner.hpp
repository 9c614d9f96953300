#pragma once

// The C# scanner: the projects of a solution (or of the tree), each filled with
// its namespaces and class files, `using` directives resolved to projects.

#include <filesystem>

#include "scanner/contract.hpp"

namespace quillmesh::scanner::csharp {

class CSharpScanner final : public Scanner {
public:
    Result<core::Workspace> scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override;
    // True when dir holds an entry whose extension is exactly "sln" or "slnx"; a
    // directory that cannot be listed is no root.
    bool is_workspace_root(const std::filesystem::path& dir) const override;
};

Result<core::Workspace> scan_csharp_workspace(const std::filesystem::path& root, const ScanConfig& config);

}  // namespace quillmesh::scanner::csharp
