#pragma once

// How the structure of a workspace changed between two points of its git history: the
// merge base of a base revision and the head side, against a head revision or the
// working tree as it is on disk (uncommitted and untracked files included).

#include <filesystem>
#include <optional>
#include <string_view>

#include "analysis/error.hpp"
#include "analysis/scan.hpp"
#include "core/language.hpp"
#include "core/workspace_diff.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::analysis {

// The base side is the merge base of `base` and `head` (or "HEAD" when `head` is
// absent); `base` itself only when git finds no common ancestor. A revision side is
// checked out into a temporary worktree, one at a time, and both sides are scanned at
// the workspace's own subdirectory of the repository, with the ignore list merged from
// the command line and the configuration on disk.
//
// Errors, in the order they are checked: the configuration on disk, a revision that
// begins with '-' (before git runs), the directory's position in its repository, the
// merge base, the base worktree and scan, the head worktree and scan. Every git failure
// is `AnalysisError::Scan` with the git error's text. No worktree is left behind.
AnalysisResult<core::WorkspaceDiff> structural_diff(const std::filesystem::path& path, std::string_view base,
                                                    std::optional<std::string_view> head, const ScanOptions& options,
                                                    const scanner::ScannerFactory& factory = scanner::ScannerFactory());

}  // namespace quillmesh::analysis
