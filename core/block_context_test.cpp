#include "core/block_context.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmesh::core {
namespace {

using Names = std::vector<std::string>;
using Summaries = std::vector<EdgeSummary>;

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

BuildingBlock package(const std::string& name, std::vector<BuildingBlock> children) {
    return block(name, {}, std::move(children), BuildingBlockKind::Package);
}

// app::api -> core::model (3 references); app::ui -> app::api, core::model; web::page ->
// app::ui; tool::cli -> web::page; core::model::inner -> core::model (its own parent);
// the loop x::a <-> y::b; my-lib::deep::leaf -> core::model.
Workspace sample() {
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
        // A reference to the node's own ancestor counts as a loop, although none exists.
        {"core::model::inner", {{"core::model", 1}}, {}, {}, true},
        // A misspelt node matches nothing.
        {"core::modle", {}, {}, {}, false},
    };
    const Workspace workspace = sample();
    for (const Case& c : cases) {
        const BlockContext context = block_context(workspace, RuleConfig{}, c.node);
        EXPECT_EQ(context.node, c.node);
        EXPECT_EQ(context.outgoing, c.outgoing) << c.node;
        EXPECT_EQ(context.incoming, c.incoming) << c.node;
        EXPECT_EQ(context.transitive_dependents, c.dependents) << c.node;
        EXPECT_EQ(context.in_cycle, c.in_cycle) << c.node;
    }
}

TEST(BlockContext, AnAncestorThatReferencesIntoTheNodeIsADependentAndSoIsWhatReachesIt) {
    // core::model -> core::model::inner: the search goes on from core::model, so all
    // that reaches core::model is listed too.
    Workspace workspace = sample();
    workspace.roots[1].children[0].dependencies.push_back(ref("core", "model::inner"));
    const BlockContext context = block_context(workspace, RuleConfig{}, "core::model::inner");
    EXPECT_EQ(context.transitive_dependents,
              (Names{"app::api", "app::ui", "core::model", "my-lib::deep::leaf", "tool::cli", "web::page"}));
}

TEST(BlockContext, PageWithLayerAndSummaries) {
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
    const BlockContext cycle = block_context(sample(), rules(), "x::a");
    EXPECT_EQ(dump_json(to_ordered_json(cycle)),
              R"({"node":"x::a","layer":null,"allowed_dependencies":[],"allowed_dependents":[],)"
              R"("outgoing":[{"counterpart":"y::b","reference_count":1}],)"
              R"("incoming":[{"counterpart":"y::b","reference_count":1}],)"
              R"("transitive_dependents":["y::b"],"in_cycle":true})");
    const BlockContext app = block_context(sample(), rules(), "app");
    EXPECT_EQ(to_ordered_json(app)["allowed_dependencies"].dump(), R"([{"node":"Core","reason":"Apps → Core"}])");
}

TEST(BlockContext, SummariesWithEqualCountsAreOrderedByName) {
    const Summaries sorted = sort_summaries({{"b", 2}, {"a", 2}, {"c", 5}, {"a2", 1}});
    EXPECT_EQ(sorted, (Summaries{{"c", 5}, {"a", 2}, {"b", 2}, {"a2", 1}}));
}

}  // namespace
}  // namespace quillmesh::core
