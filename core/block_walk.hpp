#pragma once

// Pre-order walk over the blocks below one block, on an explicit stack: module trees
// of generated or vendored code can be deeper than the call stack allows.

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/workspace.hpp"

namespace quillmesh::core {

// Calls `visit(block, path)` for every block below `root` (not `root` itself), parents
// before children, children in stored order. `path` holds what the caller put in it,
// followed by the names from `root`'s child down to the visited block; it is restored
// when the walk ends.
template <typename Visit>
void walk_descendants(const BuildingBlock& root, std::vector<std::string_view>& path, Visit&& visit) {
    struct Frame {
        const BuildingBlock* block;
        std::size_t next_child;
    };
    std::vector<Frame> frames{{&root, 0}};
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next_child == frame.block->children.size()) {
            frames.pop_back();
            if (!frames.empty()) path.pop_back();
            continue;
        }
        const BuildingBlock& child = frame.block->children[frame.next_child++];
        path.push_back(child.name);
        visit(child, static_cast<const std::vector<std::string_view>&>(path));
        frames.push_back({&child, 0});
    }
}

}  // namespace quillmesh::core
