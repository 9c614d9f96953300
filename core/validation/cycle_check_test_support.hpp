#pragma once

// The module edges of a workspace written the plain way, one reference at a time: the
// tests hold the faster edge lists of the tangle search and of block contexts to them,
// and the benchmarks count them. Only for tests and benchmarks.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/block_walk.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core {

// Every internal module edge of the workspace as (holder, referenced path), in pre-order
// per package. The referenced path starts with the package's own name, however the
// source spells it ('-' or '_'), so one module is one path.
inline std::vector<std::pair<std::string, std::string>> build_dependency_edges(const Workspace& workspace) {
    std::vector<std::pair<std::string, std::string>> edges;
    const PackageNameSet package_names = workspace.package_names();
    const std::vector<const BuildingBlock*> packages = workspace.packages();
    const PackageSpellings spellings(packages);
    const auto add = [&](const std::string& holder, std::string_view package, const std::string* module_path) {
        std::string target(package);
        if (module_path != nullptr) target.append("::").append(*module_path);
        edges.emplace_back(holder, std::move(target));
    };
    for (const BuildingBlock* package : packages) {
        walk_modules(*package, [&](const BuildingBlock& block, const std::string& name) {
            for (const DependencyReference& reference : block.dependencies) {
                const std::string* module_path = reference.module_path ? &*reference.module_path : nullptr;
                switch (reference.classify(package->name, package_names)) {
                    case ReferenceScope::SamePackage:
                        if (module_path == nullptr) continue;
                        add(name, package->name, module_path);
                        break;
                    case ReferenceScope::WorkspacePackage: {
                        const std::string* own = spellings.find(reference.package);
                        add(name, own != nullptr ? *own : reference.package, module_path);
                        break;
                    }
                    case ReferenceScope::External: continue;
                }
            }
        });
    }
    return edges;
}

}  // namespace quillmesh::core
