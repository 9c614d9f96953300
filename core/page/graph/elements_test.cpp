/*
 * Pins down the graph operations of elements.hpp on small hand-built graphs. The helpers fill in a
 * few fields and leave the rest at their defaults, and two_packages returns a fresh graph on each
 * call, so a test can alter its own without touching another's. The marking tests are tables whose
 * expected flags stand in the order edge_1, edge_2, edge_3. The layer and rule tests also look
 * nodes and edges up by position, so the order in which an operation emits its elements is part of
 * what is tested.
 */
#include "core/page/graph/elements.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quillmesh::core {
namespace {

// The name is derived from the path's last segment: "app::ui" gives "ui", and a path without "::"
// such as "core" is its own name.
Node node(std::string id, std::string path, std::optional<std::string> parent = std::nullopt,
          NodeType type = NodeType::Module) {
    Node n;
    n.data.id = std::move(id);
    const std::size_t cut = path.rfind("::");
    n.data.name = cut == std::string::npos ? path : path.substr(cut + 2);
    // Moving the path has to come after the name is cut from it, since the line above still reads
    // it.
    n.data.module_path = std::move(path);
    n.data.parent = std::move(parent);
    n.data.node_type = type;
    return n;
}

// The edge starts with a class of its own, so a test can see whether an operation adds to the
// class text or replaces it.
Edge edge(std::string id, std::string source, std::string target, std::uint64_t weight = 1) {
    Edge e;
    e.data.id = std::move(id);
    e.data.source = std::move(source);
    e.data.target = std::move(target);
    e.data.weight = weight;
    e.classes = "module-dependency";
    return e;
}

Layer layer(std::string name, std::vector<WorkspacePath> paths) {
    return Layer{std::move(name), std::nullopt, std::move(paths)};
}

// The callers write a cycle closed, with its first member repeated at the end, as in {"app",
// "core", "app"}.
CircularDependency tangle(std::vector<std::string> cycle, std::vector<DeepCycleEdge> deep = {}) {
    CircularDependency t;
    t.cycle = std::move(cycle);
    t.deep_edges = std::move(deep);
    return t;
}

// Two packages with one module each, edges between the modules and between the packages.
Graph two_packages() {
    // Tests address these by index: nodes 0 to 3 are app, app::ui, core and core::engine. Edge_1
    // and edge_3 join the two modules in opposite directions, while edge_2 runs only from app to
    // core, so a result that depends on direction shows up in the flags.
    Graph g;
    g.nodes = {node("node_1", "app", std::nullopt, NodeType::Package), node("node_2", "app::ui", "node_1"),
               node("node_3", "core", std::nullopt, NodeType::Package), node("node_4", "core::engine", "node_3")};
    g.edges = {edge("edge_1", "node_2", "node_4"), edge("edge_2", "node_1", "node_3"),
               edge("edge_3", "node_4", "node_2")};
    return g;
}

TEST(GraphElements, JsonLeavesOutAbsentFieldsAndKeepsKeyOrder) {
    Graph g;
    Node n;
    n.data.id = "layer_0";
    n.data.name = "core";
    n.data.layer = "core";
    g.nodes.push_back(n);
    Edge e = edge("edge_1", "a", "b");
    // Without classes the edge must be written with no "classes" key, just as the node above has
    // none.
    e.classes.reset();
    // About 1.2071068. The expected text holds the short digits that identify the float; printing
    // the value widened to a double would give more digits and fail the comparison.
    e.data.stroke_width = 0.5f + 0.5f * std::sqrt(2.0f);
    // The empty target module is still written as "", while the absent location leaves no key:
    // only an unset optional is dropped.
    e.data.dependency_details.push_back({"ui", "", "Engine", "cross-package", "core::Engine", std::nullopt});
    g.edges.push_back(e);
    EXPECT_EQ(dump_json(to_ordered_json(g)),
              R"({"nodes":[{"data":{"id":"layer_0","name":"core","layer":"core"}}],"edges":[{"data":{"id":"edge_1",)"
              R"("source":"a","target":"b","edge_type":"Direct","dependency_details":[{"source_module":"ui",)"
              R"("target_module":"","target_item":"Engine","reference_type":"cross-package",)"
              R"("full_target_path":"core::Engine"}],"is_circular":false,"is_violation":false,"is_allowed":false,)"
              R"("weight":1,"stroke_width":1.2071068}}]})");

    const Graph full = two_packages();
    // Comparing the graph read back with the one written catches a field that the writer and the
    // reader treat differently.
    Result<Graph> read = read_json<Graph>(dump_json(to_ordered_json(full)));
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(*read, full);

    // Written directly, the same bytes: every optional field, texts to escape, beyond
    // ASCII and not UTF-8, widths of every kind.
    Graph odd = full;
    odd.nodes.push_back(n);
    Node every;
    // The values follow the declared order of NodeData, so a field added or moved there shifts
    // them. The file path carries a control byte and 0xff, a byte that cannot occur in UTF-8.
    every.data = {"node_9", "a \"quoted\"\tname", "node_1", 12, NodeType::Class, false, "p::é::x", true,
                  "core",   "src/\x01\xff.rs"};
    every.classes = "module";
    odd.nodes.push_back(every);
    odd.edges.push_back(e);
    for (float width : {1.0f, 0.5f, 5.0f, 0.75f * 1.2071068f}) {
        Edge more = e;
        more.data.stroke_width = width;
        // Larger than 32 bits can hold (4294967295), so a writer that narrows the weight would be
        // noticed.
        more.data.weight = 123456789012ULL;
        more.data.is_circular = more.data.is_allowed = true;
        more.classes = "circular violation";
        // The copied edge already has one detail without a location; this second one has a
        // location, so the separator between details and the nested object are both written.
        more.data.dependency_details.push_back(
            {"a\nb", "m", "I", "local", "p::m::I", SourceLocation{"f\\g.rs", 3, "use \"x\";"}});
        odd.edges.push_back(more);
    }
    for (const Graph& graph : {Graph{}, full, odd}) {
        for (bool with_details : {true, false}) {
            // The text starts non-empty to show that the writer appends and keeps what is already
            // there.
            std::string text = "[";
            append_graph_json(text, graph, with_details);
            EXPECT_EQ(text, "[" + dump_json(to_ordered_json(graph, with_details))) << with_details;
        }
    }
}

TEST(GraphElements, CircularEdgesByLoopMembersAndDeepEdges) {
    struct Case {
        std::string name;
        CircularDependency tangle;
        std::vector<bool> circular;  // per edge of two_packages()
    };
    // In the second case the deep edge app::ui to core::engine marks edge_1, whose ends it names,
    // and edge_2, whose ends enclose them, but not edge_3, which runs back. In the third, "ui" and
    // "engine" fit the modules by their last segments and say nothing about the packages, so
    // edge_2 stays unmarked. In the fourth, x::app and x::core fit the packages alone and do not
    // reach the modules inside them.
    const std::vector<Case> cases = {
        {"package loop marks module and package edges", tangle({"app", "core", "app"}), {true, true, true}},
        {"deep edge marks its direction, also between the enclosing packages",
         tangle({"x", "y", "x"}, {{"app::ui", "core::engine", {}}}),
         {true, true, false}},
        {"loop members named by their last segments", tangle({"ui", "engine", "ui"}), {true, false, true}},
        {"loop members ending with the node paths", tangle({"x::app", "x::core", "x::app"}), {false, true, false}},
        {"deep edge below the edge's ends",
         tangle({"x", "y", "x"}, {{"app::ui::inner", "core::engine::deep", {}}}),
         {true, true, false}},
        {"unrelated loop", tangle({"other", "thing", "other"}), {false, false, false}},
    };
    for (const Case& c : cases) {
        const Graph marked = mark_circular_edges(two_packages(), {c.tangle});
        // The expected flags set the number of rounds, so a case needs one flag for each edge to
        // be compared.
        for (std::size_t i = 0; i < c.circular.size(); ++i) {
            EXPECT_EQ(marked.edges[i].data.is_circular, c.circular[i]) << c.name << " edge " << i;
        }
    }
}

TEST(GraphElements, ViolationEdges) {
    auto violation = [](std::string from_package, std::optional<std::string> from_module,
                        std::optional<std::string> file, std::string to_package, std::optional<std::string> to_module) {
        RuleViolation v;
        v.from.package = std::move(from_package);
        v.from.module = std::move(from_module);
        v.from.file_path = std::move(file);
        v.to.package = std::move(to_package);
        v.to.module = std::move(to_module);
        return v;
    };
    struct Case {
        std::string name;
        RuleViolation violation;
        std::vector<bool> marked;  // edge_1 (ui -> engine), edge_2 (app -> core), edge_3 (engine -> ui)
    };
    // The first violation names "App", yet marks the edge of package app: case is ignored. Its
    // module "elsewhere" keeps edge_1 unmarked. In the second, a violation in engine::deep counts
    // for the enclosing node engine. In the last, module "other" does not fit ui, but the file
    // UI.rs does. Edge_3 stays unmarked throughout, because the violations run from app to core.
    const std::vector<Case> cases = {
        {"package edge takes any violation between the packages",
         violation("App", "elsewhere", {}, "core", "gone"),
         {false, true, false}},
        {"module edge by modules", violation("app", "ui", {}, "core", "engine::deep"), {true, true, false}},
        {"absent module matches only an empty node module", violation("app", {}, {}, "core", {}), {false, true, false}},
        {"source found through the violation's file",
         violation("app", "other", "UI.rs", "core", "engine"),
         {true, true, false}},
    };
    for (const Case& c : cases) {
        const Graph marked = highlight_violation_edges(two_packages(), {c.violation});
        for (std::size_t i = 0; i < c.marked.size(); ++i) {
            EXPECT_EQ(marked.edges[i].data.is_violation, c.marked[i]) << c.name << " edge " << i;
            // The new class is appended after a blank, so the edge keeps the class it had.
            EXPECT_EQ(marked.edges[i].classes, c.marked[i] ? "module-dependency violation" : "module-dependency")
                << c.name;
        }
    }
}

TEST(GraphElements, ModuleMatchesThroughTheFile) {
    // The modules differ, so the file decides: src/foo_bar.php stands for src::foo_bar once its
    // separators are read as "::" and its extension is dropped. The next line does the same with a
    // backslash and a doubled extension.
    EXPECT_TRUE(module_matches("src::foo_bar", "src::other", std::string("src/foo_bar.php")));
    EXPECT_TRUE(module_matches("src::foo_bar", "src::other", std::string("src\\foo_bar.php.php")));
    // With no file, a node matches when its module encloses the violation's module, or, as on the
    // next line, ends with it.
    EXPECT_TRUE(module_matches("src", "src::other", std::nullopt));
    EXPECT_TRUE(module_matches("a::src::b", "src::b", std::nullopt));
    // Whole segments must agree: src::foo is not src::foo_bar, and below, sr is not src.
    EXPECT_FALSE(module_matches("src::foo", "src::other", std::string("src/foo_bar.php")));
    EXPECT_FALSE(module_matches("sr", "src::b", std::nullopt));

    // Through the node edge: the file is lowered and '-' read as '_' before it is compared.
    Graph g;
    // The node's first segment is its package, which leaves the module src::foo_bar. The
    // violation's module src::other does not fit it, so the match has to come from the file,
    // src/Foo-Bar.php. The node db has an empty module, which fits the target's absent one.
    g.nodes = {node("node_1", "web::src::foo_bar"), node("node_2", "db")};
    g.edges = {edge("edge_1", "node_1", "node_2")};
    RuleViolation v;
    v.from.package = "web";
    v.from.module = "src::other";
    v.from.file_path = "src/Foo-Bar.php";
    v.to.package = "db";
    EXPECT_TRUE(highlight_violation_edges(g, {v}).edges[0].data.is_violation);
}

TEST(GraphElements, OnlyTangleEdgesKeepTheirEndsAndAncestors) {
    Graph g = two_packages();
    g.nodes.push_back(node("node_5", "core::other", "node_3"));
    // Neither added edge may survive: edge_4 ends at core::other, which is outside the loop, and
    // edge_5 starts and ends at the same node.
    g.edges.push_back(edge("edge_4", "node_2", "node_5"));
    g.edges.push_back(edge("edge_5", "node_2", "node_2"));
    const Graph kept = filter_to_circular_deps_only(g, {tangle({"app::ui", "core::engine", "app::ui"})});
    std::vector<std::string> ids;
    for (const Edge& e : kept.edges) ids.push_back(e.data.id);
    // The package edge leads to the loop's members too; other modules and self edges go.
    EXPECT_EQ(ids, (std::vector<std::string>{"edge_1", "edge_2", "edge_3"}));
    // The four original nodes remain; node_5 goes because no kept edge reaches it.
    EXPECT_EQ(kept.nodes.size(), 4u);

    // When no edge belongs to a tangle the nodes go as well, leaving an empty graph.
    EXPECT_EQ(filter_to_circular_deps_only(two_packages(), {tangle({"x", "y", "x"})}), Graph{});

    // Deep edges lead from blocks inside the drawn ones (and from inside a package to the
    // package's edge); a dash reads as '_'; a name that only begins like a drawn block's
    // (app::u, core::engine_x) leads from the package holding it, not from that block.
    Graph dashed = two_packages();
    // Only the module path changes, so node_2 now stands for app::u_i and no longer for app::ui.
    dashed.nodes[1].data.module_path = "app::u_i";
    struct Case {
        const char* name;
        Graph graph;
        CircularDependency tangle;
        std::vector<std::string> edges;
    };
    // In "dashes", app::ui no longer names a drawn module, so the first deep edge leads from
    // package app and keeps edge_2. The second ends at app::u-i, read as app::u_i, and keeps
    // edge_3. The cycles a, b, a fit no node, so those cases rest on their deep edges alone.
    const std::vector<Case> cases = {
        {"deep",
         two_packages(),
         tangle({"a", "b", "a"}, {{"app::ui::button", "core::engine::run", {}}}),
         {"edge_1", "edge_2"}},
        {"dashes",
         dashed,
         tangle({"a", "b", "a"}, {{"app::ui", "core::engine", {}}, {"core::engine", "app::u-i", {}}}),
         {"edge_2", "edge_3"}},
        {"not a segment", two_packages(), tangle({"app::u", "core::engine_x", "app::u"}), {"edge_2"}},
        {"either way",
         two_packages(),
         tangle({"core::engine", "app::ui", "core::engine"}),
         {"edge_1", "edge_2", "edge_3"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const Edge& e : filter_to_circular_deps_only(c.graph, {c.tangle}).edges) got.push_back(e.data.id);
        EXPECT_EQ(got, c.edges) << c.name;
    }
}

TEST(GraphElements, LayerMatching) {
    const std::vector<LayerWorkspacePaths> layers = {{"ui", {{"app", "ui"}}}, {"all", {{"app"}}}, {"none", {{}}}};
    // Fits both app::ui and app; the answer is index 0, the layer ui. The next path lies under app
    // only and gets index 1.
    EXPECT_EQ(find_layer_for_path("app::ui::button", layers), 0u);
    EXPECT_EQ(find_layer_for_path("app::model", layers), 1u);
    EXPECT_EQ(find_layer_for_path("other", layers), std::nullopt);  // an empty layer path matches nothing
    EXPECT_EQ(find_layer_for_path("my_app", {{"x", {{"my-app"}}}}), 0u);
    // True because the layer path app::ui lies below app. For app::ui itself the answer is false:
    // a layer path equal to the block's does not count as inside it.
    EXPECT_TRUE(has_layer_inside_compiled("app", layers));
    EXPECT_FALSE(has_layer_inside_compiled("app::ui", layers));
}

TEST(GraphElements, LayerBoxesInsideTheOnlyPackage) {
    Graph g;
    g.nodes = {node("node_1", "app", std::nullopt, NodeType::Package), node("node_2", "app::ui", "node_1"),
               node("node_3", "app::db", "node_1"), node("node_4", "app::ui::x", "node_2")};
    const Graph layered = apply_layers_to_graph(g, {layer("front", {{"app", "ui"}}), layer("back", {{"app", "db"}})});
    ASSERT_EQ(layered.nodes.size(), 6u);
    // The boxes come first, in the order of the layers, so the graph's own nodes move up by two:
    // app is at index 2 and app::ui at 3.
    EXPECT_EQ(layered.nodes[0].data.id, "layer_0");
    // The graph has a single top node, so the boxes go inside it instead of around it.
    EXPECT_EQ(layered.nodes[0].data.parent, "node_1");
    EXPECT_EQ(layered.nodes[0].data.is_expanded, true);
    EXPECT_EQ(layered.nodes[1].data.name, "back");
    EXPECT_EQ(layered.nodes[3].data.parent, "layer_0");  // app::ui
    EXPECT_EQ(layered.nodes[3].data.layer, "front");
    EXPECT_EQ(layered.nodes[4].data.parent, "layer_1");  // app::db
    EXPECT_EQ(layered.nodes[5].data.parent, "node_2");   // deeper blocks stay in their parent

    // Two top nodes: the boxes have no parent and take the top nodes in.
    const Graph flat = apply_layers_to_graph(two_packages(), {layer("bottom", {{"core"}})});
    // One box shifts the nodes by one: app is at index 1 and core at 3. No layer holds app, so it
    // stays at the top.
    EXPECT_EQ(flat.nodes[0].data.parent, std::nullopt);
    EXPECT_EQ(flat.nodes[3].data.parent, "layer_0");  // core
    EXPECT_EQ(flat.nodes[1].data.parent, std::nullopt);

    EXPECT_EQ(apply_layers_to_graph(two_packages(), {}), two_packages());
}

TEST(GraphElements, LayerDiagram) {
    Graph g = two_packages();
    g.nodes[0].data.loc = 10;
    g.nodes[1].data.loc = 7;  // inside app, which is in the same layer: not counted again
    g.nodes[2].data.loc = 5;
    // Edge_1 and edge_2 both lead from top to bottom and are summed, 4 + 4 = 8; edge_3 leads back
    // and becomes a diagram edge of its own.
    g.edges = {edge("edge_1", "node_2", "node_4", 4), edge("edge_2", "node_1", "node_3", 4),
               edge("edge_3", "node_4", "node_2", 4)};
    g.edges[2].data.is_circular = true;
    const Graph diagram = create_layer_diagram(g, {layer("top", {{"app"}}), layer("bottom", {{"core"}})});
    ASSERT_EQ(diagram.nodes.size(), 2u);
    // App's 10 lines already cover the 7 of app::ui, so the layer shows 10 and not 17.
    EXPECT_EQ(diagram.nodes[0].data.loc, 10u);
    EXPECT_EQ(diagram.nodes[1].data.loc, 5u);
    ASSERT_EQ(diagram.edges.size(), 2u);
    EXPECT_EQ(diagram.edges[0].data.id, "layer_edge_layer_0_layer_1");
    EXPECT_EQ(diagram.edges[0].data.weight, 8u);
    EXPECT_FLOAT_EQ(diagram.edges[0].data.stroke_width, 6.0f);
    // The class of the source edges is not carried over; the way back gets "circular" because its
    // source edge has that flag.
    EXPECT_EQ(diagram.edges[0].classes, std::nullopt);
    EXPECT_EQ(diagram.edges[1].data.weight, 4u);
    EXPECT_FLOAT_EQ(diagram.edges[1].data.stroke_width, 3.5f);
    EXPECT_EQ(diagram.edges[1].classes, "circular");

    EXPECT_EQ(create_layer_diagram(g, {}), Graph{});
}

TEST(GraphElements, RuleEdges) {
    const std::vector<Layer> layers = {layer("top", {{"app"}}), layer("bottom", {{"core"}})};
    const Graph layered = apply_layers_to_graph(two_packages(), layers);
    DependencyRule same{{"top", std::nullopt}, {"top", std::nullopt}, std::nullopt};
    DependencyRule down{{"top", std::nullopt}, {"bottom", std::nullopt}, std::nullopt};
    // The rule `down` is given twice but yields one edge, so two edges are added in all, behind
    // those already there.
    const Graph ruled = apply_rule_edges(layered, {same, down, down}, layers);
    ASSERT_EQ(ruled.edges.size(), layered.edges.size() + 2);
    // A rule from a layer to itself gives an edge whose two ends are the same box.
    const Edge& self = ruled.edges[layered.edges.size()];
    EXPECT_EQ(self.data.id, "allowed_edge_layer_0_layer_0");
    EXPECT_TRUE(self.data.is_allowed);
    EXPECT_FLOAT_EQ(self.data.stroke_width, 2.0f);
    EXPECT_EQ(self.classes, "allowed");
    EXPECT_EQ(ruled.edges.back().data.id, "allowed_edge_layer_0_layer_1");

    // Without layer nodes: the top-most nodes in the layer, or under a workspace path.
    DependencySelector by_path{std::nullopt, WorkspacePath{"core"}};
    // Layer top holds both app and app::ui, and the edge starts at the upper one, node_1. The path
    // core likewise gives node_3 and not the module inside it.
    const Graph plain = apply_rule_edges(two_packages(), {{{"top", std::nullopt}, by_path, std::nullopt}}, layers);
    ASSERT_EQ(plain.edges.size(), 4u);
    EXPECT_EQ(plain.edges.back().data.id, "allowed_edge_node_1_node_3");

    EXPECT_EQ(apply_rule_edges(two_packages(), {}, layers), two_packages());
}

}  // namespace
}  // namespace quillmesh::core
