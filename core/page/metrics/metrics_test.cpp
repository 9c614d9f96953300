/*
 * Checks the architecture metrics on workspaces built in memory, small enough for the expected
 * figures to be worked out by hand. The block and ref helpers make the building blocks and the
 * references between them, and the tests join these into package and module trees. Some tests feed
 * records or plain numbers to the score functions; others run calculate_workspace_metrics on a
 * tree and read single fields; the last goes through the JSON entry point. Blocks are values
 * copied into their parent's children, so a block has to be complete before it is put there.
 */
#include "core/page/metrics/metrics.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quillmesh::core {
namespace {

// Lines of code stay unset unless a test passes them, as tests that look at references alone need
// no sizes.
BuildingBlock block(std::string name, std::optional<std::uint64_t> loc = std::nullopt,
                    BuildingBlockKind kind = BuildingBlockKind::Module) {
    BuildingBlock b = BuildingBlock::create(std::move(name), kind, Language::Rust);
    b.loc = loc;
    return b;
}

// Without a module part the item comes straight after the package, so ref("p", "b") points at the
// module p::b itself.
DependencyReference ref(std::string package, std::string item) {
    return DependencyReference::create(std::move(package), std::nullopt, std::move(item));
}

TEST(ArchitectureMetrics, EmptyWorkspaceScores) {
    // An empty workspace is neither an error nor a zero: the four part scores come out as fixed
    // values, with stability the lowest at 35.
    const MetricRecords records = calculate_metric_records(Workspace{}, MetricsConfig{});
    EXPECT_NEAR(coupling_score(records.coupling), 100.0, 1e-9);
    EXPECT_NEAR(cohesion_score(records.cohesion), 84.0, 1e-9);
    EXPECT_NEAR(complexity_score(records.complexity), 97.6, 1e-9);
    EXPECT_NEAR(stability_score(records.stability), 35.0, 1e-9);
    // The total agrees with shares of 0.3, 0.25, 0.25 and 0.2 for the four scores in the order
    // above: 30 + 21 + 24.4 + 7 = 82.4.
    EXPECT_NEAR(quality_score(records, MetricsConfig{}), 82.4, 1e-9);

    // With the weights all at zero the result has to be exactly 0. Dividing by their sum would
    // give NaN here, which compares unequal to everything and fails the check.
    MetricsConfig no_weights{0, 0, 0, 0};
    EXPECT_EQ(quality_score(records, no_weights), 0.0);
}

TEST(ArchitectureMetrics, ModuleSizeTerm) {
    // 30 and 300 are the ends of the full score and belong to it. Outside, the term falls: 15
    // gives 40 and 600 gives 50. It levels off at 20 on both sides, so 0 and 3 score the same and
    // 900 does not sink to zero.
    const std::pair<double, double> cases[] = {{30, 100}, {300, 100}, {15, 40}, {900, 20}, {600, 50}, {0, 20}, {3, 20}};
    for (auto [size, expected] : cases) EXPECT_NEAR(module_size_score(size), expected, 1e-9) << size;
}

TEST(ArchitectureMetrics, CircularTermStopsAtFiveLoops) {
    auto score_with = [](std::uint64_t loops) {
        ComplexityMetrics x;
        x.circular_dependencies = loops;
        // A ratio of 1.0 makes the fan term give the 15 counted below, so the loops are the one
        // thing that changes between the calls.
        x.fan_in_out_ratio = 1.0;
        return complexity_score(x);
    };
    // 30 (cyclomatic) + 15 (nesting) + 15 (fan) + the circular term.
    EXPECT_NEAR(score_with(4), 60.0 + 60.0 * 0.4, 1e-9);
    // The fifth loop takes the score from 84 to 80. Another four points for each further loop
    // would put nine loops at 64, but the term stays at 20 and the score at 80.
    EXPECT_NEAR(score_with(5), 60.0 + 20.0, 1e-9);
    EXPECT_NEAR(score_with(9), 60.0 + 20.0, 1e-9);
}

// Six separate two-module loops in one package: six searches find a loop.
TEST(ArchitectureMetrics, CountsEveryLoopOfTheModuleGraph) {
    BuildingBlock package = block("p", 10, BuildingBlockKind::Package);
    // Each pair refers only to itself, so a search that starts in one pair cannot reach another
    // and swallow its loop.
    for (int i = 0; i < 6; ++i) {
        const std::string a = "a" + std::to_string(i), b = "b" + std::to_string(i);
        BuildingBlock first = block(a), second = block(b);
        first.dependencies.push_back(ref("p", b));
        second.dependencies.push_back(ref("p", a));
        package.children.push_back(first);
        package.children.push_back(second);
    }
    Workspace workspace{{package}};
    const WorkspaceMetrics metrics = calculate_workspace_metrics(workspace);
    EXPECT_EQ(metrics.complexity.circular_dependencies, 6u);
    // The record keeps the true count of 6 while the score treats it as 5, so swapping in 5 and
    // leaving the other fields alone must not change the result. The fields are set by position,
    // so a reordering of ComplexityMetrics has to be followed here.
    EXPECT_NEAR(complexity_score(metrics.complexity) -
                    complexity_score(ComplexityMetrics{metrics.complexity.dependency_cyclomatic_complexity, 5,
                                                       metrics.complexity.average_nesting_depth,
                                                       metrics.complexity.fan_in_out_ratio}),
                0.0, 1e-9);
}

// a <-> b and c <-> d with b -> c: a search from a reaches both loops and counts once,
// one started from c first would count twice. The searches start in sorted order
// whatever order the blocks come in.
TEST(ArchitectureMetrics, LoopCountDoesNotFollowBlockOrder) {
    auto workspace_in = [](const std::vector<std::string>& order) {
        BuildingBlock package = block("p", 10, BuildingBlockKind::Package);
        for (const std::string& name : order) {
            // The edges hang on the name, not on the position, so each order builds the same graph
            // and differs only in the order of the children.
            BuildingBlock module = block(name);
            if (name == "a") module.dependencies = {ref("p", "b")};
            if (name == "b") module.dependencies = {ref("p", "a"), ref("p", "c")};
            if (name == "c") module.dependencies = {ref("p", "d")};
            if (name == "d") module.dependencies = {ref("p", "c")};
            package.children.push_back(module);
        }
        return Workspace{{package}};
    };
    for (const auto& order :
         std::vector<std::vector<std::string>>{{"a", "b", "c", "d"}, {"d", "c", "b", "a"}, {"c", "d", "a", "b"}}) {
        // Searches in block order would give 2 for the last two lists: starting at d or c they
        // find c <-> d first, and a <-> b is left for a later search. From a, one search walks
        // through b into c and d, hence 1.
        EXPECT_EQ(calculate_workspace_metrics(workspace_in(order)).complexity.circular_dependencies, 1u);
    }
}

TEST(ArchitectureMetrics, ApiNamedModulesAreAbstract) {
    BuildingBlock package = block("p", 10, BuildingBlockKind::Package);
    BuildingBlock api = block("ApiClient");
    BuildingBlock other = block("worker");
    other.dependencies = {ref("q", "x"), ref("q", "y"), ref("q", "z")};
    // Both modules get the same three targets, so their names are what sets them apart.
    api.dependencies = other.dependencies;
    package.children = {api, other};
    BuildingBlock q = block("q", 10, BuildingBlockKind::Package);
    q.children = {block("x"), block("y"), block("z")};
    const WorkspaceMetrics metrics = calculate_workspace_metrics(Workspace{{package, q}});
    // One of five modules is abstract: ApiClient out of ApiClient, worker, x, y and z. The two
    // package blocks are not in the divisor.
    EXPECT_NEAR(metrics.stability.abstractness, 1.0 / 5.0, 1e-9);
}

// app { ui -> core::engine, ui -> app::model; model }  core { engine -> serde::x }
TEST(ArchitectureMetrics, TwoPackagesByHand) {
    BuildingBlock app = block("app", 100, BuildingBlockKind::Package);
    BuildingBlock ui = block("ui", 60);
    // One reference crosses into the other package and one stays at home, which gives the
    // cross-package ratio of 0.5 below.
    ui.dependencies = {ref("core", "engine"), ref("app", "model")};
    app.children = {ui, block("model", 40)};
    BuildingBlock core = block("core", 50, BuildingBlockKind::Package);
    BuildingBlock engine = block("engine", 50);
    // No package serde is in the workspace, so this reference is left out: it adds neither to
    // efferent coupling nor to the external ratio.
    engine.dependencies = {ref("serde", "x")};
    core.children = {engine};

    const WorkspaceMetrics m = calculate_workspace_metrics(Workspace{{app, core}});
    EXPECT_DOUBLE_EQ(m.coupling.afferent_coupling, 1.0);
    // ui reaches two modules, while model and engine reach none that count: 2 over 3 modules.
    EXPECT_NEAR(m.coupling.efferent_coupling, 2.0 / 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(m.coupling.cross_package_coupling_ratio, 0.5);
    EXPECT_DOUBLE_EQ(m.coupling.external_dependency_ratio, 0.0);
    // (60 + 40 + 50) / 3, from the modules' own sizes; the packages' 100 and 50 would give 75.
    EXPECT_DOUBLE_EQ(m.cohesion.average_module_size, 50.0);
    EXPECT_DOUBLE_EQ(m.cohesion.srp_adherence, 50.0);
    EXPECT_DOUBLE_EQ(m.cohesion.lack_of_cohesion, 0.0);
    EXPECT_DOUBLE_EQ(m.complexity.dependency_cyclomatic_complexity, 1.0);
    EXPECT_DOUBLE_EQ(m.complexity.fan_in_out_ratio, 1.0);
    EXPECT_DOUBLE_EQ(m.stability.instability, 0.5);
    EXPECT_DOUBLE_EQ(m.stability.abstractness, 0.0);
    EXPECT_NEAR(m.stability.change_propagation_risk, 60.0 + 40.0 / 3.0, 1e-9);
    // The bracket is the stability score, whose last part uses the change propagation risk of
    // 220/3 checked above: 20 + 20 + 6.67 = 46.67, times 0.2 is 9.33. The other three weighted
    // scores add up to 70, so the total is about 79.33.
    EXPECT_NEAR(m.quality_score, 23.5 + 21.875 + 24.625 + (20.0 + 20.0 + (100.0 - 220.0 / 3.0) * 0.25) * 0.2, 1e-9);
    EXPECT_EQ(m.package_count, 2u);
    EXPECT_EQ(m.module_count, 3u);
    // Each line counts once: adding package and module sizes together would give 300.
    EXPECT_EQ(m.total_loc, 150u);

    // Alone, app's reference to core is outside the workspace and no longer counted.
    ASSERT_EQ(m.package_metrics.size(), 2u);
    EXPECT_EQ(m.package_metrics[0].name, "app");
    EXPECT_EQ(m.package_metrics[0].module_count, 2u);
    EXPECT_DOUBLE_EQ(m.package_metrics[0].loc, 100.0);
    // The one reference left inside app is ui -> model, so no counted reference crosses a package,
    // against 0.5 for the whole workspace.
    EXPECT_DOUBLE_EQ(m.package_metrics[0].coupling.cross_package_coupling_ratio, 0.0);
    EXPECT_DOUBLE_EQ(m.package_metrics[0].cohesion.srp_adherence, 100.0);
}

// Three arguments name an item inside a module: ref("my-lib", "b", "Item") is my-lib::b::Item. The
// number of arguments picks between the two helpers.
DependencyReference ref(std::string package, std::string module, std::string item) {
    return DependencyReference::create(std::move(package), std::move(module), std::move(item));
}

// References name items inside modules (p::b::Item), not the modules themselves: each
// target counts for the module that holds it, the longest module key in front of it.
TEST(ArchitectureMetrics, TargetsCountForTheModuleThatHoldsThem) {
    // One row holds the references given to the modules a, b and a::inner of a single package, and
    // the loop count and instability they must lead to.
    struct Case {
        const char* name;
        std::vector<DependencyReference> a_refs;
        std::vector<DependencyReference> b_refs;
        std::vector<DependencyReference> inner_refs;
        std::uint64_t loops;
        double instability;
    };
    // Where two modules depend on each other, instability is 0.5. The rows without a loop expect
    // 1.0, even the one where no dependency between modules is left.
    const Case cases[] = {
        {"item-level loop", {ref("my-lib", "b", "Item")}, {ref("my-lib", "a", "Thing")}, {}, 1, 0.5},
        // a::inner is a module of its own below a: b -> a::inner::Thing reaches it, not a
        {"longest prefix", {}, {ref("my-lib", "a::inner", "Thing")}, {ref("my-lib", "b", "X")}, 1, 0.5},
        // the package spelt with '_' still finds my-lib's modules
        {"other spelling", {ref("my_lib", "b", "Item")}, {ref("my_lib", "a", "Thing")}, {}, 1, 0.5},
        // a module's references to its own items are no dependency and close no loop
        {"own items", {ref("my-lib", "a", "Own")}, {ref("my-lib", "b::deeper", "Own")}, {}, 0, 1.0},
        // a target that no module holds stays a bare target
        {"no holder", {ref("my-lib", "elsewhere", "X")}, {}, {}, 0, 1.0},
    };
    for (const Case& c : cases) {
        BuildingBlock package = block("my-lib", 10, BuildingBlockKind::Package);
        BuildingBlock a = block("a"), b = block("b");
        BuildingBlock inner = block("inner");
        // inner has to get its references before it goes into a, and a before it goes into the
        // package: the child lists hold copies, so later changes would be lost.
        inner.dependencies = c.inner_refs;
        a.children = {inner};
        a.dependencies = c.a_refs;
        b.dependencies = c.b_refs;
        package.children = {a, b};
        const WorkspaceMetrics m = calculate_workspace_metrics(Workspace{{package}});
        EXPECT_EQ(m.complexity.circular_dependencies, c.loops) << c.name;
        EXPECT_DOUBLE_EQ(m.stability.instability, c.instability) << c.name;
    }
}

// Two sibling blocks of one name share a module key; efferent coupling still divides the
// outgoing sets by the number of modules, not of distinct keys.
TEST(ArchitectureMetrics, EfferentCouplingDividesByTheModules) {
    BuildingBlock package = block("p", 10, BuildingBlockKind::Package);
    BuildingBlock first = block("x"), second = block("x");
    first.dependencies = {ref("p", "y", "A")};
    second.dependencies = {ref("p", "y", "B")};
    package.children = {first, second, block("y")};
    const WorkspaceMetrics m = calculate_workspace_metrics(Workspace{{package}});
    // Two outgoing targets, one from each x, over three modules. Counting the distinct keys p::x
    // and p::y would make the divisor 2 and the result 1.
    EXPECT_NEAR(m.coupling.efferent_coupling, 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(m.coupling.coupling_between_objects, 2.0 / 3.0, 1e-12);
}

TEST(ArchitectureMetrics, JsonKeysAndErrors) {
    Result<std::string> text = calculate_architecture_metrics(R"({"roots":[{"name":"p","loc":5}]})");
    ASSERT_TRUE(text) << text.message();
    // The ordered variant keeps keys as they stand in the text. The plain json type sorts them,
    // and the comparisons below could then not check the order.
    const nlohmann::ordered_json value = nlohmann::ordered_json::parse(*text);
    std::vector<std::string> keys;
    for (const auto& item : value.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"quality_score", "coupling", "cohesion", "complexity", "stability",
                                              "package_count", "module_count", "total_loc", "package_metrics"}));
    keys.clear();
    for (const auto& item : value["package_metrics"][0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "coupling", "cohesion", "complexity", "stability", "loc",
                                              "module_count"}));
    // A count that went through a double would be written as 5.0 and read back as a floating-point
    // number, so this pins the integer type of the output.
    EXPECT_TRUE(value["total_loc"].is_number_unsigned());
    EXPECT_TRUE(value["complexity"]["circular_dependencies"].is_number_unsigned());

    // roots must be a list; a number gives a failed Result rather than an exception.
    Result<std::string> bad = calculate_architecture_metrics("{\"roots\": 3}");
    ASSERT_FALSE(bad);
    // rfind with position 0 can match only at the start, so this tests for the prefix and leaves
    // the reader's own wording open.
    EXPECT_EQ(bad.message().rfind("Invalid workspace JSON: ", 0), 0u) << bad.message();
}

}  // namespace
}  // namespace quillmesh::core
