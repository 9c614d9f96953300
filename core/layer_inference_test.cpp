/*
 * Builds small workspaces in memory, runs suggest_layers on them and compares the proposed layers,
 * rules, per-node evidence and loops with expected values. The results are flattened to short
 * texts by layers_text and rule_texts, so a case can state its expectation in one line. Another
 * test takes the proposed layers and rules into a RuleConfig and runs find_rule_violations over
 * the same workspace, which ties the inference to the validator. The last two tests check how a
 * result is written as Markdown and as JSON.
 */
#include "core/layer_inference.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/validation/validator.hpp"
#include "core/workspace_test_support.hpp"

namespace quillmesh::core {
namespace {

using namespace quillmesh::core::testing;
using Names = std::vector<std::string>;

// Packages with edges given as "from>to" texts; each edge is one reference from a
// module of `from` into `to`.
Workspace packages_with_edges(const Names& names, const std::multimap<std::string, std::string>& edges) {
    // Each package gets a single module "m" that holds its outgoing references. The roots keep the
    // order of `names`, so a case can pass the names unsorted. An edge whose source is not in
    // `names` is never looked up and adds nothing.
    Workspace ws;
    for (const std::string& name : names) {
        std::vector<DependencyReference> refs;
        // equal_range gives the edges that start at this package, in the order they were inserted.
        // A multimap is needed because one package may reference several others, and a package
        // without edges gets an empty range.
        auto [begin, end] = edges.equal_range(name);
        for (auto it = begin; it != end; ++it) refs.push_back(ref(it->second, "api"));
        ws.roots.push_back(package(name, {module("m", std::move(refs))}));
    }
    return ws;
}

// "Apps: a | Layer 1: b | Core: c"
std::string layers_text(const LayerSuggestionResult& result) {
    // Precondition: the result holds a suggestion. suggested() is dereferenced unchecked here, so
    // callers assert that it is not null first.
    std::string out;
    for (const Layer& layer : result.suggested()->layers) {
        if (!out.empty()) out += " | ";
        out += layer.name + ":";
        for (const WorkspacePath& path : layer.workspace_paths) {
            out += " ";
            // Joins the path's segments, so {"svc", "api"} reads "svc::api" and a package path of
            // one segment stays as it is.
            for (std::size_t i = 0; i < path.size(); ++i) out += (i ? "::" : "") + path[i];
        }
    }
    return out;
}

// Dereferences both suggested() and each rule's description without a check, so it fits only a
// suggestion whose rules all carry a description. The order of the rules is kept, which makes that
// order part of what the tests compare.
Names rule_texts(const LayerSuggestionResult& result) {
    Names out;
    for (const DependencyRule& rule : result.suggested()->rules) out.push_back(*rule.description);
    return out;
}

// The reasons are compared word for word, so rewording one breaks this test. They say "package" or
// "module" according to whether the workspace has exactly one package.
TEST(LayerInference, InsufficientStructureReasons) {
    struct Case {
        const char* label;
        Workspace workspace;
        std::string reason;
    };
    // References of a node to itself do not count as structure: "only" and "x" reference
    // themselves and are still reported as lacking it. In "one loop" a and b form a single group
    // holding every node, which has its own message. In "two separate loops" the groups {a, b} and
    // {c, d} remain, but no edge joins them, so there is nothing to order.
    const std::vector<Case> cases = {
        {"no package", Workspace{}, "found only one package — layers need at least two"},
        {"one package with one child", Workspace{{package("p", {module("only", {ref("p", "only")})})}},
         "found only one module — layers need at least two"},
        {"no edges", packages_with_edges({"a", "b"}, {}),
         "no cross-package dependencies found — there is no structure to layer yet"},
        {"one loop", packages_with_edges({"a", "b"}, {{"a", "b"}, {"b", "a"}}),
         "all 2 packages form one mutually-dependent cycle — untangle it first (`check-circles`)"},
        {"two separate loops",
         packages_with_edges({"a", "b", "c", "d"}, {{"a", "b"}, {"b", "a"}, {"c", "d"}, {"d", "c"}}),
         "the cross-package dependencies form no acyclic structure to layer"},
        {"modules without sibling edges", Workspace{{package("p", {module("x", {ref("p", "x")}), module("y")})}},
         "no cross-module dependencies found — there is no structure to layer yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const LayerSuggestionResult result = suggest_layers(c.workspace, {});
        // A failed ASSERT leaves the whole test, not just this case, which keeps the next line
        // from dereferencing null.
        ASSERT_NE(result.insufficient(), nullptr);
        EXPECT_EQ(result.insufficient()->reason, c.reason);
    }
}

TEST(LayerInference, LayersFromLongestPathsWithEntryPointsOnTop) {
    struct Case {
        const char* label;
        Names packages;
        std::multimap<std::string, std::string> edges;
        std::string layers;
        Names rules;
    };
    // In the last case c is at level 0, b at 1 and a at 2. The longest path from d would give it
    // level 1, but nothing references d, so it is lifted to 2 and its edge becomes "Apps → Core".
    // The isolated d of the second case stays at the bottom, since it has no dependency to stand
    // above. Rules are ordered by their source layer from the top, then by their target layer from
    // the top.
    const std::vector<Case> cases = {
        {"chain",
         {"c", "b", "a"},
         {{"a", "b"}, {"b", "c"}},
         "Apps: a | Layer 1: b | Core: c",
         {"Apps → Layer 1", "Layer 1 → Core"}},
        {"two users and an isolated package",
         {"a", "b", "c", "d"},
         {{"a", "c"}, {"b", "c"}},
         "Apps: a b | Core: c d",
         {"Apps → Core"}},
        {"a short entry path is lifted to the top",
         {"a", "b", "c", "d"},
         {{"a", "b"}, {"b", "c"}, {"d", "c"}},
         "Apps: a d | Layer 1: b | Core: c",
         {"Apps → Layer 1", "Apps → Core", "Layer 1 → Core"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const LayerSuggestionResult result = suggest_layers(packages_with_edges(c.packages, c.edges), {});
        ASSERT_NE(result.suggested(), nullptr);
        EXPECT_EQ(layers_text(result), c.layers);
        EXPECT_EQ(rule_texts(result), c.rules);
        EXPECT_TRUE(result.suggested()->cycles.empty());
        for (const PackageEvidence& e : result.suggested()->packages) EXPECT_FALSE(e.in_cycle);
        EXPECT_FALSE(result.suggested()->replaces_existing_layers);
    }
}

TEST(LayerInference, LoopMembersShareALayer) {
    // x -> a, a <-> b; b also depends on itself through a module path.
    const Workspace ws = packages_with_edges({"x", "b", "a"}, {{"x", "a"}, {"a", "b"}, {"b", "a"}, {"b", "b"}});
    const LayerSuggestionResult result = suggest_layers(ws, {});
    ASSERT_NE(result.suggested(), nullptr);
    const auto& s = *result.suggested();
    EXPECT_EQ(layers_text(result), "Apps: x | Core: a b");
    // Core → Core comes after the rules of higher levels; b's own references need no
    // node rule at a level that already allows itself.
    EXPECT_EQ(rule_texts(result), (Names{"Apps → Core", "Core → Core"}));
    // The loop's members come out sorted, although the workspace lists b before a.
    EXPECT_EQ(s.cycles, (std::vector<Names>{{"a", "b"}}));
    ASSERT_EQ(s.packages.size(), 3u);
    // The numbers are level, fan-in and fan-out. a is referenced by x and b, so its fan-in is 2.
    // The reference of b to itself counts in neither of b's numbers, which stay at 1 and 1.
    EXPECT_EQ(s.packages[0], (PackageEvidence{"a", "Core", 0, 2, 1, std::nullopt, true}));
    EXPECT_EQ(s.packages[1], (PackageEvidence{"b", "Core", 0, 1, 1, std::nullopt, true}));
    EXPECT_EQ(s.packages[2], (PackageEvidence{"x", "Apps", 1, 0, 1, std::nullopt, false}));
}

// Neither layer holds a loop here, so no rule lets a layer depend on itself. The references of app
// and core to themselves therefore need rules of their own: one layer rule plus two node rules
// make the three expected.
TEST(LayerInference, NodeRulesForLocalDependenciesOutsideSelfLevels) {
    Workspace ws = packages_with_edges({"app", "core"}, {{"app", "core"}, {"core", "core"}});
    ws.roots[0].dependencies.push_back(ref("app", "x"));  // the package block's own reference counts
    RuleConfig declared;
    // The declared layer has no paths and appears nowhere in the suggestion; its presence alone
    // sets replaces_existing_layers.
    declared.layers = {Layer{"old", std::nullopt, {}}};
    const LayerSuggestionResult result = suggest_layers(ws, declared);
    ASSERT_NE(result.suggested(), nullptr);
    const auto& rules = result.suggested()->rules;
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0], (DependencyRule{{"Apps", std::nullopt}, {"Core", std::nullopt}, "Apps → Core"}));
    // A selector names either a layer or a workspace path. Using the path on both sides limits the
    // permission to app, where a rule from Apps to Apps would open the whole layer to itself.
    EXPECT_EQ(rules[1], (DependencyRule{{std::nullopt, WorkspacePath{"app"}},
                                        {std::nullopt, WorkspacePath{"app"}},
                                        "app internal dependencies allowed"}));
    EXPECT_EQ(rules[2].description, "core internal dependencies allowed");
    EXPECT_TRUE(result.suggested()->replaces_existing_layers);
}

TEST(LayerInference, OnePackageLayersItsModules) {
    // api -> domain (through a deeper module and a path with more segments), domain ->
    // util, util references itself, and a same-package reference to no child (with no
    // lib, main or svc to fall back on) is allowed by a rule of its own.
    const Workspace ws{{package(
        "svc", {module("api", {}, {module("handlers", {ref("svc", "domain::model"), ref("svc", "nowhere")})}, 50),
                module("domain", {ref("svc", "util")}),
                module("util", {ref("svc", "util::inner"), ref("other", "util")}, {}, 5)})}};
    // The reference to "other" leaves the package, so it draws no edge and gets no rule, even
    // though its module path matches the sibling "util".
    const LayerSuggestionResult result = suggest_layers(ws, {});
    ASSERT_NE(result.suggested(), nullptr);
    EXPECT_EQ(layers_text(result), "Apps: svc::api | Layer 1: svc::domain | Core: svc::util");
    // Layer rules come first, then the rules for internal dependencies, then those for paths that
    // no node holds.
    EXPECT_EQ(rule_texts(result), (Names{"Apps → Layer 1", "Layer 1 → Core", "svc::util internal dependencies allowed",
                                         "svc::api → svc::nowhere (names no module of the package)"}));
    EXPECT_EQ(result.suggested()->rules[2].from.workspace_path, (WorkspacePath{"svc", "util"}));
    EXPECT_EQ(result.suggested()->rules[3].to.workspace_path, (WorkspacePath{"svc", "nowhere"}));
    // References from the nested "handlers" count for its ancestor svc::api. Its fan-out is 1, for
    // svc::domain; svc::nowhere is no node and is not counted.
    EXPECT_EQ(result.suggested()->packages[0], (PackageEvidence{"svc::api", "Apps", 2, 0, 1, 50, false}));
}

// The promise of the suggestion page: its layers and rules, taken into the
// configuration, validate the workspace they came from without a violation. Each case
// is a reference that inference once drew no edge for while validation checked it.
TEST(LayerInference, SuggestionValidatesTheWorkspaceItCameFrom) {
    struct Case {
        const char* label;
        Workspace workspace;
        std::string layers;
    };
    // The expected layers show where a reference was placed. In the third case "gone::x" must land
    // in lib although main exists too: had it fallen back to main, a and main would reference each
    // other and share a layer. In the "tools" case there is no root module to fall back on, so
    // only run → helpers is an edge, and sub, left without edges, sits at the bottom.
    const std::vector<Case> cases = {
        {"an item of the crate root belongs to lib",
         Workspace{{package("p", {module("a", {ref("p", "b", "Store")}),
                                  module("b", {ref("p", std::nullopt, "Config")}), module("lib")})}},
         "Apps: p::a | Layer 1: p::b | Core: p::lib"},
        {"a binary crate's root is main",
         Workspace{{package("tool", {module("a", {ref("tool")}), module("b", {ref("tool", "a")}), module("main")})}},
         "Apps: tool::b | Layer 1: tool::a | Core: tool::main"},
        {"a module path naming no child falls back to lib, before main",
         Workspace{
             {package("p", {module("a", {ref("p", "gone::x")}), module("lib"), module("main", {ref("p", "a")})})}},
         "Apps: p::main | Layer 1: p::a | Core: p::lib"},
        {"the package's own name is the last fallback, '-' and '_' alike",
         Workspace{
             {package("my-app", {module("a", {ref("my_app")}), module("my_app"), module("z", {ref("my_app", "a")})})}},
         "Apps: my-app::z | Layer 1: my-app::a | Core: my-app::my_app"},
        {"module names compare with '-' and '_' alike",
         Workspace{{package("p", {module("a", {ref("p", "b_c::x")}), module("b-c")})}}, "Apps: p::a | Core: p::b-c"},
        {"the root module referencing its own items is a local dependency",
         Workspace{{package("p", {module("a", {ref("p", "lib")}), module("lib", {ref("p", std::nullopt, "X")})})}},
         "Apps: p::a | Core: p::lib"},
        {"references that land in no child get rules of their own",
         Workspace{{package("tools", {module("run", {ref("tools"), ref("tools", "h::x"), ref("tools", "helpers")}),
                                      module("sub", {ref("tools", "h")}), module("helpers")})}},
         "Apps: tools::run | Core: tools::helpers tools::sub"},
        {"packages, with references spelt both ways",
         Workspace{{package("my-core", {module("m", {ref("my-core", "m")})}),
                    package("app", {module("m", {ref("my_core", "m"), ref("app"), ref("my-core")})})}},
         "Apps: app | Core: my-core"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const LayerSuggestionResult result = suggest_layers(c.workspace, {});
        // Records the failure and goes on, so that one case without a suggestion does not hide the
        // results of the others.
        if (result.suggested() == nullptr) {
            ADD_FAILURE() << result.insufficient()->reason;
            continue;
        }
        EXPECT_EQ(layers_text(result), c.layers);
        RuleConfig applied;
        applied.layers = result.suggested()->layers;
        applied.rules = result.suggested()->rules;
        const ValidationResult validation = find_rule_violations(c.workspace, applied);
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(validation.violations.empty()) << validation.violations.size() << " violations, the first to "
                                                   << validation.violations.front().to.module.value_or("");
        // Without this check a case would also pass if the validator had looked at no dependency
        // at all.
        EXPECT_GT(validation.dependencies_checked, 0u);
    }
}

TEST(LayerInference, UnplacedReferencesAreAllowedNoWiderThanTheyReach) {
    // run references the package as a whole once: one rule to the package covers it and
    // its other unplaced path; sub's unplaced path gets a rule to exactly that path.
    const Workspace ws{{package(
        "tools", {module("run", {ref("tools"), ref("tools", "h::x"), ref("tools", "helpers")}),
                  module("sub", {ref("tools", "h"), ref("tools", "h::y"), ref("tools", "k")}), module("helpers")})}};
    const LayerSuggestionResult result = suggest_layers(ws, {});
    ASSERT_NE(result.suggested(), nullptr);
    // sub has three unplaced references but gets two rules, because the rule to tools::h covers
    // tools::h::y as well. The reference from run to helpers is an ordinary edge and is covered by
    // "Apps → Core".
    EXPECT_EQ(rule_texts(result), (Names{"Apps → Core", "tools::run → tools (names no module of the package)",
                                         "tools::sub → tools::h (names no module of the package)",
                                         "tools::sub → tools::k (names no module of the package)"}));
    const DependencyRule& whole = result.suggested()->rules[1];
    EXPECT_EQ(whole.from, (DependencySelector{std::nullopt, WorkspacePath{"tools", "run"}}));
    EXPECT_EQ(whole.to, (DependencySelector{std::nullopt, WorkspacePath{"tools"}}));
}

// Every package references the next one, so a walk that recursed once per node would go 20000
// calls deep.
TEST(LayerInference, LongChainNeedsNoDeepStack) {
    Names names;
    std::multimap<std::string, std::string> edges;
    for (int i = 0; i < 20000; ++i) names.push_back("p" + std::to_string(i));
    for (int i = 0; i + 1 < 20000; ++i) edges.emplace(names[i], names[i + 1]);
    const LayerSuggestionResult result = suggest_layers(packages_with_edges(names, edges), {});
    ASSERT_NE(result.suggested(), nullptr);
    EXPECT_EQ(result.suggested()->layers.size(), 20000u);
    // Layers are listed from the top but numbered from the bottom: the top level is 19999, so the
    // second entry is level 19998.
    EXPECT_EQ(result.suggested()->layers[1].name, "Layer 19998");
}

TEST(LayerInference, Markdown) {
    // Filled in by hand, so the page is checked apart from the inference and can hold combinations
    // chosen for the rendering. "gone" has no evidence entry and is printed as a bare name. An
    // unknown line count is left out, while a known count of 0 is printed as "0 LOC". The rule
    // without a description gets no line.
    LayerSuggestionResult::Suggested s;
    s.layers = {Layer{"Apps", std::nullopt, {{"app"}, {"gone"}}}, Layer{"Core", std::nullopt, {{"a"}, {"b"}}}};
    s.rules = {DependencyRule{{"Apps", std::nullopt}, {"Core", std::nullopt}, "Apps → Core"},
               DependencyRule{{"Core", std::nullopt}, {"Core", std::nullopt}, std::nullopt}};
    s.packages = {PackageEvidence{"a", "Core", 0, 2, 1, std::nullopt, true},
                  PackageEvidence{"app", "Apps", 1, 0, 1, 12, false}, PackageEvidence{"b", "Core", 0, 1, 1, 0, true}};
    s.cycles = {{"a", "b"}};
    s.replaces_existing_layers = true;
    EXPECT_EQ(
        LayerSuggestionResult{s}.to_markdown(),
        "# Suggested layers\n\n"
        "Warning: the config already declares layers — applying this suggestion replaces them.\n\n"
        "## Layers (top → bottom)\n\n"
        "- **Apps**\n"
        "  - app (fan-in 0, fan-out 1, 12 LOC)\n"
        "  - gone\n"
        "- **Core**\n"
        "  - a (fan-in 2, fan-out 1)\n"
        "  - b (fan-in 1, fan-out 1, 0 LOC)\n"
        "\n## Implied rules (observed dependencies only)\n\n"
        "- Apps → Core\n"
        "\n## Cycles sharing a layer\n\n"
        "- a ↔ b — mutually dependent, placed in one layer. Untangle first (`check-circles`).\n"
        "\n## Apply\n\n"
        "The `--format json` output contains ready-to-use `layers` and `rules` for `quillmesh.json` (apply via "
        "`write-config`). Derived from the actual dependency graph, this layering validates without violations.\n");

    // Without a suggestion the page ends after the reason, with no Apply section.
    EXPECT_EQ(LayerSuggestionResult{LayerSuggestionResult::InsufficientStructure{"why"}}.to_markdown(),
              "# Suggested layers\n\nNot enough structure to suggest layers: why\n");
}

TEST(LayerInference, Json) {
    const LayerSuggestionResult result = suggest_layers(packages_with_edges({"a", "b"}, {{"a", "b"}, {"b", "b"}}), {});
    // Comparing the dumped text also fixes the order of the keys. A selector writes only the key
    // that is set, "layer" or "workspace_path", whereas an unknown "loc" is written as null. The
    // reference of b to itself leaves its fan_out at 0 but adds the second rule.
    EXPECT_EQ(
        to_ordered_json(result).dump(),
        R"({"status":"suggested","layers":[{"name":"Apps","workspace_paths":[["a"]]},)"
        R"({"name":"Core","workspace_paths":[["b"]]}],)"
        R"("rules":[{"from":{"layer":"Apps"},"to":{"layer":"Core"},"description":"Apps → Core"},)"
        R"({"from":{"workspace_path":["b"]},"to":{"workspace_path":["b"]},"description":"b internal dependencies allowed"}],)"
        R"("packages":[{"name":"a","layer":"Apps","level":1,"fan_in":0,"fan_out":1,"loc":null,"in_cycle":false},)"
        R"({"name":"b","layer":"Core","level":0,"fan_in":1,"fan_out":0,"loc":null,"in_cycle":false}],)"
        R"("cycles":[],"replaces_existing_layers":false})");
    EXPECT_EQ(to_ordered_json(LayerSuggestionResult{LayerSuggestionResult::InsufficientStructure{"r"}}).dump(),
              R"({"status":"insufficient_structure","reason":"r"})");
}

}  // namespace
}  // namespace quillmesh::core
