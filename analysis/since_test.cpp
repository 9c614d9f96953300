/*
 * Runs validate_since against real git repositories built in temporary directories, with a scanner
 * that reads its dependency graph from a text file. A test writes and commits a base state,
 * usually changes the files on disk without committing, and then checks the resulting difference
 * or the error text. The scanners also record the ignore list of each scan, which shows how many
 * scans ran and with what settings. Several tests finish by checking that no worktree was left
 * behind.
 */
#include "analysis/since.hpp"

#include <gtest/gtest.h>

#include "analysis/git_test_support.hpp"
#include "analysis/scan_test_support.hpp"
#include "core/validation/violation.hpp"

namespace quillmesh::analysis {
namespace {

using testing_support::commit_all;
using testing_support::GraphScanners;
using testing_support::init_repo;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// The single rule lets app use core. The opposite edge, core to app, is a violation, and so is an
// edge from other, a package that belongs to neither layer.
constexpr const char* kAppMayUseCore =
    R"({"layers":[{"name":"app","workspace_paths":[["app"]]},{"name":"core","workspace_paths":[["core"]]}],)"
    R"("rules":[{"from":{"layer":"app"},"to":{"layer":"core"}}]})";

class ValidateSinceTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::set_test_git_identity();
        init_repo(repo_.path());
    }

    // Worktrees go below a temporary directory of the test's own, so that anything
    // left behind shows.
    void expect_nothing_left() { testing_support::expect_no_worktree_left(repo_.path(), tmp_.path()); }

    // Passes default options, so the ignore list can come only from the configuration on disk. A
    // test that needs a list of its own calls validate_since directly.
    AnalysisResult<SinceComparison> since(const std::filesystem::path& path, std::string_view revision) {
        return validate_since(path, revision, {}, scanners_.factory());
    }

    TempDir repo_;
    // Must be declared before tmpdir_, whose initializer reads this path; members are initialized
    // in order of declaration.
    TempDir tmp_;
    ScopedEnv tmpdir_{"TMPDIR", tmp_.path().c_str()};
    // The scanner table holds pointers to the scanners in here, so this object has to outlive
    // every factory made from it.
    GraphScanners scanners_;
};

TEST_F(ValidateSinceTest, ComparesTheRevisionWithTheWorkingTreeUnderTheRulesOnDisk) {
    write_file(repo_.path() / "Cargo.toml", "");
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\nother::x -> app::main\n");
    write_file(repo_.path() / "quillmesh.json", R"({"ignore_paths":["committed"]})");  // no rules back then
    commit_all(repo_.path(), "base");
    // Working tree: a new loop core -> app, other -> app fixed, and rules only on disk.
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\ncore::api -> app::main\n");
    // Left uncommitted, so these rules exist only on disk. That the edge from other is reported as
    // removed below shows that the old revision was judged by them too.
    write_file(repo_.path() / "quillmesh.json", kAppMayUseCore);

    const auto result = since(repo_.path(), "HEAD");
    ASSERT_TRUE(result.ok()) << result.error().text();
    const core::ValidationDiff& diff = result->diff;
    ASSERT_EQ(diff.rule_violations_added.size(), 1u);
    EXPECT_EQ(core::display(diff.rule_violations_added[0]), "Disallowed dependency: core::api -> app::main::Item");
    ASSERT_EQ(diff.rule_violations_removed.size(), 1u);
    EXPECT_EQ(core::display(diff.rule_violations_removed[0]), "Disallowed dependency: other::x -> app::main::Item");
    // The base has app to core and other to app, which form no loop. Adding core to app closes one
    // between app and core.
    EXPECT_EQ(diff.circles_added.size(), 1u);
    EXPECT_TRUE(diff.circles_removed.empty());
    // One rule violation came and another went, so the change is neither purely better nor purely
    // worse.
    EXPECT_EQ(diff.summary.status, core::ChangeStatus::Mixed);
    EXPECT_TRUE(result->config_found);
    EXPECT_FALSE(result->rules_not_applied);
    // Both scans used the ignore list on disk (here: none).
    EXPECT_EQ(scanners_.rust.seen(), (std::vector<IgnoreList>{std::nullopt, std::nullopt}));
    expect_nothing_left();
}

TEST_F(ValidateSinceTest, NothingChangedMeansNothingAddedOrRemoved) {
    write_file(repo_.path() / "Cargo.toml", "");
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\ncore::api -> app::main\n");
    commit_all(repo_.path(), "base");
    // Names the branch instead of HEAD, and hands in an ignore list although there is no
    // configuration file.
    const auto result = validate_since(repo_.path(), "main", {std::nullopt, IgnoreList({"cli"})}, scanners_.factory());
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_TRUE(result->diff.rule_violations_added.empty());
    EXPECT_TRUE(result->diff.circles_added.empty());
    EXPECT_TRUE(result->diff.circles_removed.empty());
    // Loops are found even without any rules, and this one is present on both sides.
    EXPECT_EQ(result->diff.circles_unchanged.size(), 1u);
    EXPECT_EQ(result->diff.summary.status, core::ChangeStatus::Unchanged);
    EXPECT_FALSE(result->config_found);
    // One entry for each side: the caller's list reached the base scan as well as the head scan.
    EXPECT_EQ(scanners_.rust.seen(), (std::vector<IgnoreList>{IgnoreList({"cli"}), IgnoreList({"cli"})}));
    expect_nothing_left();
}

TEST_F(ValidateSinceTest, ASubdirectoryIsComparedWithTheSameSubdirectory) {
    // The repository's top holds a loop; the workspace below it does not.
    write_file(repo_.path() / "Cargo.toml", "");
    write_file(repo_.path() / "graph.txt", "a::x -> b::y\nb::y -> a::x\n");
    write_file(repo_.path() / "apps/web/Cargo.toml", "");
    write_file(repo_.path() / "apps/web/graph.txt", "web::ui -> lib::core\n");
    commit_all(repo_.path(), "base");
    // Closes a loop between web and lib in the working tree only.
    write_file(repo_.path() / "apps/web/graph.txt", "web::ui -> lib::core\nlib::core -> web::ui\n");

    const auto result = since(repo_.path() / "apps/web", "HEAD");
    ASSERT_TRUE(result.ok()) << result.error().text();
    ASSERT_EQ(result->diff.circles_added.size(), 1u);
    EXPECT_TRUE(result->diff.circles_removed.empty());
    // Had the top of the repository been scanned, the committed loop between a and b would be
    // listed here, since it is the same on both sides.
    EXPECT_TRUE(result->diff.circles_unchanged.empty());
    const auto& members = result->diff.circles_added[0].members;
    EXPECT_EQ(members, (std::vector<std::string>{"lib", "web"}));
    expect_nothing_left();
}

TEST_F(ValidateSinceTest, FailuresInTheirOrder) {
    write_file(repo_.path() / "Cargo.toml", "");
    commit_all(repo_.path(), "no graph yet");
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\n");
    commit_all(repo_.path(), "graph");

    TempDir outside;
    // Stops git from searching for a repository above the outside directory, so the case holds
    // even where the temporary directory lies inside a repository.
    ScopedEnv ceiling("GIT_CEILING_DIRECTORIES", outside.path().parent_path().c_str());
    write_file(outside.path() / "Cargo.toml", "");
    // This directory could be scanned, so only the lookup of its repository can make the case
    // fail.
    write_file(outside.path() / "graph.txt", "app::main -> core::api\n");

    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string revision;
        std::string text;
    };
    // The last case needs both commits: HEAD~1 has no graph.txt, while the working tree does. It
    // fails after the worktree was created, so it also covers the cleanup on an early return.
    const std::vector<Case> cases = {
        {"unknown revision", repo_.path(), "no-such-rev",
         "Failed to scan workspace: git error: fatal: invalid reference: no-such-rev"},
        {"outside any repository", outside.path(), "HEAD", "Failed to scan workspace: not a git repository"},
        {"a revision that looks like an option", repo_.path(), "--orphan=x",
         "Failed to scan workspace: git error: invalid revision '--orphan=x': a revision must not begin with '-'"},
        {"the base side fails to scan", repo_.path(), "HEAD~1",
         "Failed to scan workspace: no graph.txt in " + std::string("")},
    };
    for (const auto& c : cases) {
        const auto result = since(c.path, c.revision);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().kind, AnalysisError::Kind::Scan) << c.name;
        // Compares only the start of the text, because the last message goes on with the path of
        // the temporary checkout, which differs from run to run.
        EXPECT_EQ(result.error().text().rfind(c.text, 0), 0u) << c.name << ": " << result.error().text();
        expect_nothing_left();
    }
}

TEST_F(ValidateSinceTest, WithoutGitTheMessageSaysSo) {
    write_file(repo_.path() / "Cargo.toml", "");
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\n");
    commit_all(repo_.path(), "base");
    TempDir empty_bin;
    // Set only after the commit, since building the repository needs git itself.
    ScopedEnv path("PATH", empty_bin.path().c_str());
    const auto result = since(repo_.path(), "HEAD");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "Failed to scan workspace: git is not installed or not on PATH");
}

TEST_F(ValidateSinceTest, ABrokenConfigurationStopsBeforeAnyGitCommand) {
    write_file(repo_.path() / "Cargo.toml", "");
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\n");
    commit_all(repo_.path(), "base");
    // The bracket is never closed, so the file does not parse as YAML.
    write_file(repo_.path() / "quillmesh.yaml", "layers: [\n");
    // Were git run first, this would fail with "git is not installed".
    TempDir empty_bin;
    ScopedEnv path("PATH", empty_bin.path().c_str());
    const auto result = since(repo_.path(), "HEAD");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, AnalysisError::Kind::Config);
    // No recorded ignore list means that neither side was scanned.
    EXPECT_TRUE(scanners_.rust.seen().empty());
}

TEST_F(ValidateSinceTest, RulesThatApplyToNothingAreFlagged) {
    write_file(repo_.path() / "Cargo.toml", "");
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\n");
    // The rules sit under python while the workspace is scanned as Rust, so the file is found but
    // none of its rules apply.
    write_file(repo_.path() / "quillmesh.json", R"({"workspaces":{"python":{"layers":[{"name":"x"}]}}})");
    commit_all(repo_.path(), "base");
    const auto result = since(repo_.path(), "HEAD");
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_TRUE(result->config_found);
    EXPECT_TRUE(result->rules_not_applied);
}

}  // namespace
}  // namespace quillmesh::analysis
