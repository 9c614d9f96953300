/*
 * Builds `BuildingBlock` trees from nested calls, leaves innermost, and turns a finished list of
 * trees back into one line of text for comparison. Blocks are made through `BuildingBlock::create`
 * as Rust blocks and then have their fields filled in directly. Arguments are taken by value and
 * moved into the tree, so temporaries can be passed without deep copies.
 */
#pragma once

// Small builders for workspace trees in unit tests.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/workspace.hpp"

namespace quillmesh::core::testing {

inline DependencyReference ref(std::string package, std::optional<std::string> module_path = std::nullopt,
                               std::string item = "Item") {
    return DependencyReference::create(std::move(package), std::move(module_path), std::move(item));
}

inline BuildingBlock module(std::string name, std::vector<DependencyReference> refs = {},
                            std::vector<BuildingBlock> children = {}, std::optional<std::uint64_t> loc = std::nullopt) {
    BuildingBlock b = BuildingBlock::create(std::move(name), BuildingBlockKind::Module, Language::Rust);
    b.dependencies = std::move(refs);
    b.children = std::move(children);
    b.loc = loc;
    return b;
}

// Children come before refs here, while `module` takes refs first.
inline BuildingBlock package(std::string name, std::vector<BuildingBlock> children = {},
                             std::vector<DependencyReference> refs = {},
                             std::optional<std::uint64_t> loc = std::nullopt) {
    BuildingBlock b = module(std::move(name), std::move(refs), std::move(children), loc);
    b.kind = BuildingBlockKind::Package;
    return b;
}

inline BuildingBlock group(std::string name, std::vector<BuildingBlock> packages) {
    BuildingBlock b = BuildingBlock::create(std::move(name), BuildingBlockKind::Workspace, Language::Rust);
    b.children = std::move(packages);
    return b;
}

// Compact outline of a tree: name(children...), siblings separated by blanks.
inline std::string outline(const std::vector<BuildingBlock>& blocks) {
    // A block `a` with children `b` and `c`, followed by a sibling `d`, gives `a(b c) d`; an empty
    // list gives an empty string.
    std::string out;
    for (const BuildingBlock& b : blocks) {
        if (!out.empty()) out += ' ';
        out += b.name;
        if (!b.children.empty()) out += "(" + outline(b.children) + ")";
    }
    return out;
}

}  // namespace quillmesh::core::testing
