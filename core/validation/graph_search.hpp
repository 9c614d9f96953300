#pragma once

// Searches over a directed graph of named nodes: strongly connected components, one
// shortest loop through a component's smallest member, and a bounded enumeration of
// simple loops.
//
// The graphs live in hash maps, so every search takes roots and neighbours in name
// order (byte order, a proper prefix first) to give equal output for equal input.
// Names are interned to integer ids assigned in name order, which keeps the searches
// cheap and the order of ids the order of names. Every search runs on explicit stacks:
// a component may be as long as the workspace is large.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/workspace.hpp"

namespace quillmesh::core {

// One outgoing edge. Internal to the cycle graphs, never written out.
struct DependencyEdge {
    std::string target;
    std::vector<SourceLocation> locations;  // in the order gathered

    bool operator==(const DependencyEdge&) const = default;
};

// Source name -> its edges. A name without an entry has no outgoing edges; edge order
// carries no meaning and one target may appear more than once.
using DependencyGraph = std::unordered_map<std::string, std::vector<DependencyEdge>>;
using NodeSet = std::unordered_set<std::string>;

// A closed loop [a, b, c, a]; a loop through one node is [a, a].
using Loop = std::vector<std::string>;

// The loop enumeration stops after this many loops or neighbour examinations.
inline constexpr std::size_t kMaxEnumeratedCycles = 50;
inline constexpr std::size_t kMaxEnumerationSteps = 199'999;

struct EnumeratedCycles {
    std::vector<Loop> cycles;
    bool truncated = false;  // a limit stopped the search: `cycles` is incomplete
};

// Components of the graph restricted to `nodes` (edges leaving the set are ignored),
// each sorted by name, in completion order: every component comes after all those it
// can reach. Single nodes form components of their own.
std::vector<std::vector<std::string>> tarjan_sccs(const DependencyGraph& graph, const NodeSet& nodes);

// A loop of the fewest edges through the smallest member, using only edges between
// members; [start, start] when there is none. `members` must not be empty.
Loop shortest_cycle(const DependencyGraph& graph, const std::vector<std::string>& members);

// The simple loops between members, each starting at its own smallest name, in the
// order of a depth-first search from ascending starts along ascending neighbours.
EnumeratedCycles enumerate_cycles(const DependencyGraph& graph, const std::vector<std::string>& members);

// ---- Interned form ----

using NodeId = std::uint32_t;

// Nodes numbered in name order; `adjacency[v]` holds v's distinct neighbours inside the
// node set, ascending. Ascending ids are ascending names.
struct InternedGraph {
    std::vector<std::string> names;
    std::vector<std::vector<NodeId>> adjacency;

    std::size_t size() const { return names.size(); }
};

// Interns `graph` restricted to `nodes`.
InternedGraph intern_graph(const DependencyGraph& graph, const NodeSet& nodes);

// The graph restricted to `members` (ascending ids of `graph`), renumbered 0..n-1 in
// the same order.
InternedGraph induced_subgraph(const InternedGraph& graph, const std::vector<NodeId>& members);

// The searches above on an interned graph; the allowed set is every node of `graph`
// (pass an induced subgraph to restrict it to a component).
std::vector<std::vector<NodeId>> tarjan_sccs(const InternedGraph& graph);
std::vector<NodeId> shortest_cycle(const InternedGraph& graph);

struct EnumeratedIdCycles {
    std::vector<std::vector<NodeId>> cycles;
    bool truncated = false;
};
EnumeratedIdCycles enumerate_cycles(const InternedGraph& graph);

}  // namespace quillmesh::core
