/*
 * Builds small workspaces in memory, runs the graph builder over them and compares the resulting
 * nodes and edges with short text forms. The helpers at the top make blocks, references and build
 * options, and turn a graph into lists of paths or edge ends that a failed check can print. Node
 * ids count up in drawing order, parent before children, so an expected "node_5" is the fifth
 * entry of the path list of the same graph. Later tests call the smaller steps directly: target
 * lookup, removal of repeated details, and reading the shown tree. The last one goes through the
 * JSON entry point, with its size window and error messages.
 */
#include "core/page/graph/building.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/page/graph/page_graph.hpp"
#include "core/page/page_api.hpp"
#include "core/workspace_test_support.hpp"

namespace quillmesh::core {
namespace {

// Every block is made as a Rust block, whatever the test is about. References and children are set
// after creation, so a block without them is simply a closed leaf with no edges of its own.
BuildingBlock block(std::string name, BuildingBlockKind kind = BuildingBlockKind::Module,
                    std::vector<DependencyReference> deps = {}, std::vector<BuildingBlock> children = {}) {
    BuildingBlock b = BuildingBlock::create(std::move(name), kind, Language::Rust);
    b.dependencies = std::move(deps);
    b.children = std::move(children);
    return b;
}

// Leaves the package's own references empty, so edges in these tests start from modules. The one
// test about references held by a package assigns them afterwards.
BuildingBlock package(std::string name, std::vector<BuildingBlock> children) {
    return block(std::move(name), BuildingBlockKind::Package, {}, std::move(children));
}

// Without a module path the reference names only a package and an item, and the item may then
// itself be the name of a block. The lookup cases further down depend on that difference.
DependencyReference ref(std::string package, std::optional<std::string> module_path, std::string item) {
    return DependencyReference::create(std::move(package), std::move(module_path), std::move(item));
}

// Merging and propagation are off unless asked for, so a plain build gives one direct edge for
// each drawn reference. The config is filled by position: a new field placed before the last two
// would shift what dedupe and propagate set.
GraphBuildInput input(std::uint64_t depth, bool dedupe = false, bool propagate = false) {
    GraphBuildInput in;
    in.depth = depth;
    in.edges = DependencyGraphConfig{true, true, dedupe, propagate};
    return in;
}

// Keeps the order of the graph, so comparisons check the drawing order as well as the set of
// nodes. A node without a module path shows as "-" instead of being skipped, which keeps list
// positions in step with node numbers.
std::vector<std::string> module_paths(const Graph& graph) {
    std::vector<std::string> out;
    for (const Node& node : graph.nodes) out.push_back(node.data.module_path.value_or("-"));
    return out;
}

// The edge id is part of the text, so these comparisons also pin the numbering. Use edges_by_path
// where only the connected blocks matter.
std::vector<std::string> edge_ends(const Graph& graph) {
    std::vector<std::string> out;
    for (const Edge& edge : graph.edges) {
        out.push_back(edge.data.id + ":" + edge.data.source + "->" + edge.data.target + ":" +
                      std::string(edge_type_name(edge.data.edge_type)));
    }
    return out;
}

// The graph's edges as "source path->target path", sorted.
std::vector<std::string> edges_by_path(const Graph& graph) {
    // Looking up an id that no node has yields an empty path, so an edge with a dangling end shows
    // up as a mismatch in the comparison rather than stopping the test.
    std::map<std::string, std::string> path_of;
    for (const Node& node : graph.nodes) path_of[node.data.id] = node_path(node.data);
    std::vector<std::string> out;
    for (const Edge& edge : graph.edges) out.push_back(path_of[edge.data.source] + "->" + path_of[edge.data.target]);
    std::sort(out.begin(), out.end());
    return out;
}

// app { ui -> core::engine::Engine, ui -> app::model::User; model }  core { engine }
Workspace app_and_core() {
    // The two references of ui cover both kinds: the first crosses from app to core, the second
    // stays inside app. Opened one level, the nodes are app 1, ui 2, model 3, core 4 and engine 5.
    return Workspace{{package("app", {block("ui", BuildingBlockKind::Module,
                                            {ref("core", "engine", "Engine"), ref("app", "model", "User")}),
                                      block("model")}),
                      package("core", {block("engine")})}};
}

TEST(GraphBuilding, DepthZeroShowsPackagesWithPropagatedEdgesOnly) {
    const Graph plain = build_graph_visualization_data(app_and_core(), input(0));
    EXPECT_EQ(module_paths(plain), (std::vector<std::string>{"app", "core"}));
    // The package is closed here, yet still marked as expandable because it has children that
    // could be shown.
    EXPECT_EQ(plain.nodes[0].data.expandable, true);
    EXPECT_EQ(plain.nodes[0].classes, "package");
    EXPECT_TRUE(plain.edges.empty());

    // Both ui and engine are out of sight, so the reference between them is carried up to app and
    // core, which are node_1 and node_2.
    const Graph propagated = build_graph_visualization_data(app_and_core(), input(0, false, true));
    // The reference inside app stays out of sight at depth 0.
    ASSERT_EQ(edge_ends(propagated), (std::vector<std::string>{"edge_1:node_1->node_2:Propagated"}));
    // The edge joins two packages, but its detail keeps the original ends, ui and engine. This is
    // how a reader of a carried edge can still find where the dependency comes from.
    const EdgeData& edge = propagated.edges[0].data;
    EXPECT_EQ(propagated.edges[0].classes, "propagated-dependency");
    ASSERT_EQ(edge.dependency_details.size(), 1u);
    EXPECT_EQ(edge.dependency_details[0].source_module, "ui");
    EXPECT_EQ(edge.dependency_details[0].target_module, "engine");
    EXPECT_EQ(edge.dependency_details[0].full_target_path, "core::engine::Engine");
    EXPECT_EQ(edge.dependency_details[0].reference_type, "cross-package");
    // One reference has a base width of 1.0, and a propagated edge is drawn at three quarters of
    // its base.
    EXPECT_FLOAT_EQ(edge.stroke_width, 0.75f);

    // A group's packages stay hidden at depth 0.
    Workspace grouped{{block("rust", BuildingBlockKind::Workspace, {}, {package("a", {}), package("b", {})}),
                       block("go", BuildingBlockKind::Workspace, {}, {package("c", {})})}};
    // Paths of groups carry the prefix "ws:", while the packages inside them keep bare names. A
    // group and a package of the same name therefore have different paths.
    const Graph groups = build_graph_visualization_data(grouped, input(0));
    EXPECT_EQ(module_paths(groups), (std::vector<std::string>{"ws:rust", "ws:go"}));
    EXPECT_EQ(groups.nodes[0].classes, "workspace");
    EXPECT_EQ(groups.nodes[0].data.node_type, NodeType::Workspace);
    const Graph opened = build_graph_visualization_data(grouped, input(1));
    EXPECT_EQ(module_paths(opened), (std::vector<std::string>{"ws:rust", "a", "b", "ws:go", "c"}));
    // The parent is held as a node id, not as a path; here it is the id of the group rust.
    EXPECT_EQ(opened.nodes[1].data.parent, "node_1");
}

// A package's own references come from its manifest and hold no source line; validation,
// the tangles and the block context leave them out, and so does the graph.
TEST(GraphBuilding, PackageOwnReferencesMakeNoEdge) {
    Workspace workspace = app_and_core();
    // Each package now refers to the other. If these references counted, both depths would show
    // additional details besides those that come from ui.
    workspace.roots[0].dependencies = {ref("core", std::nullopt, "core")};
    workspace.roots[1].dependencies = {ref("app", std::nullopt, "app")};
    // Indexed by depth. At depth 1 the User line comes first although ui lists Engine first,
    // because merged edges are ordered by their ends as text, and node_2->node_3 sorts before
    // node_2->node_5.
    const std::vector<std::vector<std::string>> expected = {
        {"ui -> core::engine::Engine"},
        {"ui -> app::model::User", "ui -> core::engine::Engine"},
    };
    for (std::uint64_t depth : {0, 1}) {
        // Merging and propagation are both on, so the references of the packages are checked
        // against direct edges and carried edges alike.
        const Graph graph = build_graph_visualization_data(workspace, input(depth, true, true));
        std::vector<std::string> targets;
        for (const Edge& edge : graph.edges)
            for (const DependencyDetails& detail : edge.data.dependency_details)
                targets.push_back(detail.source_module + " -> " + detail.full_target_path);
        EXPECT_EQ(targets, expected[depth]) << "depth " << depth;
    }
}

TEST(GraphBuilding, DirectEdgesAtDepthOne) {
    const Graph graph = build_graph_visualization_data(app_and_core(), input(1));
    EXPECT_EQ(module_paths(graph), (std::vector<std::string>{"app", "app::ui", "app::model", "core", "core::engine"}));
    EXPECT_EQ(graph.nodes[1].data.parent, "node_1");
    EXPECT_EQ(graph.nodes[1].data.name, "ui");
    EXPECT_EQ(graph.nodes[1].classes, "module");
    // Without merging, edges are numbered in the order of the references: Engine is listed first
    // in ui and gets edge_1, though its target is the later node.
    EXPECT_EQ(edge_ends(graph),
              (std::vector<std::string>{"edge_1:node_2->node_5:Direct", "edge_2:node_2->node_3:Direct"}));
    const DependencyDetails& detail = graph.edges[0].data.dependency_details[0];
    EXPECT_EQ(detail.source_module, "ui");
    EXPECT_EQ(detail.target_module, "engine");
    EXPECT_EQ(detail.target_item, "Engine");
    EXPECT_EQ(graph.edges[1].data.dependency_details[0].reference_type, "local");

    // The edge switches: only local references, or only those between packages.
    GraphBuildInput local_only = input(1);
    // Of the two references of ui one is local and one crosses packages, so turning either switch
    // off must leave exactly one edge.
    local_only.edges.cross_packages = false;
    EXPECT_EQ(build_graph_visualization_data(app_and_core(), local_only).edges.size(), 1u);
    GraphBuildInput cross_only = input(1);
    cross_only.edges.local = false;
    EXPECT_EQ(build_graph_visualization_data(app_and_core(), cross_only).edges.size(), 1u);
}

TEST(GraphBuilding, DashedPackageNamesAndPathRules) {
    // my_lib in the source, my-lib in the workspace: the '-' form is tried first.
    Workspace workspace{
        {package("my-lib", {block("api"), block("mod"), block("a", BuildingBlockKind::Module, {}, {block("mod")})}),
         package("user", {block("main", BuildingBlockKind::Module, {ref("my_lib", "api", "Client")})})}};
    // Depth 2 is needed to bring a::mod into view, so that a module called mod can be compared at
    // both levels.
    const Graph graph = build_graph_visualization_data(workspace, input(2));
    // A mod directly below its package gets the path my-lib::lib::mod, with lib put in between,
    // while the one inside a is simply my-lib::a::mod. Only the path changes; the displayed name
    // stays mod.
    EXPECT_EQ(module_paths(graph), (std::vector<std::string>{"my-lib", "my-lib::api", "my-lib::lib::mod", "my-lib::a",
                                                             "my-lib::a::mod", "user", "user::main"}));
    EXPECT_EQ(graph.nodes[2].data.name, "mod");
    ASSERT_EQ(edge_ends(graph), (std::vector<std::string>{"edge_1:node_7->node_2:Direct"}));
    // The detail names the package as the workspace writes it.
    EXPECT_EQ(graph.edges[0].data.dependency_details[0].full_target_path, "my-lib::api::Client");
}

TEST(GraphBuilding, FindDependencyTargetOrder) {
    // Holds no entry for the bare package p, so a reference that matches nothing closer can end
    // only at p::lib. Each other entry serves one spelling or nesting that the lookup tries.
    const PathMap paths = {{"p::a", "n_a"},   {"p::lib::b", "n_lib_b"}, {"p::lib", "n_lib"},
                           {"q-x::c", "n_c"}, {"p::p::d", "n_pd"},      {"p::x::y", "n_xy"}};
    struct Case {
        DependencyReference reference;
        std::optional<std::string> target;
    };
    // For b, p::b is no key, so p::lib::b is taken; for d, the doubled p::p::d is. For x::y::z the
    // last segment is dropped and p::x::y matches. Without a module path the item is tried as a
    // block, so item a gives n_a. Package r has no entry at all, and an item a in another package
    // must not stand in for it.
    const std::vector<Case> cases = {
        {ref("p", "a", "T"), "n_a"},
        {ref("p", "b", "T"), "n_lib_b"},
        {ref("p", "d", "T"), "n_pd"},
        {ref("q_x", "c", "T"), "n_c"},
        {ref("p", "a::deep::er", "T"), "n_a"},  // the longest known prefix
        {ref("p", "x::y::z", "T"), "n_xy"},
        {ref("p", "nothing", "T"), "n_lib"},  // falls back to the package's lib
        {ref("p", std::nullopt, "a"), "n_a"},
        {ref("p", std::nullopt, "b"), "n_lib_b"},
        {ref("p", std::nullopt, "zzz"), "n_lib"},
        {ref("r", std::nullopt, "a"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_dependency_target(c.reference, ReferenceScope::WorkspacePackage, paths), c.target)
            << c.reference.package << "::" << c.reference.module_path.value_or("") << "::" << c.reference.item;
    }
    // The same reference finds n_a above. An external scope gives no target even when the map
    // holds a matching path.
    EXPECT_EQ(find_dependency_target(ref("p", "a", "T"), ReferenceScope::External, paths), std::nullopt);
}

// Ten modules: node_11 sorts before node_2 as text.
// A package named like a block inside another (crate `common` beside a module
// `app::common`, crate `lib` beside every crate's lib.rs): a reference to the package
// ends at the package, closed or open, never at the block of that name, and the block's
// own dependencies start at the block.
TEST(GraphBuilding, APackageNamedLikeABlockOfAnotherTakesItsOwnReferences) {
    for (const std::string name : {"common", "lib"}) {
        // Three references are in play: main to the package, the block of the same name to main,
        // and inner to main. An edge from app::main to the block inside app would mean the names
        // had been mixed up.
        const Workspace ws{{package("app", {block("main", BuildingBlockKind::Module, {ref(name, "inner", "I")}),
                                            block(name, BuildingBlockKind::Module, {ref("app", "main", "f")})}),
                            package(name, {block("inner", BuildingBlockKind::Module, {ref("app", "main", "f")})})}};
        for (const std::uint64_t depth : {0, 1}) {
            GraphBuildInput in = input(depth, true, true);
            // Opens app even at depth 0, so its blocks are drawn while the other package is still
            // closed. Depth 1 then opens that package too, and the same edges end at its inner
            // block.
            in.expanded = {"app"};
            const Graph graph = build_graph_visualization_data(ws, in);
            const std::vector<std::string> seen = edges_by_path(graph);
            // Listed in sorted order because edges_by_path sorts. The edge that starts at the
            // block inside app is the same at both depths; only the ends in the other package move
            // from the package to inner.
            const std::vector<std::string> expected =
                depth == 0 ? std::vector<std::string>{"app::" + name + "->app::main", "app::main->" + name,
                                                      name + "->app::main"}
                           : std::vector<std::string>{"app::" + name + "->app::main", "app::main->" + name + "::inner",
                                                      name + "::inner->app::main"};
            EXPECT_EQ(seen, expected) << name << " at depth " << depth;
        }
    }
}

// A folder of its package's name right inside it (a Python project's fastapi/fastapi)
// answers to the package's path: with the folder closed, a dependency on p::routing is
// drawn to it, not to the package around it; a block of the package's name deeper
// inside (p::bin::p, a command's file) is not.
TEST(GraphBuilding, AFolderOfItsPackagesNameTakesThePackagesPath) {
    const Workspace ws{{package("p", {block("p", BuildingBlockKind::Module, {}, {block("routing")}),
                                      block("bin", BuildingBlockKind::Module, {}, {block("p")})}),
                        package("q", {block("t", BuildingBlockKind::Module, {},
                                            {block("u", BuildingBlockKind::Module, {ref("p", "routing", "X")})})})}};
    // At depth 1 the folder p::p is closed with routing inside it, and q::t is closed with u
    // inside it. Both ends of the reference are hidden, so each is carried up to its nearest drawn
    // block.
    GraphBuildInput in = input(1, true, true);
    // Opening p::bin draws p::bin::p as well. Without it the deeper block would not be a node, and
    // the test could not show that it is passed over.
    in.expanded = {"p::bin"};
    const Graph graph = build_graph_visualization_data(ws, in);
    EXPECT_EQ(edges_by_path(graph), (std::vector<std::string>{"q::t->p::p"}));
}

TEST(GraphBuilding, MergingRenumbersInTextOrder) {
    BuildingBlock p = package("p", {});
    // The package is node_1, so m1 is node_2, m2 is node_3 and m10 is node_11. Ten modules are the
    // fewest that give a two-digit id with an edge of its own here.
    for (int i = 1; i <= 10; ++i) p.children.push_back(block("m" + std::to_string(i)));
    p.children[0].dependencies = {ref("p", "m2", "A"), ref("p", "m2", "B")};
    p.children[9].dependencies = {ref("p", "m1", "C")};
    const Workspace workspace{{p}};

    const Graph unmerged = build_graph_visualization_data(workspace, input(1));
    EXPECT_EQ(edge_ends(unmerged),
              (std::vector<std::string>{"edge_1:node_2->node_3:Direct", "edge_2:node_2->node_3:Direct",
                                        "edge_3:node_11->node_2:Direct"}));
    const Graph merged = build_graph_visualization_data(workspace, input(1, true));
    // Numbering goes on after the three unmerged edges, so the merged ones start at edge_4. The
    // ends are compared as text, where "node_11" comes before "node_2", which puts the edge of m10
    // first.
    EXPECT_EQ(edge_ends(merged),
              (std::vector<std::string>{"edge_4:node_11->node_2:Direct", "edge_5:node_2->node_3:Direct"}));
    // The two references from m1 to m2 become one edge of weight 2, and both details are kept, one
    // for item A and one for B.
    EXPECT_EQ(merged.edges[1].data.weight, 2u);
    EXPECT_EQ(merged.edges[1].data.dependency_details.size(), 2u);
}

TEST(GraphBuilding, PropagationNeverToItselfOrAnAncestor) {
    // p::a is closed at depth 1; its child x refers into a itself, to p's root and to q.
    const Workspace workspace{{package("p", {block("a", BuildingBlockKind::Module, {},
                                                   {block("x", BuildingBlockKind::Module,
                                                          {ref("p", "a::y", "Y"), ref("p", std::nullopt, "thing"),
                                                           ref("q", std::nullopt, "Q")})})}),
                               package("q", {})}};
    // The source is carried from x up to a. The first reference then ends at a itself and the
    // second at p, which contains a, so neither is drawn; only the one to q remains, from node_2
    // to node_3.
    const Graph graph = build_graph_visualization_data(workspace, input(1, false, true));
    EXPECT_EQ(edge_ends(graph), (std::vector<std::string>{"edge_1:node_2->node_3:Propagated"}));
    // A reference that names no module path is shown with "root" as its target module.
    EXPECT_EQ(graph.edges[0].data.dependency_details[0].target_module, "root");
}

TEST(GraphBuilding, PropagatedDetailsAlreadyCarriedDirectlyAreDropped) {
    // At depth 1 ui -> core::engine is a direct edge; propagation would repeat it.
    const Graph graph = build_graph_visualization_data(app_and_core(), input(1, false, true));
    // The builder must drop the repeated edge itself, so propagation being on leaves no propagated
    // edge in this graph.
    for (const Edge& edge : graph.edges) EXPECT_EQ(edge.data.edge_type, EdgeType::Direct) << edge.data.id;

    Edge direct;
    direct.data.source = "s";
    // Details are filled by position, and the fifth field is the full target path. Only that field
    // and the source of the edge differ among the edges below, so they alone decide what is
    // dropped.
    direct.data.dependency_details = {{"", "", "", "", "a::b", std::nullopt}};
    Edge propagated = direct;
    propagated.data.dependency_details.push_back({"", "", "", "", "a::c", std::nullopt});
    Edge other_source = direct;
    other_source.data.source = "t";
    // The first edge loses a::b and keeps a::c, with weight 1 for the one detail left. The second
    // has only a::b, becomes empty and goes. The third has the same detail but starts at t, so the
    // direct edge from s does not cover it.
    std::vector<Edge> edges = {propagated, direct, other_source};
    remove_redundant_propagated_edges(edges, {direct});
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].data.weight, 1u);
    EXPECT_EQ(edges[0].data.dependency_details[0].full_target_path, "a::c");
    EXPECT_EQ(edges[1].data.source, "t");
}

TEST(GraphBuilding, StrokeWidths) {
    struct Case {
        int references;
        bool propagated;
        bool circular;
        float width;
    };
    // The factors act on the width for the number of references: 100 references give 5.0, and 5.0
    // * 0.75 = 3.75 when propagated. A single circular reference goes from 1.0 to 1.5.
    const Case cases[] = {{1, false, false, 1.0f}, {4, false, false, 1.5f}, {100, false, false, 5.0f},
                          {1, true, false, 0.75f}, {1, false, true, 1.5f},  {100, true, false, 3.75f}};
    for (const Case& c : cases) {
        std::vector<DependencyReference> deps;
        // Each reference names a different item in the same module. Merging therefore gives one
        // edge whose weight equals the number of references, instead of collapsing them as
        // duplicates.
        for (int i = 0; i < c.references; ++i) deps.push_back(ref("q", "m", "T" + std::to_string(i)));
        const Workspace workspace{
            {package("p", {block("a", BuildingBlockKind::Module, deps)}), package("q", {block("m")})}};
        // Depth 0 hides both modules, so the edge is a propagated one between the packages; depth
        // 1 draws it directly between a and m.
        GraphBuildInput in = input(c.propagated ? 0 : 1, true, c.propagated);
        // The cycle is given by package names, with the first repeated at the end. The drawn edge
        // joins modules, so it is marked through the packages they belong to.
        if (c.circular) in.tangles = {CircularDependency{{"p", "q", "p"}, {}, std::nullopt, {}, {}, {}, false}};
        const Graph graph = build_graph_visualization_data(workspace, in);
        ASSERT_EQ(graph.edges.size(), 1u) << c.references;
        EXPECT_EQ(graph.edges[0].data.weight, static_cast<std::uint64_t>(c.references));
        EXPECT_FLOAT_EQ(graph.edges[0].data.stroke_width, c.width) << c.references << " " << c.propagated;
    }
}

TEST(GraphBuilding, ShownTreeGivesExpandedAndHiddenPaths) {
    std::vector<ShownBuildingBlock> shown = {
        {"rust",
         true,
         true,
         {{"p", true, false, {{"a", false, false, {{"b", true, false, {}}}}, {"mod", true, false, {}}}}}},
        {"q", true, false, {}},
    };
    const ShownPaths paths = collect_shown_paths(shown);
    // A block is listed here for having shown children, even when hidden by hand, so p::a is in
    // both results. The blocks mod and q have no children listed and appear in neither. The path
    // of p does not include its group.
    EXPECT_EQ(paths.expanded, (ExpandedSet{"ws:rust", "p", "p::a"}));
    // Only the block hidden by hand is listed. Its child b is still selected and is not added,
    // since hiding p::a already takes everything below it.
    EXPECT_EQ(paths.hidden, (std::vector<std::string>{"p::a"}));
}

TEST(GraphBuilding, HiddenBlocksGoWithTheirSubtreesAndEdges) {
    const Workspace workspace{{package("p", {block("a", BuildingBlockKind::Module, {ref("q", "m", "T")},
                                                   {block("b", BuildingBlockKind::Module, {ref("q", "m", "U")})}),
                                             block("c", BuildingBlockKind::Module, {ref("q", "m", "V")})}),
                               package("q", {block("m")})}};
    const std::vector<ShownBuildingBlock> shown = {
        {"p", true, false, {{"a", false, false, {{"b", true, false, {}}}}, {"c", true, false, {}}}},
        {"q", true, false, {{"m", true, false, {}}}},
    };
    // Unfiltered, this graph would have three edges into q::m, from a, b and c. Hiding a removes
    // it and b together with their edges. Propagation is off, so nothing of theirs is carried up
    // to p.
    const Graph graph = build_graph_visualization_data_with_shown_blocks(workspace, input(2), shown);
    EXPECT_EQ(module_paths(graph), (std::vector<std::string>{"p", "p::c", "q", "q::m"}));
    ASSERT_EQ(graph.edges.size(), 1u);
    EXPECT_EQ(graph.edges[0].data.dependency_details[0].target_item, "V");
}

TEST(GraphBuilding, ShownWorkspaceKeepsWhatTheShownTreeDraws) {
    // p { a { b }, c { d } }, q { m }: what the page draws of it, for a few view states.
    const Workspace workspace{{package("p", {block("a", BuildingBlockKind::Module, {ref("q", "m", "T")}, {block("b")}),
                                             block("c", BuildingBlockKind::Module, {}, {block("d")})}),
                               package("q", {block("m")})}};
    // Lists no children, which means closed: p is kept and drawn as a leaf although the workspace
    // has a and c below it.
    const ShownBuildingBlock closed_p{"p", true, false, {}};
    const ShownBuildingBlock q_open{"q", true, false, {{"m", true, false, {}}}};
    const struct {
        const char* name;
        std::vector<ShownBuildingBlock> shown;
        const char* expected;
    } cases[] = {
        {"packages only", {closed_p, {"q", true, false, {}}}, "p q"},
        {"one package opened", {closed_p, q_open}, "p q(m)"},
        {"a module opened, another closed",
         {{"p", true, false, {{"a", true, false, {{"b", true, false, {}}}}, {"c", true, false, {}}}}, q_open},
         "p(a(b) c) q(m)"},
        {"a hidden module goes with its subtree",
         {{"p", true, false, {{"a", false, false, {{"b", true, false, {}}}}, {"c", true, false, {}}}}, q_open},
         "p(c) q(m)"},
        {"a hidden package", {{"p", false, false, {}}, q_open}, "q(m)"},
        {"a tree of another workspace keeps only what matches", {{"x", true, false, {}}, q_open}, "q(m)"},
        {"no tree, nothing shown", {}, ""},
    };
    // The outline writes children in brackets after their parent, so "p(a(b) c)" also shows that c
    // lost its child d.
    for (const auto& c : cases)
        EXPECT_EQ(testing::outline(shown_workspace(workspace, c.shown).roots), c.expected) << c.name;
    // A block keeps its own fields, its references among them.
    const Workspace shown = shown_workspace(workspace, {{"p", true, false, {{"a", true, false, {}}}}});
    // The tree lists only a, so c is gone. The reference of a survives although its target package
    // q is not in the shown tree: trimming removes blocks, not references.
    ASSERT_EQ(shown.roots[0].children.size(), 1u);
    EXPECT_EQ(shown.roots[0].children[0].dependencies.size(), 1u);
}

TEST(GraphBuilding, ProcessWorkspaceData) {
    const std::string workspace = to_json_compact(app_and_core());
    const std::string edges =
        R"({"crossPackages":true,"local":true,"deduplicateEdges":true,"enableEdgePropagation":true})";
    // The two arguments that cannot be parsed do not fail the call. The graph is still built with
    // all five nodes, and the list of circular dependencies comes out empty.
    Result<std::string> out = process_workspace_data(workspace, 1, edges, "[]", false, kScriptNoLimit, kScriptNoLimit,
                                                     "not json", "not json", true, true);
    ASSERT_TRUE(out) << out.message();
    const nlohmann::json value = nlohmann::json::parse(*out);
    EXPECT_EQ(value["elements"]["nodes"].size(), 5u);
    EXPECT_TRUE(value["circular_dependencies"].empty());

    // A line-count window drops the blocks outside it.
    Workspace sized = app_and_core();
    // Only one bound is set, at 100 lines, so exactly one of the packages of 500 and 5 lines falls
    // outside the window. Depth 0 keeps their modules out of the count.
    sized.roots[0].loc = 500;
    sized.roots[1].loc = 5;
    out = process_workspace_data(to_json_compact(sized), 0, edges, "[]", false, 100, kScriptNoLimit, "[]", "[]", true,
                                 true);
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(nlohmann::json::parse(*out)["elements"]["nodes"].size(), 1u);

    // Each call spoils a single argument, so the prefix shows which one was rejected. The first is
    // broken JSON; the other two parse but have the wrong shape: a list in place of a workspace
    // object, and a number in the list of packages.
    const std::pair<Result<std::string>, std::string> failures[] = {
        {process_workspace_data(workspace, 1, "{", "[]", false, 0, 0, "[]", "[]", true, true), "Invalid config JSON: "},
        {process_workspace_data("[]", 1, edges, "[]", false, 0, 0, "[]", "[]", true, true), "Invalid workspace JSON: "},
        {process_workspace_data(workspace, 1, edges, "[1]", false, 0, 0, "[]", "[]", true, true),
         "Invalid selected packages JSON: "},
    };
    for (const auto& [result, prefix] : failures) {
        ASSERT_FALSE(result);
        // Searching backwards from position 0 can match only at the very start, so this checks how
        // the message begins. The parser's own wording after the prefix is left open.
        EXPECT_EQ(result.message().rfind(prefix, 0), 0u) << result.message();
    }
}

}  // namespace
}  // namespace quillmesh::core
