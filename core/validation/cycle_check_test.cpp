#include "core/validation/cycle_check.hpp"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/block_walk.hpp"
#include "core/validation/circles.hpp"
#include "core/validation/cycle_check_test_support.hpp"
#include "core/validation/tangle_test_support.hpp"

namespace quillmesh::core {
namespace {

using namespace testing_support;  // NOLINT(google-build-using-namespace): the fixtures of these tests

TEST(PathStartsWith, Table) {
    struct Case {
        const char* path;
        const char* prefix;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"p::ab", "p::a", false}, {"p::a::b", "p::a", true},     {"p", "p::a", false},
        {"p::a", "p::a", true},   {"my_pkg::a", "my-pkg", true}, {"P::a", "p", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_starts_with(c.path, c.prefix), c.expected) << c.path << " / " << c.prefix;
}

TEST(BuildDependencyEdges, PreOrderWithPackagesInTheirOwnSpelling) {
    const Workspace ws = workspace_of({
        package("p",
                {block("a", {ref("p", "b"), ref("p", std::nullopt), ref("q", std::nullopt), ref("serde", "x")},
                       {block("x", {ref("q_q", "m")})}),
                 block("b", {ref("p", "a")})},
                {ref("q", std::nullopt)}),
        package("q-q", {}),
        package("q", {}),
    });
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"p::a", "p::b"}, {"p::a", "q"}, {"p::a::x", "q-q::m"}, {"p::b", "p::a"}};
    EXPECT_EQ(build_dependency_edges(ws), expected);
}

CycleVerdict new_loop(std::vector<std::string> path) { return {true, std::move(path), CycleReason::NewLoop, ""}; }
CycleVerdict existing(std::vector<std::string> path, std::string tangle) {
    return {true, std::move(path), CycleReason::ExistingTangle, std::move(tangle)};
}
CycleVerdict inside(std::string block) { return {false, {}, CycleReason::InsideOneBlock, std::move(block)}; }
CycleVerdict target_holds(std::string to) { return {false, {}, CycleReason::TargetHoldsSource, std::move(to)}; }
CycleVerdict source_holds(std::string from) { return {false, {}, CycleReason::SourceHoldsTarget, std::move(from)}; }
const CycleVerdict no_module{false, {}, CycleReason::TargetNotInWorkspace, ""};
const CycleVerdict outside{false, {}, CycleReason::SourceNotInWorkspace, ""};

TEST(WouldCreateCycle, Table) {
    struct Case {
        const char* label;
        Workspace ws;
        std::string from;
        std::string to;
        CycleVerdict expected;
    };
    const Workspace go_packages = workspace_of({package(
        "m", {block("a", {}, {block("a"), block("x", {}, {block("x")}), block("y", {}, {block("y", {ref("m", "a")})})},
                    BuildingBlockKind::Directory)})});
    const Workspace two_crates =
        workspace_of({package("a", {block("w"), block("z")}), package("b", {block("y", {ref("a", "z")})})});
    const std::vector<Case> cases = {
        // An edge inside one node vanishes at every depth: no tangle can hold it.
        {"same node", workspace_of({package("p", {block("a")})}), "p::a", "p::a", inside("p::a")},
        {"same node, '-' and '_'", workspace_of({package("my-pkg", {block("a")})}), "my-pkg::a", "my_pkg::a",
         inside("my-pkg::a")},
        // One end holding the other: the outer end takes part with its own code only, as
        // at every depth where the two are apart; what lies inside it is no way back.
        {"a package importing one of its modules that imports another",
         workspace_of({package("p", {block("a", {ref("p", "b")}), block("b", {ref("p", "a")})})}), "p", "p::a",
         source_holds("p")},
        {"a package importing one of its modules that imports nothing of it",
         workspace_of({package("p", {block("a", {ref("q", "b")}), block("b")}), package("q", {block("b")})}), "p",
         "p::a", source_holds("p")},
        // Rust: a.rs (a::mod) declares a::x and imports from it; a itself holds no code.
        {"a module importing the module whose file imports it",
         workspace_of({package("p", {block("a", {}, {block("mod", {ref("p", "a::x")}), block("x")})})}), "p::a::x",
         "p::a", target_holds("p::a")},
        {"importing the file of the module",
         workspace_of({package("p", {block("a", {}, {block("mod", {ref("p", "a::x")}), block("x")})})}), "p::a::x",
         "p::a::mod", new_loop({"p::a::mod", "p::a::x"})},
        {"the module whose file imports nothing of it",
         workspace_of({package("p", {block("a", {}, {block("mod"), block("x", {ref("p", "a::mod")})})})}), "p::a::x",
         "p::a", target_holds("p::a")},
        {"a module importing its package, which reaches it",
         workspace_of({package("p", {block("a"), block("b", {ref("p", "a")})})}), "p::a", "p", target_holds("p")},
        // Go: caddyfile/adapter.go imports its parent package caddyconfig, whose sibling
        // httpcaddyfile imports caddyfile; caddyconfig's own files import neither.
        {"a file importing its ancestor package, whose other child imports it",
         workspace_of({package(
             "m", {block("cfg", {},
                         {block("load"),
                          block("caddyfile", {}, {block("adapter"), block("parse")}, BuildingBlockKind::Directory),
                          block("http", {}, {block("types", {ref("m", "cfg"), ref("m", "cfg::caddyfile")})},
                                BuildingBlockKind::Directory)},
                         BuildingBlockKind::Directory)})}),
         "m::cfg::caddyfile::adapter", "m::cfg", target_holds("m::cfg")},
        // Python: demo/sub/__init__.py imports demo.sub.a, which imports demo.sub.b.
        {"a folder's module importing its child that imports a sibling",
         workspace_of({package("demo", {block("sub", {},
                                              {block("__init__", {ref("demo", "sub::a")}),
                                               block("a", {ref("demo", "sub::b")}), block("b")})})}),
         "demo::sub", "demo::sub::a", source_holds("demo::sub")},
        // Dart: dio.dart beside dio/ (one name) imports dio/native.dart, which imports it back.
        {"a file beside the folder of its name, inside a tangle with the folder's file",
         workspace_of({package(
             "dio", {block("dio", {ref("dio", "dio::native")}),
                     block("dio", {}, {block("native", {ref("dio", "dio")})}, BuildingBlockKind::Directory)})}),
         "dio::dio", "dio::dio::native",
         existing({"dio::dio::native", "dio::dio"}, "dio::dio → dio::dio::native → dio::dio")},
        {"an edge leaving the target lands inside the source",
         workspace_of({package("p", {block("a", {}, {block("y")}), block("b", {}, {block("x", {ref("p", "a::y")})})})}),
         "p::a", "p::b", new_loop({"p::b", "p::a"})},
        {"two hops",
         workspace_of({package("p", {block("a"), block("b", {ref("p", "c")}), block("c", {ref("p", "a")})})}), "p::a",
         "p::b", new_loop({"p::b", "p::c", "p::a"})},
        {"no way back",
         workspace_of({package("p", {block("a", {ref("p", "b")}), block("b"), block("c")})}),
         "p::b",
         "p::c",
         {}},  // unreachable
        {"the target's node reaches the node that holds the source",
         workspace_of({package("p", {block("a", {}, {block("x")}), block("b", {ref("p", "a")})})}), "p::a::x", "p::b",
         new_loop({"p::b", "p::a"})},
        {"a source that is no block yet joins its ancestor's node",
         workspace_of({package("p", {block("a", {}, {block("x")}), block("b", {ref("p", "a")})})}), "p::a::new", "p::b",
         new_loop({"p::b", "p::a"})},
        // The loop is named by the nodes whose references make it: p::b, not p::b::gone.
        {"a target naming no block counts through its ancestor",
         workspace_of({package("p", {block("a"), block("b", {}, {block("c", {ref("p", "a")})})})}), "p::a",
         "p::b::gone", new_loop({"p::b", "p::a"})},
        {"a target outside every node leads nowhere",
         workspace_of({package("p", {block("a"), block("b", {ref("p", "a")})})}), "p::a", "p::gone", no_module},
        // The modules of one folder part only at the depth below it; x already imports y.
        {"siblings inside one folder are looked at one level down",
         workspace_of({package("p", {block("a", {},
                                           {block("x", {ref("p", "a::y")}), block("y", {ref("p", "a::z")}),
                                            block("z", {ref("p", "a::x")})})})}),
         "p::a::x", "p::a::y", existing({"p::a::y", "p::a::z", "p::a::x"}, "p::a::x → p::a::y → p::a::z → p::a::x")},
        {"a loop one level down",
         workspace_of({package(
             "p", {block("a", {}, {block("x"), block("y", {ref("p", "a::z")}), block("z", {ref("p", "a::x")})})})}),
         "p::a::x", "p::a::y", new_loop({"p::a::y", "p::a::z", "p::a::x"})},
        // A Go package a/x importing its sibling a/y, which imports the parent a: no loop.
        {"importing a sibling that imports the parent", go_packages, "m::a::x::x", "m::a::y", {}},
        {"the parent importing its child that imports it", go_packages, "m::a", "m::a::y",
         new_loop({"m::a::y", "m::a"})},
        // An import already written inside a loop is part of it.
        {"an edge the graph already has",
         workspace_of({package("p", {block("a", {ref("p", "b")}), block("b", {ref("p", "a")})})}), "p::a", "p::b",
         existing({"p::b", "p::a"}, "p::a → p::b → p::a")},
        {"a new edge inside a tangle grows it",
         workspace_of({package(
             "p", {block("a", {}, {block("x", {ref("p", "b")}), block("w")}), block("b", {ref("p", "a::x")})})}),
         "p::a::w", "p::b", existing({"p::b", "p::a"}, "p::a → p::b → p::a")},
        // Crates a (z, w) and b (y uses a::z): a::w -> b::y closes a -> b -> a.
        {"between packages", two_crates, "a::w", "b::y", new_loop({"b", "a"})},
        {"a package as the source", two_crates, "a", "b", new_loop({"b", "a"})},
        {"the packages already depend so",
         workspace_of(
             {package("a", {block("w"), block("z", {ref("b", "y")})}), package("b", {block("y", {ref("a", "z")})})}),
         "a::w", "b::y", existing({"b", "a"}, "a → b → a")},
        {"'_' spellings name the packages by their own names",
         workspace_of({package("my-pkg", {block("m")}), package("q", {block("n", {ref("my_pkg", "m")})})}), "my_pkg::m",
         "q::n", new_loop({"q", "my-pkg"})},
        {"a package target keeps its spelling",
         workspace_of({package("my-pkg", {block("m")}), package("q", {block("n", {ref("my_pkg", "m")})})}), "my_pkg::m",
         "q", new_loop({"q", "my-pkg"})},
        {"an outside package closes nothing", workspace_of({package("p", {block("a")}), package("serde", {})}), "p::a",
         "tokio::io", no_module},
        {"a source in no package closes nothing", two_crates, "zz::w", "b::y", outside},
        {"ties go to the smaller name",
         workspace_of({package("p", {block("a"), block("b", {ref("p", "d"), ref("p", "c")}),
                                     block("c", {ref("p", "a")}), block("d", {ref("p", "a")})})}),
         "p::a", "p::b", new_loop({"p::b", "p::c", "p::a"})},
    };
    for (const auto& c : cases) EXPECT_EQ(would_create_cycle(c.ws, c.from, c.to), c.expected) << c.label;

    // A source path of 100,000 segments (no such block): it joins p::a's node at once.
    std::string deep = "p::a";
    for (int i = 0; i < 100'000; ++i) deep += "::m";
    const Workspace ws = workspace_of({package("p", {block("a"), block("b", {ref("p", "a")})})});
    EXPECT_EQ(would_create_cycle(ws, deep, "p::b"), new_loop({"p::b", "p::a"}));
    EXPECT_EQ(would_create_cycle(ws, "p::b", deep), CycleVerdict{});
}

const SourceLocation kNewReference = at("NEW", 1, "use new;");

// The answer as `check-circles` gives it: the search run again with the reference added
// to the blocks named `from`; the first tangle it reports that holds the reference, if any.
std::optional<CircularDependency> tangle_holding(const Workspace& ws, const std::string& from, const std::string& to,
                                                 const std::string& to_package) {
    Workspace after = ws;
    const std::optional<std::string> module_path =
        to.size() > to_package.size() ? std::optional<std::string>(to.substr(to_package.size() + 2)) : std::nullopt;
    bool added = false;
    for (BuildingBlock& package : after.roots) {
        walk_blocks_with(package.children, package.name, [&](BuildingBlock& block, const std::string& parent) {
            std::string name = parent + "::" + block.name;
            if (!added && name == from) {
                block.dependencies.push_back(ref(to_package, module_path, kNewReference));
                added = true;
            }
            return name;
        });
    }
    EXPECT_TRUE(added) << from;
    for (const auto& tangle : find_circular_deps(after).circular_dependencies)
        for (const auto& edge : tangle.deep_edges)
            for (const auto& location : edge.locations)
                if (location == kNewReference) return tangle;
    return std::nullopt;
}

// Workspaces shaped like the scans of several languages, drawn with many collisions:
// Rust modules nested in files, Go folders whose files import their parent folder, a
// PHP or Dart file beside the folder of its stem, Svelte or TypeScript files sharing a
// stem, and packages whose names differ in '-' against '_'.
Workspace generated(std::uint32_t seed, Names& modules) {
    auto next = [&](std::size_t bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::size_t>((seed >> 8) % bound);
    };
    const Names packages{"p", "my-q", "r"};
    const Names spellings{"p", "my-q", "my_q", "r", "ext"};
    const Names paths{"a", "a::x", "a::y", "b", "b::y", "c", "Query", "Query::Builder", "x", "gone"};
    auto reference = [&](const std::string& own) {
        const std::string& written = next(3) == 0 ? spellings[next(spellings.size())] : own;
        return ref(written, next(6) == 0 ? std::nullopt : std::optional<std::string>(paths[next(paths.size())]));
    };
    auto refs = [&](const std::string& own) {
        std::vector<DependencyReference> out;
        for (std::size_t k = next(3); k > 0; --k) out.push_back(reference(own));
        return out;
    };
    Workspace ws;
    for (const std::string& name : packages) {
        std::vector<BuildingBlock> children;
        // Rust: a module with inner modules; Go: a folder whose files import it.
        children.push_back(block("a", refs(name), {block("x", refs(name)), block("y", refs(name))}));
        children.push_back(
            block("b", refs(name), {block("y", refs(name), {block("y", refs(name))})}, BuildingBlockKind::Directory));
        // PHP Query.php beside Query/, Dart a.dart beside a/.
        if (next(2)) children.push_back(block("Query", refs(name)));
        children.push_back(block("Query", refs(name), {block("Builder", refs(name))}, BuildingBlockKind::Directory));
        // x.svelte beside x.ts.
        children.push_back(block("x", refs(name)));
        if (next(2)) children.push_back(block("x", refs(name)));
        children.push_back(block("c", refs(name)));
        ws.roots.push_back(package(name, std::move(children)));
    }
    for (const BuildingBlock& package : ws.roots)
        walk_modules(package,
                     [&](const BuildingBlock&, const std::string& qualified) { modules.push_back(qualified); });
    return ws;
}

TEST(WouldCreateCycle, AgreesWithTheTangleSearchAfterAddingTheReference) {
    std::size_t loops = 0, longer = 0, between = 0, existing = 0, written = 0, nested = 0, nested_loops = 0;
    for (std::uint32_t round = 0; round < 40; ++round) {
        Names modules;  // qualified names
        const Workspace ws = generated(round * 7919u + 1u, modules);
        const std::vector<std::pair<std::string, std::string>> edges = build_dependency_edges(ws);
        const std::vector<CircularDependency> before = find_circular_deps(ws).circular_dependencies;
        std::uint32_t pick = round;
        auto next = [&](std::size_t bound) {
            pick = pick * 22695477u + 1u;
            return static_cast<std::size_t>((pick >> 8) % bound);
        };
        for (int q = 0; q < 35; ++q) {
            std::string from = modules[next(modules.size())];
            std::string to = modules[next(modules.size())];
            if (next(4) == 0) {
                // An import already written, as a hook sees it once the file is saved.
                const auto& edge = edges[next(edges.size())];
                from = edge.first;
                to = edge.second;
                ++written;
            } else if (next(3) == 0) {
                // One end inside the other: a module importing an ancestor, or the reverse.
                const std::size_t cut = from.rfind("::");
                if (cut != from.find("::")) {
                    to = from.substr(0, cut);
                    if (next(2)) std::swap(from, to);
                }
            } else {
                if (next(5) == 0) to = to.substr(0, to.find("::"));  // a package as the target
                if (next(7) == 0) to += "::gone";                    // a path that names no block
            }
            std::string to_package = to.substr(0, to.find("::"));
            if (to_package == "my-q" && next(2)) {
                to.replace(0, 4, "my_q");  // the other spelling, as a source may write it
                to_package = "my_q";
            }
            SCOPED_TRACE(testing::Message() << "round " << round << ": " << from << " -> " << to);
            const CycleVerdict verdict = would_create_cycle(ws, from, to);
            const std::vector<std::string>& path = verdict.closing_path;
            auto every_step_backed = [&] {
                for (std::size_t i = 0; i + 1 < path.size(); ++i) {
                    const bool backed = std::any_of(edges.begin(), edges.end(), [&](const auto& edge) {
                        return path_starts_with(edge.first, path[i]) && path_starts_with(edge.second, path[i + 1]);
                    });
                    EXPECT_TRUE(backed) << path[i] << " -> " << path[i + 1];
                }
            };
            const bool one_holds_other = split_qualified_name(from).size() != split_qualified_name(to).size() &&
                                         (path_starts_with(from, to) || path_starts_with(to, from));
            nested += one_holds_other;
            const std::optional<CircularDependency> tangle = tangle_holding(ws, from, to, to_package);
            ASSERT_EQ(verdict.creates_cycle, tangle.has_value());
            if (!tangle) continue;
            nested_loops += one_holds_other;
            // The loop runs from the node holding the target through the tangle to the
            // node holding the source.
            ASSERT_GE(path.size(), 2u);
            EXPECT_TRUE(path_starts_with(to, path.front())) << path.front();
            EXPECT_TRUE(path.front() == to || std::count(tangle->members.begin(), tangle->members.end(), path.front()))
                << path.front();
            for (std::size_t i = 1; i < path.size(); ++i)
                EXPECT_TRUE(std::count(tangle->members.begin(), tangle->members.end(), path[i])) << path[i];
            EXPECT_TRUE(path_starts_with(from, path.back()));
            // Every step is made by a reference held inside the one node and naming a
            // path inside the next.
            every_step_backed();
            // The tangle was there before exactly when one of the same members was.
            const CircularDependency* same = nullptr;
            for (const auto& old : before)
                if (old.package == tangle->package && old.members == tangle->members) same = &old;
            if (same != nullptr) {
                EXPECT_EQ(verdict.reason, CycleReason::ExistingTangle);
                EXPECT_EQ(verdict.block, display(*same));
            } else {
                EXPECT_EQ(verdict.reason, CycleReason::NewLoop);
            }
            ++loops;
            longer += path.size() > 2;
            between += !tangle->package.has_value();
            existing += same != nullptr;
        }
    }
    // The generated cases must exercise real searches, not only trivial answers.
    EXPECT_GT(loops, 100u);
    EXPECT_GT(longer, 20u);
    EXPECT_GT(between, 20u);
    EXPECT_GT(existing, 50u);
    EXPECT_GT(written, 200u);
    EXPECT_GT(nested_loops, 10u);
    EXPECT_GT(nested, nested_loops);
}

}  // namespace
}  // namespace quillmesh::core
