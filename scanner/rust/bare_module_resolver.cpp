/*
 * Gives a reference that points into its own package, and names one of that package's modules as
 * its item, that item as module path. Each package is handled in two passes: the first gathers the
 * joined names of all blocks below it, the second checks every reference against that finished
 * set. Tasks write only to their own package.
 */
#include "scanner/rust/bare_module_resolver.hpp"

#include <numeric>
#include <utility>

#include "core/block_walk.hpp"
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
    core::walk_blocks_with(blocks, prefix, [&](const BuildingBlock& block, const std::string& pre) {
        // A child `net` holding `tcp` adds `net` and `net::tcp`, so the bare item `tcp` does not
        // match the nested module.
        std::string name = pre.empty() ? block.name : pre + "::" + block.name;
        paths.insert(name);
        return name;
    });
}

void promote_bare_imports(std::vector<BuildingBlock>& blocks, std::string_view package_name,
                          const std::set<std::string>& paths) {
    if (paths.empty()) return;
    const std::string own = core::normalize_package_name(package_name);
    core::walk_blocks(blocks, [&](BuildingBlock& block) {
        for (core::DependencyReference& r : block.dependencies) {
            if (r.module_path || paths.count(r.item) == 0) continue;
            // Names are compared in normalized form, and only after the cheaper checks have
            // passed.
            if (core::normalize_package_name(r.package) != own) continue;
            r.module_path = r.item;
        }
    });
}

}  // namespace quillmesh::scanner::rust
