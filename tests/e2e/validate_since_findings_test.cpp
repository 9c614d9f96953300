// `validate --since` in git repositories created in temporary folders: only what the
// working tree added since the revision is printed, and it fails the command.

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

// The folder made a repository whose one commit holds everything in it.
void commit_all(const TempDir& dir) {
    git(dir, "init -q");
    git(dir, "add -A");
    git(dir, "commit -q -m base");
}

const std::string kChangedOrder = "use crate::book::Book;\nuse api::handlers::Handler;\n\npub struct Order;\n";

// The shop committed as it is; the working tree then adds one use of api from
// domain::order: a Core -> Apps violation, and the tangle between api and storage
// grows into one over three packages. Its shortest loop is another, yet it is the same
// tangle grown: a new finding that names what it gained, while nothing counts as fixed.
class Since : public ::testing::Test {
protected:
    void SetUp() override {
        write_shop(dir_);
        commit_all(dir_);
    }
    void add_findings() { dir_.write("crates/domain/src/order.rs", kChangedOrder); }
    TempDir dir_;
};

TEST_F(Since, NothingNewPrintsNothingInEveryForm) {
    for (const auto& extra : std::vector<std::vector<std::string>>{{}, {"--format", "json"}, {"--pretty"}, {"--ci"}}) {
        std::vector<std::string> args{"validate", "--since", "HEAD"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = run_in(dir_, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A tangle inside a populated submodule, as a pre-commit hook meets it with nothing
// changed: both sides hold the submodule's files, so the tangle is not new. Moving
// the submodule to a commit that adds a tangle is new again.
// Commits two crates of `lib` that use each other.
void commit_tangle(const TempDir& lib, const std::string& first, const std::string& second) {
    write_crate(lib, first);
    write_crate(lib, second);
    lib.write("crates/" + first + "/src/lib.rs", "use " + second + "::g;\npub fn f() {}\n");
    lib.write("crates/" + second + "/src/lib.rs", "use " + first + "::f;\npub fn g() {}\n");
    git(lib, "add -A");
    git(lib, "commit -q -m " + first + second);
}

TEST(SinceWithSubmodule, ATangleInASubmoduleIsNotNewWhenNothingChanged) {
    TempDir lib;
    git(lib, "init -q -b main");
    commit_tangle(lib, "a", "b");

    TempDir app;
    app.write("Cargo.toml", "[workspace]\nmembers = [\"core\", \"deps/lib/crates/*\"]\n");
    app.write("core/Cargo.toml", "[package]\nname = \"core\"\nversion = \"0.1.0\"\n");
    app.write("core/src/lib.rs", "pub fn x() {}\n");
    git(app, "init -q -b main");
    git(app, "-c protocol.file.allow=always submodule add -q '" + lib.path().string() + "' deps/lib");
    git(app, "add -A");
    git(app, "commit -q -m app");

    const RunResult circles = run_in(app, {"-q", "check-circles"});
    ASSERT_NE(circles.out.find("a \u2192 b \u2192 a"), std::string::npos) << circles.out << circles.err;
    const RunResult nothing = run_in(app, {"validate", "--since", "HEAD"});
    EXPECT_EQ(nothing.status, 0) << nothing.err;
    EXPECT_EQ(nothing.out, "");

    commit_tangle(lib, "c", "d");
    git(app, "-C deps/lib pull -q");
    const RunResult moved = run_in(app, {"validate", "--since", "HEAD"});
    EXPECT_EQ(moved.status, 1) << moved.err;
    EXPECT_NE(moved.out.find("- c \u2192 d \u2192 c"), std::string::npos) << moved.out;
    EXPECT_EQ(moved.out.find("- a \u2192 b \u2192 a"), std::string::npos) << moved.out;
}

// The working tree is judged as a commit of it would hold it, as `changes` reads it: a
// tangle in crates git ignores (a local or generated copy) is nothing new, while the
// same crates untracked but not ignored are.
TEST(SinceWorkingTree, IgnoredFilesHoldNothingNew) {
    TempDir repo;
    repo.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    write_crate(repo, "core");
    repo.write("crates/core/src/lib.rs", "pub fn x() {}\n");
    repo.write(".gitignore", "crates/gen_*/\n");
    git(repo, "init -q");
    git(repo, "add -A");
    git(repo, "commit -q -m base");
    write_crate(repo, "gen_a");
    write_crate(repo, "gen_b");
    repo.write("crates/gen_a/src/lib.rs", "use gen_b::g;\npub fn f() {}\n");
    repo.write("crates/gen_b/src/lib.rs", "use gen_a::f;\npub fn g() {}\n");

    const RunResult ignored = run_in(repo, {"validate", "--since", "HEAD", "--ci"});
    EXPECT_EQ(ignored.status, 0) << ignored.err;
    EXPECT_EQ(ignored.out, "");

    repo.write(".gitignore", "");
    const RunResult untracked = run_in(repo, {"validate", "--since", "HEAD", "--ci"});
    EXPECT_EQ(untracked.status, 1) << untracked.err;
    EXPECT_NE(untracked.out.find("gen_a \u2192 gen_b \u2192 gen_a"), std::string::npos) << untracked.out;
}

TEST_F(Since, NewFindingsAsMarkdownFailWithoutCi) {
    add_findings();
    const RunResult r = run_in(dir_, {"validate", "--since", "HEAD"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, R"(# New architecture issues since `HEAD`

## Rules

Found 1 rule violations across 1 disallowed edge.

### Disallowed edges
- domain → api (1 violation)

### Violations
- domain::order → api::handlers::Handler
  - crates/domain/src/order.rs:2

## Circular dependencies

Found 1 circular dependency.

- Tangle of 3 modules (cross-package): api, domain, storage
  - representative loop: api → domain → api
  - grown: new members domain; new edges api → domain, domain → api, storage → domain
  - crates/api/src/handlers.rs:2
  - crates/domain/src/order.rs:2
  - suggested cuts to dissolve the tangle (3 loops):
    - cut api → storage — breaks 2 of 3 loops, 1 reference (run check-circles for the exact statements)
    - cut api → domain — breaks 1 of 3 loops, 1 reference (run check-circles for the exact statements)
)");
    // The comparison reads the working tree and leaves it as it was.
    EXPECT_EQ(dir_.read("crates/domain/src/order.rs"), kChangedOrder);
    // Any format but "json" prints the Markdown here.
    const RunResult yaml = run_in(dir_, {"validate", "--since", "HEAD", "--format", "yaml"});
    EXPECT_EQ(yaml.status, 1);
    EXPECT_EQ(yaml.out, r.out);
}

TEST_F(Since, NewFindingsAsJsonAndAsConsoleReport) {
    add_findings();
    const RunResult json = run_in(dir_, {"validate", "--since", "HEAD", "--format", "json"});
    EXPECT_EQ(json.status, 1) << json.err;
    const nlohmann::ordered_json diff = nlohmann::ordered_json::parse(json.out);
    EXPECT_EQ(json.out, diff.dump(2) + "\n");
    std::vector<std::string> keys;
    for (const auto& item : diff.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"rule_violations_added", "rule_violations_removed", "rule_violations_unchanged",
                                        "circles_added", "circles_removed", "circles_unchanged", "summary"}));
    EXPECT_EQ(diff.at("rule_violations_added").size(), 1u);
    EXPECT_EQ(diff.at("rule_violations_unchanged").size(), 5u);
    EXPECT_EQ(diff.at("circles_added").size(), 1u);
    EXPECT_EQ(diff.at("circles_removed").size(), 0u);
    EXPECT_EQ(diff.at("summary").at("status"), "worsened");

    const RunResult pretty = run_in(dir_, {"validate", "--since", "HEAD", "--pretty", "--format", "json"});
    EXPECT_EQ(pretty.status, 1);
    EXPECT_TRUE(pretty.out.starts_with("\n\u274C New Issues Introduced\n")) << pretty.out;
    EXPECT_NE(pretty.out.find("  \u2717 domain::order -> api::handlers::Handler\n"), std::string::npos) << pretty.out;
    EXPECT_NE(pretty.out.find("\u274C New Circular Dependencies:\n"
                              "  \U0001F504 api \u2192 domain \u2192 api\n"
                              "     grown: 1 new member(s): domain; 3 new edge(s)\n"),
              std::string::npos)
        << pretty.out;
    EXPECT_EQ(pretty.out.find("Fixed Circular Dependencies"), std::string::npos) << pretty.out;
}

TEST_F(Since, GitFailuresAreScanFailures) {
    struct Case {
        std::string revision;
        std::string message_start;
    };
    const Case cases[] = {
        {"no-such-revision", "Failed to scan workspace: git error: "},
        {"-ox", "Failed to scan workspace: git error: invalid revision '-ox'"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_in(dir_, {"validate", "--since", c.revision});
        EXPECT_EQ(r.status, 2) << c.revision;
        EXPECT_EQ(r.out, "");
        const auto errors = log_lines(r.err, "ERROR");
        ASSERT_EQ(errors.size(), 1u) << r.err;
        EXPECT_TRUE(errors[0].starts_with(c.message_start)) << errors[0];
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "x")) << "a revision is never taken as an option";

    TempDir outside;
    write_shop(outside);
    const RunResult r = run_in(outside, {"validate", "--since", "HEAD"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(log_lines(r.err, "ERROR"), (std::vector<std::string>{"Failed to scan workspace: not a git repository"}));
}

TEST_F(Since, WithoutConfigurationOnDiskOnlyTanglesCountAndThatIsWarned) {
    fs::remove(dir_.path() / "quillmesh.yaml");
    add_findings();
    const RunResult r = run_in(dir_, {"validate", "--since", "HEAD", "--format", "json"});
    EXPECT_EQ(r.status, 1);
    const auto diff = nlohmann::ordered_json::parse(r.out);
    EXPECT_TRUE(diff.at("rule_violations_added").empty());
    EXPECT_EQ(diff.at("circles_added").size(), 1u);
    EXPECT_EQ(log_lines(r.err, " WARN").size(), 1u) << r.err;
}

TEST_F(Since, BrokenConfigurationIsStatus3) {
    dir_.write("quillmesh.yaml", "layers: [\n");
    const RunResult r = run_in(dir_, {"validate", "--since", "HEAD"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
}

// A crate whose modules a and b use each other; the working tree makes c use b and b
// use c. The tangle's shortest loop, and so its display text, stays a -> b -> a.
TEST(SinceGrownTangle, ATangleThatGainedMembersIsANewFinding) {
    TempDir dir;
    dir.write("Cargo.toml", "[package]\nname = \"p\"\nversion = \"0.1.0\"\n");
    dir.write("src/lib.rs", "pub mod a;\npub mod b;\npub mod c;\n");
    dir.write("src/a.rs", "use crate::b::B;\npub struct A;\n");
    dir.write("src/b.rs", "use crate::a::A;\npub struct B;\n");
    dir.write("src/c.rs", "pub struct C;\n");
    commit_all(dir);
    dir.write("src/b.rs", "use crate::a::A;\nuse crate::c::C;\npub struct B;\n");
    dir.write("src/c.rs", "use crate::b::B;\npub struct C;\n");

    const RunResult r = run_in(dir, {"validate", "--since", "HEAD", "--ci"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("- Tangle of 3 modules (within `p`): p::a, p::b, p::c\n"
                         "  - representative loop: p::a \u2192 p::b \u2192 p::a\n"
                         "  - grown: new members p::c; new edges p::b \u2192 p::c, p::c \u2192 p::b\n"),
              std::string::npos)
        << r.out;
    const auto diff = nlohmann::json::parse(run_in(dir, {"validate", "--since", "HEAD", "--format", "json"}).out);
    EXPECT_EQ(diff.at("circles_added").size(), 1u);
    EXPECT_EQ(diff.at("circles_removed").size(), 0u);
    EXPECT_EQ(diff.at("circles_unchanged").size(), 0u);
    EXPECT_EQ(diff.at("summary").at("status"), "worsened");

    // Taking c out again leaves the tangle as it was: nothing new, nothing printed.
    dir.write("src/c.rs", "pub struct C;\n");
    dir.write("src/b.rs", "use crate::a::A;\npub struct B;\n");
    const RunResult same = run_in(dir, {"validate", "--since", "HEAD", "--ci"});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, "");
}

}  // namespace
}  // namespace qm_e2e
