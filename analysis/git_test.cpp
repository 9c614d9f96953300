/*
 * Checks the git operations of the analysis code against two kinds of git. Real repositories in
 * temporary folders show the results and the error kinds; a shell script placed first on PATH
 * shows which arguments reach the child process and how its exit status is read. The fixtures set
 * a fixed identity and configuration in the environment before each test, and the helpers that
 * build repositories run git by its absolute path, so a test that changes PATH does not affect
 * them.
 */
#include "analysis/git.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/git_test_support.hpp"

namespace quillmesh::analysis {
namespace {

// The repositories, folders and fake git of the tests (analysis/git_test_support.hpp).
using namespace testing_support;

// ---- Error kinds --------------------------------------------------------------------------

TEST(GitErrorText, ShowsTheThreeMessages) {
    EXPECT_EQ(git_error_text(GitError::not_installed()), "git is not installed or not on PATH");
    EXPECT_EQ(git_error_text(GitError::not_a_repository()), "not a git repository");
    EXPECT_EQ(git_error_text(GitError::failed("fatal: bad")), "git error: fatal: bad");
}

TEST_F(GitTest, EveryOperationOutsideARepositoryIsNotARepository) {
    TempDir plain;
    // Git looks for a repository in the parent folders too. The ceiling stops that search below
    // the temporary directory, so a repository that happens to enclose it cannot turn these errors
    // into successes.
    ScopedEnv ceiling("GIT_CEILING_DIRECTORIES", plain.path().parent_path().c_str());
    EXPECT_EQ(path_in_repo(plain.path()).error(), GitError::not_a_repository());
    EXPECT_EQ(merge_base(plain.path(), "HEAD", "HEAD").error(), GitError::not_a_repository());
    EXPECT_EQ(first_parent_commits(plain.path(), 5, std::nullopt).error(), GitError::not_a_repository());
    EXPECT_EQ(Worktree::create(plain.path(), "HEAD").error(), GitError::not_a_repository());
    // Making a private checkout succeeds without a repository; the error appears only once
    // check_out needs one. Hence the two steps are checked apart.
    auto checkout = PrivateCheckout::create(plain.path());
    ASSERT_TRUE(checkout.ok());
    EXPECT_EQ(checkout->check_out("HEAD"), GitError::not_a_repository());
}

TEST_F(GitTest, EveryOperationWithoutGitOnPathIsNotInstalled) {
    TempDir repo;
    init_repo(repo.path());
    commit_all(repo.path(), "one");
    // The repository is complete before PATH is narrowed to an empty folder, so the missing
    // program is the only thing left that can fail.
    TempDir empty_bin;
    ScopedEnv path("PATH", empty_bin.path().c_str());
    EXPECT_EQ(path_in_repo(repo.path()).error(), GitError::not_installed());
    EXPECT_EQ(merge_base(repo.path(), "HEAD", "HEAD").error(), GitError::not_installed());
    EXPECT_EQ(first_parent_commits(repo.path(), 5, std::nullopt).error(), GitError::not_installed());
    EXPECT_EQ(Worktree::create(repo.path(), "HEAD").error(), GitError::not_installed());
    auto checkout = PrivateCheckout::create(repo.path());
    ASSERT_TRUE(checkout.ok());
    EXPECT_EQ(checkout->check_out("HEAD"), GitError::not_installed());
}

// ---- Revisions typed by a user ------------------------------------------------------------

TEST_F(FakeGitTest, RevisionsBeginningWithADashAreRefusedBeforeGitRuns) {
    // The script leaves a file behind whenever it runs, so the file's absence at the end shows
    // that the refusal came before any child process was started.
    install("echo ran >> \"" + (bin_.path() / "ran").string() + "\"\n");
    for (const char* revision : {"-x", "--output=/tmp/qm-owned", "--orphan=x", "-"}) {
        // Each revision is tried in all three places: as the worktree's revision and as either
        // side of a merge base.
        for (const auto& error :
             {Worktree::create(repo_.path(), revision).error(), merge_base(repo_.path(), revision, "HEAD").error(),
              merge_base(repo_.path(), "HEAD", revision).error()}) {
            EXPECT_EQ(error.kind, GitError::Kind::Failed) << revision;
            EXPECT_NE(error.message.find("must not begin with '-'"), std::string::npos) << error.message;
            EXPECT_NE(error.message.find(revision), std::string::npos) << error.message;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(bin_.path() / "ran"));
}

TEST_F(FakeGitTest, RevisionsFollowEndOfOptions) {
    const auto log = bin_.path() / "log";
    // Writes one argument per line, then a line "--" that closes the call. The "--" lines in the
    // expected texts are these separators, not arguments of git.
    install("printf '%s\\n' \"$@\" >> \"" + log.string() + "\"\necho -- >> \"" + log.string() + "\"\n");
    {
        auto worktree = Worktree::create(repo_.path(), "v1.0");
        ASSERT_TRUE(worktree.ok());
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        // The revision follows --end-of-options; the files are then checked out in the
        // worktree itself, where no user text reaches git.
        EXPECT_EQ(text.str(), "-C\n" + repo_.path().string() +
                                  "\n-c\ncore.hooksPath=/dev/null\nworktree\nadd\n--detach\n--force\n--no-checkout\n"
                                  "--end-of-options\n" +
                                  worktree->path().string() + "\nv1.0\n--\n-C\n" + worktree->path().string() +
                                  "\n-c\ncore.hooksPath=/dev/null\nreset\n--hard\n--quiet\n--\n");
    }
    // The worktree has gone out of scope by now, so whatever was logged up to this point is
    // dropped and the next comparison sees the merge-base call alone.
    std::filesystem::remove(log);
    (void)merge_base(repo_.path(), "main", "topic");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "-C\n" + repo_.path().string() + "\nmerge-base\n--end-of-options\nmain\ntopic\n--\n");
}

// ---- Merge base ------------------------------------------------------------------------

TEST_F(GitTest, MergeBaseOfRelatedAndUnrelatedHistories) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "1");
    const std::string first = commit_all(repo.path(), "one");
    write_file(repo.path() / "a.txt", "2");
    commit_all(repo.path(), "two");
    // An orphan branch starts without a parent, so its commit shares no ancestor with main even
    // though both live in one repository.
    git_ok(repo.path(), {"checkout", "-q", "--orphan", "lonely"});
    write_file(repo.path() / "b.txt", "x");
    commit_all(repo.path(), "lonely");

    // The first commit is an ancestor of main, so the merge base of the two is that commit itself.
    const auto related = merge_base(repo.path(), "main", first);
    ASSERT_TRUE(related.ok()) << git_error_text(related.error());
    EXPECT_EQ(*related, std::optional<std::string>(first));

    // Having no common ancestor is a successful answer that holds nothing; a caller must tell it
    // apart from the failure below.
    const auto unrelated = merge_base(repo.path(), "main", "lonely");
    ASSERT_TRUE(unrelated.ok()) << git_error_text(unrelated.error());
    EXPECT_EQ(*unrelated, std::nullopt);

    const auto unknown = merge_base(repo.path(), "main", "no-such-branch");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().kind, GitError::Kind::Failed);
    EXPECT_NE(unknown.error().message.find("no-such-branch"), std::string::npos) << unknown.error().message;
}

TEST_F(FakeGitTest, OnlyExitStatusOneMeansNoMergeBase) {
    struct Case {
        const char* script;
        std::optional<GitError> error;  // absent: no merge base
    };
    // The scripts print nothing, so the expected failures carry an empty message. The last one
    // kills its own shell: a child ended by a signal has no exit status and must count as a
    // failure, not as "no merge base".
    const std::vector<Case> cases = {
        {"exit 1\n", std::nullopt},
        {"exit 2\n", GitError::failed("")},
        {"exit 128\n", GitError::failed("")},
        {"kill -KILL $$\n", GitError::failed("")},
    };
    for (const auto& c : cases) {
        // Each call overwrites the script and renews the PATH override; the old override is undone
        // first, so they do not pile up.
        install(c.script);
        const auto result = merge_base(repo_.path(), "a", "b");
        if (c.error) {
            ASSERT_FALSE(result.ok()) << c.script;
            EXPECT_EQ(result.error(), *c.error) << c.script;
        } else {
            ASSERT_TRUE(result.ok()) << c.script;
            EXPECT_EQ(*result, std::nullopt) << c.script;
        }
    }
}

// ---- Position and log -------------------------------------------------------------------

TEST_F(GitTest, PathInRepoIsEmptyAtTheTopAndSlashTerminatedBelow) {
    TempDir repo;
    init_repo(repo.path());
    std::filesystem::create_directories(repo.path() / "apps/web");
    // metrics_history builds on this form: it strips the trailing slash, so "apps/web/" becomes
    // the subfolder "apps/web", and takes an empty text to mean the whole repository. No commit is
    // needed for the answer, only the folder.
    EXPECT_EQ(*path_in_repo(repo.path()), "");
    EXPECT_EQ(*path_in_repo(repo.path() / "apps/web"), "apps/web/");
}

}  // namespace
}  // namespace quillmesh::analysis
