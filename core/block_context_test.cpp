/*
 * Checks `block_context` in two ways: against answers written out by hand for small workspaces,
 * and against a second, slow implementation kept here. Small builders make the workspaces in
 * memory, so a test states its whole input. For the comparison, `expect_same_answers` takes the
 * nodes from `nodes_to_ask` and puts each one to `block_context` and to `plain_block_context`,
 * which rescans the flat edge list and leaves cycles to `plain_in_cycle`. Hand-picked and
 * generated workspaces both go through that comparison, and the generated ones also serve to show
 * that input order does not change the page.
 */
#include "core/block_context.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/block_walk.hpp"
#include "core/validation/circles.hpp"
#include "core/validation/cycle_check.hpp"
#include "core/validation/cycle_check_test_support.hpp"

namespace quillmesh::core {
namespace {

using Names = std::vector<std::string>;
using Summaries = std::vector<EdgeSummary>;

// The module path is relative to the package and does not repeat its name: `ref("core", "model")`
// shows up in the answers as the counterpart core::model.
DependencyReference ref(const std::string& package, const std::string& module_path) {
    return DependencyReference::create(package, module_path, "Item");
}

BuildingBlock block(const std::string& name, std::vector<DependencyReference> refs = {},
                    std::vector<BuildingBlock> children = {}, BuildingBlockKind kind = BuildingBlockKind::Module) {
    BuildingBlock b = BuildingBlock::create(name, kind, Language::Rust);
    b.dependencies = std::move(refs);
    b.children = std::move(children);
    return b;
}

// The root gets no references of its own, so in these workspaces every holder of a reference is a
// module below a package.
BuildingBlock package(const std::string& name, std::vector<BuildingBlock> children) {
    return block(name, {}, std::move(children), BuildingBlockKind::Package);
}

// app::api -> core::model (3 references); app::ui -> app::api, core::model; web::page ->
// app::ui; tool::cli -> web::page; core::model::inner -> core::model (its own parent);
// the loop x::a <-> y::b; my-lib::deep::leaf -> core::model.
Workspace sample() {
    // The order of the roots matters to one test, which reaches core::model as
    // `roots[1].children[0]`. Put new packages at the end, or change that test as well.
    return Workspace{{
        package("app", {block("api", {ref("core", "model"), ref("core", "model"), ref("core", "model")}),
                        block("ui", {ref("app", "api"), ref("core", "model")})}),
        package("core", {block("model", {}, {block("inner", {ref("core", "model")})})}),
        package("web", {block("page", {ref("app", "ui")})}),
        package("tool", {block("cli", {ref("web", "page")})}),
        package("x", {block("a", {ref("y", "b")})}),
        package("y", {block("b", {ref("x", "a")})}),
        package("my-lib", {block("deep", {}, {block("leaf", {ref("core", "model")})})}),
    }};
}

// The single rule runs from Apps to Core, so it shows as an allowed dependency for app and web and
// as an allowed dependent for core. The packages tool, x, y and my-lib stand in no layer, which
// gives the tests a node without one.
RuleConfig rules() {
    RuleConfig config;
    config.layers = {Layer{"Apps", std::nullopt, {{"app"}, {"web"}}}, Layer{"Core", std::nullopt, {{"core"}}}};
    config.rules = {DependencyRule{DependencySelector{"Apps", std::nullopt}, DependencySelector{"Core", std::nullopt},
                                   std::nullopt}};
    return config;
}

TEST(BlockContext, NeighbourhoodTable) {
    struct Case {
        const char* node;
        Summaries outgoing;
        Summaries incoming;
        Names dependents;
        bool in_cycle;
    };
    // For app the four outgoing references are three from app::api and one from app::ui, while the
    // one from app::ui to app::api stays inside. For core::model the list of dependents goes on
    // from app::ui to web::page and from there to tool::cli; core::model::inner is left out
    // because it lies under the node.
    const Case cases[] = {
        // Edges between a package's own modules count for neither side, nor as dependents.
        {"app", {{"core::model", 4}}, {{"web::page", 1}}, {"tool::cli", "web::page"}, false},
        {"core::model",
         {},
         {{"app::api", 3}, {"app::ui", 1}, {"my-lib::deep::leaf", 1}},
         {"app::api", "app::ui", "my-lib::deep::leaf", "tool::cli", "web::page"},
         false},
        // The node spelled with '_' where the package has '-'.
        {"my_lib::deep", {{"core::model", 1}}, {}, {}, false},
        // A real loop.
        {"x::a", {{"y::b", 1}}, {{"y::b", 1}}, {"y::b"}, true},
        // A reference to the node's own ancestor closes no loop.
        {"core::model::inner", {{"core::model", 1}}, {}, {}, false},
        // A misspelt node matches nothing.
        {"core::modle", {}, {}, {}, false},
    };
    const Workspace workspace = sample();
    for (const Case& c : cases) {
        // An empty rule set is enough here, since the table looks at edges and cycles and not at
        // layers.
        const BlockContext context = block_context(workspace, RuleConfig{}, c.node);
        EXPECT_EQ(context.node, c.node);
        EXPECT_EQ(context.outgoing, c.outgoing) << c.node;
        EXPECT_EQ(context.incoming, c.incoming) << c.node;
        EXPECT_EQ(context.transitive_dependents, c.dependents) << c.node;
        EXPECT_EQ(context.in_cycle, c.in_cycle) << c.node;
    }
}

TEST(BlockContext, CycleInvolvementIsWhatTheTangleSearchShows) {
    // p::a and p::b use each other (through p::a::x); p::c::i and p::c::j use each other
    // inside p::c; p::a::v uses q::n, which uses p::d: a tangle between p and q.
    const Workspace workspace{{
        package("p", {block("a", {}, {block("x", {ref("p", "b")}), block("w"), block("v", {ref("q", "n")})}),
                      block("b", {ref("p", "a::x")}),
                      block("c", {}, {block("i", {ref("p", "c::j")}), block("j", {ref("p", "c::i")})}), block("d")}),
        package("q", {block("n", {ref("p", "d")})}),
        package("r", {block("m", {ref("p", "a")})}),
    }};
    // Two kinds of tangle meet here. Inside p, p::a::x uses p::b and p::b uses p::a::x; between
    // packages, p::a::v uses q::n and q::n uses p::d. The package r only points into p and nothing
    // points back, so neither it nor its module takes part.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"p", true},         // a member of the tangle between packages
        {"p::a", true},      // a member
        {"p::b", true},      //
        {"p::a::x", true},   // inside a member, holding a reference behind the tangle
        {"p::a::w", false},  // inside a member, taking no part
        {"p::a::v", true},   // holding a reference behind the tangle between packages
        {"p::d", true},      // named by one
        {"q", true},        {"q::n", true},
        {"p::c", false},  // holds a whole tangle inside itself
        {"p::c::i", true},  {"p::c::j::deeper", false},
        {"r", false},       {"r::m", false},
    };
    for (const auto& [node, in_cycle] : cases)
        EXPECT_EQ(block_context(workspace, RuleConfig{}, node).in_cycle, in_cycle) << node;
}

TEST(BlockContext, CounterpartsCarryThePackagesOwnName) {
    // Rust sources name my-pkg as my_pkg; its own modules, and the holders of incoming
    // references, carry the name as it is. One module is one counterpart either way.
    const Workspace workspace{{
        package("my-pkg", {block("a", {ref("my-pkg2", "b")}), block("c", {ref("my-pkg", "a")})}),
        package("my-pkg2", {block("b", {ref("my_pkg", "a"), ref("my_pkg", "a")}),
                            block("d", {ref("my-pkg", "a"), ref("my_pkg", "c")})}),
    }};
    const BlockContext context = block_context(workspace, RuleConfig{}, "my_pkg2");
    // The count of 3 joins both spellings: block b names my_pkg::a twice and block d names
    // my-pkg::a once. Were the spellings kept apart, my-pkg::a and my_pkg::a would be two
    // counterparts with 1 and 2 references.
    EXPECT_EQ(context.outgoing, (Summaries{{"my-pkg::a", 3}, {"my-pkg::c", 1}}));
    EXPECT_EQ(context.incoming, (Summaries{{"my-pkg::a", 1}}));
    // my-pkg::a holds a reference into the node; my-pkg::c gets on the list only through
    // my-pkg::a.
    EXPECT_EQ(context.transitive_dependents, (Names{"my-pkg::a", "my-pkg::c"}));
    EXPECT_TRUE(context.in_cycle);
    // The number in the heading counts counterparts, not references: 2 here, although the lines
    // below it add up to 4. The text searched for also fixes the singular "1 reference".
    EXPECT_NE(
        context.to_markdown().find("\n## Outgoing (2)\n\n- my-pkg::a (3 references)\n- my-pkg::c (1 reference)\n"),
        std::string::npos)
        << context.to_markdown();
}

TEST(BlockContext, AnAncestorThatReferencesIntoTheNodeIsADependentAndSoIsWhatReachesIt) {
    // core::model -> core::model::inner: the search goes on from core::model, so all
    // that reaches core::model is listed too.
    Workspace workspace = sample();
    // Without this added edge the node has no dependents, as its row in the neighbourhood table
    // shows, so the whole list expected below follows from this one reference.
    workspace.roots[1].children[0].dependencies.push_back(ref("core", "model::inner"));
    const BlockContext context = block_context(workspace, RuleConfig{}, "core::model::inner");
    EXPECT_EQ(context.transitive_dependents,
              (Names{"app::api", "app::ui", "core::model", "my-lib::deep::leaf", "tool::cli", "web::page"}));
}

TEST(BlockContext, PageWithLayerAndSummaries) {
    // The rule set has only Apps to Core, so a node in Core may depend on nothing while Apps may
    // depend on it. Three counterparts come in directly, and the blast radius of 5 adds web::page
    // and tool::cli, which reach the node through others.
    const BlockContext context = block_context(sample(), rules(), "core::model");
    EXPECT_EQ(context.to_markdown(),
              "# Block context: core::model\n"
              "\n"
              "- Layer: Core\n"
              "- May depend on: nothing\n"
              "- May be depended on by:\n"
              "  - Apps (Apps → Core)\n"
              "- Cycle: no cycle involvement\n"
              "\n## Outgoing (0)\n"
              "\n## Incoming (3)\n"
              "\n"
              "- app::api (3 references)\n"
              "- app::ui (1 reference)\n"
              "- my-lib::deep::leaf (1 reference)\n"
              "\n## Blast radius (5 transitive dependents)\n"
              "\n"
              "- app::api\n"
              "- app::ui\n"
              "- my-lib::deep::leaf\n"
              "- tool::cli\n"
              "- web::page\n");
}

TEST(BlockContext, PageOfANodeWithoutLayerOrNeighbours) {
    // A node that matches nothing still gives a full page. Empty Outgoing and Incoming sections
    // keep their heading with a 0 and have no line below it, whereas an empty blast radius is
    // followed by a sentence.
    const BlockContext context = block_context(sample(), RuleConfig{}, "nowhere");
    EXPECT_EQ(context.to_markdown(),
              "# Block context: nowhere\n"
              "\n"
              "- Layer: none (not in any declared layer)\n"
              "- May depend on: nothing\n"
              "- May be depended on by: nothing\n"
              "- Cycle: no cycle involvement\n"
              "\n## Outgoing (0)\n"
              "\n## Incoming (0)\n"
              "\n## Blast radius (0 transitive dependents)\n"
              "\nNothing depends on this block.\n");
}

TEST(BlockContext, JsonWritesEveryKeyInOrder) {
    // x::a is in no layer, so this text fixes that "layer" is written as null and that empty lists
    // are written as [] and not left out. Comparing the dumped string, not parsed values, is what
    // checks the order of the keys.
    const BlockContext cycle = block_context(sample(), rules(), "x::a");
    EXPECT_EQ(dump_json(to_ordered_json(cycle)),
              R"({"node":"x::a","layer":null,"allowed_dependencies":[],"allowed_dependents":[],)"
              R"("outgoing":[{"counterpart":"y::b","reference_count":1}],)"
              R"("incoming":[{"counterpart":"y::b","reference_count":1}],)"
              R"("transitive_dependents":["y::b"],"in_cycle":true})");
    // x::a has no allowed edges, so a second node is needed to see one written. Its "node" is the
    // layer name Core, not the package core.
    const BlockContext app = block_context(sample(), rules(), "app");
    EXPECT_EQ(to_ordered_json(app)["allowed_dependencies"].dump(), R"([{"node":"Core","reason":"Apps → Core"}])");
}

TEST(BlockContext, SummariesWithEqualCountsAreOrderedByName) {
    // a2 sorts before b by name but comes last, because its count of 1 is compared first; only a
    // and b, both at 2, are ordered by name.
    const Summaries sorted = sort_summaries({{"b", 2}, {"a", 2}, {"c", 5}, {"a2", 1}});
    EXPECT_EQ(sorted, (Summaries{{"c", 5}, {"a", 2}, {"b", 2}, {"a2", 1}}));
}

// Cycle involvement read off the tangles `find_circular_deps` reports: a member, or a
// node inside a member that holds or is named by a reference behind one of its edges.
bool plain_in_cycle(const Workspace& workspace, const std::string& node) {
    const auto packages = workspace.packages();
    const PackageNameSet names = workspace.package_names();
    // The package a reference names, as the search between packages takes it.
    auto package_named = [&](const std::string& written) -> std::optional<std::string> {
        // An exact spelling wins over one that only `same_package_name` accepts, so with both
        // my-pkg and my_pkg present a reference goes to the package written. Among several folded
        // matches the sets give the first name in byte order, which keeps the choice independent
        // of the order of the packages.
        std::set<std::string> exact, folded;
        for (const BuildingBlock* package : packages) {
            if (package->name == written) exact.insert(package->name);
            if (same_package_name(package->name, written)) folded.insert(package->name);
        }
        if (!exact.empty()) return *exact.begin();
        if (!folded.empty()) return *folded.begin();
        return std::nullopt;
    };
    for (const CircularDependency& tangle : find_circular_deps(workspace).circular_dependencies) {
        bool inside = false;
        for (const std::string& member : tangle.members) {
            // A member counts only if it leads the node. A node above the members, such as p::c
            // over p::c::i and p::c::j, is therefore skipped and does not become part of the loop
            // it holds.
            if (!path_starts_with(node, member)) continue;
            // A prefix test that holds both ways means the same path, with '-' and '_' read alike.
            // Comparing the strings would miss a member my-pkg when the node is spelled my_pkg.
            if (path_starts_with(member, node)) return true;
            inside = true;
        }
        if (!inside) continue;
        // A tangle inside one package brings its references along as `deep_edges`, so it is enough
        // to see whether either end of one lies under the node. Tangles between packages go on to
        // the walk below.
        if (tangle.package) {
            for (const DeepCycleEdge& edge : tangle.deep_edges)
                if (path_starts_with(edge.source, node) || path_starts_with(edge.target, node)) return true;
            continue;
        }
        auto member = [&](const std::string& name) {
            return std::find(tangle.members.begin(), tangle.members.end(), name) != tangle.members.end();
        };
        for (const BuildingBlock* package : packages) {
            // The walk's callback cannot return from the outer function, so it leaves its finding
            // in this flag, which is read after each package.
            bool found = false;
            walk_modules(*package, [&](const BuildingBlock& block, const std::string& holder) {
                for (const DependencyReference& reference : block.dependencies) {
                    if (reference.classify(package->name, names) != ReferenceScope::WorkspacePackage) continue;
                    const auto target = package_named(reference.package);
                    // Only references from one member package to another member hold the tangle
                    // together; those within a package, or to a package outside the tangle, are
                    // passed over.
                    if (!target || *target == package->name || !member(*target) || !member(package->name)) continue;
                    if (path_starts_with(holder, node)) found = true;
                    // The target path is built from the name of the package found, not from the
                    // spelling in the reference. A reference without a module path names no
                    // module, so it can count only through its holder.
                    if (reference.module_path && path_starts_with(*target + "::" + *reference.module_path, node))
                        found = true;
                }
            });
            if (found) return true;
        }
    }
    return false;
}

// The neighbourhood worked out the plain way, from the flat edge list with the segment
// prefix test, the whole list scanned for every step. The indexed searches must give
// the same answer, byte for byte, on any workspace.
BlockContext plain_block_context(const Workspace& workspace, const RuleConfig& rules, const std::string& node) {
    BlockContext context;
    context.node = node;
    // Layer and allowed edges are taken from `resolve_placement` as they are; what is worked out
    // independently here is the edges, the dependents and the cycle.
    Placement placement = resolve_placement(rules, workspace_path_to_segments(node));
    context.layer = placement.layer;
    context.allowed_dependencies = placement.allowed_dependencies;
    context.allowed_dependents = placement.allowed_dependents;

    const auto edges = build_dependency_edges(workspace);
    std::map<std::string, std::uint64_t> outgoing;
    std::map<std::string, std::uint64_t> incoming;
    // A pair that occurs several times is counted each time, which yields the reference counts. An
    // edge with both ends inside the node, or both outside, adds to neither side.
    for (const auto& [from, to] : edges) {
        const bool from_inside = path_starts_with(from, node);
        const bool to_inside = path_starts_with(to, node);
        if (from_inside && !to_inside) ++outgoing[to];
        if (to_inside && !from_inside) ++incoming[from];
    }
    context.outgoing = sort_summaries(outgoing);
    context.incoming = sort_summaries(incoming);

    // The set doubles as the visited mark: a path is queued only when first inserted, so the
    // search ends on loops too. The node itself is not marked, so in x::a and y::b it is found
    // again by way of y::b.
    std::set<std::string> dependents;
    std::deque<std::string> queue{node};
    while (!queue.empty()) {
        const std::string current = queue.front();
        queue.pop_front();
        // The test accepts an edge to anything below `current`, not just to `current` itself. Once
        // an ancestor of the node is reached, whatever references any part of that ancestor is
        // therefore found as well.
        for (const auto& [from, to] : edges)
            if (path_starts_with(to, current) && dependents.insert(from).second) queue.push_back(from);
    }
    // Paths inside the node are dropped only now. Having searched from them adds nothing, since an
    // edge to one of them also leads into the node. The set hands the rest over in byte order.
    for (const std::string& path : dependents)
        if (!path_starts_with(path, node)) context.transitive_dependents.push_back(path);

    context.in_cycle = plain_in_cycle(workspace, node);
    return context;
}

// Every holder and referenced path with all their prefixes, each also with '-' and '_'
// swapped, and a few texts that name nothing.
std::vector<std::string> nodes_to_ask(const Workspace& workspace) {
    // The fixed texts cover an empty node, a bare separator and trailing separators, besides a
    // name found nowhere.
    std::set<std::string> nodes{"nowhere", "", "::", "p::", "a::b::"};
    for (const auto& [from, to] : build_dependency_edges(workspace)) {
        for (const std::string& path : {from, to}) {
            std::vector<std::string> segments;
            for (const std::string_view segment : split_qualified_name(path)) {
                segments.emplace_back(segment);
                // Inserted after each segment, so app::a::b gives app, app::a and app::a::b.
                nodes.insert(join_qualified_name(segments));
            }
        }
    }
    std::vector<std::string> out;
    for (const std::string& node : nodes) {
        out.push_back(node);
        std::string swapped = node;
        // Both characters are exchanged in one pass, so a-b_c becomes a_b-c; two replacements in
        // turn would undo part of the first. A node may end up in the list twice when both
        // spellings occur, which only repeats a question.
        for (char& c : swapped) c = c == '-' ? '_' : c == '_' ? '-' : c;
        if (swapped != node) out.push_back(swapped);
    }
    return out;
}

void expect_same_answers(const Workspace& workspace, const RuleConfig& rules) {
    for (const std::string& node : nodes_to_ask(workspace)) {
        const BlockContext indexed = block_context(workspace, rules, node);
        const BlockContext plain = plain_block_context(workspace, rules, node);
        // EXPECT lets the loop go on after a mismatch, so one run names every node whose answers
        // differ.
        EXPECT_EQ(indexed, plain) << node;
        EXPECT_EQ(indexed.to_markdown(), plain.to_markdown()) << node;
        EXPECT_EQ(dump_json(to_ordered_json(indexed)), dump_json(to_ordered_json(plain))) << node;
    }
}

TEST(BlockContext, IndexedSearchesAnswerAsThePlainScanOnNamesThatShareText) {
    // Names that share leading text without sharing a segment (a::b, a::bc; m1, m10,
    // m1::x), '-' and '_' spellings of one package, names with ':' in them, an empty
    // name, references to ancestors and to the block itself, a tangle, external and
    // package-only references, and two packages that differ only in '-' against '_'.
    Workspace workspace{{
        package("app", {block("a", {ref("core", "m1"), ref("core", "m10::x")},
                              {block("b", {ref("app", "a::bc"), ref("app", "a")}),
                               block("bc", {ref("core_lib", "deep"), ref("core", "m1::x")})}),
                        block("m1", {ref("web", "page"), DependencyReference::external("serde", "Serialize")}),
                        block("m10", {ref("app", "m1")})}),
        package("core", {block("m1", {ref("app", "a::b")}, {block("x", {ref("core", "m1")})}),
                         block("m10", {}, {block("x", {ref("core", "m10")})})}),
        package("core-lib", {block("deep", {ref("core-lib", "deep"), ref("app", "m10")})}),
        package("web",
                {block("page", {ref("app", "a"), DependencyReference::external("web", "Item")}),
                 block("x:", {ref("web", "page")}, {block(":y", {ref("core", "m1")})}), block("", {ref("web", "x:")})}),
        package("my-pkg", {block("m", {ref("my_pkg", "n"), ref("my-pkg", "m")}), block("n", {ref("my-pkg", "m")})}),
        package("my_pkg", {block("n", {ref("my-pkg", "n")})}),
    }};
    expect_same_answers(workspace, rules());

    // The edges stay the same and only the rules grow: Core now has a rule on either side, Apps to
    // Core and Core to Lib, so its nodes have both an allowed dependent and an allowed dependency.
    RuleConfig layered;
    layered.layers = {Layer{"Apps", std::nullopt, {{"app"}, {"web"}}}, Layer{"Core", std::nullopt, {{"core"}}},
                      Layer{"Lib", std::nullopt, {{"core-lib"}}}};
    layered.rules = {DependencyRule{DependencySelector{"Apps", std::nullopt}, DependencySelector{"Core", std::nullopt},
                                    std::nullopt},
                     DependencyRule{DependencySelector{"Core", std::nullopt}, DependencySelector{"Lib", std::nullopt},
                                    std::nullopt}};
    expect_same_answers(workspace, layered);
}

// Small names drawn with many collisions, so searches meet shared prefixes, aliases,
// repeated siblings, loops and ancestors everywhere.
Workspace generated_workspace(unsigned seed) {
    const std::vector<std::string> names{"a", "a-b", "a_b", "ab", "a.b", "m1", "m10", "b"};
    const std::vector<std::string> packages{"p", "p-q", "pq", "p.q"};
    // p_q is not among the packages and has to find p-q through its other spelling, while ext
    // matches none of them.
    const std::vector<std::string> referenced{"p", "p-q", "p_q", "pq", "p.q", "ext"};
    unsigned state = seed;
    auto next = [&state](std::size_t bound) {
        // Unsigned arithmetic wraps by definition, so the overflow is harmless. The low bits of
        // such a generator repeat after short periods, hence the shift by 8 before the remainder.
        // With seed 1 the first state is 1103527590, shifted 4310654, and modulo 4 that is 2, so
        // the first package gets 1 + 2 = 3 modules. `bound` must not be 0.
        state = state * 1103515245u + 12345u;
        return static_cast<std::size_t>((state >> 8) % bound);
    };
    auto reference = [&] {
        std::string module_path = names[next(names.size())];
        if (next(2) == 0) module_path += "::" + names[next(names.size())];
        // About one reference in six is external and drops the path already drawn. It may still
        // carry the name of a workspace package such as p, so the name alone does not tell the two
        // kinds apart.
        if (next(6) == 0) return DependencyReference::external(referenced[next(referenced.size())], "Item");
        return ref(referenced[next(referenced.size())], module_path);
    };
    Workspace workspace;
    for (const std::string& name : packages) {
        std::vector<BuildingBlock> modules;
        // The count is drawn once, in the loop's initialiser; drawn in the condition it would
        // change at every step. Each package gets 1 to 4 modules with 0 to 2 inner blocks each,
        // and siblings may share a name.
        for (std::size_t m = 0, count = 1 + next(4); m < count; ++m) {
            std::vector<BuildingBlock> inner;
            for (std::size_t i = 0, count_inner = next(3); i < count_inner; ++i)
                inner.push_back(block(names[next(names.size())], {reference(), reference()}));
            std::vector<DependencyReference> refs;
            for (std::size_t r = 0, count_refs = next(3); r < count_refs; ++r) refs.push_back(reference());
            modules.push_back(block(names[next(names.size())], std::move(refs), std::move(inner)));
        }
        workspace.roots.push_back(package(name, std::move(modules)));
    }
    return workspace;
}

TEST(BlockContext, IndexedSearchesAnswerAsThePlainScanOnGeneratedWorkspaces) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        // None of the generated packages is named in these rules, so the comparison here rests on
        // edges, dependents and cycles. When it fails, SCOPED_TRACE adds the seed to the message.
        expect_same_answers(generated_workspace(seed), rules());
    }
}

TEST(BlockContext, AnswersDoNotDependOnTheOrderOfPackagesBlocksOrReferences) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const Workspace workspace = generated_workspace(seed);
        Workspace shuffled = workspace;
        std::mt19937 random(seed);
        std::shuffle(shuffled.roots.begin(), shuffled.roots.end(), random);
        // Shuffling only reorders the elements of each list; nothing is added or removed, so both
        // workspaces hold the same blocks and references.
        walk_blocks(shuffled.roots, [&](BuildingBlock& b) {
            std::shuffle(b.children.begin(), b.children.end(), random);
            std::shuffle(b.dependencies.begin(), b.dependencies.end(), random);
        });
        // The nodes come from the unshuffled workspace, and both workspaces are asked about each
        // of them.
        for (const std::string& node : nodes_to_ask(workspace)) {
            const BlockContext context = block_context(workspace, rules(), node);
            EXPECT_EQ(block_context(shuffled, rules(), node).to_markdown(), context.to_markdown()) << node;
        }
    }
}

// dio.dart beside dio/ (one name): dio.dart imports dio/native.dart and mixin.dart;
// native.dart imports dio.dart and mixin.dart; mixin.dart imports dio.dart.
TEST(BlockContext, OwnCodeCountsOnlyWhatTheBlocksOfTheNameHold) {
    const Workspace ws{{package(
        "dio",
        {block("dio", {ref("dio", "dio::native"), ref("dio", "mixin")}),
         block("dio", {}, {block("native", {ref("dio", "dio"), ref("dio", "mixin")})}, BuildingBlockKind::Directory),
         block("mixin", {ref("dio", "dio")}), block("app", {ref("dio", "dio::native")})})}};
    const BlockContext own = block_context(ws, RuleConfig{}, "dio::dio", true);
    // The file and the folder share the path dio::dio. With own code only, native.dart lies
    // outside although its path is below the node, so it appears on both sides; its own import of
    // mixin.dart is not counted, which leaves that at 1.
    EXPECT_EQ(own.outgoing, (Summaries{{"dio::dio::native", 1}, {"dio::mixin", 1}}));
    EXPECT_EQ(own.incoming, (Summaries{{"dio::dio::native", 1}, {"dio::mixin", 1}}));
    // app reaches only the folder's file, which reaches the file.
    EXPECT_EQ(own.transitive_dependents, (Names{"dio::app", "dio::dio::native", "dio::mixin"}));
    EXPECT_TRUE(own.in_cycle);
    const BlockContext whole = block_context(ws, RuleConfig{}, "dio::dio");
    // Now the folder's content belongs to the node: the imports of mixin.dart by dio.dart and
    // native.dart add up to 2, the imports between those two files vanish, and app, which names
    // native.dart, becomes a direct counterpart.
    EXPECT_EQ(whole.outgoing, (Summaries{{"dio::mixin", 2}}));
    EXPECT_EQ(whole.incoming, (Summaries{{"dio::app", 1}, {"dio::mixin", 1}}));
    EXPECT_EQ(whole.transitive_dependents, (Names{"dio::app", "dio::mixin"}));
}

}  // namespace
}  // namespace quillmesh::core
