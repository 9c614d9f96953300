/*
 * Runs loop and component searches in two layers. The overloads taking a DependencyGraph turn
 * names into ascending integer ids with intern_graph, call the overload of the same name on the
 * InternedGraph, and turn the resulting ids back into names. The integer searches rely on what
 * interning sets up: neighbour lists that are sorted, free of duplicates and closed over the node
 * set. No state survives a call.
 */
#include "core/validation/graph_search.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <string_view>

namespace quillmesh::core {

namespace {

// Means "not visited" in tarjan_sccs and "no predecessor yet" in shortest_cycle. Ids count up from
// 0, so a real node does not collide with it below 2^32 - 1 nodes.
constexpr NodeId kNone = std::numeric_limits<NodeId>::max();

// The ids index graph.names unchecked, so they must come from a search on this same graph.
std::vector<std::string> names_of(const InternedGraph& graph, const std::vector<NodeId>& ids) {
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (NodeId id : ids) out.push_back(graph.names[id]);
    return out;
}

NodeSet set_of(const std::vector<std::string>& names) { return NodeSet(names.begin(), names.end()); }

}  // namespace

InternedGraph intern_graph(const DependencyGraph& graph, const NodeSet& nodes) {
    InternedGraph out;
    out.names.assign(nodes.begin(), nodes.end());
    // std::string's operator< is byte order with a proper prefix first.
    std::sort(out.names.begin(), out.names.end());
    // The keys are views into out.names, so that vector must not be changed or reordered while
    // this map is in use.
    std::unordered_map<std::string_view, NodeId> ids;
    ids.reserve(out.names.size());
    for (NodeId i = 0; i < out.names.size(); ++i) ids.emplace(out.names[i], i);

    out.adjacency.resize(out.names.size());
    for (NodeId v = 0; v < out.names.size(); ++v) {
        auto entry = graph.find(out.names[v]);
        if (entry == graph.end()) continue;
        auto& adjacent = out.adjacency[v];
        for (const DependencyEdge& edge : entry->second) {
            auto it = ids.find(edge.target);
            if (it != ids.end()) adjacent.push_back(it->second);
        }
        // shortest_cycle looks up the self edge by binary search, and enumerate_cycles would
        // record the same loop twice if a neighbour were repeated.
        std::sort(adjacent.begin(), adjacent.end());
        adjacent.erase(std::unique(adjacent.begin(), adjacent.end()), adjacent.end());
    }
    return out;
}

InternedGraph induced_subgraph(const InternedGraph& graph, const std::vector<NodeId>& members) {
    InternedGraph out;
    out.names.reserve(members.size());
    out.adjacency.resize(members.size());
    for (std::size_t local = 0; local < members.size(); ++local) {
        out.names.push_back(graph.names[members[local]]);
        for (NodeId w : graph.adjacency[members[local]]) {
            // Members are ascending, so the position of w among them is its new id and
            // the neighbour list stays ascending.
            auto it = std::lower_bound(members.begin(), members.end(), w);
            // With members {2, 5, 7}, neighbour 5 is found at position 1 and becomes id 1.
            // Neighbour 6 lands on 7, does not match and is dropped.
            if (it != members.end() && *it == w)
                out.adjacency[local].push_back(static_cast<NodeId>(it - members.begin()));
        }
    }
    return out;
}

std::vector<std::vector<NodeId>> tarjan_sccs(const InternedGraph& graph) {
    const std::size_t n = graph.size();
    std::vector<NodeId> index(n, kNone);
    std::vector<NodeId> low(n, 0);
    std::vector<char> on_stack(n, 0);
    std::vector<NodeId> stack;
    std::vector<std::vector<NodeId>> components;
    NodeId next_index = 0;

    // Stands in for a recursive call: next_neighbour is where the scan of the node resumes after a
    // child has finished.
    struct Frame {
        NodeId node;
        std::size_t next_neighbour;
    };
    std::vector<Frame> frames;

    auto visit = [&](NodeId v) {
        index[v] = low[v] = next_index++;
        stack.push_back(v);
        on_stack[v] = 1;
        frames.push_back({v, 0});
    };

    for (NodeId root = 0; root < n; ++root) {
        if (index[root] != kNone) continue;
        visit(root);
        while (!frames.empty()) {
            Frame& frame = frames.back();
            // Copied because visit() may reallocate frames and pop_back() below ends the frame's
            // life, while v is still needed after both.
            const NodeId v = frame.node;
            const auto& adjacent = graph.adjacency[v];
            if (frame.next_neighbour < adjacent.size()) {
                const NodeId w = adjacent[frame.next_neighbour++];
                if (index[w] == kNone) {
                    visit(w);  // its low-link flows back to v when its frame ends
                } else if (on_stack[w]) {
                    // A visited neighbour that is off the stack belongs to a finished component
                    // and must not lower the value.
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            // Nothing in v's subtree reaches an earlier node on the stack, so v and all above it
            // form one component. For 0->1, 1->2, 2->1, node 2 lowers its value to 1 and waits;
            // node 1 then has 1 == 1 and pops {2, 1}, and node 0 closes alone afterwards.
            if (low[v] == index[v]) {
                std::vector<NodeId> component;
                NodeId w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    on_stack[w] = 0;
                    component.push_back(w);
                } while (w != v);
                std::sort(component.begin(), component.end());
                components.push_back(std::move(component));
            }
            frames.pop_back();
            if (!frames.empty()) {
                const NodeId parent = frames.back().node;
                low[parent] = std::min(low[parent], low[v]);
            }
        }
    }
    return components;
}

// Breadth-first search from id 0: the first edge found leading back to it closes a loop with the
// fewest edges.
std::vector<NodeId> shortest_cycle(const InternedGraph& graph) {
    if (graph.size() == 0) return {};
    const NodeId start = 0;  // the smallest name
    const auto& first = graph.adjacency[start];
    // Settled first so that the start never enters the queue and the predecessor walk below can
    // stop on reaching it.
    if (std::binary_search(first.begin(), first.end(), start)) return {start, start};

    std::vector<NodeId> predecessor(graph.size(), kNone);
    std::deque<NodeId> queue;
    for (NodeId n : first) {
        predecessor[n] = start;
        queue.push_back(n);
    }
    while (!queue.empty()) {
        const NodeId cur = queue.front();
        queue.pop_front();
        for (NodeId w : graph.adjacency[cur]) {
            if (w == start) {
                std::vector<NodeId> chain;  // cur back to the start's successor
                // For 0->1, 0->2, 1->3, 2->3, 3->0 the walk from 3 gives {3, 1}, and reversing it
                // between two starts gives 0, 1, 3, 0.
                for (NodeId x = cur; x != start; x = predecessor[x]) chain.push_back(x);
                std::vector<NodeId> loop{start};
                loop.insert(loop.end(), chain.rbegin(), chain.rend());
                loop.push_back(start);
                return loop;
            }
            // Keeping the first predecessor keeps the shortest path and settles ties in favour of
            // the node queued earlier.
            if (predecessor[w] != kNone) continue;
            predecessor[w] = cur;
            queue.push_back(w);
        }
    }
    return {start, start};
}

// Backtracking search that finds a loop only from its smallest id, so rotations of one loop are
// not reported again. path and frames grow and shrink together.
EnumeratedIdCycles enumerate_cycles(const InternedGraph& graph) {
    EnumeratedIdCycles out;
    const std::size_t n = graph.size();
    // Counted across all starts, so the limit bounds the whole call and not a single start.
    std::size_t steps = 0;
    std::vector<char> on_path(n, 0);
    std::vector<NodeId> path;

    struct Frame {
        NodeId node;
        std::size_t next_neighbour;
    };
    std::vector<Frame> frames;

    for (NodeId s = 0; s < n && !out.truncated; ++s) {
        path.assign(1, s);
        on_path[s] = 1;
        frames.assign(1, Frame{s, 0});
        while (!frames.empty()) {
            Frame& frame = frames.back();
            const auto& adjacent = graph.adjacency[frame.node];
            if (frame.next_neighbour == adjacent.size()) {
                // Clearing the mark lets another path from the same start pass through this node
                // again.
                on_path[frame.node] = 0;
                path.pop_back();
                frames.pop_back();
                continue;
            }
            const NodeId w = adjacent[frame.next_neighbour++];
            // Once a limit is hit every enclosing level would return at its next step
            // without recording anything, so the whole search ends here.
            if (++steps > kMaxEnumerationSteps || out.cycles.size() >= kMaxEnumeratedCycles) {
                out.truncated = true;
                break;
            }
            if (w == s) {
                std::vector<NodeId> loop = path;
                loop.push_back(s);
                out.cycles.push_back(std::move(loop));
            } else if (w > s && !on_path[w]) {
                // Smaller ids are skipped because their loops belong to earlier starts. With 0->1,
                // 0->2, 1->2, 2->0, 2->1, start 0 yields 0,1,2,0 and 0,2,0; start 1 ignores 2->0
                // and yields 1,2,1.
                path.push_back(w);
                on_path[w] = 1;
                frames.push_back({w, 0});
            }
        }
        for (NodeId v : path) on_path[v] = 0;
    }
    return out;
}

std::vector<std::vector<std::string>> tarjan_sccs(const DependencyGraph& graph, const NodeSet& nodes) {
    const InternedGraph interned = intern_graph(graph, nodes);
    std::vector<std::vector<std::string>> out;
    for (const auto& component : tarjan_sccs(interned)) out.push_back(names_of(interned, component));
    return out;
}

// Interning puts the smallest member at id 0, which is where the integer search starts. Repeated
// members collapse in set_of.
Loop shortest_cycle(const DependencyGraph& graph, const std::vector<std::string>& members) {
    const InternedGraph interned = intern_graph(graph, set_of(members));
    return names_of(interned, shortest_cycle(interned));
}

EnumeratedCycles enumerate_cycles(const DependencyGraph& graph, const std::vector<std::string>& members) {
    const InternedGraph interned = intern_graph(graph, set_of(members));
    EnumeratedIdCycles found = enumerate_cycles(interned);
    EnumeratedCycles out;
    out.truncated = found.truncated;
    for (const auto& loop : found.cycles) out.cycles.push_back(names_of(interned, loop));
    return out;
}

}  // namespace quillmesh::core
