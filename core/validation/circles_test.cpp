#include "core/validation/circles.hpp"

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmesh::core {
namespace {

using Names = std::vector<std::string>;

SourceLocation at(const std::string& file, std::uint64_t line, const std::string& statement = "use x;") {
    return SourceLocation{file, line, statement};
}

// A same-package (or other-package) reference with a location named after its line.
DependencyReference ref(const std::string& package, std::optional<std::string> module_path,
                        std::optional<SourceLocation> location = std::nullopt, const std::string& item = "X") {
    DependencyReference r = DependencyReference::create(package, std::move(module_path), item);
    r.location = std::move(location);
    return r;
}

BuildingBlock block(const std::string& name, std::vector<DependencyReference> refs = {},
                    std::vector<BuildingBlock> children = {}, BuildingBlockKind kind = BuildingBlockKind::Module) {
    BuildingBlock b = BuildingBlock::create(name, kind, Language::Rust);
    b.dependencies = std::move(refs);
    b.children = std::move(children);
    return b;
}

BuildingBlock package(const std::string& name, std::vector<BuildingBlock> children,
                      std::vector<DependencyReference> own_refs = {}) {
    return block(name, std::move(own_refs), std::move(children), BuildingBlockKind::Package);
}

Workspace workspace_of(std::vector<BuildingBlock> roots) { return Workspace{std::move(roots)}; }

Names edge_pairs(const std::vector<DeepCycleEdge>& edges) {
    Names out;
    for (const auto& e : edges) out.push_back(e.source + ">" + e.target);
    return out;
}

Names evidence_pairs(const std::vector<CycleEvidence>& evidence) {
    Names out;
    for (const auto& e : evidence) out.push_back(e.from + ">" + e.to);
    return out;
}

// ---- Detection ----

TEST(FindCircularDeps, TwoModulesOfOnePackage) {
    const Workspace ws = workspace_of({package(
        "p", {block("a", {ref("p", "b", at("a.rs", 1))}), block("b", {ref("p", "a", at("b.rs", 2))})})});
    const auto result = find_circular_deps(ws);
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
    EXPECT_EQ(t.cycles[0], t.evidence);
    EXPECT_FALSE(t.cycles_truncated);
    EXPECT_EQ(display(t), "p::a → p::b → p::a");
}

TEST(FindCircularDeps, ModuleDepthCases) {
    struct Case {
        const char* label;
        Workspace ws;
        std::vector<Names> members;  // per tangle, in result order
        std::vector<Names> deep;     // per tangle
    };
    const std::vector<Case> cases = {
        {"found at depth 1, finer view skipped",
         workspace_of({package("p", {block("a", {}, {block("x", {ref("p", "b::y")})}),
                                     block("b", {}, {block("y", {ref("p", "a::x")})})})}),
         {{"p::a", "p::b"}},
         {{"p::a::x>p::b::y", "p::b::y>p::a::x"}}},
        {"inside one module: only at depth 2",
         workspace_of({package("p", {block("a", {}, {block("x", {ref("p", "a::y")}), block("y", {ref("p", "a::x")})})})}),
         {{"p::a::x", "p::a::y"}},
         {{"p::a::x>p::a::y", "p::a::y>p::a::x"}}},
        {"a finer component with one new edge is reported with all its deep edges",
         workspace_of({package("p", {block("a", {}, {block("x", {ref("p", "b::y"), ref("p", "a::z")}),
                                                     block("z", {ref("p", "a::x")})}),
                                     block("b", {}, {block("y", {ref("p", "a::x")})})})}),
         {{"p::a", "p::b"}, {"p::a::x", "p::a::z", "p::b::y"}},
         {{"p::a::x>p::b::y", "p::b::y>p::a::x"},
          {"p::a::x>p::a::z", "p::a::x>p::b::y", "p::a::z>p::a::x", "p::b::y>p::a::x"}}},
        {"a target naming no block counts through its ancestor, then leads nowhere",
         workspace_of({package("p", {block("a", {ref("p", "b::c")}), block("b", {}, {block("c", {ref("p", "a::gone")})})})}),
         {{"p::a", "p::b"}},
         {{"p::a>p::b::c", "p::b::c>p::a::gone"}}},
        {"the package block's own references make no edge",
         workspace_of({package("p", {block("a", {ref("p", "b")}), block("b")}, {ref("p", "a")}),
                       package("q", {block("m", {ref("p", "a")})}, {ref("p", "a")})}),
         {},
         {}},
        {"a reference to its own module vanishes",
         workspace_of({package("p", {block("a", {ref("p", "a")})})}),
         {},
         {}},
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
        EXPECT_EQ(members, c.members) << c.label;
        EXPECT_EQ(deep, c.deep) << c.label;
    }
}

TEST(FindCircularDeps, ReferenceWithoutLocationStillMakesItsEdge) {
    const Workspace ws = workspace_of({package("p", {block("a", {ref("p", "b")}), block("b", {ref("p", "a", at("b.rs", 3))})})});
    const auto result = find_circular_deps(ws);
    ASSERT_EQ(result.circular_dependencies.size(), 1u);
    const auto& t = result.circular_dependencies[0];
    EXPECT_EQ(t.evidence[0], (CycleEvidence{"p::a", "p::b", {}}));
    EXPECT_TRUE(t.deep_edges[0].locations.empty());
}

TEST(FindCircularDeps, BetweenPackages) {
    struct Case {
        const char* label;
        Workspace ws;
        Names cycle;
    };
    const std::vector<Case> cases = {
        {"two packages", workspace_of({package("A", {block("m", {ref("B", "n", at("a.rs", 1))})}),
                                       package("B", {block("n", {ref("A", std::nullopt, at("b.rs", 2))})})}),
         {"A", "B", "A"}},
        // The reference spells my-pkg as my_pkg; it is still an edge to my-pkg.
        {"'_' spelling joins the tangle", workspace_of({package("my-pkg", {block("m", {ref("other", "n")})}),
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
        const auto& t = result.circular_dependencies[0];
        EXPECT_EQ(t.cycle, c.cycle) << c.label;
        EXPECT_EQ(t.package, std::nullopt) << c.label;
        EXPECT_EQ(t.members.size(), 2u) << c.label;
        EXPECT_EQ(evidence_pairs(t.evidence).size(), 2u) << c.label;
    }
    const auto two = find_circular_deps(cases[0].ws).circular_dependencies[0];
    EXPECT_EQ(two.evidence[1], (CycleEvidence{"B", "A", {at("b.rs", 2)}}));
    EXPECT_EQ(edge_pairs(two.deep_edges), (Names{"A>B", "B>A"}));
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
    for (const auto& t : find_circular_deps(ws).circular_dependencies) displays.push_back(display(t));
    EXPECT_EQ(displays, (Names{"q::a → q::b → q::a", "q::a::x → q::a::y → q::a::x", "p::a → p::b → p::a",
                               "p → q → p"}));
}

TEST(FindCircularDeps, LocationsMergedAtCoarserDepthComeInNameOrder) {
    const Workspace ws = workspace_of({package(
        "p", {block("a", {}, {block("x", {ref("p", "b", at("x.rs", 1))}), block("w", {ref("p", "b", at("w.rs", 2))})}),
              block("b", {ref("p", "a", at("b.rs", 3))})})});
    const auto result = find_circular_deps(ws);
    ASSERT_EQ(result.circular_dependencies.size(), 1u);
    EXPECT_EQ(result.circular_dependencies[0].evidence[0],
              (CycleEvidence{"p::a", "p::b", {at("w.rs", 2), at("x.rs", 1)}}));
}

TEST(FindCircularDeps, DepthAndExpandedChangeOnlyTheCycle) {
    // Found at depth 2 inside p::a, plus a depth-1 tangle p::a <-> p::b.
    const Workspace ws = workspace_of({package(
        "p", {block("a", {ref("p", "b")}, {block("x", {ref("p", "a::y")}), block("y", {ref("p", "a::x")})}),
              block("b", {ref("p", "a")})})});
    struct Case {
        const char* label;
        std::uint64_t depth;
        ExpandedSet expanded;
        Names first_cycle;
        Names second_cycle;
    };
    const std::vector<Case> cases = {
        {"unlimited", kUnlimitedDepth, {}, {"p::a", "p::b", "p::a"}, {"p::a::x", "p::a::y", "p::a::x"}},
        {"depth 1 folds the inner loop", 1, {}, {"p::a", "p::b", "p::a"}, {"p::a", "p::a"}},
        {"depth 0 shows the package", 0, {}, {"p", "p"}, {"p", "p"}},
        {"an expanded module shows its children", 1, {"p::a"}, {"p::a", "p::b", "p::a"},
         {"p::a::x", "p::a::y", "p::a::x"}},
        {"expanding another module changes nothing", 1, {"p::b"}, {"p::a", "p::b", "p::a"}, {"p::a", "p::a"}},
    };
    const auto plain = find_circular_deps(ws);
    ASSERT_EQ(plain.circular_dependencies.size(), 2u);
    for (const auto& c : cases) {
        auto result = find_circular_deps_at_depth_with_expanded(ws, c.depth, c.expanded);
        ASSERT_EQ(result.circular_dependencies.size(), 2u) << c.label;
        EXPECT_EQ(result.circular_dependencies[0].cycle, c.first_cycle) << c.label;
        EXPECT_EQ(result.circular_dependencies[1].cycle, c.second_cycle) << c.label;
        for (std::size_t i = 0; i < 2; ++i) {
            result.circular_dependencies[i].cycle = plain.circular_dependencies[i].cycle;
            EXPECT_EQ(result.circular_dependencies[i], plain.circular_dependencies[i]) << c.label;
        }
    }
}

TEST(FindCircularDeps, VisibleAncestorAndParentPath) {
    EXPECT_EQ(parent_path("p"), std::nullopt);
    EXPECT_EQ(parent_path("p::a::b"), std::optional<std::string>("p::a"));
    const ExpandedSet none;
    EXPECT_EQ(visible_ancestor("p::a::b::c", "p", 1, none), "p::a");
    EXPECT_EQ(visible_ancestor("p::a", "p", 3, none), "p::a");
    EXPECT_EQ(visible_ancestor("p::a::b::c", "p", 1, ExpandedSet{"p::a::b"}), "p::a::b::c");
    EXPECT_EQ(visible_ancestor("p::a::b::c", "p", 1, ExpandedSet{"p::a"}), "p::a::b");
    EXPECT_EQ(visible_ancestor("p::a", "p", kUnlimitedDepth, none), "p::a");
}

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
    EXPECT_EQ(t.cycles.size(), 50u);
    EXPECT_TRUE(t.cycles_truncated);
    EXPECT_EQ(t.deep_edges.size(), 42u);
    EXPECT_EQ(t.cycle, (Names{"p::m0", "p::m1", "p::m0"}));
}

TEST(FindCircularDeps, StepLimitBeforeAnyLoopKeepsTheShortestLoop) {
    // From a the search first descends into b's dense layered fan-out, which returns
    // only to b (already on the path); the one way back to a, through zz, would come
    // last. The step limit strikes long before.
    std::vector<BuildingBlock> modules;
    const int layers = 6, width = 8;
    auto node = [](int layer, int i) { return "c" + std::to_string(layer) + "_" + std::to_string(i); };
    modules.push_back(block("a", {ref("p", "b"), ref("p", "zz")}));
    std::vector<DependencyReference> from_b{ref("p", "zz")};
    for (int i = 0; i < width; ++i) from_b.push_back(ref("p", node(0, i)));
    modules.push_back(block("b", from_b));
    for (int layer = 0; layer < layers; ++layer)
        for (int i = 0; i < width; ++i) {
            std::vector<DependencyReference> refs;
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
    EXPECT_EQ(t.cycle, (Names{"p::a", "p::zz", "p::a"}));
    EXPECT_TRUE(t.cycles_truncated);
    ASSERT_EQ(t.cycles.size(), 1u);
    EXPECT_EQ(t.cycles[0], t.evidence);
}

TEST(FindCircularDeps, RingOfHundredThousandModulesIsOneTangle) {
    const int n = 100'000;
    std::vector<BuildingBlock> modules;
    modules.reserve(n);
    char name[16], next[16];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "m%06d", i);
        std::snprintf(next, sizeof next, "m%06d", (i + 1) % n);
        modules.push_back(block(name, {ref("p", std::string(next))}));
    }
    const auto result = find_circular_deps(workspace_of({package("p", std::move(modules))}));
    ASSERT_EQ(result.circular_dependencies.size(), 1u);
    const auto& t = result.circular_dependencies[0];
    EXPECT_EQ(t.members.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(t.cycle.size(), static_cast<std::size_t>(n + 1));
    EXPECT_EQ(t.cycle.front(), "p::m000000");
    EXPECT_EQ(t.deep_edges.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(t.cycles.size(), 1u);
    EXPECT_EQ(t.cycles[0].size(), static_cast<std::size_t>(n));
}

// ---- Records ----

CircularDependency sample_tangle() {
    CircularDependency t;
    t.cycle = {"p::a", "p::b", "p::a"};
    t.members = {"p::a", "p::b"};
    t.package = "p";
    t.evidence = {CycleEvidence{"p::a", "p::b", {at("a.rs", 1)}}, CycleEvidence{"p::b", "p::a", {}}};
    t.deep_edges = {DeepCycleEdge{"p::a::x", "p::b", {at("a.rs", 1)}}, DeepCycleEdge{"p::b", "p::a", {}}};
    t.cycles = {t.evidence};
    t.cycles_truncated = true;
    return t;
}

TEST(CircleRecords, WrittenForms) {
    CircularDependency minimal;
    minimal.cycle = {"A", "B", "A"};
    EXPECT_EQ(dump_json(to_ordered_json(minimal)), R"({"cycle":["A","B","A"],"package":null})");
    EXPECT_EQ(dump_json(to_json_value(minimal)), R"({"cycle":["A","B","A"],"package":null})");

    const CircularDependency t = sample_tangle();
    Names text_keys, value_keys;
    const nlohmann::ordered_json text_form = to_ordered_json(t);
    const nlohmann::json value_form = to_json_value(t);
    for (auto it = text_form.begin(); it != text_form.end(); ++it) text_keys.push_back(it.key());
    for (auto it = value_form.begin(); it != value_form.end(); ++it) value_keys.push_back(it.key());
    EXPECT_EQ(text_keys, (Names{"cycle", "members", "package", "evidence", "deep_edges", "cycles", "cycles_truncated"}));
    EXPECT_EQ(value_keys, (Names{"cycle", "cycles", "cycles_truncated", "deep_edges", "evidence", "members", "package"}));

    EXPECT_EQ(dump_json(to_ordered_json(CycleEvidence{"a", "b", {}})), R"({"from":"a","to":"b","locations":[]})");
    EXPECT_EQ(dump_json(to_json_value(CycleEvidence{"a", "b", {}})), R"({"from":"a","locations":[],"to":"b"})");
    EXPECT_EQ(dump_json(to_ordered_json(DeepCycleEdge{"a", "b", {}})), R"({"source":"a","target":"b"})");
    EXPECT_EQ(dump_json(to_json_value(DeepCycleEdge{"a", "b", {at("f", 2, "s")}})),
              R"({"locations":[{"file":"f","line":2,"statement":"s"}],"source":"a","target":"b"})");
    EXPECT_EQ(to_json_text(CycleVerdict{}), "{\n  \"creates_cycle\": false\n}");
    EXPECT_EQ(dump_json(to_ordered_json(CycleVerdict{true, {"p::b", "p::a"}})),
              R"({"creates_cycle":true,"closing_path":["p::b","p::a"]})");
}

TEST(CircleRecords, ReadBackEqual) {
    CircularDependency between;
    between.cycle = {"A", "B", "A"};
    between.members = {"A", "B"};
    CircularDependency flag_false = sample_tangle();
    flag_false.cycles_truncated = false;
    for (const CircularDependency& t : {sample_tangle(), between, flag_false, CircularDependency{}}) {
        const auto read = read_json<CircularDependency>(to_json_text(t));
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_EQ(*read, t);
        // The value form reads back as well.
        const auto from_value = read_json<CircularDependency>(dump_json(to_json_value(t)));
        ASSERT_TRUE(from_value.ok()) << from_value.message();
        EXPECT_EQ(*from_value, t);
    }
}

TEST(CircleRecords, ReaderTable) {
    struct Case {
        const char* label;
        std::string text;
        std::string error;  // empty: reads
    };
    const std::vector<Case> cases = {
        {"missing cycle", R"({"members":[]})", "missing field `cycle`"},
        {"duplicate key", R"({"cycle":[],"members":[],"members":[]})", "duplicate field `members`"},
        {"unknown key skipped", R"({"cycle":["a"],"extra":{"deep":[1,2]},"package":"p"})", ""},
        {"array of three with null package", R"([["a","b","a"],["a","b"],null])", ""},
        {"array of all seven", R"([["a"],[],"p",[],[],[],true])", ""},
        {"array too short", R"([["a"],[]])", "invalid length 2, expected struct CircularDependency with 7 elements"},
        {"wrong kind", R"("a → b")", "expected struct CircularDependency"},
        {"wrong kind inside", R"({"cycle":"a"})", "invalid type: string \"a\""},
        {"evidence missing locations", R"({"cycle":[],"evidence":[{"from":"a","to":"b"}]})",
         "missing field `locations`"},
        {"evidence array needs three", R"({"cycle":[],"evidence":[["a","b"]]})",
         "invalid length 2, expected struct CycleEvidence with 3 elements"},
        {"evidence wrong kind", R"({"cycle":[],"evidence":[1]})", "expected struct CycleEvidence"},
        {"deep edge without locations", R"({"cycle":[],"deep_edges":[{"source":"a","target":"b"},["c","d"]]})", ""},
        {"deep edge missing target", R"({"cycle":[],"deep_edges":[{"source":"a"}]})", "missing field `target`"},
        {"deep edge array needs two", R"({"cycle":[],"deep_edges":[["a"]]})",
         "invalid length 1, expected struct DeepCycleEdge with 3 elements"},
        {"location needs statement", R"({"cycle":[],"deep_edges":[{"source":"a","target":"b","locations":[{"file":"f","line":1}]}]})",
         "missing field `statement`"},
    };
    for (const auto& c : cases) {
        const auto read = read_json<CircularDependency>(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(read.ok()) << c.label << ": " << read.message();
        } else {
            ASSERT_FALSE(read.ok()) << c.label;
            EXPECT_NE(read.message().find(c.error), std::string::npos) << c.label << ": " << read.message();
        }
    }
    const auto arr = read_json<CircularDependency>(R"([["a","b","a"],["a","b"],null])");
    ASSERT_TRUE(arr.ok());
    EXPECT_EQ(arr->package, std::nullopt);
    EXPECT_EQ(arr->members, (Names{"a", "b"}));
    const auto seven = read_json<CircularDependency>(R"([["a"],[],"p",[],[],[],true])");
    ASSERT_TRUE(seven.ok());
    EXPECT_TRUE(seven->cycles_truncated);
    EXPECT_EQ(seven->package, std::optional<std::string>("p"));
}

// ---- Cycle check of a proposed edge ----

TEST(PathStartsWith, Table) {
    struct Case {
        const char* path;
        const char* prefix;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"p::ab", "p::a", false}, {"p::a::b", "p::a", true}, {"p", "p::a", false},
        {"p::a", "p::a", true},   {"my_pkg::a", "my-pkg", true}, {"P::a", "p", false},
    };
    for (const auto& c : cases) EXPECT_EQ(path_starts_with(c.path, c.prefix), c.expected) << c.path << " / " << c.prefix;
}

TEST(BuildDependencyEdges, PreOrderWithPackagesAsWritten) {
    const Workspace ws = workspace_of({
        package("p", {block("a", {ref("p", "b"), ref("p", std::nullopt), ref("q", std::nullopt), ref("serde", "x")},
                            {block("x", {ref("q_q", "m")})}),
                      block("b", {ref("p", "a")})},
                {ref("q", std::nullopt)}),
        package("q-q", {}),
        package("q", {}),
    });
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"p::a", "p::b"}, {"p::a", "q"}, {"p::a::x", "q_q::m"}, {"p::b", "p::a"}};
    EXPECT_EQ(build_dependency_edges(ws), expected);
}

TEST(WouldCreateCycle, Table) {
    struct Case {
        const char* label;
        Workspace ws;
        std::string from;
        std::string to;
        CycleVerdict expected;
    };
    const std::vector<Case> cases = {
        {"same node", workspace_of({}), "p::a", "p::a", {true, {"p::a"}}},
        {"same node, '-' and '_'", workspace_of({}), "my-pkg::a", "my_pkg::a", {true, {"my_pkg::a"}}},
        {"an edge leaving the target lands inside the source",
         workspace_of({package("p", {block("a", {}, {block("y")}), block("b", {}, {block("x", {ref("p", "a::y")})})})}),
         "p::a", "p::b", {true, {"p::b", "p::a::y"}}},
        {"two hops", workspace_of({package("p", {block("a"), block("b", {ref("p", "c")}), block("c", {ref("p", "a")})})}),
         "p::a", "p::b", {true, {"p::b", "p::c", "p::a"}}},
        {"no way back", workspace_of({package("p", {block("a", {ref("p", "b")}), block("b")})}), "p::a", "p::b",
         {false, {}}},
        {"the reached target contains the source",
         workspace_of({package("p", {block("a", {}, {block("x")}), block("b", {ref("p", "a")})})}), "p::a::x", "p::b",
         {true, {"p::b", "p::a"}}},
        {"one contains the other: the search runs",
         workspace_of({package("p", {block("a", {ref("p", "b")}), block("b")})}), "p", "p::a", {true, {"p::a", "p::b"}}},
        {"one contains the other, nothing reached", workspace_of({package("p", {block("a")})}), "p", "p::a",
         {false, {}}},
        {"'_' spelling reaches a '-' package and is expanded by segments",
         workspace_of({package("my-pkg", {block("m", {ref("q", "n")})}), package("q", {block("n", {ref("my_pkg", "m")})})}),
         "q::n", "my-pkg", {true, {"my-pkg", "q::n"}}},
        {"through the other package's '_' form",
         workspace_of({package("my-pkg", {block("m", {ref("r", std::nullopt)})}),
                       package("q", {block("n", {ref("my_pkg", "m")})}), package("r", {block("z", {ref("q", "n")})})}),
         "q", "r", {true, {"r", "q::n"}}},
        {"ties go to the first edge of the earliest expansion",
         workspace_of({package("p", {block("a"), block("b", {ref("p", "d"), ref("p", "c")}), block("c", {ref("p", "a")}),
                                     block("d", {ref("p", "a")})})}),
         "p::a", "p::b", {true, {"p::b", "p::d", "p::a"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(would_create_cycle(c.ws, c.from, c.to), c.expected) << c.label;
}

}  // namespace
}  // namespace quillmesh::core

namespace quillmesh::core {
namespace {

// The search as plainly described: every expansion tests every edge of the list.
CycleVerdict plain_would_create_cycle(const Workspace& ws, const std::string& from, const std::string& to) {
    auto segments = [](const std::string& s) {
        std::size_t n = 1;
        for (std::size_t pos = s.find("::"); pos != std::string::npos; pos = s.find("::", pos + 2)) ++n;
        return n;
    };
    if ((path_starts_with(from, to) || path_starts_with(to, from)) && segments(from) == segments(to))
        return {true, {to}};
    const auto edges = build_dependency_edges(ws);
    std::map<std::string, std::optional<std::string>> predecessor{{to, std::nullopt}};
    std::deque<std::string> queue{to};
    while (!queue.empty()) {
        const std::string cur = queue.front();
        queue.pop_front();
        for (const auto& [src, dst] : edges) {
            if (!path_starts_with(src, cur) || predecessor.count(dst)) continue;
            predecessor[dst] = cur;
            if (path_starts_with(dst, from) || path_starts_with(from, dst)) {
                std::vector<std::string> path{dst};
                for (auto x = predecessor[dst]; x; x = predecessor[*x]) path.push_back(*x);
                return {true, std::vector<std::string>(path.rbegin(), path.rend())};
            }
            queue.push_back(dst);
        }
    }
    return {};
}

TEST(WouldCreateCycle, AgreesWithThePlainSearchOnGeneratedWorkspaces) {
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    const Names packages{"p", "my-q", "r"};
    const Names spellings{"p", "my_q", "my-q", "r", "ext"};
    const Names modules{"a", "b", "a::x", "b::y", "c"};
    std::size_t loops = 0, longer = 0;
    for (int round = 0; round < 60; ++round) {
        Workspace ws;
        std::vector<std::string> paths;
        for (const auto& name : packages) {
            std::vector<BuildingBlock> children;
            for (const char* top : {"a", "b", "c"}) {
                std::vector<DependencyReference> refs;
                for (std::uint32_t k = next(3); k > 0; --k) {
                    const auto& pkg = spellings[next(spellings.size())];
                    refs.push_back(ref(pkg == "p" || pkg == "r" || next(2) ? pkg : name,
                                       next(4) ? std::optional<std::string>(modules[next(modules.size())]) : std::nullopt));
                }
                std::vector<BuildingBlock> inner;
                if (next(2)) inner.push_back(block(next(2) ? "x" : "y", {ref(name, modules[next(modules.size())])}));
                children.push_back(block(top, refs, std::move(inner)));
                paths.push_back(name + "::" + top);
            }
            ws.roots.push_back(package(name, std::move(children)));
            paths.push_back(name);
        }
        paths.push_back("my_q::a::x");
        for (int q = 0; q < 10; ++q) {
            const std::string& from = paths[next(paths.size())];
            const std::string& to = paths[next(paths.size())];
            const CycleVerdict verdict = would_create_cycle(ws, from, to);
            EXPECT_EQ(verdict, plain_would_create_cycle(ws, from, to)) << "round " << round << ": " << from << " -> " << to;
            loops += verdict.creates_cycle;
            longer += verdict.closing_path.size() > 2;
        }
    }
    // The generated cases must exercise real searches, not only trivial answers.
    EXPECT_GT(loops, 100u);
    EXPECT_GT(longer, 20u);
}

}  // namespace
}  // namespace quillmesh::core
