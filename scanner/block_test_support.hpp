#pragma once

// Test helpers for scanned block trees: a one-line outline of names and line
// counts, and a lookup of a block by the names below a given one. Only for tests.

#include <string>
#include <vector>

#include "core/workspace.hpp"

namespace quillmesh::scanner::testing {

// "name(loc)[children]", "-" for an absent line count, children space-separated.
inline std::string outline(const core::BuildingBlock& block) {
    std::string out = block.name + "(" + (block.loc ? std::to_string(*block.loc) : "-") + ")";
    if (!block.children.empty()) {
        out += "[";
        for (std::size_t i = 0; i < block.children.size(); ++i) {
            if (i > 0) out += " ";
            out += outline(block.children[i]);
        }
        out += "]";
    }
    return out;
}

// The block reached from `block` through children of these names, or null.
inline const core::BuildingBlock* find_block(const core::BuildingBlock& block, const std::vector<std::string>& names) {
    const core::BuildingBlock* current = &block;
    for (const std::string& name : names) {
        const core::BuildingBlock* next = nullptr;
        for (const auto& child : current->children) {
            if (child.name == name) next = &child;
        }
        if (next == nullptr) return nullptr;
        current = next;
    }
    return current;
}

}  // namespace quillmesh::scanner::testing
