// Mistakes a user makes in a configuration or a path, each caught rather than obeyed:
// the exit status and the one line that names the mistake, the file and the place.
// Also the gate that checks nothing (rules that apply to nothing scanned) and the road
// from suggest-layers through write-config to validate on a workspace of two languages.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

// The log lines a mistake is told in: every WARN and ERROR line, level included.
std::vector<std::string> told(const RunResult& r) {
    // The result is grouped by level, WARN lines first, so it does not keep the order in which the
    // two levels were printed. The level is put back in front of the text, so a test that expects
    // a warning fails if the same words arrive as an error.
    std::vector<std::string> out;
    for (const std::string& line : log_lines(r.err, " WARN")) out.push_back("WARN " + line);
    for (const std::string& line : log_lines(r.err, "ERROR")) out.push_back("ERROR " + line);
    return out;
}

// Runs the cases one after another in a single shop workspace, where only quillmesh.yaml changes
// between them. The expected statuses follow a pattern: 0 when the mistake is a warning and the
// command carries on, 1 when --ci finds a denied dependency, 2 for a path that cannot be used, 3
// for a configuration that cannot be loaded.
TEST(Mistakes, EachIsToldInOneLineWithItsStatus) {
    struct Case {
        const char* name;
        std::optional<std::string> config;  // quillmesh.yaml; absent: none
        std::vector<std::string> args;
        int status;
        // The whole expected line with its level, in the form told() returns.
        std::string line;
    };
    const std::string layers =
        "layers:\n  - name: Core\n    workspace_paths: [[domain]]\n  - name: Apps\n    workspace_paths: [[api]]\n";
    // Shared by several commands, since the folder is checked before the command does its own
    // work: check-dependency with --ci must give this line and status 2, with no word about its
    // endpoints `a` and `b`.
    const std::string missing_folder = "ERROR The workspace path `nope` does not exist";
    // An existing path that is a file gets its own message, apart from the one for a path that
    // does not exist.
    const std::string file_folder =
        "ERROR The workspace path `Cargo.toml` is not a folder: -p names the folder to "
        "work in";
    // Positions are line:column, both counted from 1, and point at the wrong part itself. In `  -
    // from: { layer: Appz }` the name starts at column 20; in `    workspace_paths: [[domain,
    // bok]]` column 23 is the inner bracket, where that one path begins. An unknown key is
    // reported at its first letter. Changing the indentation or the text before such a spot
    // changes the expected numbers.
    const std::vector<Case> cases = {
        {"a misspelt top-level key",
         "layr:\n  - name: Core\n    workspace_paths: [[domain]]\n",
         {"validate"},
         0,
         "WARN ./quillmesh.yaml:1:1: unknown key `layr` is not read; did you mean `layers`?"},
        {"rules under a misspelt key: every layered dependency is denied",
         layers + "rule:\n  - from: { layer: Apps }\n    to: { layer: Core }\n",
         {"validate", "--ci"},
         1,
         "WARN ./quillmesh.yaml:6:1: unknown key `rule` is not read; did you mean `rules`?"},
        {"ignore-paths for ignore_paths",
         "ignore-paths: [crates/billing]\n",
         {"check-circles"},
         0,
         "WARN ./quillmesh.yaml:1:1: unknown key `ignore-paths` is not read; did you mean `ignore_paths`?"},
        {"workspace_path inside a layer",
         "layers:\n  - name: Core\n    workspace_path: [[domain]]\n",
         {"validate"},
         0,
         "WARN ./quillmesh.yaml:3:5: unknown key `workspace_path` in layers[0] is not read; did you mean "
         "`workspace_paths`?"},
        {"a rule naming no layer",
         layers + "rules:\n  - from: { layer: Appz }\n    to: { layer: Core }\n",
         {"validate"},
         0,
         "WARN ./quillmesh.yaml:7:20: rules[0].from names the layer `Appz`, which is not declared, so the rule "
         "allows nothing; did you mean `Apps`?"},
        {"two layers of one name",
         "layers:\n  - name: Core\n    workspace_paths: [[domain]]\n  - name: Core\n    workspace_paths: [[storage]]\n",
         {"read-config"},
         0,
         "WARN ./quillmesh.yaml:4:11: layers[1] repeats the layer name `Core` of layers[0]: rules only ever see the "
         "first layer of a name"},
        {"a layer naming a folder",
         "layers:\n  - name: Apps\n    workspace_paths: [[crates/api]]\n",
         {"architecture"},
         0,
         "WARN ./quillmesh.yaml:3:23: workspace path `crates/api` of layer `Apps` names no scanned building block "
         "(paths name blocks by qualified name, such as `pkg::module`, not by folder); did you mean `api` "
         "(crates/api)?"},
        {"a misspelt module in a layer",
         "layers:\n  - name: Core\n    workspace_paths: [[domain, bok]]\n",
         {"validate"},
         0,
         "WARN ./quillmesh.yaml:3:23: workspace path `domain::bok` of layer `Core` names no scanned building block; "
         "did you mean `domain::book` (crates/domain/src/book.rs)?"},
        {"a tab in the indentation",
         "layers:\n\t- name: Core\n",
         {"validate"},
         3,
         "ERROR Failed to load configuration: ./quillmesh.yaml: YAML does not allow tabs for indentation; indent "
         "with spaces at line 2 column 1"},
        {"an unclosed list names the file",
         "layers: [\n",
         {"suggest-layers"},
         3,
         "ERROR Failed to load configuration: ./quillmesh.yaml: end of sequence flow not found at line 2 column 1"},
        {"an endpoint naming no block",
         std::nullopt,
         {"context", "--node", "domain::bok"},
         0,
         "WARN `domain::bok` names no scanned building block; did you mean `domain::book` "
         "(crates/domain/src/book.rs)?"},
        {"a file path naming no block",
         std::nullopt,
         {"check-import", "--from", "crates/api/src/handler.rs", "--to", "domain"},
         2,
         "ERROR `crates/api/src/handler.rs` looks like a file path, but no scanned building block has that path. "
         "Pass a path relative to the workspace root, or a `pkg::module` name. Did you mean `api::handlers` "
         "(crates/api/src/handlers.rs)?"},
        {"-p naming no folder: validate", std::nullopt, {"-p", "nope", "validate"}, 2, missing_folder},
        {"-p naming no folder: check-dependency",
         std::nullopt,
         {"-p", "nope", "check-dependency", "--from", "a", "--to", "b", "--ci"},
         2,
         missing_folder},
        {"-p naming no folder: read-config", std::nullopt, {"-p", "nope", "read-config"}, 2, missing_folder},
        {"-p naming no folder: write-config",
         std::nullopt,
         {"-p", "nope", "write-config", "-c", "{}"},
         2,
         missing_folder},
        {"-p naming a file: scan", std::nullopt, {"-p", "Cargo.toml", "scan"}, 2, file_folder},
        {"-p naming a file: history", std::nullopt, {"-p", "Cargo.toml", "history"}, 2, file_folder},
    };
    TempDir dir;
    write_shop_sources(dir);
    for (const Case& c : cases) {
        // Removed before every case so that one without a configuration does not run with the file
        // of the case before it. Removing a file that is not there is no error, which the first
        // case depends on.
        std::filesystem::remove(dir.path() / "quillmesh.yaml");
        if (c.config) dir.write("quillmesh.yaml", *c.config);
        const RunResult r = run_in(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        // Comparing the whole list also fails a case that tells its mistake twice or adds a second
        // complaint.
        EXPECT_EQ(told(r), std::vector<std::string>{c.line}) << c.name;
    }
    // Nothing was written by the runs that failed on their path.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nope"));
}

// Writing is stricter than reading: an unknown key or a rule naming an undeclared layer is a
// warning when a command reads the file, but here an error with status 3 that leaves the file as
// it was.
TEST(Mistakes, WriteConfigRefusesWhatWouldBeLostAndWritesNothing) {
    struct Case {
        const char* config;
        std::vector<std::string> errors;
    };
    // Positions count within the text given to -c, reported under the name `--config`. In the
    // second case `"Apps"` opens at column 61. The third case holds two mistakes and expects both
    // in one run, so the check must not stop at the first; `ignore_paths` is a known key at the
    // top level but not inside `workspaces.rust`.
    const Case cases[] = {
        {R"({"layer": []})",
         {"The configuration is not written: --config:1:2: unknown key `layer` is not read; did you mean `layers`?"}},
        {R"({"layers": [{"name": "Core"}], "rules": [{"from": {"layer": "Apps"}, "to": {"layer": "Core"}}]})",
         {"The configuration is not written: --config:1:61: rules[0].from names the layer `Apps`, which is not "
          "declared, so the rule allows nothing"}},
        {R"({"workspaces": {"rust": {"ignore_paths": ["x"], "rule": []}}})",
         {"The configuration is not written: --config:1:26: unknown key `ignore_paths` in workspaces.rust is not read",
          "The configuration is not written: --config:1:49: unknown key `rule` in workspaces.rust is not read; did "
          "you mean `rules`?"}},
    };
    TempDir dir;
    const std::string kept = "layers:\n  - name: Core\n    workspace_paths: [[domain]]\n";
    for (const Case& c : cases) {
        // Put back before each case, so a case that did overwrite the file cannot spoil the
        // comparison for the next one.
        dir.write("quillmesh.yaml", kept);
        const RunResult r = run_in(dir, {"write-config", "-c", c.config});
        EXPECT_EQ(r.status, 3) << c.config;
        EXPECT_EQ(r.out, "") << c.config;
        EXPECT_EQ(log_lines(r.err, "ERROR"), c.errors) << c.config;
        EXPECT_EQ(dir.read("quillmesh.yaml"), kept) << c.config;
    }
    // Two layers of one name lose nothing: written, with a word.
    const RunResult twice = run_in(dir, {"write-config", "-c", R"({"layers": [{"name": "Core"}, {"name": "Core"}]})"});
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(log_lines(twice.err, " WARN"),
              std::vector<std::string>{"--config:1:40: layers[1] repeats the layer name `Core` of layers[0]: rules "
                                       "only ever see the first layer of a name"});
}

// The clean shop (api uses domain, allowed) plus a JavaScript package: two languages.
void write_two_languages(const TempDir& dir) {
    write_clean(dir);
    // This package.json is enough for a second language to be found, which moves the layers and
    // rules that count from the top level of the configuration to its `workspaces` sections.
    dir.write("web/package.json", "{\"name\": \"web\"}\n");
    dir.write("web/src/app.js", "import { x } from './util.js';\n");
    dir.write("web/src/util.js", "export const x = 1;\n");
}

// A configuration whose rules reach nothing must not pass as a successful check. Without --ci that
// is a warning and status 0; with --ci it is an error and status 3, which a pipeline can tell from
// status 1 for a denied dependency.
TEST(MultiLanguage, RulesThatApplyToNothingFailTheGate) {
    TempDir dir;
    write_two_languages(dir);
    // The denying rule set of the clean shop, at the top level: two languages are found,
    // so each reads its own section and the top level is not read.
    dir.write("quillmesh.yaml",
              "layers:\n  - name: Core\n    workspace_paths: [[domain]]\n  - name: Apps\n"
              "    workspace_paths: [[api]]\nrules:\n  - from: { layer: Core }\n"
              "    to: { layer: Apps }\n");
    // The message names, for each language found, the section it looked for, so both languages
    // have to appear, Rust first.
    const std::string message =
        "The configuration declares layers or rules, but none of them apply to what was scanned, so no dependency "
        "rule was checked: Rust reads `workspaces.rust`, which the file does not have; JavaScript reads "
        "`workspaces.javascript`, which the file does not have. The top-level layers and rules are read only when "
        "one language is scanned (one is found, or -l names it)";
    const RunResult plain = run_in(dir, {"validate"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(log_lines(plain.err, " WARN"), std::vector<std::string>{message});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"validate", "--ci"}, std::vector<std::string>{"-q", "validate", "--ci"},
          std::vector<std::string>{"check-import", "--from", "api", "--to", "domain", "--ci"}}) {
        // check-import fails in the same way as validate, and standard output stays empty, so no
        // result can be mistaken for a pass. With -q only the status and the empty output are
        // compared, not the log.
        const RunResult ci = run_in(dir, args);
        EXPECT_EQ(ci.status, 3) << args[0];
        EXPECT_EQ(ci.out, "") << args[0];
        if (args[0] != "-q") {
            EXPECT_EQ(log_lines(ci.err, "ERROR"), std::vector<std::string>{message});
        }
    }
    // With -l rust one language is scanned and the top level applies: the rule denies.
    EXPECT_EQ(run_in(dir, {"-q", "-l", "rust", "validate", "--ci"}).status, 1);
}

// Follows the advice from start to end: take the suggestion as JSON, build a configuration from
// it, write it, then validate the same sources against it. A change to the shape of the suggestion
// or to the keys the configuration accepts breaks the chain here.
TEST(MultiLanguage, SuggestedLayersGoWhereValidateReadsThem) {
    TempDir dir;
    write_two_languages(dir);
    // The suggestion has to come from the sources alone, and the later write-config must be what
    // puts the configuration in place.
    std::filesystem::remove(dir.path() / "quillmesh.yaml");
    const RunResult suggestion = run_in(dir, {"-q", "suggest-layers", "--format", "json"});
    ASSERT_EQ(suggestion.status, 0) << suggestion.err;
    const nlohmann::json json = nlohmann::json::parse(suggestion.out);
    // With two languages the top level holds no layers of its own: it says `per_workspace`, and
    // `workspaces` maps each language to a suggestion with its own status.
    EXPECT_EQ(json["status"], "per_workspace");
    ASSERT_EQ(json["workspaces"].size(), 2u) << suggestion.out;
    // Each section takes its suggestion's `layers` and `rules`, as the Apply advice says.
    nlohmann::json config = {{"workspaces", nlohmann::json::object()}};
    for (const auto& [name, section] : json["workspaces"].items()) {
        ASSERT_EQ(section["status"], "suggested") << name;
        // The suggestion's `status` is left behind on purpose: write-config refuses keys it does
        // not know, so just the two it reads are copied.
        config["workspaces"][name] = {{"layers", section["layers"]}, {"rules", section["rules"]}};
    }
    const RunResult markdown = run_in(dir, {"-q", "suggest-layers"});
    // The Markdown form has one heading per language, Rust at the very start and JavaScript later
    // at the start of a line.
    EXPECT_TRUE(markdown.out.starts_with("# Suggested layers for `workspaces.rust`\n")) << markdown.out;
    EXPECT_NE(markdown.out.find("\n# Suggested layers for `workspaces.javascript`\n"), std::string::npos);

    const RunResult write = run_in(dir, {"write-config", "-c", config.dump()});
    ASSERT_EQ(write.status, 0) << write.err;
    // No warning means that the suggested keys, layer names and rules were accepted just as they
    // were suggested.
    EXPECT_TRUE(log_lines(write.err, " WARN").empty()) << write.err;
    const RunResult validate = run_in(dir, {"validate", "--ci", "--format", "json"});
    EXPECT_EQ(validate.status, 0) << validate.err;
    EXPECT_TRUE(nlohmann::json::parse(validate.out)["rule_violations"].empty()) << validate.out;
    EXPECT_TRUE(log_lines(validate.err, " WARN").empty()) << validate.err;
    // The rules are checked, not skipped: a dependency against the suggested layering fails.
    dir.write("crates/domain/src/book.rs", "use api::handlers;\npub struct Book;\n");
    // Status 1, not 3, shows that the rules applied and denied the new import from domain to api.
    EXPECT_EQ(run_in(dir, {"-q", "validate", "--ci"}).status, 1);
}

}  // namespace
}  // namespace qm_e2e
