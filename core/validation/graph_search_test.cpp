/*
 * Checks the name-based searches against exact expected output, so the order of components and
 * loops is tested along with their content. Small tables cover the shapes of graphs, and larger
 * generated graphs drive the enumeration into its loop limit and its step limit. The last test
 * sends one long ring through all three searches.
 */
#include "core/validation/graph_search.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmesh::core {
namespace {

using Names = std::vector<std::string>;

// Repeated pairs stay repeated edges, which lets a row test that interning merges them. A node
// that is only a target gets no entry of its own.
DependencyGraph graph_of(const std::vector<std::pair<std::string, std::string>>& edges) {
    DependencyGraph graph;
    for (const auto& [from, to] : edges) graph[from].push_back(DependencyEdge{to, {}});
    return graph;
}

// Nodes are named as in names(), so both must be called with the same n. Up to n = 10 the byte
// order of these names is also their numeric order; "n10" would sort before "n2".
DependencyGraph complete_graph(int n) {
    DependencyGraph graph;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j) graph["n" + std::to_string(i)].push_back(DependencyEdge{"n" + std::to_string(j), {}});
    return graph;
}

Names names(int n) {
    Names out;
    for (int i = 0; i < n; ++i) out.push_back("n" + std::to_string(i));
    return out;
}

// Edges and node set are separate columns, so a row can leave an edge's end outside the set. In
// the byte order row, "Zeta" leads because capitals precede small letters, and "a::b" precedes
// "ab" because ':' sorts before 'b'.
TEST(TarjanSccs, Table) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> edges;
        Names nodes;
        std::vector<Names> expected;
    };
    const std::vector<Case> cases = {
        {"empty node set", {{"a", "b"}}, {}, {}},
        {"node without entry", {}, {"a"}, {{"a"}}},
        {"two-way pair", {{"a", "b"}, {"b", "a"}}, {"a", "b"}, {{"a", "b"}}},
        {"edge leaving the node set is ignored",
         {{"a", "b"}, {"b", "a"}, {"b", "x"}, {"x", "a"}},
         {"a", "b"},
         {{"a", "b"}}},
        {"outside node does not join", {{"a", "x"}, {"x", "a"}}, {"a", "b"}, {{"a"}, {"b"}}},
        {"self edge is a component of one", {{"a", "a"}}, {"a"}, {{"a"}}},
        // a reaches b's component, so b's comes first (reverse topological order).
        {"completion order", {{"a", "b"}, {"b", "c"}, {"c", "b"}}, {"a", "b", "c"}, {{"b", "c"}, {"a"}}},
        {"five edges",
         {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"a", "c"}, {"c", "b"}},
         {"c", "b", "a"},
         {{"a", "b", "c"}}},
        {"byte order inside a component",
         {{"alpha", "Zeta"}, {"Zeta", "a::b"}, {"a::b", "ab"}, {"ab", "alpha"}},
         {"alpha", "Zeta", "a::b", "ab"},
         {{"Zeta", "a::b", "ab", "alpha"}}},
    };
    for (const auto& c : cases) {
        NodeSet nodes(c.nodes.begin(), c.nodes.end());
        // The label identifies the row on failure, since a failed EXPECT lets the loop go on to
        // the remaining rows.
        EXPECT_EQ(tarjan_sccs(graph_of(c.edges), nodes), c.expected) << c.label;
    }
}

// The rows with and without a self edge expect the same [a, a]: the result alone does not tell
// whether a loop exists.
TEST(ShortestCycle, Table) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> edges;
        Names members;
        Names expected;
    };
    const std::vector<Case> cases = {
        {"pair", {{"a", "b"}, {"b", "a"}}, {"a", "b"}, {"a", "b", "a"}},
        {"five edges: shortest through a",
         {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"a", "c"}, {"c", "b"}},
         {"a", "b", "c"},
         {"a", "c", "a"}},
        {"self edge", {{"a", "a"}}, {"a"}, {"a", "a"}},
        {"no self edge", {}, {"a"}, {"a", "a"}},
        {"duplicate target acts once", {{"a", "b"}, {"a", "b"}, {"b", "a"}}, {"a", "b"}, {"a", "b", "a"}},
        // Both a->b->d->a and a->c->d->a have three edges: b is reached first.
        {"tie goes to the first predecessor",
         {{"a", "c"}, {"a", "b"}, {"b", "d"}, {"c", "d"}, {"d", "a"}},
         {"a", "b", "c", "d"},
         {"a", "b", "d", "a"}},
        {"edges to non-members are not followed",
         {{"a", "x"}, {"x", "a"}, {"a", "b"}, {"b", "c"}, {"c", "a"}},
         {"a", "b", "c"},
         {"a", "b", "c", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(shortest_cycle(graph_of(c.edges), c.members), c.expected) << c.label;
}

// Unlike shortest_cycle, a lone node without a self edge yields an empty list here.
TEST(EnumerateCycles, Table) {
    struct Case {
        const char* label;
        DependencyGraph graph;
        Names members;
        std::vector<Names> expected;
        bool truncated;
    };
    const std::vector<Case> cases = {
        {"pair", graph_of({{"a", "b"}, {"b", "a"}}), {"a", "b"}, {{"a", "b", "a"}}, false},
        {"five edges",
         graph_of({{"a", "b"}, {"b", "c"}, {"c", "a"}, {"a", "c"}, {"c", "b"}}),
         {"a", "b", "c"},
         {{"a", "b", "c", "a"}, {"a", "c", "a"}, {"b", "c", "b"}},
         false},
        {"self edge", graph_of({{"a", "a"}}), {"a"}, {{"a", "a"}}, false},
        {"no self edge", graph_of({}), {"a"}, {}, false},
        {"non-member never followed", graph_of({{"a", "x"}, {"x", "a"}}), {"a"}, {}, false},
    };
    for (const auto& c : cases) {
        const EnumeratedCycles found = enumerate_cycles(c.graph, c.members);
        EXPECT_EQ(found.cycles, c.expected) << c.label;
        EXPECT_EQ(found.truncated, c.truncated) << c.label;
    }
}

// With seven nodes, 6 + 30 + 120 + 360 + 720 + 720 = 1956 simple loops pass through n0, so the
// limit of 50 is reached before the search moves on to n1.
TEST(EnumerateCycles, CompleteGraphOfSevenStopsAtFiftyLoops) {
    const EnumeratedCycles found = enumerate_cycles(complete_graph(7), names(7));
    // Must stop the test on failure, because the lines below index into the list.
    ASSERT_EQ(found.cycles.size(), 50u);
    EXPECT_TRUE(found.truncated);
    // Depth-first from n0 along ascending neighbours: the first loops are the two-node
    // loop and the deepest path back.
    EXPECT_EQ(found.cycles[0], (Names{"n0", "n1", "n0"}));
    EXPECT_EQ(found.cycles[1], (Names{"n0", "n1", "n2", "n0"}));
    for (const auto& loop : found.cycles) EXPECT_EQ(loop.front(), "n0");
}

TEST(EnumerateCycles, FiftiethLoopAloneDoesNotSetTheFlag) {
    // Fifty nodes with a self edge each: one step per loop, the 50th loop is found on
    // the very last step, so no limit is hit.
    DependencyGraph graph;
    Names members;
    for (int i = 0; i < 50; ++i) {
        // Starting at 100 keeps three digits in each name, so byte order follows i and s149 is the
        // last of the fifty.
        std::string name = "s" + std::to_string(100 + i);
        graph[name].push_back({name, {}});
        members.push_back(name);
    }
    EnumeratedCycles found = enumerate_cycles(graph, members);
    EXPECT_EQ(found.cycles.size(), 50u);
    EXPECT_FALSE(found.truncated);

    // One more: the 51st would need one more step, which sets the flag instead.
    graph["s200"].push_back({"s200", {}});
    members.push_back("s200");
    found = enumerate_cycles(graph, members);
    EXPECT_EQ(found.cycles.size(), 50u);
    EXPECT_TRUE(found.truncated);
    // The last recorded loop is still that of s149, which shows that the loop of s200 was dropped
    // and not swapped in.
    EXPECT_EQ(found.cycles.back(), (Names{"s149", "s149"}));
}

TEST(EnumerateCycles, StepLimitStopsBeforeAnyLoop) {
    // Dense acyclic fan-out from "a" with a single far loop: far more than 199,999
    // neighbour examinations before anything closes.
    DependencyGraph graph;
    Names members;
    // Eight choices in each of six layers make 8^6 = 262,144 paths from "a" to the last layer, and
    // each edge tried costs a step. "a" sorts first, so the steps run out during the first start.
    const int layers = 6, width = 8;
    auto node = [](int layer, int i) { return "l" + std::to_string(layer) + "_" + std::to_string(i); };
    members.push_back("a");
    for (int i = 0; i < width; ++i) graph["a"].push_back({node(0, i), {}});
    for (int layer = 0; layer < layers; ++layer)
        for (int i = 0; i < width; ++i) {
            members.push_back(node(layer, i));
            if (layer + 1 < layers)
                for (int j = 0; j < width; ++j) graph[node(layer, i)].push_back({node(layer + 1, j), {}});
            else
                graph[node(layer, i)].push_back({"z", {}});
        }
    members.push_back("z");
    graph["z"].push_back({"zz", {}});
    members.push_back("zz");
    const EnumeratedCycles found = enumerate_cycles(graph, members);
    EXPECT_TRUE(found.cycles.empty());
    EXPECT_TRUE(found.truncated);
}

// A recursive search would go 100,000 calls deep on this ring.
TEST(GraphSearch, RingOfHundredThousandRunsOnExplicitStacks) {
    const int n = 100'000;
    DependencyGraph graph;
    NodeSet nodes;
    Names members;
    for (int i = 0; i < n; ++i) {
        char name[16];
        // Zero padding makes byte order equal numeric order, so the ring is walked from m000000
        // upwards. A name takes seven characters and the terminator, which fits the buffer.
        std::snprintf(name, sizeof name, "m%06d", i);
        char next[16];
        // The modulo joins the last node, m099999, back to m000000 and so closes the ring.
        std::snprintf(next, sizeof next, "m%06d", (i + 1) % n);
        graph[name].push_back({next, {}});
        nodes.insert(name);
        members.push_back(name);
    }
    const auto components = tarjan_sccs(graph, nodes);
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].size(), static_cast<std::size_t>(n));
    const Loop loop = shortest_cycle(graph, members);
    // One more than the node count, because the start is repeated at the end.
    EXPECT_EQ(loop.size(), static_cast<std::size_t>(n + 1));
    // Start 0 uses 100,000 steps and start 1 another 99,999, which makes exactly 199,999 and is
    // still allowed. The first step of start 2 goes over and sets the flag.
    const EnumeratedCycles found = enumerate_cycles(graph, members);
    // The loop is found from the first start; every later start walks the rest of the
    // ring again, which runs into the step limit.
    ASSERT_EQ(found.cycles.size(), 1u);
    EXPECT_EQ(found.cycles[0], loop);
    EXPECT_TRUE(found.truncated);
}

}  // namespace
}  // namespace quillmesh::core
