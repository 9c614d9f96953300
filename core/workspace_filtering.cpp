/*
 * Cuts a workspace tree in a fixed order: package names, then a line-count window, then depth.
 * filter_workspace turns each root into a list of packages, passes it to filter_packages and
 * rebuilds a group around what is left. Both tree walks keep their pending blocks on a local
 * stack, so nesting depth does not add call frames to them. Nothing is shared between calls: the
 * window walk builds a new tree, and the depth walk trims the one it was given by value.
 */
#include "core/workspace_filtering.hpp"

#include <algorithm>
#include <utility>

namespace quillmesh::core {

namespace {

// An unset bound excludes nothing. With a minimum above the maximum each loc fails one of the two
// tests, so nothing is kept.
bool outside_window(const BuildingBlock& block, std::optional<std::uint64_t> min_loc,
                    std::optional<std::uint64_t> max_loc) {
    std::uint64_t loc = block.loc.value_or(0);
    return (min_loc && loc < *min_loc) || (max_loc && loc > *max_loc);
}

}  // namespace

std::optional<BuildingBlock> filter_module_by_loc(const BuildingBlock& block, std::optional<std::uint64_t> min_loc,
                                                  std::optional<std::uint64_t> max_loc) {
    if (outside_window(block, min_loc, max_loc)) return std::nullopt;
    BuildingBlock result = copy_without_children(block);
    // Explicit stack: the tree's depth follows the scanned repository. Each copy's
    // children are complete before pointers into them are taken, so no pointer on
    // the stack is invalidated by a later push_back.
    std::vector<std::pair<const BuildingBlock*, BuildingBlock*>> stack{{&block, &result}};
    while (!stack.empty()) {
        auto [source, target] = stack.back();
        stack.pop_back();
        for (const BuildingBlock& child : source->children) {
            // A rejected child is neither copied nor visited later, so its descendants go with it
            // even when their own loc lies inside the window.
            if (!outside_window(child, min_loc, max_loc)) target->children.push_back(copy_without_children(child));
        }
        // Position in the target's list, which has no gaps for dropped children: with a, b, c and
        // b outside, a is paired with 0 and c with 1. Both loops must apply the same test, or the
        // index would pair wrong blocks or run past the end.
        std::size_t kept = 0;
        for (const BuildingBlock& child : source->children) {
            if (outside_window(child, min_loc, max_loc)) continue;
            stack.emplace_back(&child, &target->children[kept++]);
        }
    }
    return result;
}

std::optional<BuildingBlock> filter_package_by_loc(const BuildingBlock& package, std::optional<std::uint64_t> min_loc,
                                                   std::optional<std::uint64_t> max_loc) {
    return filter_module_by_loc(package, min_loc, max_loc);
}

// `level` is the level of `block` itself: from level 0 with max_depth 1 its children stay and its
// grandchildren go. Clearing a list leaves the stack valid, because the children of a popped block
// have not been pushed yet.
BuildingBlock filter_module_by_depth(BuildingBlock block, std::uint64_t level, std::uint64_t max_depth) {
    std::vector<std::pair<BuildingBlock*, std::uint64_t>> stack{{&block, level}};
    while (!stack.empty()) {
        auto [current, current_level] = stack.back();
        stack.pop_back();
        // Also holds when the starting level is already past the limit; the block then stays
        // without children.
        if (current_level >= max_depth) {
            current->children.clear();
            continue;
        }
        for (BuildingBlock& child : current->children) stack.emplace_back(&child, current_level + 1);
    }
    return block;
}

BuildingBlock filter_package_by_depth(BuildingBlock package, std::uint64_t max_depth) {
    return filter_module_by_depth(std::move(package), 0, max_depth);
}

std::vector<BuildingBlock> filter_packages(std::vector<BuildingBlock> packages, const WorkspaceFilterConfig& filter) {
    if (!filter.selected_packages.empty()) {
        // Exact names: '-' and '_' are not treated alike when the user picks packages.
        std::erase_if(packages, [&](const BuildingBlock& package) {
            return std::find(filter.selected_packages.begin(), filter.selected_packages.end(), package.name) ==
                   filter.selected_packages.end();
        });
    }
    if (filter.min_loc || filter.max_loc) {
        std::vector<BuildingBlock> kept;
        kept.reserve(packages.size());
        for (const BuildingBlock& package : packages) {
            std::optional<BuildingBlock> filtered = filter_package_by_loc(package, filter.min_loc, filter.max_loc);
            if (filtered) kept.push_back(std::move(*filtered));
        }
        packages = std::move(kept);
    }
    if (filter.max_depth) {
        for (BuildingBlock& package : packages)
            package = filter_package_by_depth(std::move(package), *filter.max_depth);
    }
    return packages;
}

Workspace filter_workspace(const Workspace& workspace, const WorkspaceFilterConfig& filter) {
    Workspace result;
    for (const BuildingBlock& root : workspace.roots) {
        // A root that is no group is treated as a list of one package, so `kept` has at most one
        // entry.
        if (root.kind != BuildingBlockKind::Workspace) {
            std::vector<BuildingBlock> kept = filter_packages({root}, filter);
            if (!kept.empty()) result.roots.push_back(std::move(kept.front()));
            continue;
        }
        // Every child of a group counts as a package here, whatever its kind.
        std::vector<BuildingBlock> kept = filter_packages(root.children, filter);
        // Also drops a group that had no children to begin with, even when no filter is set.
        if (kept.empty()) continue;
        BuildingBlock group = copy_without_children(root);
        group.children = std::move(kept);
        result.roots.push_back(std::move(group));
    }
    return result;
}

// Any set option gives false, even one that would cut nothing, such as min_loc 0. Looking at the
// roots is enough for the group test: a nested empty group is handled as a package and survives.
bool filter_keeps_everything(const Workspace& workspace, const WorkspaceFilterConfig& filter) {
    if (!filter.selected_packages.empty() || filter.min_loc || filter.max_loc || filter.max_depth) return false;
    return std::none_of(workspace.roots.begin(), workspace.roots.end(), [](const BuildingBlock& root) {
        return root.kind == BuildingBlockKind::Workspace && root.children.empty();
    });
}

}  // namespace quillmesh::core
