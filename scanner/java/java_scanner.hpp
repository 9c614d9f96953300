#pragma once

// The Java scanner: the Gradle or Maven build units of a repository, each filled
// with a package tree of class files whose imports are resolved to the units
// that declare the imported packages.

#include <filesystem>

#include "core/result.hpp"
#include "core/workspace.hpp"
#include "scanner/build_units.hpp"
#include "scanner/contract.hpp"

namespace quillmesh::scanner::java {

class JavaScanner final : public Scanner {
public:
    Result<core::Workspace> scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override;
};

// The build-unit rules of Java: Gradle scripts read by the text reader, sources
// under src/main/java, src/main or src.
const BuildUnitRules& java_unit_rules();

Result<std::vector<BuildUnit>> read_java_workspace(const std::filesystem::path& root);

Result<core::Workspace> scan_java_workspace(const std::filesystem::path& root, const ScanConfig& config);

// Fills every unit with its package tree, line counts and unit-level references.
Result<std::vector<core::BuildingBlock>> scan_workspace_modules(std::vector<BuildUnit> units, const ScanConfig& config);

}  // namespace quillmesh::scanner::java
