// `architecture` and `suggest-layers` on Cargo workspaces created in temporary folders.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

// A clear layering: app uses service and domain, service and tools use domain, and
// domain's rules module uses its model module.
void write_layered(const TempDir& dir) {
    // The LOC figures expected further down come from these texts, with blank lines not counted:
    // app is 1 + 3 = 4, domain 2 + 1 + 2 = 5, service 1 + 3 = 4 and tools 1 + 1 = 2. Changing a
    // line here changes the Markdown, hotspot and JSON expectations of several tests.
    dir.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    for (const char* name : {"app", "service", "domain", "tools"}) write_crate(dir, name);
    dir.write("crates/domain/src/lib.rs", "pub mod model;\npub mod rules;\n");
    dir.write("crates/domain/src/model.rs", "pub struct Thing;\n");
    dir.write("crates/domain/src/rules.rs", "use crate::model::Thing;\n\npub fn check(_t: &Thing) {}\n");
    dir.write("crates/service/src/lib.rs", "pub mod orders;\n");
    dir.write("crates/service/src/orders.rs",
              "use domain::model::Thing;\nuse domain::rules::check;\n\npub struct Orders;\n");
    dir.write("crates/app/src/lib.rs", "pub mod main_view;\n");
    dir.write("crates/app/src/main_view.rs",
              "use service::orders::Orders;\nuse domain::model::Thing;\n\npub struct View;\n");
    dir.write("crates/tools/src/lib.rs", "pub mod gen;\n");
    dir.write("crates/tools/src/gen.rs", "use domain::model::Thing;\n");
}

// Crates with the given "from>to" uses, each through a module `m`.
void write_crates(const TempDir& dir, const std::vector<std::string>& names, const std::vector<std::string>& uses) {
    dir.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    for (const std::string& name : names) {
        write_crate(dir, name);
        std::string body;
        for (const std::string& use : uses) {
            // Each use needs a '>' in it. For the crate a, "a>b" adds the line "use b::m::Thing;"
            // to its m.rs, while uses that start from another crate are passed over.
            const auto arrow = use.find('>');
            if (use.substr(0, arrow) == name) body += "use " + use.substr(arrow + 1) + "::m::Thing;\n";
        }
        dir.write("crates/" + name + "/src/lib.rs", "pub mod m;\n");
        // Every crate's m module ends with its own Thing, so a use may point at any crate in
        // `names`, in either direction, and cycles can be built freely.
        dir.write("crates/" + name + "/src/m.rs", body + "pub struct Thing;\n");
    }
}

// What the Apply advice of a suggestion says to take: its `layers` and `rules`.
template <class Json>
std::string layers_and_rules(const Json& suggestion) {
    // Works for both JSON types of the library: the ordered one keeps layers before rules as
    // inserted, the plain one sorts its keys. The suggestion must hold both keys, since looking up
    // a missing key in a const object is undefined.
    Json config = Json::object();
    config["layers"] = suggestion["layers"];
    config["rules"] = suggestion["rules"];
    return config.dump();
}

// The closing section of the Markdown suggestion, compared byte for byte. Its promise that the
// layering validates is what the tests that write a suggestion back and validate it put to the
// proof.
const std::string kApply =
    "\n## Apply\n\nThe `--format json` output contains ready-to-use `layers` and `rules` for `quillmesh.json` (apply "
    "via `write-config`). Derived from the actual dependency graph, this layering validates without violations.\n";

// Packages nobody depends on land in Apps, so app and tools share it although their fan-out
// differs. Fan-in counts packages, not imports: domain has 3 (app, service, tools), though service
// alone imports from it twice. The line on internal dependencies names just domain, the one crate
// whose modules use each other (rules uses model).
TEST(SuggestLayers, LayeredWorkspaceMarkdown) {
    TempDir dir;
    write_layered(dir);
    const RunResult r = run_in(dir, {"-q", "suggest-layers"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "# Suggested layers\n\n"
              "## Layers (top → bottom)\n\n"
              "- **Apps**\n"
              "  - app (fan-in 0, fan-out 2, 4 LOC)\n"
              "  - tools (fan-in 0, fan-out 1, 2 LOC)\n"
              "- **Layer 1**\n"
              "  - service (fan-in 1, fan-out 1, 4 LOC)\n"
              "- **Core**\n"
              "  - domain (fan-in 3, fan-out 0, 5 LOC)\n"
              "\n## Implied rules (observed dependencies only)\n\n"
              "- Apps → Layer 1\n"
              "- Apps → Core\n"
              "- Layer 1 → Core\n"
              "- domain internal dependencies allowed\n" +
                  kApply);
}

// Takes a suggestion through its whole life: a workspace with a violating configuration, the
// suggestion, writing it as the new configuration, validating, and suggesting again. The steps
// share one folder and depend on their order, since each command reads the quillmesh.yaml the
// earlier ones left.
TEST(SuggestLayers, WrittenSuggestionValidatesWithoutViolations) {
    TempDir dir;
    write_layered(dir);
    // This old layering covers app alone and must give violations. Without that check, the empty
    // violation list at the end would prove nothing about the suggestion.
    dir.write("quillmesh.yaml", "layers:\n  - name: Old\n    workspace_paths: [[app]]\n");
    const RunResult before = run_in(dir, {"validate", "--format", "json"});
    EXPECT_FALSE(nlohmann::json::parse(before.out)["rule_violations"].empty()) << before.out;
    const RunResult suggestion = run_in(dir, {"suggest-layers", "--format", "json"});
    ASSERT_EQ(suggestion.status, 0) << suggestion.err;
    ASSERT_FALSE(suggestion.out.empty());
    EXPECT_EQ(suggestion.out.back(), '\n');
    // Parsed with the ordered type so that dumping it again keeps the key order of the output. The
    // plain type sorts keys, and the byte comparison below would then fail on order alone.
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(suggestion.out);
    EXPECT_EQ(json["status"], "suggested");
    EXPECT_EQ(json["replaces_existing_layers"], true);
    EXPECT_EQ(suggestion.out, json.dump(2) + "\n");  // the pretty writer, keys in declared order

    // The other keys of the suggestion are no configuration keys: written whole, they
    // are refused, and nothing is written.
    const RunResult whole = run_in(dir, {"write-config", "-f", "yaml", "--config", suggestion.out});
    EXPECT_EQ(whole.status, 3);
    EXPECT_EQ(log_lines(whole.err, "ERROR").front(),
              "The configuration is not written: --config:2:3: unknown key `status` is not read");
    EXPECT_EQ(dir.read("quillmesh.yaml"), "layers:\n  - name: Old\n    workspace_paths: [[app]]\n");
    // Only layers and rules are passed this time, the part of the suggestion that is accepted as
    // configuration.
    const RunResult write = run_in(dir, {"-q", "write-config", "-f", "yaml", "--config", layers_and_rules(json)});
    ASSERT_EQ(write.status, 0) << write.err;
    const RunResult validate = run_in(dir, {"validate", "--format", "json", "--ci"});
    EXPECT_EQ(validate.status, 0) << validate.out;
    const auto report = nlohmann::json::parse(validate.out);
    EXPECT_TRUE(report["rule_violations"].empty()) << validate.out;
    // With the suggested layers now in force, the same layers must come out again, so applying a
    // suggestion does not make the next one drift.
    const RunResult again = run_in(dir, {"-q", "suggest-layers", "--format", "json"});
    EXPECT_EQ(nlohmann::json::parse(again.out)["layers"], nlohmann::json::parse(suggestion.out)["layers"]);
}

TEST(SuggestLayers, TangleMembersShareOneLayer) {
    TempDir dir;
    // a and b use each other, so neither can be placed above the other and both go to Core; c,
    // which nobody uses, stays alone in Apps.
    write_crates(dir, {"a", "b", "c"}, {"a>b", "b>a", "c>a"});
    const RunResult r = run_in(dir, {"-q", "suggest-layers", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["layers"], nlohmann::json::parse(R"([{"name":"Apps","workspace_paths":[["c"]]},)"
                                                    R"({"name":"Core","workspace_paths":[["a"],["b"]]}])"));
    EXPECT_EQ(json["cycles"], nlohmann::json::parse(R"([["a","b"]])"));
    EXPECT_EQ(json["packages"][0]["in_cycle"], true);
    // Two packages of one layer depend on each other here, so the layer needs a rule that allows
    // it to use itself; without one the a and b imports would break the suggested layering.
    EXPECT_EQ(json["rules"][1]["description"], "Core → Core");

    const RunResult md = run_in(dir, {"-q", "suggest-layers"});
    EXPECT_NE(md.out.find("\n## Cycles sharing a layer\n\n- a ↔ b — mutually dependent, placed in one layer. "
                          "Untangle first (`check-circles`).\n"),
              std::string::npos)
        << md.out;
}

// Workspaces laid out as real projects are, each with references that name no module
// or name the package root: the crate-root items of a library and of a binary, a
// package importing itself by its own name, a Python package importing from itself.
struct LayeringFixture {
    // Shown by the trace when a check fails, to tell which fixture it was.
    const char* name;
    // Passed to `-l` when the written rules are validated; the suggestion itself runs without it.
    const char* language;
    // Path relative to the temporary folder, and the text of the file. Manifests are listed as
    // well, because nothing else is written for a fixture.
    std::vector<std::pair<std::string, std::string>> files;
};

// Built once, on the first call, and returned by reference to a static, so the reference stays
// valid for the rest of the run.
const std::vector<LayeringFixture>& layering_fixtures() {
    // The names matter as much as the layout. A Cargo package called my-app is imported as my_app,
    // and my-core as my_core, so an import has to be matched across '-' and '_'. The root items,
    // such as Config, Opts and Root, are declared in lib.rs or main.rs, so a path like
    // crate::Config ends in an item of the root and not in a module.
    static const std::vector<LayeringFixture> fixtures = {
        {"rust library with crate-root items",
         "rust",
         {{"Cargo.toml", "[package]\nname = \"p\"\nversion = \"0.1.0\"\n"},
          {"src/lib.rs", "pub mod a;\npub mod b;\npub struct Config;\n"},
          {"src/a.rs", "use crate::b::Store;\n"},
          {"src/b.rs", "use crate::Config;\npub struct Store;\n"}}},
        {"rust library and binary",
         "rust",
         {{"Cargo.toml", "[package]\nname = \"my-app\"\nversion = \"0.1.0\"\n"},
          {"src/lib.rs",
           "pub mod cli;\npub mod engine;\npub mod util;\npub struct Config;\npub use crate::engine::Engine;\n"},
          {"src/main.rs", "use my_app::cli::run;\nuse my_app::Config;\nfn main() { run(); }\n"},
          {"src/cli.rs", "use crate::Engine;\nuse crate::engine::model::Thing;\nuse super::Config;\npub fn run() {}\n"},
          {"src/engine/mod.rs", "pub mod model;\nuse crate::util::helper;\npub struct Engine;\n"},
          {"src/engine/model.rs", "use crate::Config;\npub struct Thing;\n"},
          {"src/util.rs", "pub fn helper() {}\n"}}},
        {"rust binary",
         "rust",
         {{"Cargo.toml", "[package]\nname = \"tool\"\nversion = \"0.1.0\"\n"},
          {"src/main.rs", "mod a;\nmod b;\npub struct Opts;\nfn main() {}\n"},
          {"src/a.rs", "use crate::b::B;\nuse crate::Opts;\n"},
          {"src/b.rs", "pub struct B;\n"}}},
        {"rust workspace, crates named with '-'",
         "rust",
         {{"Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n"},
          {"crates/my-core/Cargo.toml", "[package]\nname = \"my-core\"\nversion = \"0.1.0\"\n"},
          {"crates/my-core/src/lib.rs", "pub mod m;\npub struct Root;\n"},
          {"crates/my-core/src/m.rs", "use crate::Root;\n"},
          {"crates/app/Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n"},
          {"crates/app/src/lib.rs", "pub mod m;\n"},
          {"crates/app/src/m.rs", "use my_core::m::X;\nuse my_core::Root;\n"}}},
        {"javascript package importing itself by name",
         "javascript",
         {{"package.json", "{\"name\": \"web-app\"}\n"},
          {"src/index.js",
           "import { x } from './util.js';\nimport { y } from './views/home.js';\nimport pkg from 'web-app';\n"},
          {"src/util.js", "export const x = 1;\n"},
          {"src/views/home.js",
           "import { x } from '../util.js';\nimport { z } from 'web-app/src/util.js';\nexport const y = 2;\n"}}},
        {"python package importing from itself",
         "python",
         {{"pyproject.toml", "[project]\nname = \"tools\"\n"},
          {"tools/__init__.py", "from .helpers import h\n"},
          {"tools/run.py", "from tools import helpers\nimport tools\nfrom tools.sub import deep\nfrom . import h\n"},
          {"tools/helpers.py", "import os\ndef h(): pass\n"},
          {"tools/sub/__init__.py", ""},
          {"tools/sub/deep.py", "from tools.helpers import h\n"}}},
        {"go module",
         "go",
         {{"go.mod", "module example.org/svc\n"},
          {"main.go",
           "package main\n\nimport \"example.org/svc/internal/db\"\nimport \"example.org/svc/api\"\n\nfunc main() { "
           "db.Open() }\n"},
          {"internal/db/db.go", "package db\n\nfunc Open() {}\n"},
          {"api/api.go", "package api\n\nimport \"example.org/svc/internal/db\"\n"}}},
    };
    return fixtures;
}

// The suggestion and the validation must read references in the same way. If one of them took a
// crate-root or self import for a dependency that the other left out, the written rules would miss
// an edge and validation would report it.
TEST(SuggestLayers, AppliedSuggestionValidatesEveryFixture) {
    for (const LayeringFixture& fixture : layering_fixtures()) {
        SCOPED_TRACE(fixture.name);
        TempDir dir;
        for (const auto& [path, text] : fixture.files) dir.write(path, text);
        const RunResult suggestion = run_in(dir, {"-q", "suggest-layers", "--format", "json"});
        ASSERT_EQ(suggestion.status, 0) << suggestion.err;
        // Most fixtures hold a single package, so a suggestion for them has to come from its
        // modules. The check is fatal because an answer without layers leaves nothing to write; it
        // ends the whole test, not just this fixture.
        ASSERT_EQ(nlohmann::json::parse(suggestion.out)["status"], "suggested") << suggestion.out;
        const RunResult write = run_in(dir, {"-q", "write-config", "-f", "json", "--config",
                                             layers_and_rules(nlohmann::json::parse(suggestion.out))});
        ASSERT_EQ(write.status, 0) << write.err;
        const RunResult validate = run_in(dir, {"-q", "-l", fixture.language, "validate-rules", "--ci"});
        EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
    }
}

TEST(SuggestLayers, InsufficientStructureReasons) {
    struct Case {
        std::vector<std::string> crates;
        std::vector<std::string> uses;
        std::string reason;
    };
    // The cases differ in where the structure is lost: one module, two crates without a use, one
    // cycle that takes in every package, and two separate cycles. In the last, a with b and c with
    // d each collapse into one group, and no use joins the two groups, so again nothing is above
    // anything else.
    const std::vector<Case> cases = {
        {{"solo"}, {}, "found only one module — layers need at least two"},
        {{"a", "b"}, {}, "no cross-package dependencies found — there is no structure to layer yet"},
        {{"a", "b"},
         {"a>b", "b>a"},
         "all 2 packages form one mutually-dependent cycle — untangle it first (`check-circles`)"},
        {{"a", "b", "c", "d"},
         {"a>b", "b>a", "c>d", "d>c"},
         "the cross-package dependencies form no acyclic structure to layer"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_crates(dir, c.crates, c.uses);
        if (c.crates.size() == 1) {  // one module only: lib
            // write_crates gives each crate two modules, lib and m, which would already meet the
            // minimum of two named in the reason. Both the declaration in lib.rs and the file m.rs
            // have to go.
            dir.write("crates/solo/src/lib.rs", "");
            fs::remove(dir.path() / "crates/solo/src/m.rs");
        }
        const RunResult md = run_in(dir, {"-q", "suggest-layers"});
        // Too little structure is an answer, not a failure: the status stays 0 and the reason goes
        // to standard output in both formats.
        EXPECT_EQ(md.status, 0);
        EXPECT_EQ(md.out, "# Suggested layers\n\nNot enough structure to suggest layers: " + c.reason + "\n");
        const RunResult json = run_in(dir, {"-q", "suggest-layers", "--format", "json"});
        // The list of pairs becomes a JSON object because each inner list starts with a string;
        // the ordered type keeps status before reason, as the output must have them.
        EXPECT_EQ(json.out,
                  nlohmann::ordered_json({{"status", "insufficient_structure"}, {"reason", c.reason}}).dump(2) + "\n");
    }
}

TEST(SuggestLayers, FailuresAndFormats) {
    TempDir dir;
    write_layered(dir);
    // Format names are matched by exact case, so JSON is refused where json is accepted.
    RunResult r = run_in(dir, {"suggest-layers", "--format", "JSON"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(log_lines(r.err, "ERROR"),
              std::vector<std::string>{"Unknown format: 'JSON'. Expected 'markdown' or 'json'."});

    // The bracket is left open, so the YAML cannot be parsed. A configuration error ends with
    // status 3, apart from the 2 of a bad format or a failed scan.
    dir.write("quillmesh.yaml", "layers: [\n");
    r = run_in(dir, {"suggest-layers"});
    EXPECT_EQ(r.status, 3);
    ASSERT_EQ(log_lines(r.err, "ERROR").size(), 1u);
    EXPECT_TRUE(log_lines(r.err, "ERROR")[0].starts_with("Failed to load configuration: ")) << r.err;

    // A folder without any project, combined with a bad format. Both errors give status 2, so the
    // message is what shows which check came first.
    TempDir empty;
    r = run_in(empty, {"suggest-layers", "--format", "bogus"});
    EXPECT_EQ(r.status, 2);  // the scan fails before the format is looked at
    ASSERT_EQ(log_lines(r.err, "ERROR").size(), 1u);
    EXPECT_TRUE(log_lines(r.err, "ERROR")[0].starts_with("Failed to scan workspace: ")) << r.err;
}

// The views section of a workspace with no saved views and no `--view`: both built-in views are
// offered and neither is marked as shown.
const std::string kViewsSection =
    "\n## Views\n"
    "- Between packages (built-in)\n"
    "- Within packages (built-in)\n"
    "\nPass a view name to scope this summary to one view (`--view \"<name>\"`).\n";

// Follows from the files of write_layered. domain::model has fan-in 4 from rules, orders,
// main_view and gen. Modules with a count of zero are left out, and `pub mod` lines count as no
// import, since no lib module appears under fan-out. Equal counts are ordered by name, and the
// file list stops at five, which drops the other files of 1 LOC, such as domain::model.
const std::string kHotspots =
    "\n## Hotspots\n"
    "- Most imports (fan-out): app::main_view (2), service::orders (2), domain::rules (1), tools::gen (1)\n"
    "- Most imported (fan-in): domain::model (4), domain::rules (1), service::orders (1)\n"
    "- Largest files: app::main_view (3 LOC), service::orders (3 LOC), domain::lib (2 LOC), domain::rules (2 LOC), "
    "app::lib (1 LOC)\n";

TEST(Architecture, DefaultMarkdownShowsPackagesOnly) {
    TempDir dir;
    write_layered(dir);
    const RunResult r = run_in(dir, {"architecture"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "# Architecture\n"
              "\n## Packages\n"
              "- app (4 LOC)\n"
              "- domain (5 LOC)\n"
              "- service (4 LOC)\n"
              "- tools (2 LOC)\n"
              "\n## Package dependencies\n"
              "- app → domain, service\n"
              "- service → domain\n"
              "- tools → domain\n" +
                  kHotspots + kViewsSection);
    // Makes sure there is something to check: with no INFO lines at all, the loop below would pass
    // without looking at anything.
    EXPECT_TRUE(log_lines(r.err, " INFO").size() >= 1);
    for (const std::string& line : log_lines(r.err, " INFO")) EXPECT_EQ(line.find("Depth"), std::string::npos);
}

TEST(Architecture, DepthsAreClampedWithANotice) {
    TempDir dir;
    write_layered(dir);
    RunResult r = run_in(dir, {"architecture", "--depth", "9"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(log_lines(r.err, " INFO")[0], "Depth 9 exceeds maximum, clamping to 4");
    // Modules are listed under their package once the depth reaches them, and their LOC add up to
    // the package's: 2 + 1 + 2 = 5.
    EXPECT_NE(r.out.find("- domain (5 LOC)\n  - lib (2 LOC)\n  - model (1 LOC)\n  - rules (2 LOC)\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\n## Module dependencies\n- rules → model\n"), std::string::npos);

    EXPECT_EQ(run_in(dir, {"-q", "architecture", "--depth", "9"}).err, "");
    // 4 is the maximum itself, so it must pass without the notice.
    r = run_in(dir, {"architecture", "--depth", "4"});
    for (const std::string& line : log_lines(r.err, " INFO")) EXPECT_EQ(line.find("Depth"), std::string::npos);

    // Too large to be accepted and clamped like 9 above, or like the 255 used in a later test: 300
    // is a usage error with status 1 and a pointer to the help text.
    r = run_in(dir, {"architecture", "--depth", "300"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Run quillmesh architecture --help for more information.\n"), std::string::npos) << r.err;
}

TEST(Architecture, ViewsByNameIgnoringAsciiCase) {
    TempDir dir;
    write_layered(dir);
    RunResult r = run_in(dir, {"-q", "architecture", "--view", "within PACKAGES"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Within packages: modules at depth 1, module edges, no package edges.
    EXPECT_EQ(r.out.find("## Package dependencies"), std::string::npos);
    EXPECT_NE(r.out.find("\n## Module dependencies\n- rules → model\n"), std::string::npos);
    EXPECT_NE(r.out.find("- Between packages (built-in)\n- Within packages (built-in, shown)\n"), std::string::npos);

    // A saved view of the same name replaces the built-in one; its depth 7 is capped.
    dir.write("quillmesh.yaml",
              "views:\n  - name: Within packages\n    config:\n      depth: 7\n      dependencyConfig:\n"
              "        crossPackages: true\n        local: false\n        deduplicateEdges: false\n"
              "        enableEdgePropagation: false\n");
    // The saved view turns package edges on and module edges off, the reverse of the built-in one,
    // so the two section checks below show which definition was used. It is listed first and
    // without the built-in mark.
    r = run_in(dir, {"-q", "architecture", "--view", "WITHIN packages"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n## Views\n- Within packages (shown)\n- Between packages (built-in)\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n## Package dependencies\n"), std::string::npos);
    EXPECT_EQ(r.out.find("## Module dependencies"), std::string::npos);
}

TEST(Architecture, UnknownViewIsStatus3AlsoUnderQuiet) {
    TempDir dir;
    write_layered(dir);
    const std::string text = "No view named \"nosuch\". Available views: Between packages, Within packages";
    RunResult r = run_in(dir, {"architecture", "--view", "nosuch"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(log_lines(r.err, "ERROR"), std::vector<std::string>{text});
    r = run_in(dir, {"-q", "architecture", "--view", "nosuch"});
    EXPECT_EQ(r.status, 3);
    // Under `-q` the error is still written, but as the bare text: the whole error stream is
    // compared here, while the run above picks the text out of its ERROR log lines.
    EXPECT_EQ(r.err, text + "\n");
}

TEST(Architecture, JsonFormatsAndFailures) {
    TempDir dir;
    write_layered(dir);
    RunResult r = run_in(dir, {"-q", "architecture", "--format", "json"});
    EXPECT_EQ(r.status, 0);
    const auto json = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(r.out, json.dump(2) + "\n");
    // Without configured layers the key is still present, as an empty array, so readers of the
    // JSON need no special case.
    EXPECT_EQ(json["layers"], nlohmann::ordered_json::array());
    EXPECT_EQ(json["packages"][0], nlohmann::ordered_json::parse(R"({"name":"app","loc":4})"));
    // Edges are in name order too: app uses both domain and service, and domain comes first.
    EXPECT_EQ(json["package_edges"][0], nlohmann::ordered_json::parse(R"({"from":"app","to":"domain"})"));

    r = run_in(dir, {"architecture", "--format", "JSON"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(log_lines(r.err, "ERROR"),
              std::vector<std::string>{"Unknown format: 'JSON'. Expected 'markdown' or 'json'."});

    // An unclosed object, so loading the configuration fails with status 3 and no partial summary
    // reaches standard output.
    dir.write("quillmesh.json", "{");
    r = run_in(dir, {"architecture"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
}

TEST(Architecture, OneWorkspaceDocumentPerLanguageGroupWithCappedDepth) {
    TempDir dir;
    write_layered(dir);
    dir.write("pytool/pyproject.toml", "[project]\nname = \"pytool\"\n");
    dir.write("pytool/pytool/__init__.py", "");
    // The leaf module lies five levels below its package (a, b, c, d, leaf), one more than the
    // maximum depth of 4 shows.
    dir.write("pytool/pytool/a/b/c/d/leaf.py", "x = 1\n");
    // 255 plus the level of the language groups must not wrap around to depth 0.
    const RunResult r = run_in(dir, {"-q", "architecture", "--depth", "255", "--view", "Within packages"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rust = r.out.find("\n# Workspace: Rust\n");
    const auto python = r.out.find("\n# Workspace: Python\n");
    // Searching backwards from position 0 can match at the very start only, so this checks that
    // the output begins with the title.
    EXPECT_EQ(r.out.rfind("# Architecture\n", 0), 0u);
    ASSERT_NE(rust, std::string::npos) << r.out;
    ASSERT_NE(python, std::string::npos) << r.out;
    EXPECT_LT(rust, python);
    // a to d fill the four levels allowed. The 1 LOC of the hidden leaf is counted on d, the
    // deepest folder shown, while a, b and c keep 0 and do not add up what lies below them.
    EXPECT_NE(r.out.find("  - a (0 LOC)\n    - b (0 LOC)\n      - c (0 LOC)\n        - d (1 LOC)\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("- leaf ("), std::string::npos);

    const RunResult json =
        run_in(dir, {"-q", "architecture", "--depth", "255", "--view", "Within packages", "--format", "json"});
    const auto view = nlohmann::json::parse(json.out);
    EXPECT_EQ(view["packages"].size(), 5u);  // both groups' packages, each group's in name order
    // Index 4 shows that the groups follow one another and are not merged: sorted together by
    // name, pytool would come before service and stand at index 2.
    EXPECT_EQ(view["packages"][4]["name"], "pytool");
}

}  // namespace
}  // namespace qm_e2e
