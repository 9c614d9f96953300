#pragma once

// The Kotlin scanner's slot in the scanner table. Detection of Kotlin works; the
// scan itself fails with a message naming the language until the scanner lands.

#include <filesystem>

#include "scanner/contract.hpp"

namespace quillmesh::scanner::kotlin {

class KotlinScanner final : public Scanner {
public:
    Result<core::Workspace> scan_workspace(const std::filesystem::path& root,
                                           const ScanConfig& config) const override;
};

}  // namespace quillmesh::scanner::kotlin
