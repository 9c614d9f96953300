/*
 * Builds small workspaces by hand, runs the tangle search over them and compares the result field
 * by field with expected names, edges and counts. The fixtures use names relative to their
 * package, while the results hold full "::" paths. The early tests cover one package and then
 * loops between packages, and the later ones cover ordering, display depth and the limits on large
 * graphs. Several tests also run the counting function or the re-display function on the same
 * workspace, so that these shortcuts cannot drift from the full search.
 */
#include "core/validation/circles.hpp"

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/validation/tangle_test_support.hpp"

namespace quillmesh::core {
namespace {

using namespace testing_support;  // NOLINT(google-build-using-namespace): the fixtures of these tests

// The smallest tangle pins the basic form of a result. The cycle repeats its first name at the
// end, so two members give three names, while the evidence has one entry per step and so only two.
TEST(FindCircularDeps, TwoModulesOfOnePackage) {
    const Workspace ws = workspace_of(
        {package("p", {block("a", {ref("p", "b", at("a.rs", 1))}), block("b", {ref("p", "a", at("b.rs", 2))})})});
    const auto result = find_circular_deps(ws);
    // ASSERT rather than EXPECT, because the next line indexes the vector: on an empty result the
    // test must stop here instead of reading past the end.
    ASSERT_EQ(result.circular_dependencies.size(), 1u);
    const CircularDependency& t = result.circular_dependencies[0];
    EXPECT_EQ(t.cycle, (Names{"p::a", "p::b", "p::a"}));
    EXPECT_EQ(t.members, (Names{"p::a", "p::b"}));
    EXPECT_EQ(t.package, std::optional<std::string>("p"));
    ASSERT_EQ(t.evidence.size(), 2u);
    EXPECT_EQ(t.evidence[0], (CycleEvidence{"p::a", "p::b", {at("a.rs", 1)}}));
    EXPECT_EQ(t.evidence[1], (CycleEvidence{"p::b", "p::a", {at("b.rs", 2)}}));
    EXPECT_EQ(edge_pairs(t.deep_edges), (Names{"p::a>p::b", "p::b>p::a"}));
    ASSERT_EQ(t.cycles.size(), 1u);
    // A tangle with a single loop lists that loop once, and the evidence is the same loop, step by
    // step.
    EXPECT_EQ(t.cycles[0], t.evidence);
    EXPECT_FALSE(t.cycles_truncated);
    EXPECT_EQ(display(t), "p::a → p::b → p::a");
}

// Checks at which module depth a tangle is reported. A finer depth adds a tangle only when it
// brings an edge that no earlier tangle of the package has.
TEST(FindCircularDeps, ModuleDepthCases) {
    struct Case {
        const char* label;
        Workspace ws;
        std::vector<Names> members;  // per tangle, in result order
        std::vector<Names> deep;     // per tangle
    };
    // In the first case a::x and b::y refer to each other. Depth 1 folds them to a and b and
    // reports the loop; depth 2 finds the same two edges again and adds nothing. The third case
    // adds references between a::x and a::z, which depth 1 folds into a itself. Depth 2 therefore
    // has new edges and reports a second tangle, listing the known edges too. In the fourth case
    // a::gone folds to a at depth 1, but at depth 2 it has no block to lead on from.
    const std::vector<Case> cases = {
        {"found at depth 1, finer view skipped",
         workspace_of({package("p", {block("a", {}, {block("x", {ref("p", "b::y")})}),
                                     block("b", {}, {block("y", {ref("p", "a::x")})})})}),
         {{"p::a", "p::b"}},
         {{"p::a::x>p::b::y", "p::b::y>p::a::x"}}},
        {"inside one module: only at depth 2",
         workspace_of(
             {package("p", {block("a", {}, {block("x", {ref("p", "a::y")}), block("y", {ref("p", "a::x")})})})}),
         {{"p::a::x", "p::a::y"}},
         {{"p::a::x>p::a::y", "p::a::y>p::a::x"}}},
        {"a finer component with one new edge is reported with all its deep edges",
         workspace_of({package(
             "p", {block("a", {}, {block("x", {ref("p", "b::y"), ref("p", "a::z")}), block("z", {ref("p", "a::x")})}),
                   block("b", {}, {block("y", {ref("p", "a::x")})})})}),
         {{"p::a", "p::b"}, {"p::a::x", "p::a::z", "p::b::y"}},
         {{"p::a::x>p::b::y", "p::b::y>p::a::x"},
          {"p::a::x>p::a::z", "p::a::x>p::b::y", "p::a::z>p::a::x", "p::b::y>p::a::x"}}},
        {"a target naming no block counts through its ancestor, then leads nowhere",
         workspace_of(
             {package("p", {block("a", {ref("p", "b::c")}), block("b", {}, {block("c", {ref("p", "a::gone")})})})}),
         {{"p::a", "p::b"}},
         {{"p::a>p::b::c", "p::b::c>p::a::gone"}}},
        {"the package block's own references make no edge",
         workspace_of({package("p", {block("a", {ref("p", "b")}), block("b")}, {ref("p", "a")}),
                       package("q", {block("m", {ref("p", "a")})}, {ref("p", "a")})}),
         {},
         {}},
        {"a reference to its own module vanishes", workspace_of({package("p", {block("a", {ref("p", "a")})})}), {}, {}},
        {"external references are not edges",
         workspace_of({package("p", {block("a", {ref("serde", "b")}), block("b", {ref("serde", "a")})})}),
         {},
         {}},
    };
    for (const auto& c : cases) {
        const auto result = find_circular_deps(c.ws);
        std::vector<Names> members, deep;
        for (const auto& t : result.circular_dependencies) {
            members.push_back(t.members);
            deep.push_back(edge_pairs(t.deep_edges));
        }
        // Whole lists are compared, so the number and order of tangles count as well. An empty
        // expected list demands that nothing is reported.
        EXPECT_EQ(members, c.members) << c.label;
        EXPECT_EQ(deep, c.deep) << c.label;
        // The count is obtained without building the tangles, so it has to be checked against the
        // full result in each case, including those that expect zero.
        EXPECT_EQ(count_circular_deps(c.ws), result.circular_dependencies.size()) << c.label;
    }
}

// The edge from a to b rests on one reference without a location. Were such references dropped,
// only b to a would remain and there would be no loop.
TEST(FindCircularDeps, ReferenceWithoutLocationStillMakesItsEdge) {
    const Workspace ws =
        workspace_of({package("p", {block("a", {ref("p", "b")}), block("b", {ref("p", "a", at("b.rs", 3))})})});
    const auto result = find_circular_deps(ws);
    ASSERT_EQ(result.circular_dependencies.size(), 1u);
    const auto& t = result.circular_dependencies[0];
    // Counted though it has no location (as Python, Java, Kotlin and C# references).
    EXPECT_EQ(t.evidence[0], (CycleEvidence{"p::a", "p::b", {}, 1}));
    // Deep edges are sorted by source and then target, so index 0 is a to b, the one without a
    // location, and index 1 is b to a.
    EXPECT_TRUE(t.deep_edges[0].locations.empty());
    EXPECT_EQ(t.deep_edges[0].unlocated, 1u);
    EXPECT_EQ(t.deep_edges[1].unlocated, 0u);
}

// References without a location are counted wherever a tangle's edges are merged: at a
// coarser depth and between packages.
TEST(FindCircularDeps, ReferencesWithoutLocationAreCountedAtEveryDepth) {
    // The inner tangle exists only at depth 1: b leads to a::x, and from there to b::y and b::z,
    // neither of which leads back. Between packages, b::z refers to q and q::m refers back to p
    // twice, once with a location and once without.
    const Workspace ws = workspace_of({
        package("p", {block("a", {}, {block("x", {ref("p", "b::y"), ref("p", "b::z")}), block("w", {ref("p", "b")})}),
                      block("b", {ref("p", "a::x")}, {block("y"), block("z", {ref("q", "m")})})}),
        package("q", {block("m", {ref("p", "a"), ref("p", "b", at("m.rs", 1))})}),
    });
    const auto tangles = find_circular_deps(ws).circular_dependencies;
    ASSERT_EQ(tangles.size(), 2u);
    // Tangles inside packages come before those between packages, so index 0 is the one in p and
    // index 1 the one joining p and q.
    const auto& inside = tangles[0];
    ASSERT_EQ(inside.evidence.size(), 2u);
    EXPECT_EQ(inside.evidence[0].from, "p::a");
    EXPECT_EQ(inside.evidence[0].unlocated, 3u);  // x's two references and w's one
    EXPECT_EQ(inside.evidence[1].unlocated, 1u);
    const auto& between = tangles[1];
    EXPECT_EQ(between.package, std::nullopt);
    ASSERT_EQ(between.evidence.size(), 2u);
    EXPECT_EQ(between.evidence[0].unlocated, 1u);  // p::b::z -> q
    // Both references of q::m merge into the single edge q to p, though they name different
    // modules of p. One adds a location and the other adds to the unlocated count, so the sum is
    // two.
    EXPECT_EQ(between.evidence[1].locations.size() + between.evidence[1].unlocated, 2u);
}

// Between packages the nodes are package names, whichever module holds or receives the reference.
// A reference may also name the package alone, as the one from B to A does.
TEST(FindCircularDeps, BetweenPackages) {
    struct Case {
        const char* label;
        Workspace ws;
        Names cycle;
    };
    const std::vector<Case> cases = {
        {"two packages",
         workspace_of({package("A", {block("m", {ref("B", "n", at("a.rs", 1))})}),
                       package("B", {block("n", {ref("A", std::nullopt, at("b.rs", 2))})})}),
         {"A", "B", "A"}},
        // The reference spells my-pkg as my_pkg; it is still an edge to my-pkg.
        {"'_' spelling joins the tangle",
         workspace_of({package("my-pkg", {block("m", {ref("other", "n")})}),
                       package("other", {block("n", {ref("my_pkg", "m")})})}),
         {"my-pkg", "other", "my-pkg"}},
        {"packages inside Workspace groups",
         workspace_of({block("rust", {}, {package("x", {block("m", {ref("y", "m")})})}, BuildingBlockKind::Workspace),
                       block("go", {}, {package("y", {block("m", {ref("x", "m")})})}, BuildingBlockKind::Workspace)}),
         {"x", "y", "x"}},
    };
    for (const auto& c : cases) {
        const auto result = find_circular_deps(c.ws);
        ASSERT_EQ(result.circular_dependencies.size(), 1u) << c.label;
        EXPECT_EQ(count_circular_deps(c.ws), 1u) << c.label;
        const auto& t = result.circular_dependencies[0];
        EXPECT_EQ(t.cycle, c.cycle) << c.label;
        // No single package owns a tangle between packages, so the field must be empty. This is
        // how a reader of the results tells the two kinds apart.
        EXPECT_EQ(t.package, std::nullopt) << c.label;
        EXPECT_EQ(t.members.size(), 2u) << c.label;
        EXPECT_EQ(evidence_pairs(t.evidence).size(), 2u) << c.label;
    }
    // The tangle is copied out, since the result it is taken from is destroyed at the end of this
    // statement.
    const auto two = find_circular_deps(cases[0].ws).circular_dependencies[0];
    EXPECT_EQ(two.evidence[1], (CycleEvidence{"B", "A", {at("b.rs", 2)}}));
    // Even the deep edges stop at package names here: the reference from A::m to B::n appears as
    // A>B.
    EXPECT_EQ(edge_pairs(two.deep_edges), (Names{"A>B", "B>A"}));
}

// Blocks with equal names share one node, which must gather the references of them all. If a later
// block replaced an earlier one, the edge that closes the loop would be lost.
TEST(FindCircularDeps, BlocksThatShareANameKeepAllTheirReferences) {
    struct Case {
        const char* label;
        Workspace ws;
        Names cycle;
        Names deep;
    };
    // In the second case depth 1 joins a, b and c, because the import in a::inner counts for a.
    // Depth 2 splits this into a with b and a::inner with c, but all four edges are already behind
    // the first tangle, so the result stays at one. The shown cycle is a loop of two steps and
    // leaves out c, while the deep edges cover the whole tangle.
    const std::vector<Case> cases = {
        // x.svelte imports ./y, y.ts imports ./x.svelte, and an empty x.ts comes after.
        {"two files of one stem, the later one without references",
         workspace_of({package("app", {block("x", {ref("app", "y", at("src/x.svelte", 2))}), block("x", {}),
                                       block("y", {ref("app", "x", at("src/y.ts", 1))})})}),
         {"app::x", "app::y", "app::x"},
         {"app::x>app::y", "app::y>app::x"}},
        // lib/a.dart beside lib/a/: the file's import and the folder's both count.
        {"a file beside the folder of its stem",
         workspace_of({package("pkg", {block("a", {ref("pkg", "b", at("lib/a.dart", 1))}),
                                       block("a", {}, {block("inner", {ref("pkg", "c", at("lib/a/inner.dart", 1))})},
                                             BuildingBlockKind::Directory),
                                       block("b", {ref("pkg", "a", at("lib/b.dart", 1))}),
                                       block("c", {ref("pkg", "a::inner", at("lib/c.dart", 1))})})}),
         {"pkg::a", "pkg::b", "pkg::a"},
         {"pkg::a>pkg::b", "pkg::a::inner>pkg::c", "pkg::b>pkg::a", "pkg::c>pkg::a::inner"}},
        // Two packages of one name (two language groups) share one node between packages.
        {"two packages of one name",
         workspace_of({package("core", {block("m", {ref("web", "n", at("core/m.rs", 1))})}),
                       package("web", {block("n", {ref("core", "m", at("web/n.ts", 1))})}),
                       package("core", {block("k")})}),
         {"core", "web", "core"},
         {"core>web", "web>core"}},
    };
    for (const auto& c : cases) {
        const auto result = find_circular_deps(c.ws);
        ASSERT_EQ(result.circular_dependencies.size(), 1u) << c.label;
        EXPECT_EQ(count_circular_deps(c.ws), 1u) << c.label;
        EXPECT_EQ(result.circular_dependencies[0].cycle, c.cycle) << c.label;
        EXPECT_EQ(edge_pairs(result.circular_dependencies[0].deep_edges), c.deep) << c.label;
    }
}

TEST(FindCircularDeps, ResultOrder) {
    // q before p in package order; within q a depth-1 tangle before a depth-2 one;
    // the cross-package tangle last.
    const Workspace ws = workspace_of({
        package("q", {block("a", {ref("q", "b")}, {block("x", {ref("q", "a::y")}), block("y", {ref("q", "a::x")})}),
                      block("b", {ref("q", "a"), ref("p", "a")})}),
        package("p", {block("a", {ref("p", "b"), ref("q", "a")}), block("b", {ref("p", "a")})}),
    });
    Names displays;
    // The loop keeps the whole temporary result alive, because it binds to a data member of it.
    for (const auto& t : find_circular_deps(ws).circular_dependencies) displays.push_back(display(t));
    // Workspace order decides which package's tangles come first, but not where a loop starts: the
    // last one begins at p although q is listed first.
    EXPECT_EQ(displays,
              (Names{"q::a → q::b → q::a", "q::a::x → q::a::y → q::a::x", "p::a → p::b → p::a", "p → q → p"}));
    EXPECT_EQ(count_circular_deps(ws), 4u);
}

// Modules x and w both refer to b, and depth 1 merges them into one edge from a. The locations
// follow the names of the source modules, so w comes before x although x is declared first and has
// the lower line number.
TEST(FindCircularDeps, LocationsMergedAtCoarserDepthComeInNameOrder) {
    const Workspace ws = workspace_of({package(
        "p", {block("a", {}, {block("x", {ref("p", "b", at("x.rs", 1))}), block("w", {ref("p", "b", at("w.rs", 2))})}),
              block("b", {ref("p", "a", at("b.rs", 3))})})});
    const auto result = find_circular_deps(ws);
    ASSERT_EQ(result.circular_dependencies.size(), 1u);
    EXPECT_EQ(result.circular_dependencies[0].evidence[0],
              (CycleEvidence{"p::a", "p::b", {at("w.rs", 2), at("x.rs", 1)}}));
}

// Tangles are found at their own depth whatever depth is asked for. The request only renames the
// steps of the shown cycle.
TEST(FindCircularDeps, DepthAndExpandedChangeOnlyTheCycle) {
    // Found at depth 2 inside p::a, plus a depth-1 tangle p::a <-> p::b.
    const Workspace ws = workspace_of(
        {package("p", {block("a", {ref("p", "b")}, {block("x", {ref("p", "a::y")}), block("y", {ref("p", "a::x")})}),
                       block("b", {ref("p", "a")})})});
    struct Case {
        const char* label;
        std::uint64_t depth;
        ExpandedSet expanded;
        Names first_cycle;
        Names second_cycle;
    };
    // At depth 1 both a::x and a::y are shown as p::a. Equal neighbours merge but the closing name
    // stays, which leaves p::a twice instead of three times. Depth 0 does the same to both tangles
    // with p. Expanding p::a lets its children show again at depth 1, and does not alter the loop
    // between a and b.
    const std::vector<Case> cases = {
        {"unlimited", kUnlimitedDepth, {}, {"p::a", "p::b", "p::a"}, {"p::a::x", "p::a::y", "p::a::x"}},
        {"depth 1 folds the inner loop", 1, {}, {"p::a", "p::b", "p::a"}, {"p::a", "p::a"}},
        {"depth 0 shows the package", 0, {}, {"p", "p"}, {"p", "p"}},
        {"an expanded module shows its children",
         1,
         {"p::a"},
         {"p::a", "p::b", "p::a"},
         {"p::a::x", "p::a::y", "p::a::x"}},
        {"expanding another module changes nothing", 1, {"p::b"}, {"p::a", "p::b", "p::a"}, {"p::a", "p::a"}},
    };
    const auto plain = find_circular_deps(ws);
    ASSERT_EQ(plain.circular_dependencies.size(), 2u);
    for (const auto& c : cases) {
        auto result = find_circular_deps_at_depth_with_expanded(ws, c.depth, c.expanded);
        ASSERT_EQ(result.circular_dependencies.size(), 2u) << c.label;
        // The same tangles, from those found at every depth.
        std::vector<CircularDependency> shown = plain.circular_dependencies;
        show_tangles_at_depth(shown, c.depth, c.expanded);
        // Two routes must agree in full: searching with the depth given, and re-showing tangles
        // that were found without a depth limit.
        EXPECT_EQ(shown, result.circular_dependencies) << c.label;
        EXPECT_EQ(result.circular_dependencies[0].cycle, c.first_cycle) << c.label;
        EXPECT_EQ(result.circular_dependencies[1].cycle, c.second_cycle) << c.label;
        for (std::size_t i = 0; i < 2; ++i) {
            // Putting the plain cycle back removes the one permitted difference, so the comparison
            // that follows proves that members, evidence, edges and loops are untouched.
            result.circular_dependencies[i].cycle = plain.circular_dependencies[i].cycle;
            EXPECT_EQ(result.circular_dependencies[i], plain.circular_dependencies[i]) << c.label;
        }
    }
}

// Depth counts the segments below the package, so p::a::b::c has depth 3 and is shown as p::a at
// depth 1. A name already shallow enough is returned as it is.
TEST(FindCircularDeps, VisibleAncestorAndParentPath) {
    EXPECT_EQ(parent_path("p"), std::nullopt);
    EXPECT_EQ(parent_path("p::a::b"), std::optional<std::string>("p::a"));
    const ExpandedSet none;
    EXPECT_EQ(visible_ancestor("p::a::b::c", "p", 1, none), "p::a");
    EXPECT_EQ(visible_ancestor("p::a", "p", 3, none), "p::a");
    // The walk climbs from the name itself, so it meets the expanded p::a::b first and stops one
    // level below it. That p::a is not expanded makes no difference.
    EXPECT_EQ(visible_ancestor("p::a::b::c", "p", 1, ExpandedSet{"p::a::b"}), "p::a::b::c");
    EXPECT_EQ(visible_ancestor("p::a::b::c", "p", 1, ExpandedSet{"p::a"}), "p::a::b");
    EXPECT_EQ(visible_ancestor("p::a", "p", kUnlimitedDepth, none), "p::a");
}

// Each of the n modules refers to all the others but not to itself, which gives n * (n - 1) edges.
Workspace complete_package(int n) {
    std::vector<BuildingBlock> modules;
    for (int i = 0; i < n; ++i) {
        std::vector<DependencyReference> refs;
        for (int j = 0; j < n; ++j)
            if (i != j) refs.push_back(ref("p", "m" + std::to_string(j)));
        modules.push_back(block("m" + std::to_string(i), std::move(refs)));
    }
    return workspace_of({package("p", std::move(modules))});
}

TEST(FindCircularDeps, CompleteGraphOfSevenModules) {
    const auto result = find_circular_deps(complete_package(7));
    ASSERT_EQ(result.circular_dependencies.size(), 1u);
    const auto& t = result.circular_dependencies[0];
    // Seven fully linked modules have 21 loops of two steps and 70 of three, already more than the
    // 50 that are listed. The flag tells the reader that the list is incomplete.
    EXPECT_EQ(t.cycles.size(), 50u);
    EXPECT_TRUE(t.cycles_truncated);
    // The limit on loops does not shorten the edges: all 7 * 6 = 42 are kept.
    EXPECT_EQ(t.deep_edges.size(), 42u);
    EXPECT_EQ(t.cycle, (Names{"p::m0", "p::m1", "p::m0"}));
}

TEST(FindCircularDeps, StepLimitBeforeAnyLoopKeepsTheShortestLoop) {
    // From a the search first descends into b's dense layered fan-out, which returns
    // only to b (already on the path); the one way back to a, through zz, would come
    // last. The step limit strikes long before.
    std::vector<BuildingBlock> modules;
    // Six layers of eight nodes, each linked to the whole next layer, give 8^6 = 262,144 paths
    // from b back to b. Smaller numbers could let the search finish before its step limit, and the
    // test would lose its point.
    const int layers = 6, width = 8;
    // These names sort after b and before zz, which puts the way home last for a search in name
    // order.
    auto node = [](int layer, int i) { return "c" + std::to_string(layer) + "_" + std::to_string(i); };
    modules.push_back(block("a", {ref("p", "b"), ref("p", "zz")}));
    std::vector<DependencyReference> from_b{ref("p", "zz")};
    for (int i = 0; i < width; ++i) from_b.push_back(ref("p", node(0, i)));
    modules.push_back(block("b", from_b));
    for (int layer = 0; layer < layers; ++layer)
        for (int i = 0; i < width; ++i) {
            std::vector<DependencyReference> refs;
            // The last layer leads back to b and not to a. This keeps all layers in the same
            // tangle, by way of b, zz and a, without giving them a quick way to close a loop at a.
            if (layer + 1 < layers) {
                for (int j = 0; j < width; ++j) refs.push_back(ref("p", node(layer + 1, j)));
            } else {
                refs.push_back(ref("p", "b"));
            }
            modules.push_back(block(node(layer, i), refs));
        }
    modules.push_back(block("zz", {ref("p", "a", at("zz.rs", 9))}));
    const auto result = find_circular_deps(workspace_of({package("p", modules)}));
    ASSERT_EQ(result.circular_dependencies.size(), 1u);
    const auto& t = result.circular_dependencies[0];
    // The shortest loop goes from a straight to zz and back, and does not depend on the
    // enumeration having got that far.
    EXPECT_EQ(t.cycle, (Names{"p::a", "p::zz", "p::a"}));
    EXPECT_TRUE(t.cycles_truncated);
    // With nothing enumerated, the shortest loop stands in as the only entry, so the list of loops
    // is not left empty.
    ASSERT_EQ(t.cycles.size(), 1u);
    EXPECT_EQ(t.cycles[0], t.evidence);
}

// A search that called itself for each step would go 100,000 calls deep on this ring, so the test
// guards against exhausting the stack as well as against slow handling of long loops.
TEST(FindCircularDeps, RingOfHundredThousandModulesIsOneTangle) {
    const int n = 100'000;
    std::vector<BuildingBlock> modules;
    modules.reserve(n);
    char name[16], next[16];
    for (int i = 0; i < n; ++i) {
        // Six digits with leading zeros make byte order equal number order, so m000000 is the
        // smallest name and the expected start of the cycle.
        std::snprintf(name, sizeof name, "m%06d", i);
        // The remainder sends the last module, m099999, back to m000000. Without it the chain
        // would stay open and hold no loop.
        std::snprintf(next, sizeof next, "m%06d", (i + 1) % n);
        modules.push_back(block(name, {ref("p", std::string(next))}));
    }
    const auto result = find_circular_deps(workspace_of({package("p", std::move(modules))}));
    ASSERT_EQ(result.circular_dependencies.size(), 1u);
    const auto& t = result.circular_dependencies[0];
    EXPECT_EQ(t.members.size(), static_cast<std::size_t>(n));
    // The cycle repeats its first name at the end and so has n + 1 names, while the enumerated
    // loop below has one entry per step and so n.
    EXPECT_EQ(t.cycle.size(), static_cast<std::size_t>(n + 1));
    EXPECT_EQ(t.cycle.front(), "p::m000000");
    EXPECT_EQ(t.deep_edges.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(t.cycles.size(), 1u);
    EXPECT_EQ(t.cycles[0].size(), static_cast<std::size_t>(n));
}

}  // namespace
}  // namespace quillmesh::core
