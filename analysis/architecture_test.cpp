/*
 * Checks depth capping, view lookup, the Markdown output and error reporting of the architecture
 * services. Most tests build small workspaces in memory with flat() and grouped(), call a service
 * directly and compare exact text or a depth measured by deepest_module. The fixture near the end
 * instead writes a configuration and a dependency graph to a temporary directory, so that loading
 * and scanning are exercised too.
 */
#include "analysis/architecture.hpp"

#include <gtest/gtest.h>

#include "analysis/git_test_support.hpp"
#include "analysis/scan_test_support.hpp"
#include "core/workspace_test_support.hpp"

namespace quillmesh::analysis {
namespace {

using namespace core::testing;
using testing_support::GraphScanners;
using testing_support::TempDir;
using testing_support::write_file;
using Names = std::vector<std::string>;

// p: l1 -> l2 -> l3 -> l4 -> l5 (each a child of the one before), q depends on p.
core::BuildingBlock deep_package(const std::string& name) {
    // Built from the inside out: each round wraps the block so far as the only child of the next
    // level up. Five levels are one more than the cap of 4, so a cap that failed would show up as
    // a depth of 5.
    core::BuildingBlock block = module("l5");
    for (int level = 4; level >= 1; --level) block = module("l" + std::to_string(level), {}, {block});
    return package(name, {block});
}

// The one reference, from q::m to p::l1, gives the document tests a package edge and a hotspot in
// each direction.
core::Workspace flat() { return core::Workspace{{deep_package("p"), package("q", {module("m", {ref("p", "l1")})})}}; }

// "rust" and "csharp" are language ids with display names, while "tools" is not, so both kinds of
// heading can be checked.
core::Workspace grouped() {
    return core::Workspace{
        {group("rust", flat().roots), group("csharp", {deep_package("cs")}), group("tools", {package("t")})}};
}

// Returns 0 when no package lists a module. Otherwise it counts the "::" separators in a module's
// name plus one, so "l1::l2::l3" is 3 levels deep.
std::size_t deepest_module(const core::ArchitectureView& view) {
    std::size_t deepest = 0;
    for (const core::PackageSummary& p : view.packages) {
        for (const core::ModuleView& m : p.modules) {
            std::size_t levels = 1;
            for (std::size_t at = m.name.find("::"); at != std::string::npos; at = m.name.find("::", at + 2)) ++levels;
            deepest = std::max(deepest, levels);
        }
    }
    return deepest;
}

// Both kinds of dependency are switched on, so views made here differ in name and depth only.
core::SavedView saved_view(const std::string& name, std::uint32_t depth) {
    core::SavedView view{name, {}};
    view.config.depth = depth;
    view.config.dependency_config.cross_packages = true;
    view.config.dependency_config.local = true;
    return view;
}

// Each row gives the depth argument, the view name and the deepest module level expected in the
// summary.
TEST(ScopedSummary, DepthsAreCappedWithAndWithoutAView) {
    struct Case {
        const char* label;
        bool grouped;
        std::optional<std::uint8_t> depth;
        std::optional<std::string> view;
        std::size_t deepest;
    };
    // In the grouped rows a given depth gains one for the group level and the view's own depth
    // does not: given 3 becomes 4 and shows 3 levels, while the stored 3 of "three" shows 2. Given
    // 254 becomes 255, which still fits a byte, and is then capped at 5, which shows 4.
    const std::vector<Case> cases = {
        {"no depth: packages only", false, std::nullopt, std::nullopt, 0},
        {"depth 2", false, 2, std::nullopt, 2},
        {"depth 9 is capped", false, 9, std::nullopt, 4},
        {"depth 255 is capped", false, 255, std::nullopt, 4},
        {"the saved view's depth 7 is capped", false, std::nullopt, "deep", 4},
        {"a given depth overrides the view's", false, 2, "three", 2},
        {"the view's own depth", false, std::nullopt, "three", 3},
        {"with groups, the view's own depth", true, std::nullopt, "three", 2},
        {"with groups, a given depth overrides", true, 3, "three", 3},
        // 255 plus the group level must not wrap around in a byte.
        {"with groups, depth 255 is capped", true, 255, "three", 4},
        {"with groups, depth 254 is capped", true, 254, "Within packages", 4},
        {"view names ignore ASCII case", false, std::nullopt, "within PACKAGES", 1},
    };
    // One stored depth lies above the cap and one below it, so capping and plain use of a view's
    // own depth are both covered.
    const std::vector<core::SavedView> saved = {saved_view("deep", 7), saved_view("three", 3)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The group roots are passed in directly, unlike in grouped_report, which passes a group's
        // children; that is what brings the extra level into play. The empty "go" group adds no
        // modules to measure.
        const core::Workspace ws = c.grouped ? core::Workspace{{group("rust", flat().roots), group("go", {})}} : flat();
        const auto builtin = builtin_views_besides(core::builtin_views(ws), saved);
        const auto view = scoped_summary(ws, {}, saved, builtin, c.depth, c.view);
        // Stops before the view is read from a failed result, and prints the error text.
        ASSERT_TRUE(view.ok()) << view.error().text();
        EXPECT_EQ(deepest_module(*view), c.deepest);
    }
}

// "zeta" is saved before "alpha" to show that the names come back in configuration order, not
// sorted.
TEST(ScopedSummary, UnknownViewListsSavedThenBuiltInNames) {
    const std::vector<core::SavedView> saved = {saved_view("zeta", 1), saved_view("alpha", 1)};
    const auto builtin = builtin_views_besides(core::builtin_views(flat()), saved);
    const auto view = scoped_summary(flat(), {}, saved, builtin, std::nullopt, "nosuch");
    ASSERT_FALSE(view.ok());
    EXPECT_EQ(view.error().kind, AnalysisError::Kind::ViewNotFound);
    EXPECT_EQ(view.error().text(),
              "No view named \"nosuch\". Available views: zeta, alpha, Between packages, Within packages");
    // Only ASCII letters fold: "É" and "é" differ.
    EXPECT_FALSE(view_name_matches("Év", "év"));
    EXPECT_TRUE(view_name_matches("Between Packages", "between packages"));
}

// The saved name differs from the built-in one in case only, so the replacement also depends on
// case folding.
TEST(ViewsMarkdown, SavedViewsReplaceBuiltInOnesOfTheSameName) {
    const std::vector<core::SavedView> saved = {saved_view("within packages", 2), saved_view("mine", 1)};
    const auto builtin = builtin_views_besides(core::builtin_views(flat()), saved);
    ASSERT_EQ(builtin.size(), 1u);
    EXPECT_EQ(views_markdown(saved, builtin, "MINE"),
              "\n## Views\n"
              "- within packages\n"
              "- mine (shown)\n"
              "- Between packages (built-in)\n"
              "\nPass a view name to scope this summary to one view (`--view \"<name>\"`).\n");
    // The same built-in view is now the requested one and carries both tags, in fixed order.
    EXPECT_EQ(views_markdown({}, builtin, "between PACKAGES"),
              "\n## Views\n"
              "- Between packages (built-in, shown)\n"
              "\nPass a view name to scope this summary to one view (`--view \"<name>\"`).\n");
}

TEST(TanglesMarkdown, CountsTangles) {
    EXPECT_EQ(tangles_markdown(0), "");
    EXPECT_EQ(tangles_markdown(3),
              "\n## Circular dependencies\n3 found. `check-circles --evidence` lists the cuts, the symbols to move and "
              "every edge inside each tangle.\n");
}

// The two modules import each other: two edges, but one tangle.
TEST(ArchitectureReport, TanglesAreCountedPerPart) {
    const core::Workspace tangled{
        {package("a", {module("m", {ref("b", "m")})}), package("b", {module("m", {ref("a", "m")})})}};
    const auto report = architecture_report(tangled, {}, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->parts.at(0).tangles, 1u);
    EXPECT_NE(render_markdown(*report).find("\n## Circular dependencies\n1 found. "), std::string::npos);
}

// Compares the complete text, so a change to the order, heading or spacing of the sections fails
// here.
TEST(ArchitectureReport, WholeDocumentWithoutGroups) {
    config_io::ConfigFile config;
    config.layers = {core::Layer{"base", std::nullopt, {{"p"}}}};
    // Depth 1 shows l1 and m but not l2. Only p is assigned to the layer, so q is listed without a
    // layer name.
    const auto report = architecture_report(flat(), config, std::nullopt, 1, std::nullopt);
    ASSERT_TRUE(report.ok()) << report.error().text();
    EXPECT_EQ(render_markdown(*report),
              "# Architecture\n"
              "\n## Layers\n"
              "- **base**\n"
              "  - p\n"
              "\n## Packages\n"
              "- p (base)\n"
              "  - l1\n"
              "- q\n"
              "  - m\n"
              "\n## Package dependencies\n"
              "- q → p\n"
              "\n## Hotspots\n"
              "- Most imports (fan-out): q::m (1)\n"
              "- Most imported (fan-in): p::l1 (1)\n"
              "\n## Views\n"
              "- Between packages (built-in)\n"
              "- Within packages (built-in)\n"
              "\nPass a view name to scope this summary to one view (`--view \"<name>\"`).\n");
    // The data form must equal a summary made directly with the same rules and depth.
    EXPECT_EQ(report->view, core::ArchitectureView::summarize_with_depth(flat(), config.rule_config(), 1));
}

// The view stands only in the "rust" section and the top level has none, so it is found when the
// language is given.
TEST(ArchitectureReport, LanguageSectionViewsWhenTheTopLevelHasNone) {
    config_io::ConfigFile config;
    config.workspaces["rust"].views = {saved_view("mine", 2)};
    const auto report = architecture_report(flat(), config, core::Language::Rust, std::nullopt, "mine");
    ASSERT_TRUE(report.ok()) << report.error().text();
    // No depth is passed, so the 2 comes from the saved view itself, which shows that the
    // section's view was the one used.
    EXPECT_EQ(deepest_module(report->view), 2u);
    // The same configuration without a language looks at the top-level views only, and the name is
    // unknown.
    EXPECT_FALSE(architecture_report(flat(), config, std::nullopt, std::nullopt, "mine").ok());
}

TEST(ArchitectureReport, OneDocumentPartPerGroup) {
    config_io::ConfigFile config;
    // A top-level layer that matches p, which the rust group does contain; it must still not
    // appear, since each part uses the rules of its own section.
    config.layers = {core::Layer{"top-level only", std::nullopt, {{"p"}}}};
    config.workspaces["rust"].layers = {core::Layer{"rust layer", std::nullopt, {{"q"}}}};
    const auto report = architecture_report(grouped(), config, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(report.ok()) << report.error().text();
    const std::string md = render_markdown(*report);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the document.
    EXPECT_EQ(md.rfind("# Architecture\n\n# Workspace: Rust\n\n## Layers\n- **rust layer**\n  - q\n", 0), 0u) << md;
    const auto cs = md.find("\n# Workspace: C#\n");
    const auto tools = md.find("\n# Workspace: tools\n");
    ASSERT_NE(cs, std::string::npos);
    ASSERT_NE(tools, std::string::npos);
    // The parts keep the order of the groups in the workspace.
    EXPECT_LT(cs, tools);
    EXPECT_EQ(md.find("top-level only"), std::string::npos);
    // Without a view the report's data is the whole workspace with every rule set merged.
    EXPECT_EQ(report->view, core::ArchitectureView::summarize_with_depth(grouped(), config.merged_rule_config(), 0));
}

// Only the csharp section has "only-cs", so the rust and tools groups drop out and the report
// still succeeds.
TEST(ArchitectureReport, GroupViewsScopeTheDocument) {
    config_io::ConfigFile config;
    config.workspaces["csharp"].views = {saved_view("only-cs", 1), saved_view("b", 1)};
    config.workspaces["tools"].views = {saved_view("a", 1), saved_view("b", 1)};
    const auto report = architecture_report(grouped(), config, std::nullopt, std::nullopt, "ONLY-cs");
    ASSERT_TRUE(report.ok()) << report.error().text();
    const std::string md = render_markdown(*report);
    EXPECT_EQ(md.find("# Workspace: Rust"), std::string::npos);
    EXPECT_NE(md.find("# Workspace: C#"), std::string::npos);
    // The data form is joined from the remaining parts, so it holds the csharp package alone.
    ASSERT_EQ(report->view.packages.size(), 1u);
    EXPECT_EQ(report->view.packages[0].name, "cs");

    const auto missing = architecture_report(grouped(), config, std::nullopt, std::nullopt, "nosuch");
    ASSERT_FALSE(missing.ok());
    // The names of all three groups are merged: "b" is defined twice and the built-in names recur
    // in each group, yet each is listed once. Capital letters sort before small ones, which puts
    // the built-in names first.
    EXPECT_EQ(missing.error().available, (Names{"Between packages", "Within packages", "a", "b", "only-cs"}));
}

// GoogleTest makes a new fixture object for each test, so no test sees the files another one
// wrote.
class SuggestLayersService : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir_.path() / "Cargo.toml", "");
        // One edge crosses from app to core; the other joins core::api to itself.
        write_file(dir_.path() / "graph.txt", "app::main -> core::api\ncore::api -> core::api\n");
    }
    TempDir dir_;
    GraphScanners scanners_;
};

TEST_F(SuggestLayersService, OnlyTopLevelLayersCount) {
    // Layers in a language section only: the workspace has no language groups, so the top-level
    // rules are used and nothing counts as replaced.
    write_file(dir_.path() / "quillmesh.json", R"({"workspaces":{"rust":{"layers":[{"name":"x"}]}}})");
    auto out = suggest_layers(dir_.path(), {}, scanners_.factory());
    ASSERT_TRUE(out.ok()) << out.error().text();
    // suggested() gives null when there is no suggestion, so this must hold before the pointer is
    // followed.
    ASSERT_NE(out->result.suggested(), nullptr);
    EXPECT_FALSE(out->result.suggested()->replaces_existing_layers);

    // The same layer, now at the top level, turns the flag on; the second call reads the directory
    // afresh.
    write_file(dir_.path() / "quillmesh.json", R"({"layers":[{"name":"x"}]})");
    out = suggest_layers(dir_.path(), {}, scanners_.factory());
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out->result.suggested()->replaces_existing_layers);
}

TEST_F(SuggestLayersService, ConfigurationAndScanFailuresComeBackUnchanged) {
    // The bracket is never closed, so the YAML can't be parsed and loading the configuration
    // fails.
    write_file(dir_.path() / "quillmesh.yaml", "layers: [\n");
    const auto broken = suggest_layers(dir_.path(), {}, scanners_.factory());
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind, AnalysisError::Kind::Config);
    const auto arch = architecture_with_view(dir_.path(), {}, std::nullopt, std::nullopt, scanners_.factory());
    ASSERT_FALSE(arch.ok());
    // Both services load and scan in the same way and hand the error on untouched, so the two
    // errors compare equal.
    EXPECT_EQ(arch.error(), broken.error());

    // With the broken configuration gone, loading succeeds and the missing graph makes the scan
    // fail instead, which gives the other kind of error.
    std::filesystem::remove(dir_.path() / "quillmesh.yaml");
    std::filesystem::remove(dir_.path() / "graph.txt");
    const auto unscanned = architecture_with_view(dir_.path(), {}, std::nullopt, std::nullopt, scanners_.factory());
    ASSERT_FALSE(unscanned.ok());
    EXPECT_EQ(unscanned.error().kind, AnalysisError::Kind::Scan);
}

}  // namespace
}  // namespace quillmesh::analysis
