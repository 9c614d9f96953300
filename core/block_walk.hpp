#pragma once

// The walks over a tree of building blocks. Block trees follow the scanned input, so
// their depth has no bound: the walks keep their own stack instead of recursing. They
// visit in pre-order with children in their stored order, the order every report and
// scan JSON relies on.
//
//   walk_blocks(roots, [](const BuildingBlock& block) { ... });
//   walk_blocks(roots, [](BuildingBlock& block) { return descend; });  // false: skip the children
//   walk_blocks_with(roots, context, [](const BuildingBlock& block, const Context& parent) { return own; });
//   walk_modules(package, [](const BuildingBlock& block, const std::string& qualified_name) {});
//   walk_descendants(root, path, [](const BuildingBlock& block, const std::vector<std::string_view>& path) {});
//
// A visit may change the block it is given (its children are read after the visit)
// but must not add or remove blocks the walk has not reached yet.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/workspace.hpp"

namespace quillmesh::core {

// Visits every block of the trees below `roots` (the roots included). When `visit`
// returns a bool, false leaves the block's children out.
template <class Block, class Visit>
void walk_blocks(std::span<Block> roots, Visit&& visit) {
    std::vector<Block*> stack;
    stack.reserve(roots.size());
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
        Block* block = stack.back();
        stack.pop_back();
        if constexpr (std::is_same_v<decltype(visit(*block)), bool>) {
            if (!visit(*block)) continue;
        } else {
            visit(*block);
        }
        auto& children = block->children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(&*it);
    }
}

template <class Visit>
void walk_blocks(const std::vector<BuildingBlock>& roots, Visit&& visit) {
    walk_blocks(std::span<const BuildingBlock>(roots), std::forward<Visit>(visit));
}

template <class Visit>
void walk_blocks(std::vector<BuildingBlock>& roots, Visit&& visit) {
    walk_blocks(std::span<BuildingBlock>(roots), std::forward<Visit>(visit));
}

// The walk with a value handed down the tree: `visit(block, parent_context)` returns
// the context of the block's children; the roots get `root_context`. A qualified name,
// the enclosing package or a depth are typical contexts.
template <class Block, class Context, class Visit>
void walk_blocks_with(std::span<Block> roots, Context root_context, Visit&& visit) {
    struct Pending {
        Block* block;
        std::size_t parent;  // index into `contexts`
    };
    // Every context once, children pointing at their parent's: no copy per child.
    std::vector<Context> contexts;
    contexts.push_back(std::move(root_context));
    std::vector<Pending> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({&*it, 0});
    while (!stack.empty()) {
        const Pending current = stack.back();
        stack.pop_back();
        Context own = visit(*current.block, std::as_const(contexts[current.parent]));
        contexts.push_back(std::move(own));
        const std::size_t self = contexts.size() - 1;
        auto& children = current.block->children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({&*it, self});
    }
}

template <class Context, class Visit>
void walk_blocks_with(const std::vector<BuildingBlock>& roots, Context root_context, Visit&& visit) {
    walk_blocks_with(std::span<const BuildingBlock>(roots), std::move(root_context), std::forward<Visit>(visit));
}

template <class Context, class Visit>
void walk_blocks_with(std::vector<BuildingBlock>& roots, Context root_context, Visit&& visit) {
    walk_blocks_with(std::span<BuildingBlock>(roots), std::move(root_context), std::forward<Visit>(visit));
}

// Calls `visit(block, name)` for every block below `package` with its qualified name
// ("package::module::inner").
template <class Visit>
void walk_modules(const BuildingBlock& package, Visit&& visit) {
    walk_blocks_with(std::span<const BuildingBlock>(package.children), package.name,
                     [&](const BuildingBlock& block, const std::string& parent) {
                         std::string name = parent + "::" + block.name;
                         visit(block, std::as_const(name));
                         return name;
                     });
}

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
