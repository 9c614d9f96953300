#pragma once

// Tangles (circular dependencies) of a scanned workspace: inside each package between
// its modules, at every module depth, and between packages. Also the preflight check
// of whether one proposed edge would close a loop.
//
// The records travel far: saved validation runs, their comparison, the check-circles
// JSON, the Markdown and console reports. The display text of a tangle is its identity
// when two runs are compared, so it must stay stable.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "core/validation/graph_search.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core {

// One edge of a loop, with the references that make it.
struct CycleEvidence {
    std::string from;
    std::string to;
    std::vector<SourceLocation> locations;  // collection order; may be empty

    bool operator==(const CycleEvidence&) const = default;
};

// One finer edge behind a tangle, between full-depth module paths.
struct DeepCycleEdge {
    std::string source;
    std::string target;
    std::vector<SourceLocation> locations;

    bool operator==(const DeepCycleEdge&) const = default;
};

// One tangle: a strongly connected group of two or more nodes (module paths at the
// depth where it was found, or package names for a tangle between packages).
struct CircularDependency {
    std::vector<std::string> cycle;                 // closed: first name repeated last
    std::vector<std::string> members;               // sorted by bytes
    std::optional<std::string> package;             // absent between packages
    std::vector<CycleEvidence> evidence;            // edges of `cycle`, in loop order
    std::vector<DeepCycleEdge> deep_edges;          // sorted by (source, target), unique
    std::vector<std::vector<CycleEvidence>> cycles;  // enumerated loops, edge by edge
    bool cycles_truncated = false;                  // a limit stopped the enumeration

    bool operator==(const CircularDependency&) const = default;
};

// Tangles in finder order; the Markdown views number them by position.
struct CircleValidationResult {
    std::vector<CircularDependency> circular_dependencies;

    bool operator==(const CircleValidationResult&) const = default;
};

// Whether a proposed edge would close a loop, and the existing path back if so.
struct CycleVerdict {
    bool creates_cycle = false;
    std::vector<std::string> closing_path;  // proposed target ... back to the source

    bool operator==(const CycleVerdict&) const = default;
};

// "a → b → a": the `cycle` joined by " → ".
std::string display(const CircularDependency& tangle);

// Declared-order JSON. Empty lists of a tangle are left out (not `cycle`), `package`
// is null when absent, `cycles_truncated` appears only when true; an evidence entry
// always has `locations`, a deep edge only when it has some; a verdict has
// `closing_path` only when non-empty.
nlohmann::ordered_json to_ordered_json(const CycleEvidence& evidence);
nlohmann::ordered_json to_ordered_json(const DeepCycleEdge& edge);
nlohmann::ordered_json to_ordered_json(const CircularDependency& tangle);
nlohmann::ordered_json to_ordered_json(const CycleVerdict& verdict);

// The same records as JSON values, whose keys come out in byte order.
nlohmann::json to_json_value(const CycleEvidence& evidence);
nlohmann::json to_json_value(const DeepCycleEdge& edge);
nlohmann::json to_json_value(const CircularDependency& tangle);

// Pretty JSON text (two-space indent) in declared order.
std::string to_json_text(const CycleEvidence& evidence);
std::string to_json_text(const DeepCycleEdge& edge);
std::string to_json_text(const CircularDependency& tangle);
std::string to_json_text(const CycleVerdict& verdict);

// Readers of saved tangles (a `ValidationOutput` holds them): by key or as an array in
// declared order, with the shared rules of core/json_reader.hpp. Every key a writer
// leaves out has a default that restores it, so a written record reads back equal.
// `read_json<CircularDependency>(text)` reads one from JSON text.
Status read_value(ReadContext& cx, const TextNode& node, CycleEvidence& out);
Status read_value(ReadContext& cx, const TextNode& node, DeepCycleEdge& out);
Status read_value(ReadContext& cx, const TextNode& node, CircularDependency& out);

// ---- Tangle detection ----

// Every name is its own visible ancestor at this depth.
inline constexpr std::uint64_t kUnlimitedDepth = std::numeric_limits<std::uint64_t>::max();

using ExpandedSet = std::unordered_set<std::string>;

// All tangles: each package's, shallow depths first, then those between packages.
CircleValidationResult find_circular_deps(const Workspace& workspace);

// As above; `depth` and `expanded` change only the `cycle` of tangles inside packages
// (each name there is shown as its visible ancestor).
CircleValidationResult find_circular_deps_at_depth_with_expanded(const Workspace& workspace, std::uint64_t depth,
                                                                 const ExpandedSet& expanded);

// The two halves of the above. The package phase looks at every module depth of one
// package, shallow first, and reports a finer component only when it brings a module
// edge not already behind an earlier tangle of the package. The cross-package phase
// works on the graph of packages; a reference that spells a package's name with '_'
// for '-' (or the reverse) counts as a reference to that package.
std::vector<CircularDependency> detect_circular_dependencies_in_package(const BuildingBlock& package,
                                                                        const PackageNameSet& package_names,
                                                                        std::uint64_t depth,
                                                                        const ExpandedSet& expanded);
std::vector<CircularDependency> detect_cross_package_circular_dependencies(
    const std::vector<const BuildingBlock*>& packages, const PackageNameSet& package_names);

// One evidence entry per consecutive pair of `loop` that has an edge in `graph`, with
// the locations of the first such edge.
std::vector<CycleEvidence> extract_evidence_for_cycle(const Loop& loop, const DependencyGraph& graph);

// The ancestor of `module_name` shown at `depth`; the walk stops at the package name,
// at a name of at most that depth, at a top-level name, or one level below an
// expanded ancestor.
std::string visible_ancestor(std::string_view module_name, std::string_view package_name, std::uint64_t depth,
                             const ExpandedSet& expanded);

// All but the last "::" segment; none for a single segment.
std::optional<std::string> parent_path(std::string_view qualified_name);

// ---- Cycle check of a proposed edge ----

// True when `prefix`'s "::" segments lead `path`'s, each compared with '-' read as '_'.
bool path_starts_with(std::string_view path, std::string_view prefix);

// Every internal module edge of the workspace as (holder, referenced path), in pre-order
// per package; references to other workspace packages keep their package as written.
std::vector<std::pair<std::string, std::string>> build_dependency_edges(const Workspace& workspace);

// Would an edge from -> to close a loop? Searches from `to` along existing edges (a path
// stands for everything inside it) until a reached target lies inside `from` or holds it.
CycleVerdict would_create_cycle(const Workspace& workspace, std::string_view from, std::string_view to);

}  // namespace quillmesh::core
