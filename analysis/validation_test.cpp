/*
 * Checks which rule set a scan is judged by, and that tangles are found whatever the
 * configuration. The helpers build one small tangle of two packages, flat or once per language
 * group, and one rule set that allows half of it, so each checked part gives one violation out of
 * two references. The ReportTest cases pass these straight to `report`; the ValidateTest cases
 * write a configuration and a graph.txt to disk and go through `validate` and `check_circles`.
 */
#include "analysis/validation.hpp"

#include <gtest/gtest.h>

#include "analysis/git_test_support.hpp"
#include "analysis/scan_test_support.hpp"
#include "config_io/types.hpp"
#include "core/validation/violation.hpp"

namespace quillmesh::analysis {
namespace {

using testing_support::GraphScanners;
using testing_support::TempDir;
using testing_support::write_file;

// Builds a package with a single module. Each pair in `references` is a target package and a
// module in it, so {"core", "api"} makes the module use `Item` of core::api. The language is set
// on both blocks.
core::BuildingBlock package(const std::string& name, const std::string& module,
                            std::vector<std::pair<std::string, std::string>> references,
                            core::Language language = core::Language::Rust) {
    core::BuildingBlock pkg = core::BuildingBlock::with_path(name, name, core::BuildingBlockKind::Package, language);
    core::BuildingBlock mod =
        core::BuildingBlock::with_path(module, name + "/" + module, core::BuildingBlockKind::Module, language);
    for (auto& [target, target_module] : references) {
        mod.dependencies.push_back(core::DependencyReference::create(target, target_module, "Item"));
    }
    pkg.children.push_back(std::move(mod));
    return pkg;
}

// app::main and core::api use each other: one tangle between packages, and under the
// rule "app may use core" one violation (core -> app) out of two checked references.
core::Workspace tangled(core::Language language = core::Language::Rust) {
    core::Workspace ws;
    ws.roots.push_back(package("app", "main", {{"core", "api"}}, language));
    ws.roots.push_back(package("core", "api", {{"app", "main"}}, language));
    return ws;
}

// The shape of a scan of several languages: one Workspace block per language at the top. The names
// "rust" and "javascript" matter, because `report` uses them to look up the `workspaces` sections.
// Both groups hold packages of the same names.
core::Workspace grouped() {
    core::Workspace ws;
    core::BuildingBlock rust =
        core::BuildingBlock::create("rust", core::BuildingBlockKind::Workspace, core::Language::Rust);
    rust.children = tangled(core::Language::Rust).roots;
    core::BuildingBlock js =
        core::BuildingBlock::create("javascript", core::BuildingBlockKind::Workspace, core::Language::JavaScript);
    js.children = tangled(core::Language::JavaScript).roots;
    ws.roots = {rust, js};
    return ws;
}

// Keeps layers and rules together so that the same set can be put at the top level of a file or
// into a section.
struct RuleSet {
    std::vector<core::Layer> layers;
    std::vector<core::DependencyRule> rules;
};

// Each layer covers the one package of its name, and the only rule goes from app to core. Nothing
// allows the way back, so core -> app is the violation.
RuleSet app_may_use_core() {
    return {{core::Layer{"app", std::nullopt, {{"app"}}}, core::Layer{"core", std::nullopt, {{"core"}}}},
            {core::DependencyRule{{"app", std::nullopt}, {"core", std::nullopt}, std::nullopt}}};
}

void set_top(config_io::ConfigFile& config, const RuleSet& set) {
    config.layers = set.layers;
    config.rules = set.rules;
}

// Creates the section when it is missing and leaves the others alone, so repeated calls with
// different names build a file with several sections.
void set_section(config_io::ConfigFile& config, const std::string& name, const RuleSet& set) {
    config.workspaces[name].layers = set.layers;
    config.workspaces[name].rules = set.rules;
}

TEST(ReportTest, WithoutConfigurationNoRuleIsCheckedButTanglesAreFound) {
    const auto out = report(tangled(), std::nullopt, core::Language::Rust);
    EXPECT_EQ(out.validation, core::ValidationResult{});
    EXPECT_FALSE(out.config_found);
    // The flag concerns rules that a file declares; without a file there are none to miss.
    EXPECT_FALSE(out.rules_not_applied);
    EXPECT_EQ(out.circles, core::find_circular_deps(tangled()));
    // Needed beside the comparison above, which would also hold if the search found nothing in
    // both calls.
    EXPECT_EQ(out.circles.circular_dependencies.size(), 1u);
}

TEST(ReportTest, RuleSetChoice) {
    config_io::ConfigFile top;
    set_top(top, app_may_use_core());
    config_io::ConfigFile rust_section;
    set_section(rust_section, "rust", app_may_use_core());
    config_io::ConfigFile python_section;
    set_section(python_section, "python", app_may_use_core());
    config_io::ConfigFile top_and_sections = top;
    set_section(top_and_sections, "rust", app_may_use_core());
    // A top level with a layout but no layers or rules must not count as a rule set: the python
    // section still has to be read.
    config_io::ConfigFile layout_only = python_section;
    layout_only.layout = core::EditorLayout{};
    config_io::ConfigFile empty;

    // `config` points at the files declared above, so several rows can share one; they must
    // outlive the table.
    struct Case {
        const char* name;
        core::Workspace workspace;
        const config_io::ConfigFile* config;
        std::optional<core::Language> language;
        std::uint64_t violations;
        std::uint64_t checked;
        bool rules_not_applied;
    };
    // Zero references checked has two meanings, told apart by the last column: true when the file
    // has rules that this scan does not read, false when it has none at all. In the grouped rows
    // with a rust section only that group is checked, hence 2 references and not 4.
    const std::vector<Case> cases = {
        {"flat, top level", tangled(), &top, std::nullopt, 1, 2, false},
        {"flat, language section", tangled(core::Language::Python), &python_section, core::Language::Python, 1, 2,
         false},
        {"flat, only a layout at the top", tangled(core::Language::Python), &layout_only, core::Language::Python, 1, 2,
         false},
        {"flat, sections but no language", tangled(), &python_section, std::nullopt, 0, 0, true},
        {"flat, no section of the language", tangled(), &python_section, core::Language::Rust, 0, 0, true},
        {"grouped, top-level rules ignored", grouped(), &top, std::nullopt, 0, 0, true},
        {"grouped, only the rust group has a section", grouped(), &rust_section, std::nullopt, 1, 2, false},
        {"grouped, the language plays no part", grouped(), &rust_section, core::Language::Python, 1, 2, false},
        {"grouped, top level and section", grouped(), &top_and_sections, std::nullopt, 1, 2, false},
        {"a file without any rule", tangled(), &empty, core::Language::Rust, 0, 0, false},
    };
    for (const auto& c : cases) {
        const auto out = report(c.workspace, *c.config, c.language);
        EXPECT_TRUE(out.config_found) << c.name;
        EXPECT_EQ(out.validation.violations.size(), c.violations) << c.name;
        EXPECT_EQ(out.validation.dependencies_checked, c.checked) << c.name;
        // A checked reference is either allowed or a violation: 2 checked with 1 violation leaves
        // 1 allowed, and 0 checked leaves 0.
        EXPECT_EQ(out.validation.dependencies_allowed, c.checked - c.violations) << c.name;
        EXPECT_EQ(out.rules_not_applied, c.rules_not_applied) << c.name;
        // The expected tangles are computed from the workspace alone, so this fails if the
        // configuration or the language ever influences them.
        EXPECT_EQ(out.circles, core::find_circular_deps(c.workspace)) << c.name;
    }
}

TEST(ReportTest, GroupsAddTheirViolationsAndCountsInRootOrder) {
    config_io::ConfigFile both;
    set_section(both, "rust", app_may_use_core());
    set_section(both, "javascript", app_may_use_core());
    const auto out = report(grouped(), both, std::nullopt);
    ASSERT_EQ(out.validation.violations.size(), 2u);
    EXPECT_EQ(out.validation.dependencies_checked, 4u);
    EXPECT_EQ(out.validation.dependencies_allowed, 2u);
    // Rebuilds each group as a workspace of its own to get the violation it should contribute;
    // roots[0] is rust, so its violation must come first.
    const core::Workspace ws = grouped();
    core::Workspace rust_part{ws.roots[0].children};
    core::Workspace js_part{ws.roots[1].children};
    // The rust rules serve for both parts because both sections were given the same set.
    const auto rules = both.rule_config_for("rust");
    EXPECT_EQ(out.validation.violations[0], core::find_rule_violations(rust_part, rules).violations[0]);
    EXPECT_EQ(out.validation.violations[1], core::find_rule_violations(js_part, rules).violations[0]);
}

class ValidateTest : public ::testing::Test {
protected:
    // The same tangle as `tangled()`, this time in the form the fake scanner reads. No
    // configuration is written, so each test adds its own.
    void SetUp() override {
        write_file(dir_.path() / "Cargo.toml", "");
        write_file(dir_.path() / "graph.txt", "app::main -> core::api\ncore::api -> app::main\n");
    }
    TempDir dir_;
    GraphScanners scanners_;
};

TEST_F(ValidateTest, LoadsScansAndValidates) {
    // The JSON form of `app_may_use_core`, at the top level, where a scan of one language reads
    // it.
    write_file(dir_.path() / "quillmesh.json",
               R"({"layers":[{"name":"app","workspace_paths":[["app"]]},{"name":"core","workspace_paths":[["core"]]}],)"
               R"("rules":[{"from":{"layer":"app"},"to":{"layer":"core"}}]})");
    const auto out = validate(dir_.path(), {}, scanners_.factory());
    ASSERT_TRUE(out.ok()) << out.error().text();
    EXPECT_TRUE(out->config_found);
    ASSERT_EQ(out->validation.violations.size(), 1u);
    // app -> core is allowed by the rule, so the one violation is the reference back from core to
    // app.
    EXPECT_EQ(core::display(out->validation.violations[0]), "Disallowed dependency: core::api -> app::main::Item");
    EXPECT_EQ(out->circles.circular_dependencies.size(), 1u);
}

TEST_F(ValidateTest, ErrorsComeBackUnchanged) {
    // The bracket is never closed, so the file cannot be parsed as YAML.
    write_file(dir_.path() / "quillmesh.yaml", "layers: [\n");
    const auto broken = validate(dir_.path(), {}, scanners_.factory());
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind, AnalysisError::Kind::Config);
    const auto circles = check_circles(dir_.path(), {}, scanners_.factory());
    ASSERT_FALSE(circles.ok());
    // Both services load the configuration in the same way, so the whole error must match, not
    // only its kind.
    EXPECT_EQ(circles.error(), broken.error());
    // Neither call got as far as scanning.
    EXPECT_TRUE(scanners_.rust.seen().empty());
}

TEST_F(ValidateTest, CheckCirclesUsesTheConfigurationOnlyForItsIgnoreList) {
    // The layer is there to show that it has no effect; only "vendor" should reach the scan.
    write_file(dir_.path() / "quillmesh.json",
               R"({"ignore_paths":["vendor"],"layers":[{"name":"app","workspace_paths":[["app"]]}]})");
    const auto out = check_circles(dir_.path(), {}, scanners_.factory());
    ASSERT_TRUE(out.ok()) << out.error().text();
    EXPECT_EQ(out->circles.circular_dependencies.size(), 1u);
    // Must be checked before the second scan below, which would add another entry to the list.
    EXPECT_EQ(scanners_.rust.seen(), std::vector<IgnoreList>{IgnoreList({"vendor"})});

    // Without the reference back from core to app the dependency runs one way only, so there is no
    // tangle.
    write_file(dir_.path() / "graph.txt", "app::main -> core::api\n");
    const auto clean = check_circles(dir_.path(), {}, scanners_.factory());
    ASSERT_TRUE(clean.ok());
    EXPECT_TRUE(clean->circles.circular_dependencies.empty());
}

}  // namespace
}  // namespace quillmesh::analysis
