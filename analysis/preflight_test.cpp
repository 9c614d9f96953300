#include "analysis/preflight.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/git_test_support.hpp"
#include "analysis/scan_test_support.hpp"

namespace quillmesh::analysis {
namespace {

using testing_support::GraphScanners;
using testing_support::TempDir;
using testing_support::write_file;
using Segments = std::vector<std::string>;

core::BuildingBlock block(const std::string& name, const std::string& path, core::BuildingBlockKind kind,
                          std::vector<core::BuildingBlock> children = {}) {
    core::BuildingBlock b = core::BuildingBlock::with_path(name, path, kind, core::Language::Rust);
    b.children = std::move(children);
    return b;
}

TEST(Preflight, SegmentsAreTrimmedAndEmptyOnesDropped) {
    const std::pair<const char*, Segments> cases[] = {{"apps::web", {"apps", "web"}},
                                                      {" apps :: web ::", {"apps", "web"}},
                                                      {"::", {}},
                                                      {"", {}},
                                                      {"a::::b", {"a", "b"}}};
    for (const auto& [text, want] : cases) EXPECT_EQ(to_segments(text), want) << text;
}

TEST(Preflight, ConfigurationEndpoints) {
    const std::vector<core::Layer> layers = {
        core::Layer{"Apps", std::nullopt, {{"apps", "web"}, {"apps", "cli"}}},
        core::Layer{"Empty", std::nullopt, {}},
        core::Layer{"Blank", std::nullopt, {{}}},
    };
    struct Case {
        const char* text;
        Segments want;
        const char* error;
    };
    const Case cases[] = {
        {"Apps", {"apps", "web"}, nullptr},  // only the first path of a layer
        {"apps", {"apps"}, nullptr},         // layer names match exactly
        {"adapters :: postgres", {"adapters", "postgres"}, nullptr},
        {"Empty", {}, "Layer `Empty` has no workspace paths, so it cannot be resolved."},
        {"Blank", {}, "Layer `Blank` has no workspace paths, so it cannot be resolved."},
        {"::", {}, "`::` is not a valid workspace path (expected something like `apps::web`)."},
    };
    for (const Case& c : cases) {
        const auto result = resolve_endpoint(layers, c.text);
        if (c.error == nullptr) {
            ASSERT_TRUE(result.ok()) << c.text;
            EXPECT_EQ(*result, c.want) << c.text;
        } else {
            ASSERT_FALSE(result.ok()) << c.text;
            EXPECT_EQ(result.error().kind, AnalysisError::Kind::Message);
            EXPECT_EQ(result.error().text(), c.error);
        }
    }
}

TEST(Preflight, ImportEndpointsResolveByBlockPathLexically) {
    using Kind = core::BuildingBlockKind;
    const core::Workspace workspace{{
        block("web-app", "crates/web", Kind::Package,
              {block("api", "crates/web/src/api.rs", Kind::Module,
                     {block("routes", "crates/web/src/api/routes.rs", Kind::Module)})}),
        block("core", "crates/core", Kind::Package),
    }};
    const std::filesystem::path directory = "/repo/ws";
    struct Case {
        const char* text;
        const char* want;   // null: the "looks like a file path" error
        const char* guess;  // the block it names as probably meant
    };
    const Case cases[] = {
        {"crates/web/src/api.rs", "web-app::api", nullptr},
        {"./crates//web/src/api/routes.rs", "web-app::api::routes", nullptr},
        {"crates/web/src/../src/api.rs", "web-app::api", nullptr},
        {"/repo/ws/crates/web/src/api.rs", "web-app::api", nullptr},
        {"/repo/ws/../ws/crates/core/", "core", nullptr},
        {"crates/core", "core", nullptr},           // a package's directory names the package
        {"web-app::api", "web-app::api", nullptr},  // a qualified name passes through untouched
        {"no_such::module", "no_such::module", nullptr},
        {"crates/web/src/missing.rs", nullptr, "`web-app` (crates/web)"},  // the package whose folder holds it
        {"crates/web/src/apl.rs", nullptr, "`web-app::api` (crates/web/src/api.rs)"},             // a slip
        {"src/api/routes.rs", nullptr, "`web-app::api::routes` (crates/web/src/api/routes.rs)"},  // a tail
        {"/elsewhere/crates/core", nullptr, nullptr},
        {"../ws/crates/core", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const auto result = resolve_import_endpoint(workspace, directory, c.text);
        if (c.want != nullptr) {
            ASSERT_TRUE(result.ok()) << c.text << ": " << result.error().text();
            EXPECT_EQ(*result, c.want) << c.text;
        } else {
            ASSERT_FALSE(result.ok()) << c.text;
            EXPECT_EQ(result.error().text(),
                      fmt::format("`{}` looks like a file path, but no scanned building block has that path. Pass a "
                                  "path relative to the workspace root, or a `pkg::module` name.{}",
                                  c.text, c.guess == nullptr ? "" : fmt::format(" Did you mean {}?", c.guess)));
        }
    }
}

TEST(Preflight, NamesTheToolPrintsComeBackBeforeAnyPathReading) {
    // Gradle units and scoped npm packages carry '/' in their names; a directory may be
    // named like another package.
    using Kind = core::BuildingBlockKind;
    const core::Workspace workspace{{
        block("connect/runtime", "connect/runtime", Kind::Package,
              {block("org", "connect/runtime/src/main/java/org", Kind::Directory,
                     {block("Reporter", "connect/runtime/src/main/java/org/Reporter.java", Kind::Class)})}),
        block("@acme/ui", "packages/ui", Kind::Package, {block("button", "packages/ui/src/button.ts", Kind::Module)}),
        block("app", "core", Kind::Package),
        block("core", "libs/core", Kind::Package),
        block("my-lib", "libs/my", Kind::Package),
    }};
    const std::pair<const char*, const char*> cases[] = {
        {"connect/runtime::org::Reporter", "connect/runtime::org::Reporter"},
        {"connect/runtime", "connect/runtime"},
        {"connect/runtime::org::Missing", "connect/runtime::org::Missing"},  // a name, if one of nothing
        {"@acme/ui::button", "@acme/ui::button"},
        {"core", "core"},            // the package, not the package whose directory is core
        {"my_lib::x", "my_lib::x"},  // '-' and '_' alike, passed on as typed
        {"connect/runtime/src/main/java/org/Reporter.java", "connect/runtime::org::Reporter"},
        {"packages/ui", "@acme/ui"},
    };
    for (const auto& [text, want] : cases) {
        const auto result = resolve_import_endpoint(workspace, "/repo", text);
        ASSERT_TRUE(result.ok()) << text << ": " << result.error().text();
        EXPECT_EQ(*result, want) << text;
    }
    EXPECT_FALSE(resolve_import_endpoint(workspace, "/repo", "connect/api::org").ok());
}

TEST(Preflight, TheImportingSidesGroupChoosesTheRules) {
    using Kind = core::BuildingBlockKind;
    const core::Workspace grouped{{
        block("javascript", "", Kind::Workspace, {block("web-ui", "web", Kind::Package)}),
        block("rust", "", Kind::Workspace, {block("core", "core", Kind::Package)}),
    }};
    config_io::ConfigFile config;
    config.layers = {core::Layer{"Top", std::nullopt, {{"top"}}}};
    config.workspaces["rust"].layers = {core::Layer{"Core", std::nullopt, {{"core"}}}};

    EXPECT_EQ(rule_config_for_endpoint(grouped, config, std::nullopt, "core::io").layers[0].name, "Core");
    // '-' and '_' spellings of a package both belong to its group; the group has no section.
    EXPECT_TRUE(rule_config_for_endpoint(grouped, config, std::nullopt, "web_ui::x").layers.empty());
    EXPECT_TRUE(rule_config_for_endpoint(grouped, config, std::nullopt, "elsewhere").layers.empty());
    EXPECT_TRUE(rule_config_for_endpoint(grouped, std::nullopt, std::nullopt, "core").layers.empty());
    // Without groups the top level applies.
    const core::Workspace flat{{block("core", "core", Kind::Package)}};
    EXPECT_EQ(rule_config_for_endpoint(flat, config, std::nullopt, "core").layers[0].name, "Top");
}

class PreflightServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir_.path() / "Cargo.toml", "");
        write_file(dir_.path() / "graph.txt", "app::main -> core::api\ncore::api -> util::text\n");
    }

    TempDir dir_;
    GraphScanners scanners_;
};

// A statement the scan cut is shown whole as its file writes it; texts that were
// never cut, files outside the workspace or gone, and statements past the answer's
// budget stay as the scan left them.
TEST(Preflight, CutStatementsAreRestoredFromTheirFiles) {
    TempDir dir;
    std::string names;
    for (int i = 0; i < 600; ++i) names += "  name" + std::to_string(i) + ",\n";
    const std::string whole = "import {\n" + names + "} from './b';";
    write_file(dir.path() / "web/src/a.ts", "// head\n" + whole + "\nconst x = 1;\n");
    const std::string cut = whole.substr(0, 40) + "\xE2\x80\xA6";
    const auto reference = [](std::string file, std::uint64_t line, std::string statement) {
        return core::EvidenceReference{"web::src::a", "web::src::b", "n",
                                       core::SourceLocation{std::move(file), line, std::move(statement)}};
    };
    const auto evidence = [&] {
        core::DependencyEvidence e;
        e.references = {reference("web/src/a.ts", 2, cut),
                        reference("web/src/a.ts", 2, cut),
                        reference("web/src/a.ts", 2, "import y"),
                        reference("web/src/gone.ts", 2, cut),
                        reference("../a.ts", 2, cut),
                        reference((dir.path() / "web/src/a.ts").string(), 2, cut)};
        return e;
    };
    const auto statements = [](const core::DependencyEvidence& e) {
        std::vector<std::string> out;
        for (const auto& r : e.references) out.push_back(r.location->statement);
        return out;
    };
    core::DependencyEvidence restored = evidence();
    restore_whole_statements(restored, dir.path());
    EXPECT_EQ(statements(restored), (std::vector<std::string>{whole, whole, "import y", cut, cut, cut}));
    // Both references would take the statement twice over the budget: left cut.
    core::DependencyEvidence within = evidence();
    restore_whole_statements(within, dir.path(), 2 * whole.size() - 1);
    EXPECT_EQ(statements(within), statements(evidence()));
}

TEST_F(PreflightServiceTest, ImportCheckCombinesRulesAndLoops) {
    // No configuration: only the loop check counts. The loop closes between the packages.
    auto check = check_import(dir_.path(), {}, "core/api", "app/main", scanners_.factory());
    ASSERT_TRUE(check.ok()) << check.error().text();
    EXPECT_FALSE(check->allowed);
    EXPECT_FALSE(check->rule);
    EXPECT_EQ(check->resolved_from, "core::api");
    EXPECT_EQ(core::dump_json(to_ordered_json(*check)),
              R"({"allowed":false,"rule":{"status":"no_rules_configured"},)"
              R"("cycle":{"creates_cycle":true,"closing_path":["app","core"]},)"
              R"("resolved_from":"core::api","resolved_to":"app::main"})");

    write_file(dir_.path() / "quillmesh.json",
               R"({"layers":[{"name":"App","workspace_paths":[["app"]]},{"name":"Core","workspace_paths":[["core"]]}],)"
               R"("rules":[{"from":{"layer":"App"},"to":{"layer":"Core"}}]})");
    check = check_import(dir_.path(), {}, "app::main", "core::api", scanners_.factory());
    ASSERT_TRUE(check.ok());
    EXPECT_TRUE(check->allowed);
    ASSERT_TRUE(check->rule);
    check = check_import(dir_.path(), {}, "core::api", "app::main", scanners_.factory());
    ASSERT_TRUE(check.ok());
    EXPECT_FALSE(check->allowed);
    EXPECT_FALSE(check->rule->allowed);
}

TEST_F(PreflightServiceTest, ConfigurationServicesScanOnlyForBlockEndpoints) {
    TempDir empty;  // nothing a scanner would recognise: texts are read as written
    const auto verdict = check_dependency(empty.path(), {}, "apps::web", "core");
    ASSERT_TRUE(verdict.ok()) << verdict.error().text();
    EXPECT_FALSE(verdict->rules_configured);
    EXPECT_EQ(verdict->from, "apps::web");
    const auto placed = placement(empty.path(), {}, "apps::web");
    ASSERT_TRUE(placed.ok());
    EXPECT_FALSE(placed->placement.layer);
    write_file(empty.path() / "quillmesh.yaml", "layers: [\n");
    EXPECT_EQ(check_dependency(empty.path(), {}, "a", "b").error().kind, AnalysisError::Kind::Config);
    EXPECT_EQ(placement(empty.path(), {}, "a").error().kind, AnalysisError::Kind::Config);

    // Between layer names nothing is scanned; a folder names its block as it does for
    // `validate`, so the layer that names the folder does not hold it.
    write_file(
        dir_.path() / "quillmesh.json",
        R"({"layers":[{"name":"App","workspace_paths":[["app"]]},{"name":"Folders","workspace_paths":[["core/api"]]}],)"
        R"("rules":[{"from":{"layer":"App"},"to":{"layer":"Folders"}}]})");
    const auto layers = check_dependency(dir_.path(), {}, "App", "Folders", scanners_.factory());
    ASSERT_TRUE(layers.ok()) << layers.error().text();
    EXPECT_TRUE(layers->verdict.allowed);
    EXPECT_TRUE(scanners_.rust.seen().empty());
    // The folders the fake scanner names blocks after, which the workspace holds.
    write_file(dir_.path() / "app/main/notes.txt", "");
    write_file(dir_.path() / "core/api/notes.txt", "");
    const auto folder = check_dependency(dir_.path(), {}, "app/main", "core/api", scanners_.factory());
    ASSERT_TRUE(folder.ok()) << folder.error().text();
    EXPECT_EQ(folder->from, "app::main");
    EXPECT_EQ(folder->to, "core::api");
    EXPECT_FALSE(folder->verdict.allowed);
    EXPECT_EQ(scanners_.rust.seen().size(), 1u);
    const auto node = placement(dir_.path(), {std::nullopt, IgnoreList({"x"})}, "core/api", scanners_.factory());
    ASSERT_TRUE(node.ok()) << node.error().text();
    EXPECT_EQ(node->node, "core::api");
    EXPECT_FALSE(node->placement.layer);
    EXPECT_EQ(scanners_.rust.seen().back(), IgnoreList({"x"}));
    // A path that names nothing names no block either: no scan needed to say so.
    const std::size_t scans = scanners_.rust.seen().size();
    const auto missing = placement(dir_.path(), {}, "core/nothing", scanners_.factory());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(),
              "`core/nothing` looks like a file path, but no scanned building block has that path. Pass a path "
              "relative to the workspace root, or a `pkg::module` name.");
    EXPECT_EQ(scanners_.rust.seen().size(), scans);
}

// Qualified names are answered from the configuration alone, as are layer names: a
// name the configuration's own workspace paths begin with, even where a folder of that
// name exists (`clients` in a Gradle build), and any name that is no file or folder.
// A name that is a folder the configuration does not write, or any text with a '/',
// is read against a scan.
TEST_F(PreflightServiceTest, QualifiedNamesAreAnsweredFromTheConfiguration) {
    write_file(
        dir_.path() / "quillmesh.json",
        R"({"layers":[{"name":"Apps","workspace_paths":[["app"]]},{"name":"Core","workspace_paths":[["core"]]}],)"
        R"("rules":[{"from":{"layer":"Apps"},"to":{"layer":"Core"}}]})");
    // Folders without sources of a language: the fake scanner reads graph.txt alone.
    write_file(dir_.path() / "app/main/notes.txt", "");
    write_file(dir_.path() / "util/notes.txt", "");
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
        bool scans;
    };
    const std::vector<Case> cases = {
        {"Apps", "Core", true, false},
        {"app", "core::api", true, false},   // app is a folder, and a package the configuration writes
        {"app::main", "core", true, false},  // no file or folder of that name
        {"core", "app", false, false},
        {"web", "core", false, false},  // nothing of that name anywhere
        {"util", "core", false, true},  // a folder only the scan names
        {"app/main", "core", true, true},
        // Qualified names holding a '/': a scoped npm package's, and any with a "::".
        {"@scope/app", "core", false, false},
        {"@scope/app::main", "core", false, false},
        {"app/main::x", "core", false, false},
    };
    for (const Case& c : cases) {
        const std::size_t scans = scanners_.rust.seen().size();
        const auto verdict = check_dependency(dir_.path(), {}, c.from, c.to, scanners_.factory());
        ASSERT_TRUE(verdict.ok()) << verdict.error().text();
        EXPECT_EQ(verdict->verdict.allowed, c.allowed) << c.from << " -> " << c.to;
        EXPECT_EQ(scanners_.rust.seen().size() - scans, c.scans ? 1u : 0u) << c.from << " -> " << c.to;
        const auto placed = placement(dir_.path(), {}, c.from, scanners_.factory());
        ASSERT_TRUE(placed.ok()) << placed.error().text();
        EXPECT_EQ(scanners_.rust.seen().size() - scans, c.scans ? 2u : 0u) << c.from;
    }
}

TEST_F(PreflightServiceTest, ScanningServicesResolveTheirEndpoints) {
    const auto context = block_context(dir_.path(), {std::nullopt, IgnoreList({"x"})}, "core/api", scanners_.factory());
    ASSERT_TRUE(context.ok()) << context.error().text();
    EXPECT_EQ(context->context.node, "core::api");
    EXPECT_EQ(context->context.transitive_dependents, (std::vector<std::string>{"app::main"}));
    EXPECT_EQ(scanners_.rust.seen().back(), IgnoreList({"x"}));

    const auto explained = explain_dependency(dir_.path(), {}, "app/main", "core", scanners_.factory());
    ASSERT_TRUE(explained.ok());
    ASSERT_EQ(explained->evidence.references.size(), 1u);
    EXPECT_EQ(explained->evidence.from, "app::main");

    // Read like every other endpoint: the path of core::api closes the loop through app.
    const auto cycle = would_create_cycle(dir_.path(), {}, "core/api", "app::main", scanners_.factory());
    ASSERT_TRUE(cycle.ok()) << cycle.error().text();
    EXPECT_TRUE(cycle->verdict.creates_cycle);
    EXPECT_EQ(cycle->from, "core::api");

    const auto missing = block_context(dir_.path(), {}, "core/none.rs", scanners_.factory());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, AnalysisError::Kind::Message);
}

}  // namespace
}  // namespace quillmesh::analysis
