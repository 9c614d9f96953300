#pragma once

// The Dart scanner: one Package block per pubspec.yaml below the root, each with
// its directory tree, line counts and the `import`, `export` and `part` URIs of
// its files.

#include <filesystem>

#include "scanner/contract.hpp"

namespace quillmesh::scanner::dart {

class DartScanner final : public Scanner {
public:
    Result<core::Workspace> scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override;
};

Result<core::Workspace> scan_dart_workspace(const std::filesystem::path& root, const ScanConfig& config);

}  // namespace quillmesh::scanner::dart
