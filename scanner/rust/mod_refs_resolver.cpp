/*
 * Appends `::mod` to references that point at a module whose own code is held in a `mod` child
 * next to other children. It first collects such module paths for each package, then merges them
 * into one table keyed by package name, and last walks every package's blocks and rewrites
 * matching references in place. The table must be complete before the rewriting starts, since a
 * reference may point into any package.
 */
#include "scanner/rust/mod_refs_resolver.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "core/block_walk.hpp"
#include "scanner/parallel.hpp"

namespace quillmesh::scanner::rust {

using core::BuildingBlock;

void fix_mod_rs_module_paths(std::vector<BuildingBlock>& packages) {
    // The packages' maps are collected side by side and entered in package order,
    // so that of two packages with one name the later one wins. The references are
    // then fixed side by side against the finished table, which is only read.
    std::vector<std::size_t> indexes(packages.size());
    std::iota(indexes.begin(), indexes.end(), std::size_t{0});
    std::vector<SelfBlockMap> maps = parallel_map(indexes, [&](std::size_t i) {
        SelfBlockMap map;
        // The prefix starts empty, so the keys leave out the package name: `a::b`, not
        // `my-app::a::b`.
        collect_mod_rs_modules_recursive(packages[i].children, std::string(), map);
        return map;
    });
    SelfBlockTable table;
    for (std::size_t i = 0; i < packages.size(); ++i) {
        const std::string& name = packages[i].name;
        const std::string normalized = core::normalize_package_name(name);
        // The copy under the normalised name has to be made before the next line moves the map
        // away. A package `my-lib` is entered as both `my_lib` and `my-lib`.
        if (normalized != name) table.insert_or_assign(normalized, maps[i]);
        table.insert_or_assign(name, std::move(maps[i]));
    }
    (void)parallel_map(indexes, [&](std::size_t i) {
        // Each task changes only its own package's blocks, so the tasks share nothing but the
        // table. Starting from the children leaves the package's own dependencies alone.
        fix_package_dependencies(packages[i].children, table);
        return 0;
    });
}

void collect_mod_rs_modules_recursive(const std::vector<BuildingBlock>& blocks, const std::string& prefix,
                                      SelfBlockMap& map) {
    std::vector<std::pair<const BuildingBlock*, std::string>> stack;
    // Pushing in reverse makes the stack pop blocks in their original order.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) stack.emplace_back(&*it, prefix);
    while (!stack.empty()) {
        auto [block, pre] = std::move(stack.back());
        stack.pop_back();
        std::string name = pre.empty() ? block->name : pre + "::" + block->name;
        const auto& children = block->children;
        const bool has_self =
            std::any_of(children.begin(), children.end(), [](const BuildingBlock& c) { return c.name == "mod"; });
        const bool has_other =
            std::any_of(children.begin(), children.end(), [](const BuildingBlock& c) { return c.name != "mod"; });
        // Only true is ever stored, so of two blocks with the same path one that qualifies is
        // enough.
        if (has_self && has_other) map.insert_or_assign(name, true);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            // `mod` children are not entered, so `net::mod` does not become a key and running the
            // pass again adds no second `::mod`.
            if (it->name != "mod") stack.emplace_back(&*it, name);
        }
    }
}

void fix_package_dependencies(std::vector<BuildingBlock>& blocks, const SelfBlockTable& table) {
    core::walk_blocks(blocks, [&](BuildingBlock& block) {
        for (core::DependencyReference& r : block.dependencies) {
            if (!r.module_path) continue;
            auto entry = table.find(r.package);
            // The name as written is tried first; the normalised one is only a fallback.
            if (entry == table.end()) entry = table.find(core::normalize_package_name(r.package));
            if (entry == table.end()) continue;
            const auto flag = entry->second.find(*r.module_path);
            if (flag != entry->second.end() && flag->second) *r.module_path += "::mod";
        }
    });
}

}  // namespace quillmesh::scanner::rust
