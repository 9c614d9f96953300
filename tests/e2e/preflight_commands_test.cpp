// The six preflight commands on one Cargo workspace with layers, rules and a tangle
// (storage and api use each other), driven through the executable.

#include <algorithm>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

// The unconfigured tests expect this text from two commands: check-dependency ends with it, and
// check-import puts it between its heading and its cycle section. Both expectations share one
// constant, so a change of wording in only one of the commands fails.
constexpr const char* kNoRules =
    "No dependency rules or layers are configured in `quillmesh.json`, so rule enforcement is off and only the "
    "structural cycle check ran. Define layers and rules in `quillmesh.json` to enable enforcement \u2014 "
    "`suggest-layers` proposes a ready-made, violation-free layering derived from the actual dependency graph, and "
    "the `architecture` tool shows the current structure.";

// The shop of the validate tests plus the crate tree, whose module outer::inner uses
// billing::a, which uses the crate tree itself: no loop through outer::inner, but a
// reference to one of its ancestors.
void write_preflight_shop(const TempDir& dir, bool with_rules) {
    // The shop goes first, so the writes below have the last word on a path that both use. Without
    // rules only the sources are written.
    with_rules ? write_shop(dir) : write_shop_sources(dir);
    write_crate(dir, "tree");
    dir.write("crates/tree/src/lib.rs", "pub mod outer;\npub struct Thing;\n");
    dir.write("crates/tree/src/outer.rs", "pub mod inner;\n");
    // This reference gives the edge tree to billing, held two levels down in outer::inner.
    dir.write("crates/tree/src/outer/inner.rs", "use billing::a::A;\n");
    // Thing is declared in the root of tree, so this import closes the loop between the two crates
    // without making anything depend on outer::inner. Importing something from outer::inner
    // instead would put that module on a loop of its own and defeat the test that asks about it.
    dir.write("crates/billing/src/a.rs", "use tree::Thing;\nuse crate::b::B;\n\npub struct A;\n");
}

// GoogleTest builds a new fixture for each TEST_F, so each test scans its own copy of the
// configured shop and may change it freely.
class PreflightCommands : public ::testing::Test {
protected:
    void SetUp() override { write_preflight_shop(dir_, true); }
    RunResult run(const std::vector<std::string>& args) { return run_in(dir_, args); }
    TempDir dir_;
};

TEST_F(PreflightCommands, DependencyVerdictsWithTheirReasons) {
    // `out` is only the beginning of the expected text; what follows a denial's heading is not
    // compared.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
    };
    // The last two cases are both denied and differ in status: --ci turns a denial into 1, without
    // it the command reports the denial and exits with 0. Endpoints may be layer names (Apps,
    // Core) or blocks (domain::book).
    const std::vector<Case> cases = {
        {{"check-dependency", "--from", "Apps", "--to", "Core"},
         0,
         "## Allowed: Apps \u2192 Core\n\nAllowed by rule Apps \u2192 Core.\n"},
        {{"check-dependency", "--from", "domain::book", "--to", "api", "--ci"},
         1,
         "## Denied: domain::book \u2192 api\n\n"},
        {{"check-dependency", "--from", "Core", "--to", "Apps"}, 0, "## Denied: Core \u2192 Apps\n\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        // args[2] is the value of --from, which tells the cases apart in a failure message.
        EXPECT_EQ(r.status, c.status) << c.args[2] << r.err;
        // A backward search from position 0 can match only at the very start, so the result is 0
        // for a prefix and npos otherwise. The other tests use the same idiom.
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    }
    // With --ci the verdict is still printed in full; only the exit status changes.
    const RunResult json = run({"check-dependency", "--from", "Core", "--to", "Apps", "--format", "json", "--ci"});
    EXPECT_EQ(json.status, 1);
    const auto verdict = nlohmann::json::parse(json.out);
    EXPECT_EQ(verdict["allowed"], false);
    EXPECT_EQ(verdict["from_layer"], "Core");
    // nlohmann::json sorts its keys when parsing, so the order in the output can be checked only
    // on the raw text. These 20 characters fix `allowed` as the first key and an indentation of
    // two spaces.
    EXPECT_EQ(json.out.substr(0, 20), "{\n  \"allowed\": false");
}

TEST_F(PreflightCommands, ImportCheckByFilePaths) {
    // domain::book -> api::handlers: denied by the rules, and closing a loop with api, which
    // already uses domain.
    const std::vector<std::string> args{"check-import", "--from", "./crates/domain/src/book.rs", "--to",
                                        "crates//api/src/handlers.rs"};
    // The paths carry a leading "./" and a doubled slash on purpose: both must still resolve to
    // the blocks domain::book and api::handlers.
    const RunResult plain = run(args);
    EXPECT_EQ(plain.status, 0) << plain.err;
    // The combined decision comes first, then the rule verdict under the same heading that
    // check-dependency prints.
    EXPECT_EQ(plain.out.rfind("# DENIED \u2014 do not add this import: domain::book \u2192 api::handlers\n\n"
                              "## Denied: domain::book \u2192 api::handlers\n",
                              0),
              0u)
        << plain.out;
    // The way back is told by packages: the new edge enters api, api already uses domain, and
    // domain holds book, so the loop is closed without naming api::handlers again.
    EXPECT_NE(plain.out.find("\n## Would create a cycle: domain::book \u2192 api::handlers\n\n"
                             "Adding this edge closes a new loop:\n"
                             "domain::book \u2192 api \u2192 domain\n"),
              std::string::npos)
        << plain.out;

    // The same question again, now with a status that a build can act on: 0 above, 1 here.
    std::vector<std::string> ci = args;
    ci.insert(ci.end(), {"--ci", "--format", "json"});
    const RunResult json = run(ci);
    EXPECT_EQ(json.status, 1);
    const auto check = nlohmann::ordered_json::parse(json.out);
    EXPECT_EQ(check["allowed"], false);
    EXPECT_EQ(check["rule"]["status"], "checked");
    EXPECT_EQ(check["rule"]["verdict"]["allowed"], false);
    // The JSON path leaves out the starting block, which the Markdown prints in front:
    // domain::book, then api, then domain.
    EXPECT_EQ(check["cycle"]["closing_path"], nlohmann::ordered_json::parse(R"(["api","domain"])"));
    // The resolved names let a caller who passed file paths see which blocks were judged.
    EXPECT_EQ(check["resolved_from"], "domain::book");
    EXPECT_EQ(check["resolved_to"], "api::handlers");

    // The opposite direction follows a dependency that api::handlers already has on domain. It
    // passes even under --ci, although domain::book is already in a loop with domain::order: only
    // a loop that the new edge would close counts against it.
    const RunResult allowed = run({"check-import", "--from", "api::handlers", "--to", "domain::book", "--ci"});
    EXPECT_EQ(allowed.status, 0);
    EXPECT_EQ(allowed.out.rfind("# ALLOWED: api::handlers \u2192 domain::book\n", 0), 0u) << allowed.out;
}

TEST_F(PreflightCommands, ClosingLoopPath) {
    const RunResult r = run({"would-create-cycle", "--from", "domain::book", "--to", "api::handlers", "--ci"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "## Would create a cycle: domain::book \u2192 api::handlers\n\n"
              "Adding this edge closes a new loop:\n"
              "domain::book \u2192 api \u2192 domain\n");
    // A source file names its block here as everywhere: the same loop.
    const RunResult path =
        run({"would-create-cycle", "--from", "crates/domain/src/book.rs", "--to", "crates/api/src/handlers.rs"});
    // Without --ci the status is 0 while the text stays the same, so a script that wants a failing
    // exit has to pass the flag.
    EXPECT_EQ(path.status, 0);
    EXPECT_EQ(path.out, r.out);
    // api uses domain already and domain does not lead back to it, so repeating the edge closes
    // nothing. The JSON then holds the one key and no path.
    const RunResult json = run({"would-create-cycle", "--from", "api", "--to", "domain", "--format", "json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, "{\n  \"creates_cycle\": false\n}\n");
}

TEST_F(PreflightCommands, BlockContextAndBlastRadius) {
    const RunResult r = run({"context", "--node", "crates/domain/src/book.rs"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The blast radius follows incoming references to their end: domain::order and storage::repo
    // use book directly, api::handlers reaches it through domain::order. Book is in a loop with
    // domain::order and so reaches itself, but it is not listed among its own dependents.
    EXPECT_EQ(r.out,
              "# Block context: domain::book\n\n"
              "- Layer: Core\n"
              "- May depend on:\n"
              "  - Core (Core \u2192 Core)\n"
              "- May be depended on by:\n"
              "  - Apps (Apps \u2192 Core)\n"
              "  - Adapters (Adapters \u2192 Core)\n"
              "  - Core (Core \u2192 Core)\n"
              "- Cycle: participates in a circular dependency\n"
              "\n## Outgoing (1)\n\n"
              "- domain::order (1 reference)\n"
              "\n## Incoming (2)\n\n"
              "- domain::order (1 reference)\n"
              "- storage::repo (1 reference)\n"
              "\n## Blast radius (3 transitive dependents)\n\n"
              "- api::handlers\n"
              "- domain::order\n"
              "- storage::repo\n");

    // ordered_json keeps the keys as printed, which makes the comparison of their order below
    // meaningful; plain json would sort them.
    const auto json = nlohmann::ordered_json::parse(run({"context", "--node", "storage", "--format", "json"}).out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"node", "layer", "allowed_dependencies", "allowed_dependents", "outgoing",
                                              "incoming", "transitive_dependents", "in_cycle"}));
    EXPECT_EQ(json["layer"], "Adapters");
    // storage::repo uses api::handlers, which uses storage, so it too would lead back here. As a
    // part of the block asked about it is left out, and only the dependent outside remains.
    EXPECT_EQ(json["transitive_dependents"], nlohmann::ordered_json::parse(R"(["api::handlers"])"));
    EXPECT_EQ(json["in_cycle"], true);
}

TEST_F(PreflightCommands, AModuleHoldingAReferenceBehindATangleBetweenPackagesTakesPart) {
    // tree::outer::inner -> billing::a -> tree: the crates tree and billing use each
    // other, and outer::inner holds the reference that makes tree use billing.
    const RunResult r = run({"context", "--node", "tree::outer::inner"});
    EXPECT_EQ(r.status, 0);
    // The module is on no loop by its own references; it counts as taking part because it holds
    // the one that ties its crate into the tangle.
    EXPECT_NE(r.out.find("- Cycle: participates in a circular dependency\n"), std::string::npos) << r.out;
    // This line proves the point above: with no incoming reference, no loop can pass through the
    // module itself.
    EXPECT_NE(r.out.find("\nNothing depends on this block.\n"), std::string::npos) << r.out;
}

TEST_F(PreflightCommands, EvidenceListsEveryReference) {
    // The endpoints may differ in size: one source file on the left, a whole crate on the right,
    // which takes in its module domain::order.
    const RunResult r = run({"explain-dependency", "--from", "crates/api/src/handlers.rs", "--to", "domain"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "# Dependency evidence: api::handlers \u2192 domain\n\n"
              "1 reference(s) from 1 file(s).\n\n"
              "- crates/api/src/handlers.rs:2 \u2192 domain::order: `Order`\n"
              "  `use domain::order::Order;`\n");
    const RunResult multi = run({"explain-dependency", "--from", "storage", "--to", "api", "--format", "json"});
    const auto json = nlohmann::ordered_json::parse(multi.out);
    // In the raw string \n is a JSON escape, so the parsed statement has real line breaks, as the
    // source has. Objects of ordered_json compare in order, so the sequence of the keys is checked
    // as well.
    EXPECT_EQ(json, nlohmann::ordered_json::parse(R"({"from":"storage","to":"api","references":[
        {"source":"storage::repo","target":"api::handlers","item":"Handler",
         "location":{"file":"crates/storage/src/repo.rs","line":2,"statement":"use api::handlers::{\n    Handler,\n};"}}]})"));
    // Finding no reference is an answer, not an error, hence status 0.
    const RunResult none = run({"explain-dependency", "--from", "domain", "--to", "api"});
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.out.find("\nNo references found."), std::string::npos);
}

TEST_F(PreflightCommands, PlacementAndFormats) {
    const RunResult r = run({"placement", "--node", "Apps"});
    EXPECT_EQ(r.status, 0);
    // An empty side is written as "nothing" on the same line, while a side with entries gets one
    // line for each.
    EXPECT_EQ(r.out,
              "## Placement: Apps\n\n"
              "- Layer: Apps\n"
              "- May depend on:\n"
              "  - Core (Apps \u2192 Core)\n"
              "  - Adapters (Apps \u2192 Adapters)\n"
              "- May be depended on by: nothing\n");
    // Only the exact "json" gives JSON.
    EXPECT_EQ(run({"placement", "--node", "Apps", "--format", "JSON"}).out, r.out);
    // Here too the raw text is compared, because parsing would lose the position of `layer` as the
    // first key.
    EXPECT_EQ(run({"placement", "--node", "Apps", "--format", "json"}).out.substr(0, 20), "{\n  \"layer\": \"Apps\",");
}

TEST(PreflightWithoutRules, UnconfiguredWorkspace) {
    TempDir dir;
    write_preflight_shop(dir, false);
    // Neither a nor b is a block of this workspace, and the command still answers. With no rules
    // there is nothing to deny, so --ci leaves the status at 0.
    const RunResult verdict = run_in(dir, {"check-dependency", "--from", "a", "--to", "b", "--ci"});
    EXPECT_EQ(verdict.status, 0);
    EXPECT_EQ(verdict.out, std::string("## Allowed: a \u2192 b\n\n"
                                       "No rules or layers configured \u2014 all dependencies are permitted.\n\n") +
                               kNoRules + "\n");
    // The heading itself says that only the cycle check ran, so that ALLOWED is not read as
    // approval by a rule.
    const RunResult import = run_in(dir, {"check-import", "--from", "storage::repo", "--to", "domain::order"});
    EXPECT_EQ(import.out.rfind(std::string("# ALLOWED (no dependency rules configured; cycle check only): "
                                           "storage::repo \u2192 domain::order\n\n") +
                                   kNoRules + "\n\n## No cycle",
                               0),
              0u)
        << import.out;
    const auto json =
        nlohmann::json::parse(run_in(dir, {"check-import", "--from", "a", "--to", "b", "--format", "json"}).out);
    // The whole object is compared: beside the status there must be no verdict, as no rule gave
    // one.
    EXPECT_EQ(json["rule"], nlohmann::json::parse(R"({"status":"no_rules_configured"})"));
}

TEST(PreflightWithoutRules, ErrorsAndStatuses) {
    TempDir empty;  // nothing to scan: the configuration-only commands still answer
    // The global options stand before the command and must not make it fail when there is no
    // source to scan.
    EXPECT_EQ(run_in(empty, {"-i", "x", "-l", "go", "placement", "--node", "apps::web"}).status, 0);
    EXPECT_EQ(run_in(empty, {"check-dependency", "--from", "a", "--to", "b"}).status, 0);

    TempDir dir;
    write_preflight_shop(dir, true);
    // The folder exists but the file does not. The suggestion falls back to the crate that owns
    // the folder, and standard output stays empty so that a caller cannot take the message for a
    // result.
    const RunResult missing = run_in(dir, {"context", "--node", "crates/domain/src/nope.rs"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(log_lines(missing.err, "ERROR"),
              (std::vector<std::string>{"`crates/domain/src/nope.rs` looks like a file path, but no scanned building "
                                        "block has that path. Pass a path relative to the workspace root, or a "
                                        "`pkg::module` name. Did you mean `domain` (crates/domain)?"}));
    // A separator with no segment around it names nothing and is refused as an argument, with
    // status 2.
    const RunResult invalid = run_in(dir, {"check-dependency", "--from", "::", "--to", "b"});
    EXPECT_EQ(invalid.status, 2);
    EXPECT_EQ(log_lines(invalid.err, "ERROR"),
              (std::vector<std::string>{"`::` is not a valid workspace path (expected something like `apps::web`)."}));

    // The bracket is never closed, so the YAML cannot be parsed.
    dir.write("quillmesh.yaml", "layers: [\n");
    const std::vector<std::vector<std::string>> all = {
        {"check-dependency", "--from", "a", "--to", "b"},   {"check-import", "--from", "a", "--to", "b"},
        {"explain-dependency", "--from", "a", "--to", "b"}, {"context", "--node", "a"},
        {"would-create-cycle", "--from", "a", "--to", "b"}, {"placement", "--node", "a"}};
    for (const auto& args : all) {
        const RunResult r = run_in(dir, args);
        // Status 3 keeps a broken configuration apart from a refused argument (2) and a denial
        // under --ci (1).
        EXPECT_EQ(r.status, 3) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        // ASSERT rather than EXPECT, because the next line reads element 0.
        ASSERT_EQ(log_lines(r.err, "ERROR").size(), 1u) << args[0];
        EXPECT_EQ(log_lines(r.err, "ERROR")[0].rfind("Failed to load configuration: ", 0), 0u) << args[0];
    }
}

// Every qualified block name of a scan, Workspace blocks adding no segment.
void collect_names(const nlohmann::json& block, const std::string& parent, std::vector<std::string>& out) {
    // Starting from the parent's name lets a Workspace block hand it on unchanged. A Workspace
    // holding billing, which holds a, gives "billing" and "billing::a".
    std::string name = parent;
    if (block["kind"] != "Workspace") {
        name = parent.empty() ? block["name"].get<std::string>() : parent + "::" + block["name"].get<std::string>();
        out.push_back(name);
    }
    // A block is recorded before its children, so the names come out in the order of the scan,
    // parents first.
    for (const auto& child : block["children"]) collect_names(child, name, out);
}

TEST(PreflightNames, EveryNameTheScanPrintsIsAcceptedBackByEveryCommand) {
    // Gradle units are named by their folders ("connect/runtime"), scoped npm packages
    // carry their scope: both hold a '/', which the file-path reading would claim.
    TempDir dir;
    // Gradle's colons stand for folders: 'connect:runtime' is the unit in connect/runtime, and the
    // scan names it with the slash.
    dir.write("settings.gradle", "rootProject.name = 'kafka'\ninclude 'clients', 'connect:api', 'connect:runtime'\n");
    dir.write("build.gradle", "\n");
    dir.write("clients/src/main/java/org/acme/clients/Client.java",
              "package org.acme.clients;\npublic class Client {}\n");
    dir.write("connect/api/src/main/java/org/acme/connect/data/Schema.java",
              "package org.acme.connect.data;\nimport org.acme.clients.Client;\npublic class Schema {}\n");
    dir.write(
        "connect/runtime/src/main/java/org/acme/connect/runtime/errors/Reporter.java",
        "package org.acme.connect.runtime.errors;\nimport org.acme.connect.data.Schema;\npublic class Reporter {}\n");
    dir.write("web/package.json", "{\"name\": \"@acme/web\"}\n");
    dir.write("web/src/index.js", "import { x } from './util.js';\n");
    dir.write("web/src/util.js", "export const x = 1;\n");

    const RunResult scan = run_in(dir, {"-q", "scan", "--format", "json"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    std::vector<std::string> names;
    const nlohmann::json scanned = nlohmann::json::parse(scan.out);
    for (const auto& root : scanned["roots"]) collect_names(root, "", names);
    // Gives the first printed name that ends in `tail`, or an empty string when there is none; the
    // caller has to check for that.
    auto printed = [&](const std::string& tail) {
        auto found = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return n.ends_with(tail); });
        return found == names.end() ? std::string() : *found;
    };
    const std::string from = printed("connect/runtime::org::acme::connect::runtime::errors::Reporter");
    // This is the package, not the class in it: a name going on with ::Schema does not end in this
    // tail.
    const std::string to = printed("connect/api::org::acme::connect::data");
    // An empty name would be handed to the commands as an argument and fail there with a
    // misleading message, so the test stops here and prints what the scan did give.
    ASSERT_FALSE(from.empty() || to.empty()) << ::testing::PrintToString(names);
    // The search looks only at the end of a name; equality also shows that nothing stands in front
    // of the scope.
    ASSERT_EQ(printed("@acme/web"), "@acme/web");
    for (const std::string& name : names) {
        const RunResult context = run_in(dir, {"-q", "context", "--node", name, "--format", "json"});
        EXPECT_EQ(context.status, 0) << name << ": " << context.err;
        // A failed run prints no JSON, and parsing its output would throw and end the test before
        // the remaining names are tried.
        if (context.status == 0) {
            EXPECT_EQ(nlohmann::json::parse(context.out)["node"], name);
        }
    }
    // A class and the package it imports from another unit, through all six commands.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"check-import", "--from", from, "--to", to, "--format", "json"},
                                               {"explain-dependency", "--from", from, "--to", to, "--format", "json"},
                                               {"would-create-cycle", "--from", to, "--to", from},
                                               {"check-dependency", "--from", from, "--to", to},
                                               {"placement", "--node", from},
                                               {"context", "--node", to}}) {
        const RunResult r = run_in(dir, args);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
        // context is the one command asked about `to`; the others receive `from` in one of their
        // arguments and must print it back.
        EXPECT_NE(r.out.find(args[0] == "context" ? to : from), std::string::npos) << args[0] << ": " << r.out;
    }
    const auto explained = nlohmann::json::parse(
        run_in(dir, {"-q", "explain-dependency", "--from", from, "--to", to, "--format", "json"}).out);
    // The single import names the class Schema while the question names its package: it must be
    // found, and counted once.
    EXPECT_EQ(explained["references"].size(), 1u) << explained.dump();
}

TEST(PreflightAnswers, OneCrateIsOneNameAndOneStatementOneLine) {
    // Rust sources write my_pkg for the crate my-pkg.
    TempDir dir;
    dir.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    for (const char* name : {"my-pkg", "my-pkg2", "lib2"}) write_crate(dir, name);
    dir.write("crates/my-pkg/src/lib.rs", "pub mod a;\n");
    dir.write("crates/my-pkg/src/a.rs", "use my_pkg2::b::B;\npub struct A;\n");
    dir.write("crates/my-pkg2/src/lib.rs", "pub mod b;\n");
    // lib2::a is named twice in one statement with lib2::b between, so that grouping by target and
    // merging by statement can both be seen.
    dir.write("crates/my-pkg2/src/b.rs", "use my_pkg::a::A;\nuse lib2::{a::Xa, b::Yb, a::Za};\npub struct B;\n");
    dir.write("crates/lib2/src/lib.rs", "pub mod a;\npub mod b;\n");
    dir.write("crates/lib2/src/a.rs", "pub struct Xa;\npub struct Za;\n");
    dir.write("crates/lib2/src/b.rs", "pub struct Yb;\n");

    // The crate is asked for by its spelling in Rust code, with an underscore; the answer uses the
    // hyphen of the manifest throughout.
    const RunResult context = run_in(dir, {"-q", "context", "--node", "my_pkg2"});
    EXPECT_EQ(context.status, 0) << context.err;
    // Outgoing counts targets, not references: b.rs holds four references to three modules, two of
    // them to lib2::a.
    EXPECT_NE(context.out.find("\n## Outgoing (3)\n\n- lib2::a (2 references)\n- lib2::b (1 reference)\n"
                               "- my-pkg::a (1 reference)\n\n## Incoming (1)\n\n- my-pkg::a (1 reference)\n"),
              std::string::npos)
        << context.out;

    const RunResult explained = run_in(dir, {"-q", "explain-dependency", "--from", "my-pkg2", "--to", "lib2"});
    // Three references share one statement and so make one entry. Xa and Za are gathered under
    // lib2::a although Yb stands between them in the source.
    EXPECT_EQ(explained.out,
              "# Dependency evidence: my-pkg2 \u2192 lib2\n\n"
              "3 reference(s) from 1 file(s).\n\n"
              "- crates/my-pkg2/src/b.rs:2 \u2192 lib2::a: `Xa`, `Za`; lib2::b: `Yb`\n"
              "  `use lib2::{a::Xa, b::Yb, a::Za};`\n");
    // The JSON keeps one entry per reference.
    const auto json = nlohmann::json::parse(
        run_in(dir, {"-q", "explain-dependency", "--from", "my-pkg2", "--to", "lib2", "--format", "json"}).out);
    EXPECT_EQ(json["references"].size(), 3u);
}

// The evidence shows each statement as its file writes it: an ordinary import of
// 120 names (741 bytes) is whole in the scan, and one the scan cut (generated, of
// 600 names) is read whole from its file again.
TEST(PreflightAnswers, EvidenceShowsTheWholeStatement) {
    TempDir dir;
    dir.write("package.json", "{\"name\": \"web\"}\n");
    // names(3) gives "n0, n1, n2".
    const auto names = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += (i == 0 ? "" : ", ") + std::string("n") + std::to_string(i);
        return out;
    };
    std::string exports;
    for (int i = 0; i < 600; ++i) exports += "export const n" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    // Two modules with the same exports let the short and the long import have different targets,
    // so each can be asked about alone.
    dir.write("src/b.ts", exports);
    dir.write("src/c.ts", exports);
    std::string large = "import { " + names(120) + " } from './b';";
    // The closing " } from './b';" is 14 characters, so the padding lands after the last name,
    // inside the braces, where spaces mean nothing. The text has 9 + 608 + 14 = 631 characters
    // before, so 110 spaces bring it to 741. The unpadded text must stay shorter than that, or the
    // unsigned subtraction would wrap.
    large.insert(large.size() - 14, std::string(741 - large.size(), ' '));
    ASSERT_EQ(large.size(), 741u);
    // This one spans three lines and comes to 3513 bytes, far more than the ordinary import.
    const std::string generated = "import {\n  " + names(600) + "\n} from './c';";
    dir.write("src/a.ts", "// generated\n" + large + "\n" + generated + "\nexport const a = 1;\n");

    const nlohmann::json scan = nlohmann::json::parse(run_in(dir, {"-q", "scan"}).out);
    std::vector<std::string> stored;
    // Only a.ts imports anything, so every statement collected comes from it, in source order,
    // once for each imported name.
    for (const auto& module : scan["roots"][0]["children"]) {
        for (const auto& reference : module["dependencies"]) stored.push_back(reference["location"]["statement"]);
    }
    // 120 names from the first import and 600 from the second; the indexes below depend on it.
    ASSERT_EQ(stored.size(), 720u);
    EXPECT_EQ(stored.front(), large);
    EXPECT_EQ(stored[119], large);
    // Index 120 is the first reference of the generated import. The ellipsis marks the statement
    // as cut in the scan.
    EXPECT_TRUE(stored[120].ends_with("\u2026")) << stored[120];

    for (const char* to : {"web::b", "web::c"}) {
        const auto explained = nlohmann::json::parse(
            run_in(dir, {"-q", "explain-dependency", "--from", "web::a", "--to", to, "--format", "json"}).out);
        // `to` is a plain pointer, so it is wrapped in a string to compare its text and not its
        // address.
        ASSERT_EQ(explained["references"].size(), std::string(to) == "web::b" ? 120u : 600u) << to;
        for (const auto& reference : explained["references"]) {
            // For web::c the full statement is expected with its own line breaks, which the
            // shortened text in the scan could not supply.
            EXPECT_EQ(reference["location"]["statement"], std::string(to) == "web::b" ? large : generated) << to;
        }
    }
    const RunResult markdown = run_in(dir, {"-q", "explain-dependency", "--from", "web::a", "--to", "web::c"});
    // Markdown puts the statement on one line: each line break with its indentation becomes a
    // single space, and no name is dropped.
    EXPECT_NE(markdown.out.find("  `import { " + names(600) + " } from './c';`\n"), std::string::npos) << markdown.out;
}

TEST(PreflightHelp, OptionLinesWrapAtEightyColumns) {
    // Help is asked for without naming a workspace folder.
    const RunResult r = run_quillmesh({"explain-dependency", "--help"});
    EXPECT_EQ(r.status, 0);
    // Only the option lines wrap. The description above them stays on one line although it is
    // longer than eighty columns, and continuation lines are indented by 20 so that they start
    // under the option's text.
    EXPECT_EQ(r.out,
              "Usage: quillmesh explain-dependency --from <from> --to <to> [--format <format>]\n\n"
              "Explain one dependency: list every reference behind it \u2014 imported items, source file:line, and "
              "the exact statement.\n\n"
              "Options:\n"
              "  --from            source endpoint: a `pkg::module` prefix (package segment may\n"
              "                    be omitted) or a source-file path\n"
              "  --to              target endpoint: a `pkg::module` prefix, a source-file path,\n"
              "                    or an external package name\n"
              "  --format          output format: \"markdown\" (default) or \"json\"\n"
              "  --help, help      display usage information\n"
              "\n");
}

}  // namespace
}  // namespace qm_e2e
