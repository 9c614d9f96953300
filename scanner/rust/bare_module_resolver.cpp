#include "scanner/rust/bare_module_resolver.hpp"

#include <numeric>
#include <utility>

#include "scanner/parallel.hpp"

namespace quillmesh::scanner::rust {

using core::BuildingBlock;

void resolve_bare_module_imports(std::vector<BuildingBlock>& packages) {
    // Each package is fixed against its own module paths only, so the packages
    // are independent and run side by side.
    std::vector<std::size_t> indexes(packages.size());
    std::iota(indexes.begin(), indexes.end(), std::size_t{0});
    (void)parallel_map(indexes, [&](std::size_t i) {
        BuildingBlock& package = packages[i];
        std::set<std::string> paths;
        collect_module_paths(package.children, std::string(), paths);
        promote_bare_imports(package.children, package.name, paths);
        return 0;
    });
}

void collect_module_paths(const std::vector<BuildingBlock>& blocks, const std::string& prefix,
                          std::set<std::string>& paths) {
    // Explicit stack: module trees are as deep as the source tree.
    std::vector<std::pair<const BuildingBlock*, std::string>> stack;
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) stack.emplace_back(&*it, prefix);
    while (!stack.empty()) {
        auto [block, pre] = std::move(stack.back());
        stack.pop_back();
        std::string name = pre.empty() ? block->name : pre + "::" + block->name;
        paths.insert(name);
        for (auto it = block->children.rbegin(); it != block->children.rend(); ++it) stack.emplace_back(&*it, name);
    }
}

void promote_bare_imports(std::vector<BuildingBlock>& blocks, std::string_view package_name,
                          const std::set<std::string>& paths) {
    if (paths.empty()) return;
    const std::string own = core::normalize_package_name(package_name);
    std::vector<BuildingBlock*> stack;
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
        BuildingBlock* block = stack.back();
        stack.pop_back();
        for (core::DependencyReference& r : block->dependencies) {
            if (r.module_path || paths.count(r.item) == 0) continue;
            if (core::normalize_package_name(r.package) != own) continue;
            r.module_path = r.item;
        }
        for (auto it = block->children.rbegin(); it != block->children.rend(); ++it) stack.push_back(&*it);
    }
}

}  // namespace quillmesh::scanner::rust
