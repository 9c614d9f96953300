/*
 * Checks how a workspace tree and a rule set become a summary, and how that summary is written as
 * Markdown and JSON. Trees are built in memory with the test support helpers, go through
 * summarize_with_depth or summarize_with_view, and have their modules and edges flattened to
 * strings, so one comparison covers content, order and duplicates. sample() builds the shared tree
 * anew on every call, so no test depends on another. The tests of edge grouping and of JSON fill
 * an ArchitectureView by hand, which pins the writers apart from the summarising.
 */
#include "core/architecture_view.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/workspace_test_support.hpp"

namespace quillmesh::core {
namespace {

using namespace quillmesh::core::testing;
using Names = std::vector<std::string>;

Names module_names(const PackageSummary& p) {
    Names out;
    for (const ModuleView& m : p.modules) out.push_back(m.name);
    return out;
}

// Neither sorts nor removes duplicates, so a comparison with the result also checks that the
// view's edges are distinct and in order.
Names edge_texts(const std::vector<ModuleEdge>& edges) {
    Names out;
    for (const ModuleEdge& e : edges) out.push_back(e.from + ">" + e.to);
    return out;
}

Names edge_texts(const std::vector<PackageEdge>& edges) {
    Names out;
    for (const PackageEdge& e : edges) out.push_back(e.from + ">" + e.to);
    return out;
}

// The reference points into `view`, so the view must be a named object that outlives it. A missing
// package throws, which fails the test at once instead of handing back something empty.
const PackageSummary& find(const ArchitectureView& view, const std::string& name) {
    for (const PackageSummary& p : view.packages) {
        if (p.name == name) return p;
    }
    throw std::runtime_error("no package " + name);
}

// app: a(b(x), c) with references a::b -> a::c, a::b::x -> c::d, many to c, one to a
//   module path naming no block (a::Item), and one to itself.
// lib: referenced by app, and references itself and an outside package.
Workspace sample() {
    // lib stands before app so that the sorting by name shows in the results. The references with
    // a third argument repeat a module path already used and must not yield a second edge.
    return Workspace{{
        package("lib", {module("util", {ref("lib", "util"), ref("serde")}, {}, 30)}, {}, 40),
        package("app",
                {module("a", {},
                        {module("b", {ref("app", "a::c"), ref("app", "a::c", "Other"), ref("lib", "util")},
                                {module("x", {ref("app", "c::d"), ref("app", "c::d", "More")}, {}, 5)}, 10),
                         module("c", {ref("app", "a::Item")}, {}, 7)},
                        20),
                 module("c", {ref("app", "a")}, {module("d", {}, {}, 3)}, 9)},
                {ref("lib")}, 100),
    }};
}

TEST(ArchitectureView, DepthSelectsModulesAndTheirRepresentatives) {
    struct Case {
        std::uint8_t depth;
        Names modules;
        Names edges;
    };
    // From depth 1 to 3 the reference in a::b::x to c::d moves with its visible ends: a>c, then
    // a::b>c::d, then a::b::x>c::d once x has a row of its own.
    const std::vector<Case> cases = {
        {0, {}, {}},
        // a::b -> a::c collapses into a; a::b::x -> c::d becomes a -> c; c -> a and
        // a::c -> a::Item (represented by a) stays inside a.
        {1, {"a", "c"}, {"a>c", "c>a"}},
        {2, {"a", "a::b", "a::c", "c", "c::d"}, {"a::b>a::c", "a::b>c::d", "a::c>a", "c>a"}},
        // Joined names order the edges: a proper prefix first.
        {3, {"a", "a::b", "a::b::x", "a::c", "c", "c::d"}, {"a::b>a::c", "a::b::x>c::d", "a::c>a", "c>a"}},
    };
    for (const Case& c : cases) {
        const ArchitectureView view = ArchitectureView::summarize_with_depth(sample(), {}, c.depth);
        // The cast matters for the trace text: a std::uint8_t streams as a character, not as a
        // number.
        SCOPED_TRACE(static_cast<int>(c.depth));
        EXPECT_EQ(module_names(find(view, "app")), c.modules);
        EXPECT_EQ(edge_texts(find(view, "app").module_edges), c.edges);
        // A package's references into itself never make a package edge.
        EXPECT_EQ(edge_texts(view.package_edges), Names{"app>lib"});
    }
    const ArchitectureView deep = ArchitectureView::summarize_with_depth(sample(), {}, 3);
    ASSERT_EQ(deep.packages.size(), 2u);
    EXPECT_EQ(deep.packages[0].name, "app");  // sorted by name
    EXPECT_EQ(deep.packages[0].loc, 100u);
    // Index 2 is a::b::x, since a module comes before its descendants and those come before its
    // next sibling.
    EXPECT_EQ(find(deep, "app").modules[2].loc, 5u);
}

TEST(ArchitectureView, LayersAndRulesAsConfigured) {
    RuleConfig rules;
    // lib is listed by both infra and top, so the order of the layers decides which one it gets.
    rules.layers = {Layer{"infra", "adapters", {{"lib"}, {"app", "a"}}}, Layer{"top", std::nullopt, {{"app"}, {"lib"}}},
                    Layer{"empty", std::nullopt, {}}};
    rules.rules = {DependencyRule{{"top", std::nullopt}, {"infra", std::nullopt}, "down"},
                   DependencyRule{{std::nullopt, WorkspacePath{"app", "a"}}, {}, std::nullopt}};
    const ArchitectureView view = ArchitectureView::summarize_with_depth(sample(), rules, 0);
    ASSERT_EQ(view.layers.size(), 3u);
    // [app, a] does not give app to infra; only one-segment paths name packages.
    EXPECT_EQ(view.layers[0].packages, Names{"lib"});
    EXPECT_EQ(view.layers[1].packages, (Names{"app", "lib"}));
    EXPECT_TRUE(view.layers[2].packages.empty());
    EXPECT_EQ(find(view, "lib").layer, "infra");  // the first layer listing it
    EXPECT_EQ(find(view, "app").layer, "top");
    ASSERT_EQ(view.rules.size(), 2u);
    // The two rules cover the three forms of a label: a layer gives its name, a path is joined to
    // app::a, and a selector with neither becomes "*".
    EXPECT_EQ(view.rules[0], (RuleView{"top", "infra", "down"}));
    EXPECT_EQ(view.rules[1], (RuleView{"app::a", "*", std::nullopt}));
}

TEST(ArchitectureView, PackageEdgesFollowTheWorkspaceSpelling) {
    // my_lib in a reference names the package my-lib; a reference of the package block
    // itself is not read.
    const Workspace ws{{package("app", {module("m", {ref("my_lib"), ref("my_lib", "x"), ref("zeta")})}, {ref("core")}),
                        package("my-lib"), package("core"), package("zeta", {module("z", {ref("app")})})}};
    // app names my_lib twice and gets one edge, and app and zeta refer to each other, which keeps
    // both directions. There is no app>core, because that reference sits on the package block.
    EXPECT_EQ(edge_texts(collect_package_edges(ws)), (Names{"app>my-lib", "app>zeta", "zeta>app"}));
    EXPECT_TRUE(collect_package_edges(Workspace{}).empty());
}

TEST(ArchitectureView, ViewSettingsScopeTheSummary) {
    // Every scenario below starts from a copy of these settings, so a change here shifts the
    // expectations of them all.
    ViewConfig base;
    base.depth = 1;
    base.dependency_config.cross_packages = true;
    base.dependency_config.local = true;

    ViewConfig no_cross = base;
    no_cross.dependency_config.cross_packages = false;
    const ArchitectureView a = ArchitectureView::summarize_with_view(sample(), {}, no_cross);
    EXPECT_TRUE(a.package_edges.empty());
    EXPECT_FALSE(find(a, "app").module_edges.empty());

    ViewConfig no_local = base;
    no_local.dependency_config.local = false;
    const ArchitectureView b = ArchitectureView::summarize_with_view(sample(), {}, no_local);
    EXPECT_TRUE(find(b, "app").module_edges.empty());
    // The local switch drops only the edges; the modules stay listed.
    EXPECT_EQ(module_names(find(b, "app")), (Names{"a", "c"}));

    ViewConfig hide_all = base;
    // The inner braces make a list holding one empty path, not an empty list. The empty path is
    // what hides everything; a list without entries would hide nothing.
    hide_all.deselected_nodes = std::vector<NodePath>{{}};
    EXPECT_TRUE(ArchitectureView::summarize_with_view(sample(), {}, hide_all).packages.empty());

    // Hiding app::a drops it, its descendants and every edge touching them; the
    // package edge to a package that is hidden goes too.
    ViewConfig hide_module = base;
    hide_module.depth = 3;
    hide_module.deselected_nodes = std::vector<NodePath>{{"app", "a"}, {"lib"}};
    const ArchitectureView c = ArchitectureView::summarize_with_view(sample(), {}, hide_module);
    EXPECT_EQ(module_names(find(c, "app")), (Names{"c", "c::d"}));
    // c -> a is the one reference held outside a, and it loses its target. The others within app
    // start below a and go with their holders.
    EXPECT_TRUE(find(c, "app").module_edges.empty());
    EXPECT_TRUE(c.package_edges.empty());
    EXPECT_EQ(c.packages.size(), 1u);

    // Expanding a module shows its children below the depth; expanding the package
    // shows the top level at depth 0.
    ViewConfig expand = base;
    expand.depth = 0;
    // app brings in a and c, and app::a brings in a::b and a::c. Expansion reaches one level only:
    // a::b::x and c::d stay out because neither a::b nor c is listed.
    expand.expanded_nodes = std::vector<NodePath>{{"app"}, {"app", "a"}};
    const ArchitectureView d = ArchitectureView::summarize_with_view(sample(), {}, expand);
    EXPECT_EQ(module_names(find(d, "app")), (Names{"a", "a::b", "a::c", "c"}));
    EXPECT_TRUE(find(d, "lib").modules.empty());

    ViewConfig window = base;
    window.selected_packages = {"app"};
    // At depth 1 the modules in question are a with 20 lines and c with 9, both at least 8, so
    // both stay. lib is left out by the package selection.
    window.min_loc = 8;
    const ArchitectureView e = ArchitectureView::summarize_with_view(sample(), {}, window);
    ASSERT_EQ(e.packages.size(), 1u);
    EXPECT_EQ(module_names(e.packages[0]), (Names{"a", "c"}));
}

TEST(ArchitectureView, ExpandingAPackageShowsChildrenOfItsNamesakeModule) {
    const Workspace ws{
        {package("core", {module("core", {}, {module("inner")}), module("other", {}, {module("deep")})})}};
    ViewConfig view;
    view.depth = 1;
    // Depth 1 shows the top level anyway, so the effect of this entry is core::inner: the path
    // also counts for the module that shares the package's name. other has no such match, and deep
    // stays hidden.
    view.expanded_nodes = std::vector<NodePath>{{"core"}};
    EXPECT_EQ(module_names(ArchitectureView::summarize_with_view(ws, {}, view).packages[0]),
              (Names{"core", "core::inner", "other"}));
}

TEST(ArchitectureView, GroupRootsTakeOneLevelOfTheViewDepth) {
    const Workspace ws{
        {group("rust", {package("a", {module("m", {}, {module("n")})})}), group("go", {package("b", {module("k")})})}};
    ViewConfig view;
    // With group roots the depth 2 counts as 1 below a package, so m shows and n does not.
    view.depth = 2;
    ArchitectureView v = ArchitectureView::summarize_with_view(ws, {}, view);
    EXPECT_EQ(module_names(find(v, "a")), Names{"m"});
    // The scope's depth is unsigned: taking one from 0 would wrap to a huge depth and show the
    // whole tree.
    view.depth = 0;  // never below zero
    v = ArchitectureView::summarize_with_view(ws, {}, view);
    EXPECT_TRUE(find(v, "a").modules.empty());

    view.depth = 2;
    view.deselected_nodes = std::vector<NodePath>{{"ws:go"}};
    v = ArchitectureView::summarize_with_view(ws, {}, view);
    ASSERT_EQ(v.packages.size(), 1u);
    EXPECT_EQ(v.packages[0].name, "a");
}

TEST(ArchitectureView, SamePathTwiceGivesOneModuleWithTheLaterLoc) {
    const Workspace ws{{package("p", {module("x", {}, {}, 1), module("x", {}, {}, 2)})}};
    const ArchitectureView v = ArchitectureView::summarize_with_depth(ws, {}, 1);
    ASSERT_EQ(v.packages[0].modules.size(), 1u);
    EXPECT_EQ(v.packages[0].modules[0].loc, 2u);
}

TEST(ArchitectureView, DeepChainNeedsNoDeepStack) {
    // The chain grows from the inside out: each turn wraps the previous block in a new parent, so
    // m99999 ends up on top and m0 at the bottom. Every block refers to the top one.
    BuildingBlock leaf = module("m0", {ref("p", "m99999")});
    for (int i = 1; i < 100000; ++i) {
        BuildingBlock parent = module("m" + std::to_string(i), {ref("p", "m99999")});
        parent.children.push_back(std::move(leaf));
        leaf = std::move(parent);
    }
    // Moved in, never copied: copying a tree recurses.
    Workspace ws;
    // The package is added empty and filled in place, because a braced list as in the other tests
    // would copy its elements.
    ws.roots.push_back(package("p"));
    ws.roots[0].children.push_back(std::move(leaf));
    // Depth 4 shows m99999 down to m99996. All deeper blocks are represented by m99996, so their
    // references fall together with its own, and the reference of m99999 to itself makes no edge.
    // These checks are EXPECT, not ASSERT, so a failed one does not return before the tree is
    // taken apart below.
    const ArchitectureView v = ArchitectureView::summarize_with_depth(ws, {}, 4);
    EXPECT_EQ(v.packages[0].modules.size(), 4u);
    EXPECT_EQ(v.packages[0].module_edges.size(), 3u);  // three levels under m99999 point to the top
    // The tree's destructor recurses; hand it over level by level.
    std::vector<BuildingBlock> pending = std::move(ws.roots);
    while (!pending.empty()) {
        BuildingBlock b = std::move(pending.back());
        pending.pop_back();
        // Moving each child out leaves `b` without descendants of its own, so destroying it goes
        // no deeper than one level. In this chain `pending` never holds more than one block.
        for (BuildingBlock& child : b.children) pending.push_back(std::move(child));
        b.children.clear();
    }
}

TEST(ArchitectureView, Markdown) {
    RuleConfig rules;
    rules.layers = {Layer{"top", "entry points", {{"app"}}}, Layer{"base", std::nullopt, {}}};
    rules.rules = {DependencyRule{{"top", std::nullopt}, {"base", std::nullopt}, "down"},
                   DependencyRule{{"base", std::nullopt}, {}, std::nullopt}};
    // Only app has module edges here, as lib refers to itself and to an outside package, so the
    // module dependencies carry no package prefix. The package list indents by level and prints
    // just the last segment, while the edges print whole module paths.
    const ArchitectureView view = ArchitectureView::summarize_with_depth(sample(), rules, 3);
    EXPECT_EQ(view.to_markdown(),
              "# Architecture\n"
              "\n## Layers\n"
              "- **top** — entry points\n"
              "  - app\n"
              "- **base**\n"
              "\n## Allowed dependencies\n"
              "- top → base — down\n"
              "- base → *\n"
              "\n## Packages\n"
              "- app (top, 100 LOC)\n"
              "  - a (20 LOC)\n"
              "    - b (10 LOC)\n"
              "      - x (5 LOC)\n"
              "    - c (7 LOC)\n"
              "  - c (9 LOC)\n"
              "    - d (3 LOC)\n"
              "- lib (40 LOC)\n"
              "  - util (30 LOC)\n"
              "\n## Package dependencies\n"
              "- app → lib\n"
              "\n## Module dependencies\n"
              "- a::b → a::c\n"
              "- a::b::x → c::d\n"
              "- a::c → a\n"
              "- c → a\n");
    EXPECT_EQ(ArchitectureView{}.to_markdown(), "# Architecture\n");
    EXPECT_EQ(ArchitectureView{}.config_sections_markdown(), "");
}

TEST(ArchitectureView, MarkdownGroupsEdgesAndPrefixesPackagesWhenSeveralHaveModuleEdges) {
    ArchitectureView view;
    // p has edges but no module rows, and the edges of both packages name modules that are not
    // listed, so the text must come from the stored edges alone. Edges with the same start share a
    // line: a → b, c. Parentheses appear only when there is a layer or a line count to put in
    // them.
    view.packages = {PackageSummary{"p", "L", std::nullopt, {}, {{"a", "b"}, {"a", "c"}}},
                     PackageSummary{"q", std::nullopt, std::nullopt, {ModuleView{"m", std::nullopt}}, {{"x", "y"}}}};
    view.package_edges = {{"p", "q"}, {"p", "r"}, {"q", "r"}};
    EXPECT_EQ(view.package_sections_markdown(),
              "\n## Packages\n"
              "- p (L)\n"
              "- q\n"
              "  - m\n"
              "\n## Package dependencies\n"
              "- p → q, r\n"
              "- q → r\n"
              "\n## Module dependencies\n"
              "- p: a → b, c\n"
              "- q: x → y\n");
}

TEST(ArchitectureView, JsonLeavesOutAbsentAndEmptyFields) {
    ArchitectureView view;
    view.layers = {LayerView{"l", std::nullopt, {}}};
    view.rules = {RuleView{"a", "b", "d"}};
    // p has a line count of 0, which is present and therefore written, while q has none and loses
    // the key. Empty module lists vanish from a package, but the empty `packages` of a layer
    // stays.
    view.packages = {
        PackageSummary{"p", std::nullopt, 0, {}, {}},
        PackageSummary{"q", "l", std::nullopt, {ModuleView{"m", std::nullopt}, ModuleView{"n", 4}}, {{"m", "n"}}}};
    // Comparing the dumped text, not parsed values, makes the order of the keys part of the check.
    EXPECT_EQ(
        to_ordered_json(view).dump(),
        R"({"layers":[{"name":"l","packages":[]}],"rules":[{"from":"a","to":"b","description":"d"}],)"
        R"("packages":[{"name":"p","loc":0},{"name":"q","layer":"l","modules":[{"name":"m"},{"name":"n","loc":4}],)"
        R"("module_edges":[{"from":"m","to":"n"}]}],"package_edges":[]})");
    // The four top-level lists are written even when empty, so a reader can count on the keys.
    EXPECT_EQ(to_ordered_json(ArchitectureView{}).dump(),
              R"({"layers":[],"rules":[],"packages":[],"package_edges":[]})");
}

}  // namespace
}  // namespace quillmesh::core
