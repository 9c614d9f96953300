#pragma once

// The preflight check of one proposed edge: would adding it close a loop? The answer
// comes with the existing path back from the target to the source.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/block_walk.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core {

// Why a verdict is what it is, for the sentence the Markdown gives with it.
enum class CycleReason {
    NewLoop,               // the edge closes a loop no tangle held before
    ExistingTangle,        // the edge lies inside a tangle already reported (`block` names it)
    Unreachable,           // nothing leads from the target back to the source
    InsideOneBlock,        // both ends lie inside `block`, so the edge stays inside it
    TargetNotInWorkspace,  // the target names no module of the workspace
    SourceNotInWorkspace,  // the source lies in no package of the workspace
};

// Whether a proposed (or already written) edge takes part in a loop, and the existing
// path back if so.
struct CycleVerdict {
    bool creates_cycle = false;
    // Target ... back to the source, every step one that references make at the depth
    // its names have; the first entry stands for the target, the last holds the source.
    std::vector<std::string> closing_path;
    // Not written as JSON: what the Markdown says about the answer.
    CycleReason reason = CycleReason::Unreachable;
    std::string block;  // the tangle's display (ExistingTangle) or the common block (InsideOneBlock)

    bool operator==(const CycleVerdict&) const = default;
};

// Declared-order JSON; `closing_path` only when non-empty.
nlohmann::ordered_json to_ordered_json(const CycleVerdict& verdict);
std::string to_json_text(const CycleVerdict& verdict);

// True when `prefix`'s "::" segments lead `path`'s, each compared with '-' read as '_'.
bool path_starts_with(std::string_view path, std::string_view prefix);

// Every internal module edge of the workspace as (holder, referenced path), in pre-order
// per package. The referenced path starts with the package's own name, however the
// source spells it ('-' or '_'), so one module is one path.
std::vector<std::pair<std::string, std::string>> build_dependency_edges(const Workspace& workspace);

// Calls `visit(holder, package, module_path)` for every edge of
// `build_dependency_edges`, in its order, without building the list: the referenced
// path is `package`, then "::" and `*module_path` unless it is null. The holder's name
// lives as long as the holder's visit; the other two are the workspace's own strings.
template <typename Visit>
void for_each_dependency_edge(const Workspace& workspace, Visit&& visit) {
    const PackageNameSet package_names = workspace.package_names();
    const std::vector<const BuildingBlock*> packages = workspace.packages();
    const PackageSpellings spellings(packages);
    for (const BuildingBlock* package : packages) {
        walk_modules(*package, [&](const BuildingBlock& block, const std::string& name) {
            for (const DependencyReference& reference : block.dependencies) {
                const std::string* module_path = reference.module_path ? &*reference.module_path : nullptr;
                switch (reference.classify(package->name, package_names)) {
                    case ReferenceScope::SamePackage:
                        if (module_path == nullptr) continue;
                        visit(name, std::string_view(package->name), module_path);
                        break;
                    case ReferenceScope::WorkspacePackage: {
                        const std::string* own = spellings.find(reference.package);
                        visit(name, std::string_view(own != nullptr ? *own : reference.package), module_path);
                        break;
                    }
                    case ReferenceScope::External: continue;
                }
            }
        });
    }
}

// Would an edge from -> to close a loop? Yes exactly when the tangle search, run with the
// edge in place, reports a tangle holding it, a new one or one already there (an import
// already written inside a tangle is part of a loop): the answer is read off the same
// graphs (`edge_cycle_verdict`), so it and `check-circles` agree.
CycleVerdict would_create_cycle(const Workspace& workspace, std::string_view from, std::string_view to);

}  // namespace quillmesh::core
