/*
 * Checks how git is started and how its failures are reported, seen from public calls such as
 * path_in_repo. Most tests install a small shell script in place of git, which prints what it
 * received or fails in a chosen way. The last one runs the real git under the variables a hook
 * would export.
 */
#include "analysis/git.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "analysis/git_test_support.hpp"

namespace quillmesh::analysis {
namespace {

// The repositories, folders and fake git of the tests (analysis/git_test_support.hpp).
using namespace testing_support;

// ---- Failures of the child --------------------------------------------------------------

TEST_F(FakeGitTest, AGitThatCannotBeExecutedIsAFailureWithTheSystemText) {
    install("exit 0\n");
    ::chmod((bin_.path() / "git").c_str(), 0644);
    // The search path holds this one folder, so no working git further along can be found instead.
    // The file exists but lacks the execute bit, which gives a permission error rather than "not
    // installed".
    ScopedEnv only_ours("PATH", bin_.path().c_str());
    const auto result = path_in_repo(repo_.path());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, GitError::Kind::Failed);
    EXPECT_EQ(result.error().message, "Permission denied");
}

TEST_F(FakeGitTest, FailureTextIsTrimmedAndDecodedLossily) {
    install("printf '  fatal: bad \\377 thing\\n\\n' >&2\nexit 128\n");
    // Octal 377 is the byte 0xFF, which cannot occur in UTF-8, so it becomes U+FFFD, the three
    // bytes EF BF BD. The leading spaces and both line breaks are trimmed.
    EXPECT_EQ(path_in_repo(repo_.path()).error(), GitError::failed("fatal: bad \xEF\xBF\xBD thing"));
}

TEST_F(FakeGitTest, DeathBySignalIsAFailure) {
    // The script's shell kills itself without writing anything, so the run has no exit code and
    // the message is empty.
    install("kill -TERM $$\n");
    EXPECT_EQ(path_in_repo(repo_.path()).error(), GitError::failed(""));
}

// ---- How git is started ----------------------------------------------------------------

TEST_F(FakeGitTest, ArgumentsGoAsAVectorWithoutAShell) {
    install("for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    // A shell would split this name at the spaces and run both touch commands; as a single
    // argument it must arrive unchanged.
    const auto odd = repo_.path() / "a dir; touch pwned $(touch pwned2)";
    std::filesystem::create_directories(odd);
    const auto out = path_in_repo(odd);
    ASSERT_TRUE(out.ok());
    // The script prints one argument per line, which shows -C and the folder placed before the
    // command. The final line break is gone from the result.
    EXPECT_EQ(*out, "-C\n" + odd.string() + "\nrev-parse\n--show-prefix");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned2"));
    EXPECT_FALSE(std::filesystem::exists(odd / "pwned2"));
}

TEST_F(FakeGitTest, HookVariablesAreRemovedAndPromptsOff) {
    install("env\n");
    ScopedEnv a("GIT_DIR", "/elsewhere/.git");
    ScopedEnv b("GIT_WORK_TREE", "/elsewhere");
    ScopedEnv c("GIT_INDEX_FILE", "/elsewhere/.git/index");
    ScopedEnv d("GIT_PREFIX", "sub/");
    ScopedEnv e("GIT_COMMON_DIR", "/elsewhere/.git");
    ScopedEnv f("GIT_TERMINAL_PROMPT", "1");
    ScopedEnv kept("QM_KEPT_VARIABLE", "yes");
    const auto out = path_in_repo(repo_.path());
    ASSERT_TRUE(out.ok());
    // The added line breaks let each search below match from the start of a line, also for the
    // first and last variable.
    const std::string env = "\n" + *out + "\n";
    for (const char* name : {"GIT_DIR=", "GIT_WORK_TREE=", "GIT_INDEX_FILE=", "GIT_PREFIX=", "GIT_COMMON_DIR="}) {
        EXPECT_EQ(env.find(std::string("\n") + name), std::string::npos) << name;
    }
    // Both checks are needed: the forced 0 must be present, and the inherited 1 must not remain as
    // a second entry.
    EXPECT_NE(env.find("\nGIT_TERMINAL_PROMPT=0\n"), std::string::npos);
    EXPECT_EQ(env.find("\nGIT_TERMINAL_PROMPT=1\n"), std::string::npos);
    EXPECT_NE(env.find("\nQM_KEPT_VARIABLE=yes\n"), std::string::npos);
}

TEST_F(FakeGitTest, StandardInputIsEmpty) {
    // cat copies its standard input until the end of file. With an inherited terminal it would
    // wait for typing instead of returning nothing.
    install("cat\n");
    const auto out = path_in_repo(repo_.path());
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, "");
}

TEST_F(FakeGitTest, LargeOutputOnBothStreamsIsDrainedWithoutDeadlock) {
    // Standard error is filled first: reading standard output to its end before
    // touching standard error would wait forever.
    install("head -c 3000000 /dev/zero | tr '\\000' b >&2\nhead -c 3000000 /dev/zero | tr '\\000' a\nexit 0\n");
    const auto out = path_in_repo(repo_.path());
    ASSERT_TRUE(out.ok());
    // Three million bytes are far more than a Linux pipe holds by default (64 KiB), so the script
    // can finish only while both pipes are being read.
    EXPECT_EQ(out->size(), 3000000u);
    EXPECT_EQ(out->find_first_not_of('a'), std::string::npos);
}

TEST_F(GitTest, HookVariablesDoNotRedirectARealGit) {
    TempDir repo;
    init_repo(repo.path());
    std::filesystem::create_directories(repo.path() / "apps/web");
    write_file(repo.path() / "apps/web/a.txt", "a");
    commit_all(repo.path(), "one");
    TempDir other;
    init_repo(other.path());
    commit_all(other.path(), "other");
    // As a pre-commit hook of `other` would see them.
    ScopedEnv dir("GIT_DIR", (other.path() / ".git").c_str());
    ScopedEnv work("GIT_WORK_TREE", other.path().c_str());
    ScopedEnv index("GIT_INDEX_FILE", (other.path() / ".git/index").c_str());
    ScopedEnv prefix("GIT_PREFIX", "");
    // If GIT_DIR and GIT_WORK_TREE got through, git would answer for the other repository, and the
    // prefix would not be this folder's place in its own.
    const auto prefix_out = path_in_repo(repo.path() / "apps/web");
    ASSERT_TRUE(prefix_out.ok()) << git_error_text(prefix_out.error());
    EXPECT_EQ(*prefix_out, "apps/web/");
    auto worktree = Worktree::create(repo.path(), "HEAD");
    ASSERT_TRUE(worktree.ok()) << git_error_text(worktree.error());
    // Only the first repository has this file, so finding it proves that the worktree was checked
    // out from there.
    EXPECT_TRUE(std::filesystem::exists(worktree->path() / "apps/web/a.txt"));
}

}  // namespace
}  // namespace quillmesh::analysis
