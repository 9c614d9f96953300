/*
 * Runs the path matching, the workspace scan and the single questions on small in-memory inputs
 * and compares verdicts, counts, order and texts with expected values. The builders work by value:
 * a block needs its children and references before it is copied into its parent or into the
 * workspace roots, since later changes to the local would not reach the tree. Scans that should
 * report everything use a configuration with one layer that matches nothing, because an entirely
 * empty one checks nothing. A seeded random test compares the scan with a slow second reading
 * built from the public matching functions. The last tests share one fixed rule set.
 */
#include "core/validation/validator.hpp"
#include "core/validation/verdict.hpp"

#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmesh::core {
namespace {

// The file path comes from the name, so block("src") lives in "src.rs"; violations are expected to
// report that path as their source file.
BuildingBlock block(std::string name, BuildingBlockKind kind = BuildingBlockKind::Module) {
    return BuildingBlock::with_path(name, name + ".rs", kind, Language::Rust);
}
BuildingBlock package(std::string name) { return block(std::move(name), BuildingBlockKind::Package); }
// A block of kind Workspace is no package itself. Packages put below it are still scanned, but
// they are no longer roots, which changes how a target package is named.
BuildingBlock group(std::string name) {
    return BuildingBlock::create(std::move(name), BuildingBlockKind::Workspace, Language::Rust);
}
// Replaces the children rather than appending to them. Both arguments are taken by value, so calls
// can be nested to write a tree as one expression.
BuildingBlock with_children(BuildingBlock b, std::vector<BuildingBlock> children) {
    b.children = std::move(children);
    return b;
}
// An absent module path and an empty one are different inputs: ref("core", nullopt) targets core,
// while ref("core", "") targets core:: with an empty second segment.
DependencyReference ref(std::string package, std::optional<std::string> module_path, std::string item = "Thing") {
    return DependencyReference::create(std::move(package), std::move(module_path), std::move(item));
}
DependencySelector layer_sel(std::string layer) { return DependencySelector{std::move(layer), std::nullopt}; }
// An empty path still counts as a path here and matches everything, unlike a selector with neither
// field set, which matches nothing.
DependencySelector path_sel(WorkspacePath path) { return DependencySelector{std::nullopt, std::move(path)}; }
DependencyRule rule(DependencySelector from, DependencySelector to, std::optional<std::string> description = {}) {
    return DependencyRule{std::move(from), std::move(to), std::move(description)};
}
// A layer that matches nothing: configures the validator without allowing anything.
RuleConfig deny_all() { return RuleConfig{{Layer{"none", std::nullopt, {}}}, {}, std::nullopt}; }

TEST(WorkspacePathToSegments, PlainSplit) {
    struct Case {
        std::string text;
        WorkspacePath segments;
    };
    // The split takes the leftmost "::" and goes on behind it. In "a:::b" it uses the first two
    // colons and leaves ":b"; in "a::::b" the two separators touch, so an empty segment stays
    // between them.
    const std::vector<Case> cases = {
        {"a::b", {"a", "b"}},
        {"a", {"a"}},
        {"", {""}},
        {"a::", {"a", ""}},
        {"::a", {"", "a"}},
        {"a:::b", {"a", ":b"}},
        {"a::::b", {"a", "", "b"}},
        {"my-pkg::x", {"my-pkg", "x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(workspace_path_to_segments(c.text), c.segments) << c.text;
}

TEST(StartsWithPrefix, NormalisedSegmentsCaseSensitive) {
    struct Case {
        WorkspacePath path;
        WorkspacePath prefix;
        bool expected;
    };
    // Whole segments are compared, so app::uikit is not below app::ui although the text begins the
    // same way. A prefix longer than the path fails, even for an empty path.
    const std::vector<Case> cases = {
        {{"app", "ui"}, {"app", "ui"}, true},
        {{"app", "ui", "button"}, {"app", "ui"}, true},
        {{"app", "uikit"}, {"app", "ui"}, false},
        {{"app"}, {"app", "ui"}, false},
        {{}, {}, true},
        {{"x"}, {}, true},
        {{}, {"x"}, false},
        {{"my_pkg", "a"}, {"my-pkg"}, true},
        {{"my-pkg"}, {"my_pkg"}, true},
        {{"core"}, {"Core"}, false},
        {{"a.b"}, {"a_b"}, false},  // only '-' is normalised
    };
    for (const Case& c : cases) {
        EXPECT_EQ(starts_with_prefix(c.path, c.prefix), c.expected)
            << ::testing::PrintToString(c.path) << " / " << ::testing::PrintToString(c.prefix);
    }
}

TEST(RuleMatches, SelectorShapesAndLayerNames) {
    // The second "ui" must not add its path web to the first one. If layers of one name were
    // merged, the row expecting false for web would fail.
    const std::vector<LayerWorkspacePaths> layers = compile_layer_workspace_paths({
        Layer{"ui", std::string("dropped"), {{"app", "ui"}}},
        Layer{"domain", std::nullopt, {{"core"}, {"model"}}},
        Layer{"ui", std::nullopt, {{"web"}}},  // shadowed by the first "ui"
        Layer{"bare", std::nullopt, {}},
    });
    // Stops the test at once if the compiled layers lose their order or paths. The description
    // "dropped" has no place in the compiled form.
    ASSERT_EQ(layers[0], (LayerWorkspacePaths{"ui", {{"app", "ui"}}}));
    struct Case {
        const char* what;
        DependencySelector selector;
        WorkspacePath path;
        bool expected;
    };
    // The rows with both fields prove that the path is not a fallback: core fits the path but not
    // layer ui and is refused, while app::ui fits the layer but not the path and is accepted.
    const std::vector<Case> cases = {
        {"layer, first of its name", layer_sel("ui"), {"app", "ui", "x"}, true},
        {"layer, second of its name ignored", layer_sel("ui"), {"web"}, false},
        {"layer, any of its paths", layer_sel("domain"), {"model", "a"}, true},
        {"layer name is case-sensitive", layer_sel("Domain"), {"core"}, false},
        {"unknown layer", layer_sel("nope"), {"core"}, false},
        {"layer without paths", layer_sel("bare"), {"core"}, false},
        {"workspace path prefix", path_sel({"core"}), {"core", "a"}, true},
        {"workspace path, normalised", path_sel({"my-pkg"}), {"my_pkg"}, true},
        {"empty workspace path matches all", path_sel({}), {"anything"}, true},
        {"empty workspace path matches empty", path_sel({}), {}, true},
        {"both fields: layer decides over a matching path",
         DependencySelector{std::string("ui"), WorkspacePath{"core"}},
         {"core"},
         false},
        {"both fields: layer decides",
         DependencySelector{std::string("ui"), WorkspacePath{"core"}},
         {"app", "ui"},
         true},
        {"neither field", DependencySelector{}, {"core"}, false},
        {"neither field, empty path", DependencySelector{}, {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(selector_matches(c.selector, c.path, layers), c.expected) << c.what;

    // Both ends have to match. The second check below fails on the source alone and the third on
    // the target alone, so neither end can stand in for the other.
    const DependencyRule r = rule(layer_sel("ui"), path_sel({"core"}));
    EXPECT_TRUE(rule_matches({"app", "ui"}, {"core", "x"}, r, layers));
    EXPECT_FALSE(rule_matches({"core"}, {"core", "x"}, r, layers));
    EXPECT_FALSE(rule_matches({"app", "ui"}, {"app"}, r, layers));
    EXPECT_FALSE(rule_matches({"app", "ui"}, {"core"}, r, {}));  // no layers: layer selectors match nothing
}

TEST(FindRuleViolations, NothingConfiguredChecksNothing) {
    Workspace w;
    BuildingBlock a = package("a");
    BuildingBlock m = block("m");
    // This reference to the block's own package would be counted under a configuration with a
    // layer or rule. Equality with a default result therefore shows that the counters stay at zero
    // too, not just the violation list.
    m.dependencies.push_back(ref("a", std::string("n")));
    a.children.push_back(m);
    w.roots.push_back(a);
    EXPECT_EQ(find_rule_violations(w, RuleConfig{}), ValidationResult{});
}

// The target side of a violation: which block the target resolves to, and how the
// module and item are derived from the full and the resolved path.
TEST(FindRuleViolations, TargetResolutionTable) {
    struct Case {
        std::string package;
        std::optional<std::string> module_path;
        std::string module;
        std::string item;
    };
    // Example: core::model::deep-er::x has no block x, so the longest existing prefix
    // core::model::deep-er is the module, and the rest goes in front of the item as x::Thing.
    // Without an existing module below the package, lib, main and a block named like the package
    // are tried in that order; with none of them the module is empty. Keep the my_pkg row at index
    // 11, as the check after the loop reads it by position.
    const std::vector<Case> cases = {
        {"core", std::nullopt, "lib", "Thing"},
        {"core", "model::entity", "model", "entity::Thing"},
        {"core", "util", "lib", "util::Thing"},
        {"core", "model", "model", "Thing"},
        {"core", "model::deep-er::x", "model::deep-er", "x::Thing"},  // normalised lookup, written form kept
        {"core", "", "lib", "::Thing"},                               // empty module path is an empty segment
        {"onlymain", std::nullopt, "main", "Thing"},
        {"onlymain", "gone", "main", "gone::Thing"},
        {"selfish", std::nullopt, "selfish", "Thing"},
        {"bare", std::nullopt, "", "Thing"},
        {"bare", "x::y", "", "x::y::Thing"},
        {"my_pkg", std::nullopt, "lib", "Thing"},  // lib found under the normalised package name
        // Paths are compared as joined texts: a block "a:" with a child "b" is odd::a:::b,
        // which splits as odd, a, :b.
        {"odd", "a:::b", "a:::b", "Thing"},
        {"odd", "a:", "a:", "Thing"},
        {"odd", "a", "", "a::Thing"},
    };
    Workspace w;
    // The block is called deep_er while the case writes deep-er, so the lookup must normalise and
    // the report must keep the spelling of the reference.
    w.roots.push_back(
        with_children(package("core"), {block("lib"), with_children(block("model"), {block("deep_er")})}));
    w.roots.push_back(with_children(package("onlymain"), {block("main")}));
    w.roots.push_back(with_children(package("selfish"), {block("selfish")}));
    w.roots.push_back(package("bare"));
    w.roots.push_back(with_children(package("my-pkg"), {block("lib")}));
    // Gives the joined text odd::a:::b. Block "a:" exists but "a" does not, which is why odd::a
    // falls back to the bare package while odd::a: is found.
    w.roots.push_back(with_children(package("odd"), {with_children(block("a:"), {block("b")})}));
    BuildingBlock app = package("app");
    BuildingBlock src = block("src");
    // One block holds the references in table order, so violation i belongs to case i.
    for (const Case& c : cases) src.dependencies.push_back(ref(c.package, c.module_path));
    app.children.push_back(src);
    w.roots.push_back(app);

    // With RuleConfig{} nothing would be checked; the layer without paths turns checking on while
    // no rule can allow a reference.
    const ValidationResult result = find_rule_violations(w, deny_all());
    // Has to be an ASSERT, because the loop below indexes the violations by case number.
    ASSERT_EQ(result.violations.size(), cases.size());
    EXPECT_EQ(result.dependencies_checked, cases.size());
    EXPECT_EQ(result.dependencies_allowed, 0u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const RuleViolation& v = result.violations[i];
        SCOPED_TRACE(cases[i].package + "::" + cases[i].module_path.value_or("<none>"));
        EXPECT_EQ(v.to.module, cases[i].module);
        EXPECT_EQ(v.to.item, cases[i].item);
        // The target has no file or line, even where it resolves to a block that has a file path.
        EXPECT_FALSE(v.to.file_path);
        EXPECT_FALSE(v.to.line);
        EXPECT_EQ(v.from, ViolationLocation{}.with_package("app").with_module("src").with_file("src.rs"));
    }
    // The top-level name wins over the written one: my_pkg is reported as my-pkg.
    EXPECT_EQ(result.violations[11].to.package, "my-pkg");
}

TEST(FindRuleViolations, TopLevelNameOnlyForRoots) {
    // Builds the same two packages either as roots or below a group, so the position of my-pkg is
    // the one difference between the two results.
    auto make = [](bool grouped) {
        BuildingBlock target = with_children(package("my-pkg"), {block("lib")});
        BuildingBlock app = package("app");
        BuildingBlock src = block("src");
        src.dependencies.push_back(ref("my_pkg", std::nullopt));
        app.children.push_back(src);
        Workspace w;
        if (grouped) {
            // Now the root is called rust and no root matches my_pkg, so the violation keeps the
            // name as the reference wrote it. The package is still found through the group, or
            // there would be no violation to read.
            w.roots.push_back(with_children(group("rust"), {target, app}));
        } else {
            w.roots = {target, app};
        }
        return w;
    };
    EXPECT_EQ(find_rule_violations(make(false), deny_all()).violations.at(0).to.package, "my-pkg");
    EXPECT_EQ(find_rule_violations(make(true), deny_all()).violations.at(0).to.package, "my_pkg");
}

// Packages in `packages()` order, blocks in pre-order, references in stored order;
// the package's own references and references to outside packages are not counted.
TEST(FindRuleViolations, TraversalOrderAndCounts) {
    // The package p has no block x and none of the fallback blocks, so each of these references
    // resolves to p alone and its item reads like x::a1. The item name thus tells which reference
    // a violation came from.
    auto dep = [](BuildingBlock b, std::string item) {
        b.dependencies.push_back(ref("p", std::string("x"), std::move(item)));
        return b;
    };
    BuildingBlock p = package("p");
    p.dependencies.push_back(ref("q", std::nullopt, "own"));  // held by the package: ignored
    BuildingBlock a = dep(block("a"), "a1");
    a.dependencies.push_back(DependencyReference::external("serde", "Serialize"));  // outside: ignored
    a.dependencies.push_back(ref("p", std::string("x"), "a2"));
    // Block b holds b1 and its child c holds c1. Pre-order demands b1 before c1, and both after a1
    // and a2, which sit on the parent a.
    a.children.push_back(dep(with_children(block("b"), {dep(block("c"), "c1")}), "b1"));
    BuildingBlock d = dep(block("d"), "d1");
    d.dependencies.push_back(ref("p", std::string("x"), "d1"));  // identical twice: two violations
    // The blocks are copied here, so their references and children must be in place before this
    // line.
    p.children = {a, d};
    BuildingBlock q = package("q");
    // A block of kind File is scanned like a module.
    q.children.push_back(dep(block("e", BuildingBlockKind::File), "e1"));
    Workspace w;
    // The package p sits one level deeper than q, yet its blocks come first because its group is
    // the first root.
    w.roots.push_back(with_children(group("g"), {p}));
    w.roots.push_back(q);

    const ValidationResult result = find_rule_violations(w, deny_all());
    std::vector<std::string> order;
    // The source module leaves out the package name: c in p is reported as a::b::c.
    for (const RuleViolation& v : result.violations) order.push_back(*v.from.module + "/" + *v.to.item);
    EXPECT_EQ(order, (std::vector<std::string>{"a/x::a1", "a/x::a2", "a::b/x::b1", "a::b::c/x::c1", "d/x::d1",
                                               "d/x::d1", "e/x::e1"}));
    // a1, a2, b1, c1, d1 twice and e1 make seven. The reference held by package p and the one to
    // serde are in neither counter.
    EXPECT_EQ(result.dependencies_checked, 7u);
    EXPECT_EQ(result.dependencies_allowed, 0u);
    EXPECT_EQ(result.violations[0].from.package, "p");
    EXPECT_EQ(result.violations[3].from.file_path, "c.rs");
}

TEST(FindRuleViolations, RulesAllowByFullOrResolvedTarget) {
    // app::ui uses core (only core::main exists), core::model::entity and its own app::db.
    Workspace w;
    BuildingBlock ui = block("ui");
    // Three of these four are checked. "Core" differs from the package core in case, so it counts
    // as an outside package.
    ui.dependencies = {ref("core", std::nullopt), ref("core", std::string("model::entity")),
                       ref("app", std::string("db")), ref("Core", std::string("model"))};
    w.roots.push_back(with_children(package("app"), {ui, block("db")}));
    w.roots.push_back(with_children(package("core"), {block("main"), block("model")}));

    struct Case {
        const char* what;
        RuleConfig config;
        std::uint64_t allowed;
    };
    // The layer covers app::ui but not app::db, so the reference to app::db has its source in this
    // layer and its target in none.
    const Layer ui_layer{"ui", std::nullopt, {{"app", "ui"}}};
    const Layer core_layer{"domain", std::nullopt, {{"core"}}};
    // Layer to layer gives 2: core and core::model::entity both start with core, while app::db
    // lies outside domain. For the target core::main the written path core is too short, but with
    // no lib block it resolves to core::main, which gives 1.
    const std::vector<Case> cases = {
        {"layers but no rules", RuleConfig{{ui_layer, core_layer}, {}, std::nullopt}, 0},
        {"rules by layer, no layers configured", RuleConfig{{}, {rule(layer_sel("ui"), layer_sel("domain"))}, {}}, 0},
        {"layer to layer", RuleConfig{{ui_layer, core_layer}, {rule(layer_sel("ui"), layer_sel("domain"))}, {}}, 2},
        // Only the resolved target core::main matches; core::model::entity resolves to core::model.
        {"resolved target", RuleConfig{{}, {rule(path_sel({"app"}), path_sel({"core", "main"}))}, {}}, 1},
        {"resolved target, normalised rule path",
         RuleConfig{{}, {rule(path_sel({"app", "ui"}), path_sel({"core", "model"}))}, {}}, 1},
        {"same package needs a rule too", RuleConfig{{}, {rule(path_sel({"app"}), path_sel({"app", "db"}))}, {}}, 1},
        {"empty workspace paths allow everything checked", RuleConfig{{}, {rule(path_sel({}), path_sel({}))}, {}}, 3},
        {"source must match", RuleConfig{{}, {rule(path_sel({"core"}), path_sel({}))}, {}}, 0},
    };
    for (const Case& c : cases) {
        const ValidationResult result = find_rule_violations(w, c.config);
        EXPECT_EQ(result.dependencies_checked, 3u) << c.what;  // "Core" is an outside package
        EXPECT_EQ(result.dependencies_allowed, c.allowed) << c.what;
        // Whatever the rules, a checked reference ends up either allowed or as one violation.
        EXPECT_EQ(result.violations.size() + result.dependencies_allowed, result.dependencies_checked) << c.what;
    }
}

// Segments are compared one by one: the workspace path p, "x:", b joins to the same
// text as the target p::x:::b, whose segments are p, x, :b, yet it is no prefix of it.
TEST(FindRuleViolations, SegmentsNotJoinedTextsDecide) {
    BuildingBlock m = block("m");
    m.dependencies.push_back(ref("p", std::string("x:::b")));
    Workspace w;
    w.roots.push_back(with_children(package("p"), {m}));
    // The source p::m is covered by the path p in every call and there is a single reference, so
    // the returned 0 or 1 depends on the target path alone.
    const auto allowed_by = [&](WorkspacePath to) {
        RuleConfig config{{}, {rule(path_sel({"p"}), path_sel(std::move(to)))}, std::nullopt};
        return find_rule_violations(w, config).dependencies_allowed;
    };
    EXPECT_EQ(allowed_by({"p", "x:", "b"}), 0u);
    EXPECT_EQ(allowed_by({"p", "x", ":b"}), 1u);
    // No block x exists and the reference resolves to the bare package p, which is shorter than
    // this path. It is the full target p, x, :b that matches.
    EXPECT_EQ(allowed_by({"p", "x"}), 1u);
}

TEST(FindRuleViolations, ViolationCarriesSourceLocation) {
    BuildingBlock m = block("m");
    // Two references to the same target, one with a location and one without, show that the
    // location is taken from the reference itself and stays absent if it had none.
    m.dependencies.push_back(
        DependencyReference::with_location(ref("p", std::string("n")), SourceLocation{"src/m.rs", 3, "use crate::n;"}));
    m.dependencies.push_back(ref("p", std::string("n")));
    Workspace w;
    w.roots.push_back(with_children(package("p"), {m, block("n")}));
    const ValidationResult result = find_rule_violations(w, deny_all());
    ASSERT_EQ(result.violations.size(), 2u);
    EXPECT_EQ(result.violations[0].location, (SourceLocation{"src/m.rs", 3, "use crate::n;"}));
    EXPECT_FALSE(result.violations[1].location);
    // The text shows the resolved module n, which exists in p, followed by the unchanged item.
    EXPECT_EQ(display(result.violations[0]), "Disallowed dependency: p::m -> p::n::Thing");
}

TEST(FindRuleViolations, DeepTreeDoesNotOverflow) {
    BuildingBlock root = package("p");
    BuildingBlock* at = &root;
    // The pointer to the deepest block stays valid because the list holding it gets no further
    // element; the next push goes into that block's own children.
    for (int i = 0; i < 100000; ++i) {
        at->children.push_back(block("m"));
        at = &at->children.back();
    }
    // The one reference sits at the very bottom, so the scan must go down all 100000 levels to
    // find it. Its target p::m is the topmost block.
    at->dependencies.push_back(ref("p", std::string("m")));
    Workspace w;
    // Moved, since a copy would have to duplicate the whole chain level by level.
    w.roots.push_back(std::move(root));
    const ValidationResult result = find_rule_violations(w, deny_all());
    ASSERT_EQ(result.violations.size(), 1u);
    EXPECT_EQ(result.violations[0].to.module, "m");
    // The tree's destructor recurses; unwind it iteratively to keep the test itself safe.
    std::vector<BuildingBlock> pending;
    pending.push_back(std::move(w.roots[0]));
    while (!pending.empty()) {
        // The block is moved out before pop_back destroys its slot and before new pushes can
        // reallocate the vector.
        BuildingBlock b = std::move(pending.back());
        pending.pop_back();
        // Each child takes its own subtree along into the list, so no block is destroyed while it
        // still owns a chain below it.
        for (BuildingBlock& child : b.children) pending.push_back(std::move(child));
        // What is left here are moved-from blocks whose children now belong to the list, so
        // destroying them goes no deeper than one level.
        b.children.clear();
    }
}

// The validator compiles the rules and hashes paths; a plain reading built from the
// public matching primitives must agree with it on every reference. Names are drawn
// from a small vocabulary with '-'/'_' twins, "lib"/"main" and ':' inside names, so
// normalisation, the fallbacks and joined-text lookups all come into play.
struct PlainOutcome {
    // The target package is left out, so this comparison does not cover how it is named; other
    // tests check that.
    std::vector<std::string> violations;  // "from-module | to-module | item"
    std::uint64_t checked = 0;
    std::uint64_t allowed = 0;
    bool operator==(const PlainOutcome&) const = default;
};

// Joins the half-open range from..to, where to must not exceed the path length. For core, model, x
// the range 1..3 gives "model::x"; an empty range gives "", as for a target resolved to its
// package alone.
std::string join_segments(const WorkspacePath& path, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += (i > from ? "::" : "") + path[i];
    return out;
}

// Makes two passes: the first collects the names of existing blocks, the second judges references,
// which may point to packages that come later. It has no special case for an empty configuration
// and would count references there, so callers must pass at least one layer or rule.
PlainOutcome plain_validation(const Workspace& w, const RuleConfig& config) {
    PlainOutcome out;
    const auto layers = compile_layer_workspace_paths(config.layers);
    // Holds joined, normalised texts, not segment lists. Blocks a-b and a_b under one parent share
    // an entry, which is enough for asking whether a path exists.
    std::set<std::string> index;
    struct Item {
        const BuildingBlock* block;
        std::string qualified;
    };
    for (const BuildingBlock* package : w.packages()) {
        index.insert(normalize_package_name(package->name));
        // The order of this walk is free because its results go into a set; the second walk has to
        // keep pre-order.
        std::vector<Item> stack;
        for (const auto& c : package->children) stack.push_back({&c, package->name + "::" + c.name});
        while (!stack.empty()) {
            // Copied out before the pop, as pushing the children may reallocate the stack. The
            // block pointers lead into the workspace, which does not change during the call.
            Item item = stack.back();
            stack.pop_back();
            index.insert(normalize_package_name(item.qualified));
            for (const auto& c : item.block->children) stack.push_back({&c, item.qualified + "::" + c.name});
        }
    }
    const PackageNameSet names = w.package_names();
    for (const BuildingBlock* package : w.packages()) {
        std::vector<Item> stack;
        // Pushed from last to first so that the first child is popped first. The violation texts
        // are compared in order, so another order would fail the test.
        for (auto it = package->children.rbegin(); it != package->children.rend(); ++it)
            stack.push_back({&*it, package->name + "::" + it->name});
        while (!stack.empty()) {
            Item item = stack.back();
            stack.pop_back();
            // The path is split from the joined text and need not have one segment per block: "x:"
            // with child lib joins to p::x:::lib and splits into p, x, :lib.
            const WorkspacePath source = workspace_path_to_segments(item.qualified);
            for (const DependencyReference& r : item.block->dependencies) {
                // Skipped before counting, so outside packages change neither counter.
                if (r.classify(package->name, names) == ReferenceScope::External) continue;
                ++out.checked;
                // A present but empty module path gives "p::", hence the segments p and "".
                const WorkspacePath full =
                    workspace_path_to_segments(r.module_path ? r.package + "::" + *r.module_path : r.package);
                WorkspacePath resolved;
                // Tries the longest prefix first and stops at two segments, as the package alone
                // is handled below. With p::main::x and a block p::main it fails at three segments
                // and succeeds at two.
                for (std::size_t n = full.size(); n >= 2 && resolved.empty(); --n) {
                    if (index.count(normalize_package_name(join_segments(full, 0, n))))
                        resolved.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
                }
                // Reached when no block on the written path exists. The package is then extended
                // by the first of lib, main or its own name that exists, and stays alone if none
                // does.
                if (resolved.empty()) {
                    resolved = {full[0]};
                    for (const std::string& candidate : {std::string("lib"), std::string("main"), full[0]}) {
                        if (index.count(normalize_package_name(full[0] + "::" + candidate))) {
                            resolved.push_back(candidate);
                            break;
                        }
                    }
                }
                // The full target is asked first and the resolved one just when that fails and
                // differs, so a reference counts once even if both would match.
                bool allowed = false;
                for (const auto& rule : config.rules) allowed = allowed || rule_matches(source, full, rule, layers);
                if (!allowed && resolved != full) {
                    for (const auto& rule : config.rules)
                        allowed = allowed || rule_matches(source, resolved, rule, layers);
                }
                if (allowed) {
                    ++out.allowed;
                    continue;
                }
                // Counts the leading segments that both paths share. For p::x resolved to p::lib
                // that is 1, so the item becomes x::T; for p resolved to p::lib the whole written
                // path is shared and the item stays T.
                std::size_t k = 0;
                while (k < full.size() && k < resolved.size() && full[k] == resolved[k]) ++k;
                const std::string item_text =
                    k == full.size() ? r.item : join_segments(full, k, full.size()) + "::" + r.item;
                // Cuts off the package name and the two colons behind it, with which every
                // qualified text here starts.
                out.violations.push_back(item.qualified.substr(package->name.size() + 2) + " | " +
                                         join_segments(resolved, 1, resolved.size()) + " | " + item_text);
            }
            // Again from last to first. The children land on top of the waiting siblings, so a
            // whole subtree is finished before the next sibling.
            for (auto it = item.block->children.rbegin(); it != item.block->children.rend(); ++it)
                stack.push_back({&*it, item.qualified + "::" + it->name});
        }
    }
    return out;
}

TEST(FindRuleViolations, AgreesWithPlainReadingOfTheRules) {
    const std::vector<std::string> vocabulary = {"a-b", "a_b", "lib", "main", "x:", ":y", "p", "q-r"};
    // A fixed start value makes repeated runs of one build draw the same workspaces, so a failing
    // round can be reproduced.
    std::uint32_t seed = 7;
    // A linear congruential generator; the unsigned multiplication wraps by definition. The low
    // bits of such a sequence repeat quickly, so they are shifted away before the remainder is
    // taken. The bound must not be zero.
    auto next = [&seed](std::size_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::size_t>((seed >> 8) % bound);
    };
    auto word = [&] { return vocabulary[next(vocabulary.size())]; };
    // Draws from zero up to max_length segments. About half of the first segments name the
    // packages p or q_r; with plain words alone, few paths would hit a package.
    auto path = [&](std::size_t max_length) {
        WorkspacePath p;
        const std::size_t n = next(max_length + 1);
        for (std::size_t i = 0; i < n; ++i)
            p.push_back(i == 0 && next(2) ? std::string(next(2) ? "p" : "q_r") : word());
        return p;
    };
    // Covers the four shapes: layer, path, both and neither. The layer list must not be empty,
    // because its size is used as a bound.
    auto selector = [&](const std::vector<Layer>& layers) {
        switch (next(4)) {
            case 0: return DependencySelector{layers[next(layers.size())].name, std::nullopt};
            case 1: return DependencySelector{std::nullopt, path(3)};
            case 2: return DependencySelector{layers[next(layers.size())].name, path(2)};
            default: return DependencySelector{};
        }
    };
    std::uint64_t total_allowed = 0;
    std::uint64_t total_violations = 0;
    for (int round = 0; round < 1000; ++round) {
        Workspace w;
        // References are written with q_r while the package is q-r, so they count as inside the
        // workspace just when names are normalised.
        std::vector<BuildingBlock> packages = {package("p"), package("q-r"), package("a")};
        for (BuildingBlock& pkg : packages) {
            // Up to three children with up to two children each. Sibling names are drawn
            // independently, so equal names and '-'/'_' twins can occur.
            for (std::size_t i = next(4); i > 0; --i) {
                BuildingBlock child = block(word());
                for (std::size_t j = next(3); j > 0; --j) child.children.push_back(block(word()));
                pkg.children.push_back(std::move(child));
            }
        }
        // A second loop, because it keeps pointers to blocks: growing the child lists could move
        // the blocks and leave the pointers dangling. From here on only the dependencies change.
        for (BuildingBlock& pkg : packages) {
            std::vector<BuildingBlock*> holders;
            for (BuildingBlock& child : pkg.children) {
                holders.push_back(&child);
                for (BuildingBlock& grandchild : child.children) holders.push_back(&grandchild);
            }
            for (BuildingBlock* holder : holders) {
                for (std::size_t i = next(4); i > 0; --i) {
                    // About one reference in five goes to ext, which is no package here and must
                    // stay out of the counts on both sides.
                    const std::string target = next(5) == 0 ? std::string("ext") : (next(2) ? "p" : "q_r");
                    std::optional<std::string> module_path;
                    if (next(3)) {
                        WorkspacePath rest = path(3);
                        // An empty draw leaves the module path absent; joining it would give "",
                        // which means an empty segment rather than no path.
                        if (!rest.empty()) module_path = join_segments(rest, 0, rest.size());
                    }
                    holder->dependencies.push_back(ref(target, module_path, "T"));
                }
            }
        }
        // The same packages as roots or below a group. Both readings must agree in either layout.
        if (next(2)) {
            w.roots = packages;
        } else {
            w.roots.push_back(with_children(group("g"), packages));
        }
        RuleConfig config;
        // Always one to three layers: the selectors need at least one to draw from, and with
        // nothing configured the validator would count nothing while the plain reading counts.
        for (std::size_t i = next(3) + 1; i > 0; --i) {
            // There are two names for up to three layers, so names often repeat and the rule that
            // the first layer of a name decides is put to use.
            Layer layer{next(2) ? "L1" : "L2", std::nullopt, {}};
            for (std::size_t j = next(3); j > 0; --j) layer.workspace_paths.push_back(path(3));
            config.layers.push_back(std::move(layer));
        }
        for (std::size_t i = next(5); i > 0; --i)
            config.rules.push_back(rule(selector(config.layers), selector(config.layers)));

        const ValidationResult result = find_rule_violations(w, config);
        PlainOutcome actual{{}, result.dependencies_checked, result.dependencies_allowed};
        for (const RuleViolation& v : result.violations)
            actual.violations.push_back(*v.from.module + " | " + *v.to.module + " | " + *v.to.item);
        // Compares texts, order and both counters at once. The first differing round ends the test
        // and is named in the message.
        ASSERT_EQ(actual, plain_validation(w, config)) << "round " << round;
        total_allowed += result.dependencies_allowed;
        total_violations += result.violations.size();
    }
    // Both outcomes must be well represented, or the comparison proves little.
    EXPECT_GT(total_allowed, 300u);
    EXPECT_GT(total_violations, 300u);
}

// ---- Single questions ---------------------------------------------------------------

RuleConfig layered_rules() {
    // The rule order matters to the tests below, which expect the first matching rule to be
    // reported and edges to follow this order.
    RuleConfig config;
    config.layers = {Layer{"ui", std::nullopt, {{"app", "ui"}}}, Layer{"domain", std::nullopt, {{"core"}}},
                     Layer{"data", std::nullopt, {{"db"}}}};
    // The first two rules have the same ends and differ in their description, for first-match and
    // duplicate checks. The last two differ in the target: no field at all, which matches nothing,
    // and an empty path, which matches everything.
    config.rules = {rule(layer_sel("ui"), layer_sel("domain")),
                    rule(layer_sel("ui"), layer_sel("domain"), std::string("second")),
                    rule(path_sel({"app", "ui"}), path_sel({"shared", "util"}), std::string("helpers")),
                    rule(layer_sel("domain"), DependencySelector{}), rule(layer_sel("domain"), path_sel({}))};
    return config;
}

TEST(CheckDependency, NothingConfigured) {
    // Allowed here without a matched rule, so callers cannot rely on a rule being present whenever
    // the verdict is positive.
    const DependencyVerdict verdict = check_dependency(RuleConfig{}, {"a"}, {"b"});
    EXPECT_EQ(verdict,
              (DependencyVerdict{true, std::nullopt, std::nullopt,
                                 "No rules or layers configured — all dependencies are permitted.", std::nullopt}));
}

TEST(CheckDependency, VerdictTable) {
    struct Case {
        WorkspacePath from;
        WorkspacePath to;
        bool allowed;
        std::optional<std::string> from_layer;
        std::optional<std::string> to_layer;
        std::string reason;
    };
    // A refusal names the layers of both ends, then the cause, then what the source may use. The
    // cause reads "No rule permits" when both ends have a layer and speaks of unlayered code when
    // either has none. Domain is listed once although two rules lead there.
    const std::vector<Case> cases = {
        {{"app", "ui", "x"}, {"core", "m"}, true, "ui", "domain", "Allowed by rule ui → domain."},
        {{"app", "ui"},
         {"shared", "util", "x"},
         true,
         "ui",
         std::nullopt,
         "Allowed by rule app::ui → shared::util (\"helpers\")."},
        {{"app", "ui"},
         {"shared_", "util"},
         false,
         "ui",
         std::nullopt,
         "`app::ui` is in layer `ui`; `shared_::util` is in no layer. Dependencies to or from unlayered code need an "
         "explicit rule or a layer assignment. Allowed targets from `app::ui`: domain (ui → domain), shared::util "
         "(app::ui → shared::util)."},
        // The target is taken as given: the package alone is not the module a rule names.
        {{"app", "ui"},
         {"shared"},
         false,
         "ui",
         std::nullopt,
         "`app::ui` is in layer `ui`; `shared` is in no layer. Dependencies to or from unlayered code need an "
         "explicit rule or a layer assignment. Allowed targets from `app::ui`: domain (ui → domain), shared::util "
         "(app::ui → shared::util)."},
        {{"app", "ui"},
         {"db"},
         false,
         "ui",
         "data",
         "`app::ui` is in layer `ui`; `db` is in layer `data`. No rule permits ui → data. Allowed targets from "
         "`app::ui`: domain (ui → domain), shared::util (app::ui → shared::util)."},
        {{"db", "x"},
         {"app", "ui"},
         false,
         "data",
         "ui",
         "`db::x` is in layer `data`; `app::ui` is in layer `ui`. No rule permits data → ui. `db::x` may not depend on "
         "anything under the current rules."},
        {{"misc"},
         {"db"},
         false,
         std::nullopt,
         "data",
         "`misc` is in no layer; `db` is in layer `data`. Dependencies to or from unlayered code need an explicit "
         "rule or a layer assignment. `misc` may not depend on anything under the current rules."},
        // Allowed by the empty workspace path rule; the selector with neither field matches nothing.
        {{"core"}, {"anything"}, true, "domain", std::nullopt, "Allowed by rule domain → ."},
        {{"my-app", "ui"},
         {"core"},
         false,
         std::nullopt,
         "domain",
         "`my-app::ui` is in no layer; `core` is in layer `domain`. Dependencies to or from unlayered code need an "
         "explicit rule or a layer assignment. `my-app::ui` may not depend on anything under the current rules."},
    };
    const RuleConfig config = layered_rules();
    for (const Case& c : cases) {
        const DependencyVerdict v = check_dependency(config, c.from, c.to);
        SCOPED_TRACE(::testing::PrintToString(c.from) + " -> " + ::testing::PrintToString(c.to));
        EXPECT_EQ(v.allowed, c.allowed);
        EXPECT_EQ(v.from_layer, c.from_layer);
        EXPECT_EQ(v.to_layer, c.to_layer);
        EXPECT_EQ(v.reason, c.reason);
        // Holds because this configuration has rules; with nothing configured a dependency is
        // allowed without one.
        EXPECT_EQ(v.matched_rule.has_value(), c.allowed);
    }
    // The first matching rule is the one reported.
    EXPECT_EQ(check_dependency(config, {"app", "ui"}, {"core"}).matched_rule, config.rules[0]);
}

TEST(CheckDependency, NormalisedSegmentsBothWays) {
    RuleConfig config;
    config.rules = {rule(path_sel({"my_app"}), path_sel({"lib-x"}))};
    // The rule has '_' in its source and '-' in its target, and the question has them the other
    // way round. The next check differs in case, which is not evened out.
    EXPECT_TRUE(check_dependency(config, {"my-app", "a"}, {"lib_x"}).allowed);
    EXPECT_FALSE(check_dependency(config, {"My_app"}, {"lib_x"}).allowed);
}

TEST(CheckDependency, LayersWithoutRulesDenyEverything) {
    RuleConfig config;
    config.layers = {Layer{"ui", std::nullopt, {{"app"}}}};
    // Source and target are the same path in the same layer, and it is still refused: sharing a
    // layer gives no permission by itself.
    const DependencyVerdict v = check_dependency(config, {"app"}, {"app"});
    EXPECT_FALSE(v.allowed);
    EXPECT_EQ(v.reason,
              "`app` is in layer `ui`; `app` is in layer `ui`. No rule permits ui → ui. `app` may not depend "
              "on anything under the current rules.");
}

TEST(ResolvePlacement, EdgesDedupedByNode) {
    const RuleConfig config = layered_rules();
    const Placement ui = resolve_placement(config, {"app", "ui", "button"});
    EXPECT_EQ(ui.layer, "ui");
    // Both ui → domain rules match the source, but they lead to the same node, so one edge is
    // left. Each reason is the label of the rule behind it.
    EXPECT_EQ(ui.allowed_dependencies,
              (std::vector<AllowedEdge>{{"domain", "ui → domain"}, {"shared::util", "app::ui → shared::util"}}));
    EXPECT_TRUE(ui.allowed_dependents.empty() == false);  // the empty workspace path target reaches everything
    EXPECT_EQ(ui.allowed_dependents, (std::vector<AllowedEdge>{{"domain", "domain → "}}));

    const Placement core = resolve_placement(config, {"core"});
    EXPECT_EQ(core.layer, "domain");
    // A target without any field shows as <empty> and an empty path as "", so they remain two
    // nodes. The first is listed even though that selector matches no path.
    EXPECT_EQ(core.allowed_dependencies,
              (std::vector<AllowedEdge>{{"<empty>", "domain → <empty>"}, {"", "domain → "}}));
    // Three rules reach core: the two from ui, merged into one edge, and the one from domain with
    // the empty path.
    EXPECT_EQ(core.allowed_dependents, (std::vector<AllowedEdge>{{"ui", "ui → domain"}, {"domain", "domain → "}}));

    EXPECT_EQ(resolve_placement(RuleConfig{}, {"x"}), Placement{});
    // An empty path is matched only by an empty workspace path.
    const Placement empty = resolve_placement(config, {});
    // Every layer path and every rule source here needs at least one segment, so the empty path
    // gets no layer and no dependencies.
    EXPECT_FALSE(empty.layer);
    EXPECT_TRUE(empty.allowed_dependencies.empty());
    EXPECT_EQ(empty.allowed_dependents, (std::vector<AllowedEdge>{{"domain", "domain → "}}));
}

TEST(DedupEdges, KeepsFirstPerNode) {
    // The edges need not be adjacent to count as duplicates: a/3 is dropped although b lies
    // between. The empty node is treated like any other.
    EXPECT_EQ(dedup_edges({{"a", "1"}, {"b", "2"}, {"a", "3"}, {"", "4"}, {"", "5"}}),
              (std::vector<AllowedEdge>{{"a", "1"}, {"b", "2"}, {"", "4"}}));
}

TEST(VerdictJson, KeysInDeclaredOrder) {
    DependencyVerdict denied{false, std::nullopt, std::string("ui"), "r", std::nullopt};
    // The texts are compared whole, so key order counts. A missing layer is written as null,
    // whereas a missing matched rule leaves its key out.
    EXPECT_EQ(dump_json(to_ordered_json(denied)),
              R"({"allowed":false,"from_layer":null,"to_layer":"ui","reason":"r"})");
    const DependencyVerdict allowed = check_dependency(layered_rules(), {"app", "ui"}, {"shared", "util"});
    // The selectors write just the field that is set, so no layer key appears. The arrow stays as
    // it is, while the quotes inside the reason are escaped.
    EXPECT_EQ(dump_json(to_ordered_json(allowed)),
              R"({"allowed":true,"from_layer":"ui","to_layer":null,"reason":"Allowed by rule app::ui → shared::util )"
              R"((\"helpers\").","matched_rule":{"from":{"workspace_path":["app","ui"]},"to":{"workspace_path":)"
              R"(["shared","util"]},"description":"helpers"}})");
    Placement placement{std::nullopt, {{"n", "a → n"}}, {}};
    // An empty edge list is written as [] and not left out, so readers find both keys.
    EXPECT_EQ(dump_json(to_ordered_json(placement)),
              R"({"layer":null,"allowed_dependencies":[{"node":"n","reason":"a → n"}],"allowed_dependents":[]})");
}

}  // namespace
}  // namespace quillmesh::core
