#pragma once

// The C# scanner's slot in the scanner table. Detection of C# works; the
// scan itself fails with a message naming the language until the scanner lands.

#include <filesystem>

#include "scanner/contract.hpp"

namespace quillmesh::scanner::csharp {

class CSharpScanner final : public Scanner {
public:
    Result<core::Workspace> scan_workspace(const std::filesystem::path& root,
                                           const ScanConfig& config) const override;
    // True when dir holds an entry whose extension is exactly "sln" or "slnx"; a
    // directory that cannot be listed is no root.
    bool is_workspace_root(const std::filesystem::path& dir) const override;
};

}  // namespace quillmesh::scanner::csharp
