#pragma once

// The records of tangles (circular dependencies): a tangle with its loop, evidence,
// finer edges and enumerated loops, and the result of a whole search. They travel
// far: saved validation runs, their comparison, the check-circles JSON, the Markdown
// and console reports. The display text of a tangle is its identity when two saved runs
// are compared (`validate --since` matches tangles by their members and edges
// instead), so it must stay stable.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core {

// One edge of a loop, with the references that make it.
struct CycleEvidence {
    std::string from;
    std::string to;
    std::vector<SourceLocation> locations;  // collection order; may be empty
    // References behind the edge that carry no location (not written as JSON, so a
    // tangle read back from a saved run has none).
    std::size_t unlocated = 0;

    bool operator==(const CycleEvidence&) const = default;
};

// One finer edge behind a tangle, between full-depth module paths.
struct DeepCycleEdge {
    std::string source;
    std::string target;
    std::vector<SourceLocation> locations;
    std::size_t unlocated = 0;  // as in `CycleEvidence`

    bool operator==(const DeepCycleEdge&) const = default;
};

// One tangle: a strongly connected group of two or more nodes (module paths at the
// depth where it was found, or package names for a tangle between packages).
struct CircularDependency {
    std::vector<std::string> cycle;                  // closed: first name repeated last
    std::vector<std::string> members;                // sorted by bytes
    std::optional<std::string> package;              // absent between packages
    std::vector<CycleEvidence> evidence;             // edges of `cycle`, in loop order
    std::vector<DeepCycleEdge> deep_edges;           // sorted by (source, target), unique
    std::vector<std::vector<CycleEvidence>> cycles;  // enumerated loops, edge by edge
    bool cycles_truncated = false;                   // a limit stopped the enumeration

    bool operator==(const CircularDependency&) const = default;
};

// Tangles in finder order; the Markdown views number them by position.
struct CircleValidationResult {
    std::vector<CircularDependency> circular_dependencies;

    bool operator==(const CircleValidationResult&) const = default;
};

// "a → b → a": the `cycle` joined by " → ".
std::string display(const CircularDependency& tangle);

// Declared-order JSON. Empty lists of a tangle are left out (not `cycle`), `package`
// is null when absent, `cycles_truncated` appears only when true; an evidence entry
// always has `locations`, a deep edge only when it has some.
nlohmann::ordered_json to_ordered_json(const CycleEvidence& evidence);
nlohmann::ordered_json to_ordered_json(const DeepCycleEdge& edge);
nlohmann::ordered_json to_ordered_json(const CircularDependency& tangle);

// The same records as JSON values, whose keys come out in byte order.
nlohmann::json to_json_value(const CycleEvidence& evidence);
nlohmann::json to_json_value(const DeepCycleEdge& edge);
nlohmann::json to_json_value(const CircularDependency& tangle);

// Pretty JSON text (two-space indent) in declared order.
std::string to_json_text(const CycleEvidence& evidence);
std::string to_json_text(const DeepCycleEdge& edge);
std::string to_json_text(const CircularDependency& tangle);

// Readers of saved tangles (a `ValidationOutput` holds them): by key or as an array in
// declared order, with the shared rules of core/json_reader.hpp. Every key a writer
// leaves out has a default that restores it, so a written record reads back equal.
// `read_json<CircularDependency>(text)` reads one from JSON text.
Status read_value(ReadContext& cx, const TextNode& node, CycleEvidence& out);
Status read_value(ReadContext& cx, const TextNode& node, DeepCycleEdge& out);
Status read_value(ReadContext& cx, const TextNode& node, CircularDependency& out);

}  // namespace quillmesh::core
