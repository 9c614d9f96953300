#pragma once

// The Kotlin scanner: the Gradle or Maven build units of a repository, each
// filled with a package tree of Kotlin files (tests in their own groups) whose
// imports are resolved to the units that declare the imported packages.

#include <filesystem>
#include <vector>

#include "core/result.hpp"
#include "core/workspace.hpp"
#include "scanner/build_units.hpp"
#include "scanner/contract.hpp"

namespace quillmesh::scanner::kotlin {

class KotlinScanner final : public Scanner {
public:
    Result<core::Workspace> scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override;
};

// The build-unit rules of Kotlin: scripts in Kotlin notation read by the grammar
// reader, Groovy scripts by the text reader; sources under src/main/kotlin,
// src/main/java, src/main or src.
const BuildUnitRules& kotlin_unit_rules();

Result<std::vector<BuildUnit>> read_kotlin_workspace(const std::filesystem::path& root);

Result<core::Workspace> scan_kotlin_workspace(const std::filesystem::path& root, const ScanConfig& config);

// Fills every unit with its package trees, line counts and unit-level references.
Result<std::vector<core::BuildingBlock>> scan_workspace_modules(std::vector<BuildUnit> units, const ScanConfig& config);

}  // namespace quillmesh::scanner::kotlin
