/*
 * Runs the page's operations through the overloads that take workspace text, from JSON in to JSON
 * out, and reads the answers back with the JSON library. The tests share one input,
 * tangled_workspace, whose two packages hold modules that refer to each other; its sizes of 10 and
 * 5 lines let a size limit part packages from modules. Beside the good answers, bad texts must
 * give a failed Result.
 */
#include "core/page/page_api.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quillmesh::core {
namespace {

// app::ui -> core::engine -> app::ui, both packages 10 lines, their modules 5. Without
// `located` the references carry no location, as Python, Java, Kotlin and C# ones.
std::string tangled_workspace(bool located = true) {
    // Each module gets one reference to an item X inside the target module, so app::ui points at
    // core::engine::X and core::engine at app::ui::X, which closes the loop between the modules.
    auto module = [&](std::string name, std::string package, std::string target) {
        BuildingBlock block = BuildingBlock::create(std::move(name), BuildingBlockKind::Module, Language::Rust);
        block.loc = 5;
        DependencyReference reference = DependencyReference::create(std::move(package), target, "X");
        if (located) reference.location = SourceLocation{"src/a.rs", 1, "use x;"};
        block.dependencies.push_back(std::move(reference));
        return block;
    };
    auto package = [](std::string name, BuildingBlock child) {
        BuildingBlock block = BuildingBlock::create(std::move(name), BuildingBlockKind::Package, Language::Rust);
        block.loc = 10;
        block.children.push_back(std::move(child));
        return block;
    };
    return to_json_compact(
        Workspace{{package("app", module("ui", "core", "engine")), package("core", module("engine", "app", "ui"))}});
}

TEST(PageApi, ValidationCarriesCutsPerTangle) {
    const std::string config = R"({"layers":[{"name":"app","workspace_paths":[["app"]]}],"rules":[]})";
    Result<std::string> out = validate_workspace_wasm(tangled_workspace(), config);
    ASSERT_TRUE(out) << out.message();
    const nlohmann::ordered_json value = nlohmann::ordered_json::parse(*out);
    // begin() is the first key written, because ordered_json keeps the order of the text.
    EXPECT_EQ(value.begin().key(), "rule_violations");
    EXPECT_EQ(value["rule_violations"].size(), 2u);
    // An ASSERT, as the lookup with [0] below needs the entry to exist.
    ASSERT_EQ(value["circular_dependencies"].size(), 1u);
    const auto& cut = value["circular_dependencies"][0]["suggested_cuts"][0];
    std::vector<std::string> keys;
    for (const auto& item : cut.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"from", "to", "cycles_broken", "reference_count", "locations"}));
    // The loop has one reference each way, so taking out one edge, made of one reference, breaks
    // it.
    EXPECT_EQ(cut["cycles_broken"], 1);
    EXPECT_EQ(cut["reference_count"], 1);
    // The page says "1 import" also where the reference has no location.
    Result<std::string> unlocated = validate_workspace_wasm(tangled_workspace(false), config);
    ASSERT_TRUE(unlocated) << unlocated.message();
    // Taken by value: the parsed document is a temporary that is gone after this statement, and a
    // reference into it would dangle.
    const auto bare = nlohmann::json::parse(*unlocated)["circular_dependencies"][0]["suggested_cuts"][0];
    EXPECT_EQ(bare["reference_count"], 1);
    EXPECT_TRUE(bare["locations"].empty());

    Result<std::string> without = validate_workspace_wasm(tangled_workspace(), "null");
    ASSERT_TRUE(without) << without.message();
    // The same workspace that had two violations above has none without a configuration.
    EXPECT_TRUE(nlohmann::json::parse(*without)["rule_violations"].empty());
    // rules has to be a list; an object makes the call fail instead of falling back to no rules.
    EXPECT_FALSE(validate_workspace_wasm(tangled_workspace(), "{\"rules\":{}}"));
}

TEST(PageApi, FilterTakesTheScriptNumbers) {
    auto names = [](double min_loc, double max_loc, double depth) {
        Result<std::string> out = filter_workspace_wasm(tangled_workspace(), "[]", min_loc, max_loc, depth);
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this
        // lambda returns a string.
        EXPECT_TRUE(out) << out.message();
        std::string text;
        const nlohmann::json value = nlohmann::json::parse(*out);
        for (const auto& root : value["roots"]) {
            text += root["name"].get<std::string>() + "(" + std::to_string(root["children"].size()) + ")";
        }
        return text;
    };
    EXPECT_EQ(names(kScriptNoLimit, kScriptNoLimit, -1), "app(1)core(1)");
    // Depth 0 is a real limit, unlike -1: the packages stay and their modules go.
    EXPECT_EQ(names(kScriptNoLimit, kScriptNoLimit, 0), "app(0)core(0)");
    EXPECT_EQ(names(6, kScriptNoLimit, -1), "app(0)core(0)");  // the modules fall below the window
    // Packages of 10 lines and modules of 5 are both above 4, so no root is left.
    EXPECT_EQ(names(0, 4, -1), "");
    EXPECT_EQ(script_count(-3), std::nullopt);
    EXPECT_EQ(script_count(2.7), 2u);

    // A JSON string in place of a list. The zeros do not matter, as the list is read before the
    // numbers are used.
    Result<std::string> bad = filter_workspace_wasm(tangled_workspace(), "\"app\"", 0, 0, 0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.message().rfind("Invalid selected packages JSON: ", 0), 0u);
}

TEST(PageApi, ContextAndLayerSuggestion) {
    Result<std::string> context = block_context_wasm(tangled_workspace(), "null", "app::ui");
    ASSERT_TRUE(context) << context.message();
    EXPECT_EQ(nlohmann::json::parse(*context)["in_cycle"], true);
    Result<std::string> suggestion = suggest_layers_wasm(tangled_workspace(), "null");
    ASSERT_TRUE(suggestion) << suggestion.message();
    EXPECT_TRUE(nlohmann::json::parse(*suggestion).contains("status"));
    // The root has no name, so the workspace fails to read and neither the configuration nor the
    // path is reached.
    Result<std::string> bad = block_context_wasm("{\"roots\":[{}]}", "null", "a");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.message().rfind("Invalid workspace JSON: ", 0), 0u);
}

}  // namespace
}  // namespace quillmesh::core
