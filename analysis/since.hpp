#pragma once

// Which findings the working tree added or removed since a git revision: the workspace
// is scanned as it is on disk and as it was at the revision (in a temporary worktree),
// both scans are validated with the configuration on disk, and the two runs compared.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "analysis/error.hpp"
#include "analysis/scan.hpp"
#include "core/language.hpp"
#include "core/validation/diff.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::analysis {

struct SinceComparison {
    // The revision's run is the base, the working tree's the head; tangles are matched by
    // what they hold, so one that grew counts as added (`core::compare_by_content`).
    core::ValidationDiff diff;
    std::vector<std::optional<core::TangleGrowth>> growth;  // parallel to `diff.circles_added`
    // As in `ValidationReport`, for the configuration on disk and the working tree's scan.
    bool config_found = false;
    bool rules_not_applied = false;
    std::string rule_sources;
};

// Errors, in the order they are checked: the configuration on disk (before git runs),
// the directory's position in its repository, the worktree of the revision, the base
// scan, the head scan. Every git failure is `AnalysisError::Scan` with the git error's
// text. The worktree is gone when this returns, whatever the outcome.
AnalysisResult<SinceComparison> validate_since(const std::filesystem::path& path, std::string_view revision,
                                               const ScanOptions& options,
                                               const scanner::ScannerFactory& factory = scanner::ScannerFactory());

}  // namespace quillmesh::analysis
