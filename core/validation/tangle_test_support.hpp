/*
 * Builds small workspaces and tangle records in single nested expressions, and flattens edge lists
 * into short texts that tests can compare. References go into blocks, blocks into packages, and
 * packages into a workspace. The functions are inline so that several tests can include them
 * without duplicate definitions.
 */
#pragma once

// Small tangle fixtures shared by the tests of detection, the tangle records and the
// proposed-edge check.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/validation/tangle.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core::testing_support {

using Names = std::vector<std::string>;

// The default statement suits tests that care only about the file and line.
inline SourceLocation at(const std::string& file, std::uint64_t line, const std::string& statement = "use x;") {
    return SourceLocation{file, line, statement};
}

// A same-package (or other-package) reference with a location named after its line.
inline DependencyReference ref(const std::string& package, std::optional<std::string> module_path,
                               std::optional<SourceLocation> location = std::nullopt, const std::string& item = "X") {
    // The location is set after creation because `create` is not given one here; without an
    // argument it stays absent.
    DependencyReference r = DependencyReference::create(package, std::move(module_path), item);
    r.location = std::move(location);
    return r;
}

inline BuildingBlock block(const std::string& name, std::vector<DependencyReference> refs = {},
                           std::vector<BuildingBlock> children = {},
                           BuildingBlockKind kind = BuildingBlockKind::Module) {
    BuildingBlock b = BuildingBlock::create(name, kind, Language::Rust);
    b.dependencies = std::move(refs);
    b.children = std::move(children);
    return b;
}

// Takes the children before the references, the reverse of `block`, so arguments cannot be carried
// over unchanged.
inline BuildingBlock package(const std::string& name, std::vector<BuildingBlock> children,
                             std::vector<DependencyReference> own_refs = {}) {
    return block(name, std::move(own_refs), std::move(children), BuildingBlockKind::Package);
}

inline Workspace workspace_of(std::vector<BuildingBlock> roots) { return Workspace{std::move(roots)}; }

// An edge from a to b becomes "a>b". Order and duplicates are kept, and locations are dropped.
inline Names edge_pairs(const std::vector<DeepCycleEdge>& edges) {
    Names out;
    for (const auto& e : edges) out.push_back(e.source + ">" + e.target);
    return out;
}

inline Names evidence_pairs(const std::vector<CycleEvidence>& evidence) {
    Names out;
    for (const auto& e : evidence) out.push_back(e.from + ">" + e.to);
    return out;
}

}  // namespace quillmesh::core::testing_support
