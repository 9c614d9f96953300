/*
 * Runs structural_diff on throwaway git repositories and checks which package edges come out
 * added, removed or unchanged. The edges of a scan come from a graph.txt, so a test shapes history
 * by writing that file, committing it and writing it again. The fixture sets up the repository, a
 * separate temporary directory and the fake scanners, and its `diff` runs the comparison with
 * default options. All but the last test also check that no worktree is left behind, including
 * after failures.
 */
#include "analysis/structural_diff.hpp"

#include <gtest/gtest.h>

#include "analysis/git_test_support.hpp"
#include "analysis/scan_test_support.hpp"

namespace quillmesh::analysis {
namespace {

using testing_support::commit_all;
using testing_support::git_ok;
using testing_support::GraphScanners;
using testing_support::init_repo;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

using Statuses = std::vector<std::pair<std::string, core::DiffStatus>>;
constexpr core::DiffStatus A = core::DiffStatus::Added;
constexpr core::DiffStatus R = core::DiffStatus::Removed;
constexpr core::DiffStatus U = core::DiffStatus::Unchanged;

// Keys have the form "from=>to" and come out sorted, so the expected lists must be written in key
// order: "app::main=>core::api" before "new::y=>app::main" before "old::x=>app::main".
Statuses edges(const core::WorkspaceDiff& diff) {
    Statuses out;
    for (const auto& [key, status] : core::sorted_entries(diff.edge_status)) out.emplace_back(key, status);
    return out;
}

class StructuralDiffTest : public ::testing::Test {
protected:
    // The git identity comes first because git refuses to commit without one. Cargo.toml is only
    // written here; the first commit_all of a test takes it into history, so that checked-out
    // revisions contain it too.
    void SetUp() override {
        testing_support::set_test_git_identity();
        init_repo(repo_.path());
        write_file(repo_.path() / "Cargo.toml", "");
    }

    // Takes both directories because a git worktree leaves traces in two places: its entry in the
    // repository's own data and the checked-out files.
    void expect_nothing_left() { testing_support::expect_no_worktree_left(repo_.path(), tmp_.path()); }

    AnalysisResult<core::WorkspaceDiff> diff(const std::filesystem::path& path, std::string_view base,
                                             std::optional<std::string_view> head) {
        return structural_diff(path, base, head, {}, scanners_.factory());
    }

    TempDir repo_;
    TempDir tmp_;
    // Must stay below `tmp_`, whose path it reads on construction. Members are destroyed in
    // reverse order, so this one also goes before the directory it names.
    ScopedEnv tmpdir_{"TMPDIR", tmp_.path().c_str()};
    GraphScanners scanners_;
};

TEST_F(StructuralDiffTest, TheBranchIsComparedWithItsMergeBase) {
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\n");
    commit_all(repo_.path(), "base");
    git_ok(repo_.path(), {"checkout", "-q", "-b", "feature"});
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\nweb::ui -> app::main\n");
    commit_all(repo_.path(), "feature adds web");
    // main moves on after the branch point; that change is not the branch's.
    git_ok(repo_.path(), {"checkout", "-q", "main"});
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\nlater::x -> core::api\n");
    commit_all(repo_.path(), "main moves on");
    // Uncommitted edits play no part when a head revision is given.
    write_file(repo_.path() / "graph.txt", "dirty::x -> core::api\n");

    // The merge base is the commit "base". Compared with the tip of main instead, `later` would
    // show up as removed, since feature does not have it.
    const auto result = diff(repo_.path(), "main", "feature");
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(edges(*result), (Statuses{{"app::main=>core::api", U}, {"web::ui=>app::main", A}}));
    EXPECT_EQ(result->node_status.count("later"), 0u);
    EXPECT_EQ(result->node_status.at("web"), A);
    expect_nothing_left();
}

TEST_F(StructuralDiffTest, WithoutAHeadTheWorkingTreeIsTheHeadSide) {
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\nold::x -> app::main\n");
    write_file(repo_.path() / "quillmesh.json", R"({"ignore_paths":["vendor"]})");
    commit_all(repo_.path(), "base");
    // Nothing changes between the two commits; the second one exists so that HEAD~1 names the
    // first. The merge base of HEAD~1 and HEAD is then HEAD~1 itself.
    commit_all(repo_.path(), "second");
    // Modified and untracked content of the working tree counts.
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\nnew::y -> app::main\n");
    write_file(repo_.path() / "untracked.txt", "x");

    // Calls the function directly because the fixture's `diff` has no parameter for an ignore
    // list.
    const auto result =
        structural_diff(repo_.path(), "HEAD~1", std::nullopt, {std::nullopt, IgnoreList({"cli"})}, scanners_.factory());
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(edges(*result),
              (Statuses{{"app::main=>core::api", U}, {"new::y=>app::main", A}, {"old::x=>app::main", R}}));
    // Both sides use the ignore list merged with the configuration on disk.
    const IgnoreList merged({"cli", "vendor"});
    // One recorded list per scan, so two entries show that both sides were scanned with "cli" from
    // the options and "vendor" from the file.
    EXPECT_EQ(scanners_.rust.seen(), (std::vector<IgnoreList>{merged, merged}));
    expect_nothing_left();
}

TEST_F(StructuralDiffTest, UnrelatedHistoriesCompareWithTheBaseRevisionItself) {
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\n");
    commit_all(repo_.path(), "base");
    // An orphan branch starts without a parent, so main and other share no commit and there is no
    // merge base to find. The index is kept, so Cargo.toml is in the new commit as well.
    git_ok(repo_.path(), {"checkout", "-q", "--orphan", "other"});
    write_file(repo_.path() / "graph.txt", "app::main -> lib::x\n");
    commit_all(repo_.path(), "unrelated");

    const auto result = diff(repo_.path(), "main", "other");
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(edges(*result), (Statuses{{"app::main=>core::api", R}, {"app::main=>lib::x", A}}));
    expect_nothing_left();
}

TEST_F(StructuralDiffTest, ASubdirectoryIsScannedAtTheSameSubdirectoryOnBothSides) {
    // A decoy: if either side were scanned from the repository root, top::a=>top::b would appear
    // among the edges.
    write_file(repo_.path() / "graph.txt", "top::a -> top::b\n");
    write_file(repo_.path() / "apps/web/Cargo.toml", "");
    write_file(repo_.path() / "apps/web/graph.txt", "web::ui -> lib::core\n");
    commit_all(repo_.path(), "base");
    write_file(repo_.path() / "apps/web/graph.txt", "web::ui -> lib::core\nweb::ui -> lib::net\n");

    // HEAD is its own merge base, so the base side is apps/web as committed and the head side is
    // apps/web on disk with its uncommitted lib::net edge.
    const auto result = diff(repo_.path() / "apps/web", "HEAD", std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(edges(*result), (Statuses{{"web::ui=>lib::core", U}, {"web::ui=>lib::net", A}}));
    expect_nothing_left();
}

TEST_F(StructuralDiffTest, FailuresInTheirOrder) {
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\n");
    commit_all(repo_.path(), "base");
    // From here on only HEAD~1 can be scanned: HEAD and the working tree both lack graph.txt. The
    // cases choose which side fails by choosing between them.
    std::filesystem::remove(repo_.path() / "graph.txt");
    commit_all(repo_.path(), "graph gone");

    TempDir outside;
    // Keeps git from searching the parent directories, where a repository around the temporary
    // directory would otherwise be found.
    ScopedEnv ceiling("GIT_CEILING_DIRECTORIES", outside.path().parent_path().c_str());
    // A complete workspace, so that the missing repository is the only reason left to fail.
    write_file(outside.path() / "Cargo.toml", "");
    write_file(outside.path() / "graph.txt", "app::main -> core::api\n");

    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string base;
        std::optional<std::string> head;
        std::string text;  // the start of the error's text
    };
    // The two unknown revisions already fail while the merge base is looked up, before any
    // worktree exists. With HEAD on both sides the base scan fails first; with HEAD~1 as the base,
    // that scan passes and the head side fails.
    const std::vector<Case> cases = {
        {"unknown base revision", repo_.path(), "no-such-rev", std::nullopt,
         "Failed to scan workspace: git error: fatal: Not a valid object name no-such-rev"},
        {"unknown head revision", repo_.path(), "main", std::string("no-such-head"),
         "Failed to scan workspace: git error: fatal: Not a valid object name no-such-head"},
        {"outside any repository", outside.path(), "HEAD", std::nullopt,
         "Failed to scan workspace: not a git repository"},
        {"the head side fails to scan", repo_.path(), "HEAD~1", std::nullopt, "Failed to scan workspace: no graph.txt"},
        {"the head revision fails to scan", repo_.path(), "HEAD~1", std::string("HEAD"),
         "Failed to scan workspace: no graph.txt"},
        {"the base revision fails to scan", repo_.path(), "HEAD", std::string("HEAD"),
         "Failed to scan workspace: no graph.txt"},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> head;
        // The view points into the case, which outlives the call.
        if (c.head) head = *c.head;
        const auto result = diff(c.path, c.base, head);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().kind, AnalysisError::Kind::Scan) << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and git may add more text after it.
        EXPECT_EQ(result.error().text().rfind(c.text, 0), 0u) << c.name << ": " << result.error().text();
        expect_nothing_left();
    }
}

TEST_F(StructuralDiffTest, NoGitRunsForABrokenConfigurationOrAnOptionLikeRevision) {
    write_file(repo_.path() / "graph.txt", "app::main -> core::api\n");
    commit_all(repo_.path(), "base");
    // Were git run, these would fail with "git is not installed".
    TempDir empty_bin;
    // Must come after the commit, which needs git itself.
    ScopedEnv path("PATH", empty_bin.path().c_str());

    // The first pair is refused for its base; the second has a good base and is refused for its
    // head.
    for (const auto& [base, head] : std::vector<std::pair<std::string, std::optional<std::string_view>>>{
             {"--output=/tmp/x", std::nullopt}, {"main", std::string_view("-b")}}) {
        const auto refused = diff(repo_.path(), base, head);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, AnalysisError::Kind::Scan);
        EXPECT_NE(refused.error().text().find("a revision must not begin with '-'"), std::string::npos)
            << refused.error().text();
    }
    // The control for the two refusals: an ordinary revision gets as far as git and reports it
    // missing, so the refusals above came earlier.
    const auto plain = diff(repo_.path(), "HEAD", std::nullopt);
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error().text(), "Failed to scan workspace: git is not installed or not on PATH");

    write_file(repo_.path() / "quillmesh.yaml", "layers: [\n");
    // Both the configuration and the revision are bad here; the Config kind shows that the
    // configuration is read first.
    const auto broken = diff(repo_.path(), "--bad", std::nullopt);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind, AnalysisError::Kind::Config);
    // Covers the whole test: none of the four calls reached a scanner.
    EXPECT_TRUE(scanners_.rust.seen().empty());
}

}  // namespace
}  // namespace quillmesh::analysis
