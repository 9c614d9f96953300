#include "analysis/scan.hpp"

#include <gtest/gtest.h>

#include "analysis/error.hpp"
#include "analysis/git_test_support.hpp"
#include "analysis/scan_test_support.hpp"
#include "config_io/read.hpp"

namespace quillmesh::analysis {
namespace {

using testing_support::GraphScanners;
using testing_support::TempDir;
using testing_support::write_file;

using Ignores = std::optional<std::vector<std::string>>;

TEST(AnalysisErrorTest, TextsAndExitCodes) {
    struct Case {
        AnalysisError error;
        std::string text;
        int code;
    };
    const std::vector<Case> cases = {
        {AnalysisError::config("bad yaml at line 3"), "Failed to load configuration: bad yaml at line 3", 3},
        {AnalysisError::scan("git error: fatal: x"), "Failed to scan workspace: git error: fatal: x", 2},
        {AnalysisError::plain("No block matches 'x'."), "No block matches 'x'.", 2},
        {AnalysisError::view_not_found("Mine", {"Between packages", "Within packages"}),
         "No view named \"Mine\". Available views: Between packages, Within packages", 3},
        {AnalysisError::view_not_found("Mine", {}), "No view named \"Mine\". Available views: ", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(exit_code(c.error), c.code) << c.text;
    }
}

class LoadAndScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir_.path() / "Cargo.toml", "");
        write_file(dir_.path() / "graph.txt", "app::main -> core::api\ncore::api -> app::main\n");
    }
    TempDir dir_;
    GraphScanners scanners_;
};

TEST_F(LoadAndScanTest, WithoutConfigurationScansWithTheCommandLineList) {
    const auto context = load_and_scan(dir_.path(), {std::nullopt, Ignores({"target"})}, scanners_.factory());
    ASSERT_TRUE(context.ok()) << context.error().text();
    EXPECT_FALSE(context->config.has_value());
    ASSERT_EQ(context->workspace.roots.size(), 2u);
    EXPECT_EQ(context->workspace.roots[0].name, "app");
    EXPECT_EQ(scanners_.rust.seen(), std::vector<Ignores>{Ignores({"target"})});
}

TEST_F(LoadAndScanTest, IgnoreListsMergeCommandLineFirst) {
    struct Case {
        Ignores command_line;
        const char* file;
        Ignores expected;
    };
    const std::vector<Case> cases = {
        {Ignores({"b", "a"}), R"({"ignore_paths":["a","c"]})", Ignores({"b", "a", "c"})},
        {std::nullopt, R"({"ignore_paths":["c"]})", Ignores({"c"})},
        {std::nullopt, R"({})", std::nullopt},
        {Ignores({}), R"({"ignore_paths":[]})", std::nullopt},
    };
    for (const auto& c : cases) {
        write_file(dir_.path() / "quillmesh.json", c.file);
        GraphScanners scanners;
        const auto context = load_and_scan(dir_.path(), {std::nullopt, c.command_line}, scanners.factory());
        ASSERT_TRUE(context.ok()) << context.error().text();
        EXPECT_TRUE(context->config.has_value());
        EXPECT_EQ(scanners.rust.seen(), std::vector<Ignores>{c.expected}) << c.file;
    }
}

TEST_F(LoadAndScanTest, BrokenConfigurationStopsBeforeScanning) {
    write_file(dir_.path() / "quillmesh.json", "{\"layers\": [");
    const auto expected = config_io::load_config(dir_.path());
    ASSERT_FALSE(expected.ok());
    const auto context = load_and_scan(dir_.path(), {}, scanners_.factory());
    ASSERT_FALSE(context.ok());
    EXPECT_EQ(context.error(), AnalysisError::config(expected.message()));
    EXPECT_TRUE(scanners_.rust.seen().empty());
}

TEST_F(LoadAndScanTest, ScanFailuresCarryTheFactoryText) {
    TempDir empty;
    const auto unknown = load_and_scan(empty.path(), {});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().kind, AnalysisError::Kind::Scan);
    const auto direct = scanner::ScannerFactory().scan_workspace(empty.path(), scanner::ScanConfig{});
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(unknown.error().text(), "Failed to scan workspace: " + direct.message());

    std::filesystem::remove(dir_.path() / "graph.txt");
    const auto failing = load_and_scan(dir_.path(), {}, scanners_.factory());
    ASSERT_FALSE(failing.ok());
    EXPECT_EQ(failing.error(), AnalysisError::scan("no graph.txt in " + dir_.path().string()));
}

TEST_F(LoadAndScanTest, AGivenLanguageScansThatLanguageOnly) {
    write_file(dir_.path() / "package.json", "{}");
    const auto js = scan_with_ignores(dir_.path(), {core::Language::JavaScript, std::nullopt}, scanners_.factory());
    ASSERT_TRUE(js.ok()) << js.error().text();
    EXPECT_EQ(scanners_.javascript.seen().size(), 1u);
    EXPECT_TRUE(scanners_.rust.seen().empty());
    EXPECT_EQ(js->roots.size(), 2u);

    // Detected: two languages give one group per language.
    const auto both = scan_with_ignores(dir_.path(), {}, scanners_.factory());
    ASSERT_TRUE(both.ok()) << both.error().text();
    ASSERT_TRUE(both->groups().has_value());
    EXPECT_EQ(both->roots[0].name, "rust");
    EXPECT_EQ(both->roots[1].name, "javascript");
}

TEST(FlatRuleConfigTest, TopLevelThenTheLanguageSection) {
    const core::Layer top_layer{"top", std::nullopt, {{"app"}}};
    const core::Layer python_layer{"py", std::nullopt, {{"lib"}}};
    core::EditorLayout layout;
    layout.nodes["top"] = core::NodeLayout{1, 2, std::nullopt, std::nullopt};

    config_io::ConfigFile with_sections;
    with_sections.workspaces["python"].layers = {python_layer};
    config_io::ConfigFile only_layout = with_sections;
    only_layout.layout = layout;
    config_io::ConfigFile top = with_sections;
    top.layers = {top_layer};
    top.layout = layout;

    struct Case {
        const char* name;
        const config_io::ConfigFile* config;
        std::optional<core::Language> language;
        core::RuleConfig expected;
    };
    const std::vector<Case> cases = {
        {"top level wins", &top, core::Language::Python, core::RuleConfig{{top_layer}, {}, layout}},
        {"language section", &with_sections, core::Language::Python,
         core::RuleConfig{{python_layer}, {}, std::nullopt}},
        {"layout alone falls back, layout dropped", &only_layout, core::Language::Python,
         core::RuleConfig{{python_layer}, {}, std::nullopt}},
        {"no section of that language", &with_sections, core::Language::Rust, core::RuleConfig{}},
        {"no language: the empty top level", &only_layout, std::nullopt, core::RuleConfig{{}, {}, layout}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flat_rule_config(*c.config, c.language), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quillmesh::analysis
