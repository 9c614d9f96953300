#pragma once

// Cuts a scanned workspace down to what a graph view shows: selected packages, a
// line-count window, and a depth below each package. The input is never changed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace.hpp"

namespace quillmesh::core {

struct WorkspaceFilterConfig {
    std::vector<std::string> selected_packages{};  // empty keeps every package
    std::optional<std::uint64_t> min_loc{};        // inclusive; a block without loc counts as 0
    std::optional<std::uint64_t> max_loc{};        // inclusive
    std::optional<std::uint64_t> max_depth{};      // package is level 0
};

// Roots in input order; a group left without packages is dropped.
Workspace filter_workspace(const Workspace& workspace, const WorkspaceFilterConfig& filter);

// Whether filter_workspace would give the workspace back unchanged (nothing set, no
// group without children), so that a caller can use it as it stands instead of a copy.
bool filter_keeps_everything(const Workspace& workspace, const WorkspaceFilterConfig& filter);

// Selection, then line-count window, then depth; each only when set.
std::vector<BuildingBlock> filter_packages(std::vector<BuildingBlock> packages, const WorkspaceFilterConfig& filter);

// A copy with the subtree filtered by line count, or none when the block itself is
// outside the window.
std::optional<BuildingBlock> filter_package_by_loc(const BuildingBlock& package, std::optional<std::uint64_t> min_loc,
                                                   std::optional<std::uint64_t> max_loc);
std::optional<BuildingBlock> filter_module_by_loc(const BuildingBlock& block, std::optional<std::uint64_t> min_loc,
                                                  std::optional<std::uint64_t> max_loc);

// Keeps every block down to `max_depth` levels below the package; blocks at that
// level lose their children.
BuildingBlock filter_package_by_depth(BuildingBlock package, std::uint64_t max_depth);
BuildingBlock filter_module_by_depth(BuildingBlock block, std::uint64_t level, std::uint64_t max_depth);

}  // namespace quillmesh::core
