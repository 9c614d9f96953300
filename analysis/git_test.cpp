#include "analysis/git.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/git_test_support.hpp"

extern char** environ;

namespace quillmesh::analysis {
namespace {

using testing_support::commit_all;
using testing_support::git_ok;
using testing_support::GitTest;
using testing_support::init_repo;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// ---- Ctrl-C helper process ---------------------------------------------------------------
//
// The interrupt test runs this very binary again with QM_TEST_SIGINT_REPO set: before any
// test runs, the child creates a worktree and a private checkout, prints their paths on
// one line each and waits for the SIGINT.
[[noreturn]] void interrupt_child(const char* repo) {
    auto worktree = Worktree::create(repo, "HEAD");
    auto checkout = PrivateCheckout::create(repo);
    const auto failed = [](const std::string& text) {
        std::printf("error: %s\n", text.c_str());
        std::fflush(stdout);
        _exit(3);
    };
    if (!worktree) failed(git_error_text(worktree.error()));
    if (!checkout) failed(git_error_text(checkout.error()));
    if (auto error = checkout->check_out("HEAD")) failed(git_error_text(*error));
    std::printf("%s\n%s\n", worktree->path().c_str(), checkout->path().c_str());
    std::fflush(stdout);
    for (;;) pause();
}

const bool kInterruptChildMode = [] {
    if (const char* repo = std::getenv("QM_TEST_SIGINT_REPO")) interrupt_child(repo);
    return false;
}();

std::vector<std::string> worktree_list(const std::filesystem::path& repo) {
    std::vector<std::string> paths;
    std::istringstream in(git_ok(repo, {"worktree", "list", "--porcelain"}));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("worktree ", 0) == 0) paths.push_back(line.substr(9));
    }
    return paths;
}

// A `git` of our own on PATH, to see exactly what the runner hands to the child.
class FakeGitTest : public GitTest {
protected:
    void install(const std::string& script) {
        const auto git = bin_.path() / "git";
        write_file(git, "#!/bin/sh\n" + script);
        ::chmod(git.c_str(), 0755);
        path_.emplace("PATH", (bin_.path().string() + ":/usr/bin:/bin").c_str());
    }
    TempDir bin_;
    TempDir repo_;
    std::optional<ScopedEnv> path_;
};

// ---- Error kinds --------------------------------------------------------------------------

TEST(GitErrorText, ShowsTheThreeMessages) {
    EXPECT_EQ(git_error_text(GitError::not_installed()), "git is not installed or not on PATH");
    EXPECT_EQ(git_error_text(GitError::not_a_repository()), "not a git repository");
    EXPECT_EQ(git_error_text(GitError::failed("fatal: bad")), "git error: fatal: bad");
}

TEST_F(GitTest, EveryOperationOutsideARepositoryIsNotARepository) {
    TempDir plain;
    ScopedEnv ceiling("GIT_CEILING_DIRECTORIES", plain.path().parent_path().c_str());
    EXPECT_EQ(path_in_repo(plain.path()).error(), GitError::not_a_repository());
    EXPECT_EQ(merge_base(plain.path(), "HEAD", "HEAD").error(), GitError::not_a_repository());
    EXPECT_EQ(first_parent_commits(plain.path(), 5, std::nullopt).error(), GitError::not_a_repository());
    EXPECT_EQ(Worktree::create(plain.path(), "HEAD").error(), GitError::not_a_repository());
    auto checkout = PrivateCheckout::create(plain.path());
    ASSERT_TRUE(checkout.ok());
    EXPECT_EQ(checkout->check_out("HEAD"), GitError::not_a_repository());
}

TEST_F(GitTest, EveryOperationWithoutGitOnPathIsNotInstalled) {
    TempDir repo;
    init_repo(repo.path());
    commit_all(repo.path(), "one");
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

TEST_F(FakeGitTest, AGitThatCannotBeExecutedIsAFailureWithTheSystemText) {
    install("exit 0\n");
    ::chmod((bin_.path() / "git").c_str(), 0644);
    ScopedEnv only_ours("PATH", bin_.path().c_str());
    const auto result = path_in_repo(repo_.path());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, GitError::Kind::Failed);
    EXPECT_EQ(result.error().message, "Permission denied");
}

TEST_F(FakeGitTest, FailureTextIsTrimmedAndDecodedLossily) {
    install("printf '  fatal: bad \\377 thing\\n\\n' >&2\nexit 128\n");
    EXPECT_EQ(path_in_repo(repo_.path()).error(), GitError::failed("fatal: bad \xEF\xBF\xBD thing"));
}

TEST_F(FakeGitTest, DeathBySignalIsAFailure) {
    install("kill -TERM $$\n");
    EXPECT_EQ(path_in_repo(repo_.path()).error(), GitError::failed(""));
}

// ---- How git is started ----------------------------------------------------------------

TEST_F(FakeGitTest, ArgumentsGoAsAVectorWithoutAShell) {
    install("for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    const auto odd = repo_.path() / "a dir; touch pwned $(touch pwned2)";
    std::filesystem::create_directories(odd);
    const auto out = path_in_repo(odd);
    ASSERT_TRUE(out.ok());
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
    const std::string env = "\n" + *out + "\n";
    for (const char* name : {"GIT_DIR=", "GIT_WORK_TREE=", "GIT_INDEX_FILE=", "GIT_PREFIX=", "GIT_COMMON_DIR="}) {
        EXPECT_EQ(env.find(std::string("\n") + name), std::string::npos) << name;
    }
    EXPECT_NE(env.find("\nGIT_TERMINAL_PROMPT=0\n"), std::string::npos);
    EXPECT_EQ(env.find("\nGIT_TERMINAL_PROMPT=1\n"), std::string::npos);
    EXPECT_NE(env.find("\nQM_KEPT_VARIABLE=yes\n"), std::string::npos);
}

TEST_F(FakeGitTest, StandardInputIsEmpty) {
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
    const auto prefix_out = path_in_repo(repo.path() / "apps/web");
    ASSERT_TRUE(prefix_out.ok()) << git_error_text(prefix_out.error());
    EXPECT_EQ(*prefix_out, "apps/web/");
    auto worktree = Worktree::create(repo.path(), "HEAD");
    ASSERT_TRUE(worktree.ok()) << git_error_text(worktree.error());
    EXPECT_TRUE(std::filesystem::exists(worktree->path() / "apps/web/a.txt"));
}

// ---- Revisions typed by a user ------------------------------------------------------------

TEST_F(FakeGitTest, RevisionsBeginningWithADashAreRefusedBeforeGitRuns) {
    install("echo ran >> \"" + (bin_.path() / "ran").string() + "\"\n");
    for (const char* revision : {"-x", "--output=/tmp/qm-owned", "--orphan=x", "-"}) {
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
    git_ok(repo.path(), {"checkout", "-q", "--orphan", "lonely"});
    write_file(repo.path() / "b.txt", "x");
    commit_all(repo.path(), "lonely");

    const auto related = merge_base(repo.path(), "main", first);
    ASSERT_TRUE(related.ok()) << git_error_text(related.error());
    EXPECT_EQ(*related, std::optional<std::string>(first));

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
    const std::vector<Case> cases = {
        {"exit 1\n", std::nullopt},
        {"exit 2\n", GitError::failed("")},
        {"exit 128\n", GitError::failed("")},
        {"kill -KILL $$\n", GitError::failed("")},
    };
    for (const auto& c : cases) {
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
    EXPECT_EQ(*path_in_repo(repo.path()), "");
    EXPECT_EQ(*path_in_repo(repo.path() / "apps/web"), "apps/web/");
}

// ---- Worktrees ------------------------------------------------------------------------

TEST_F(GitTest, WorktreeChecksOutTheRevisionInAPrivateFolderAndGoesAway) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "old");
    commit_all(repo.path(), "one");
    write_file(repo.path() / "a.txt", "new");
    commit_all(repo.path(), "two");

    std::filesystem::path path;
    std::filesystem::path folder;
    {
        auto worktree = Worktree::create(repo.path(), "HEAD~1");
        ASSERT_TRUE(worktree.ok()) << git_error_text(worktree.error());
        path = worktree->path();
        folder = path.parent_path();
        EXPECT_EQ(worktree->repo(), repo.path());
        std::ifstream in(path / "a.txt");
        std::string content;
        std::getline(in, content);
        EXPECT_EQ(content, "old");

        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::getuid());
        EXPECT_EQ(folder.parent_path(), std::filesystem::temp_directory_path());
        EXPECT_EQ(path.filename().string().rfind("qm-worktree-" + std::to_string(::getpid()) + "-", 0), 0u);
        EXPECT_EQ(worktree_list(repo.path()).size(), 2u);

        // Moving hands over the removal: only the last owner removes it.
        Worktree moved = std::move(worktree).value();
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// A worktree holds the files of the submodules that the working tree holds, at the
// commits the revision records for them, nested ones included; a submodule the working
// tree does not hold stays empty, as it is there. The submodules' own checkouts are
// left as they were.
TEST_F(GitTest, WorktreeHoldsThePopulatedSubmodulesAtTheRecordedCommits) {
    TempDir sources;
    const auto inner = sources.path() / "inner";
    const auto lib = sources.path() / "lib";
    const auto unused = sources.path() / "unused";
    for (const auto& repo : {inner, lib, unused}) {
        std::filesystem::create_directories(repo);
        init_repo(repo);
    }
    write_file(inner / "deep.txt", "deep");
    commit_all(inner, "inner");
    write_file(unused / "u.txt", "u");
    commit_all(unused, "unused");
    write_file(lib / "lib.txt", "recorded");
    git_ok(lib, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(), "nested"});
    commit_all(lib, "lib");

    TempDir app;
    init_repo(app.path());
    write_file(app.path() / "app.txt", "app");
    git_ok(app.path(), {"-c", "protocol.file.allow=always", "submodule", "add", "-q", lib.string(), "deps/lib"});
    git_ok(app.path(), {"-c", "protocol.file.allow=always", "submodule", "add", "-q", unused.string(), "deps/unused"});
    git_ok(app.path(), {"-c", "protocol.file.allow=always", "submodule", "update", "-q", "--init", "--recursive"});
    commit_all(app.path(), "app");
    // The working tree moves on: the submodule's checkout has another file now, and the
    // unused submodule is not populated at all.
    write_file(app.path() / "deps/lib/lib.txt", "edited");
    git_ok(app.path(), {"submodule", "deinit", "-q", "-f", "deps/unused"});

    auto worktree = Worktree::create(app.path(), "HEAD");
    ASSERT_TRUE(worktree.ok()) << git_error_text(worktree.error());
    EXPECT_EQ(file_text(worktree->path() / "app.txt"), "app");
    EXPECT_EQ(file_text(worktree->path() / "deps/lib/lib.txt"), "recorded");
    EXPECT_EQ(file_text(worktree->path() / "deps/lib/nested/deep.txt"), "deep");
    EXPECT_TRUE(std::filesystem::is_empty(worktree->path() / "deps/unused"));
    EXPECT_EQ(file_text(app.path() / "deps/lib/lib.txt"), "edited");
    EXPECT_EQ(git_ok(app.path() / "deps/lib", {"status", "--porcelain"}), " M lib.txt\n");
}

// A worktree of a subfolder of the repository fills the submodules all the same.
TEST_F(GitTest, WorktreeOfASubfolderFillsTheSubmodules) {
    TempDir sources;
    const auto lib = sources.path() / "lib";
    std::filesystem::create_directories(lib);
    init_repo(lib);
    write_file(lib / "lib.txt", "recorded");
    commit_all(lib, "lib");
    TempDir app;
    init_repo(app.path());
    write_file(app.path() / "apps/web/app.txt", "app");
    git_ok(app.path(), {"-c", "protocol.file.allow=always", "submodule", "add", "-q", lib.string(), "apps/web/lib"});
    commit_all(app.path(), "app");

    auto worktree = Worktree::create(app.path() / "apps/web", "HEAD");
    ASSERT_TRUE(worktree.ok()) << git_error_text(worktree.error());
    EXPECT_EQ(file_text(worktree->path() / "apps/web/lib/lib.txt"), "recorded");
}

TEST_F(GitTest, LiveWorktreesAreNamedByTheirPlace) {
    TempDir repo;
    init_repo(repo.path());
    commit_all(repo.path(), "one");
    std::string a;
    {
        auto named = Worktree::create(repo.path(), "HEAD", "revision main");
        ASSERT_TRUE(named.ok()) << git_error_text(named.error());
        auto unnamed = Worktree::create(repo.path(), "HEAD");
        ASSERT_TRUE(unnamed.ok()) << git_error_text(unnamed.error());
        a = (named->path() / "src/a.rs").string();
        const std::string b = (unnamed->path() / "src/b.rs").string();
        EXPECT_EQ(relative_to_live_checkouts("Skipping " + a + ": bad"), "Skipping src/a.rs: bad (at revision main)");
        EXPECT_EQ(relative_to_live_checkouts("Skipping " + b + ": bad"), "Skipping src/b.rs: bad");
        EXPECT_EQ(relative_to_live_checkouts("nothing to name"), "nothing to name");
    }
    // Once removed, the folder is no checkout of this process any more.
    EXPECT_EQ(relative_to_live_checkouts("Skipping " + a), "Skipping " + a);
}

TEST_F(GitTest, WorktreesTakeConsecutiveSequenceNumbers) {
    TempDir repo;
    init_repo(repo.path());
    commit_all(repo.path(), "one");
    auto first = Worktree::create(repo.path(), "HEAD");
    ASSERT_TRUE(first.ok());
    auto second = Worktree::create(repo.path(), "HEAD");
    ASSERT_TRUE(second.ok());
    const auto number = [](const Worktree& w) {
        const std::string name = w.path().filename().string();
        return std::stoull(name.substr(name.rfind('-') + 1));
    };
    EXPECT_EQ(number(*second), number(*first) + 1);
    EXPECT_NE(first->path().parent_path(), second->path().parent_path());
}

TEST_F(GitTest, WorktreesOfParallelThreadsAreAddedAndRemovedOneAtATime) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "1");
    commit_all(repo.path(), "one");
    constexpr int kThreads = 6;
    std::vector<std::string> paths(kThreads);
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            auto worktree = Worktree::create(repo.path(), "HEAD");
            if (!worktree.ok()) {
                errors[i] = git_error_text(worktree.error());
                return;
            }
            paths[i] = worktree->path().string();
            if (!std::filesystem::exists(worktree->path() / "a.txt")) errors[i] = "no checkout";
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(errors[i], "") << i;
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
    for (const auto& p : paths) EXPECT_FALSE(std::filesystem::exists(p)) << p;
    EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
}

TEST_F(GitTest, UnknownRevisionLeavesNothingBehind) {
    TempDir repo;
    init_repo(repo.path());
    commit_all(repo.path(), "one");
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
    const auto before = std::distance(std::filesystem::directory_iterator(std::filesystem::temp_directory_path()),
                                      std::filesystem::directory_iterator());
    const auto worktree = Worktree::create(repo.path(), "no-such-rev");
    ASSERT_FALSE(worktree.ok());
    EXPECT_EQ(worktree.error(), GitError::failed("fatal: invalid reference: no-such-rev"));
    EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
    const auto after = std::distance(std::filesystem::directory_iterator(std::filesystem::temp_directory_path()),
                                     std::filesystem::directory_iterator());
    EXPECT_EQ(after, before);
}

TEST_F(GitTest, AWorktreeGitCannotRemoveIsDeletedAndPruned) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "1");
    commit_all(repo.path(), "one");
    std::filesystem::path path;
    {
        auto worktree = Worktree::create(repo.path(), "HEAD");
        ASSERT_TRUE(worktree.ok());
        path = worktree->path();
        // Without its .git file, `git worktree remove` refuses the folder.
        std::filesystem::remove(path / ".git");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
    EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
}

// Ctrl-C, a CI job's SIGTERM and a closed terminal's SIGHUP all remove what is live and
// end the process as the signal would.
TEST_F(GitTest, InterruptAndTerminationRemoveLiveWorktreesAndEndLikeTheSignal) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        TempDir repo;
        init_repo(repo.path());
        write_file(repo.path() / "a.txt", "1");
        commit_all(repo.path(), "one");

        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
        env_text.push_back("QM_TEST_SIGINT_REPO=" + repo.path().string());
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The child starts with the signal's default disposition, as a foreground program
        // does, even when this test runs as a background job or under nohup, where an
        // ignored signal rightly stays ignored.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, signal_number);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(out[1]);

        const auto read_line = [&] {
            std::string line;
            char c = 0;
            while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
            return line;
        };
        const std::filesystem::path path = read_line();
        const std::filesystem::path checkout = read_line();
        ::close(out[0]);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        ASSERT_TRUE(std::filesystem::exists(checkout / "a.txt")) << checkout;
        EXPECT_EQ(worktree_list(repo.path()).size(), 2u);

        ASSERT_EQ(::kill(pid, signal_number), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status));
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal_number);
        }
        for (const auto& gone : {path, checkout}) {
            EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
            EXPECT_FALSE(std::filesystem::exists(gone.parent_path())) << gone;
        }
        EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
    }
}

// ---- Private checkouts ----------------------------------------------------------------------

// Every file below `root` (relative, sorted) with its content.
std::map<std::string, std::string> files_below(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        files[entry.path().lexically_relative(root).string()] = content.str();
    }
    return files;
}

// What a process killed with SIGKILL leaves behind goes on a later run; what a running
// process holds, or what is not ours, stays.
// A repository of one commit, and a temporary folder that stands for the system's
// own while it lives.
struct RepositoryAndTemporaryFolder {
    RepositoryAndTemporaryFolder() {
        init_repo(repo.path());
        write_file(repo.path() / "a.txt", "1");
        commit_all(repo.path(), "one");
    }
    TempDir temp;
    TempDir repo;
    const testing_support::ScopedEnv tmpdir{"TMPDIR", temp.path().c_str()};
};

TEST_F(GitTest, FoldersOfEndedProcessesAreRemovedAndLiveOnesKept) {
    const RepositoryAndTemporaryFolder folders;
    const TempDir& temp = folders.temp;
    const TempDir& repo = folders.repo;
    auto live = PrivateCheckout::create(repo.path());
    ASSERT_TRUE(live.ok()) << git_error_text(live.error());
    ASSERT_EQ(live->path().parent_path().parent_path(), temp.path());

    const auto dead_checkout = temp.path() / "qm-aaaaaa";
    write_file(dead_checkout / "owner.lock", "");
    write_file(dead_checkout / "index", "i");
    write_file(dead_checkout / "qm-worktree-1-1" / "a.txt", "1");
    const auto dead_worktree = temp.path() / "qm-bbbbbb";
    write_file(dead_worktree / "owner.lock", "");
    git_ok(repo.path(), {"worktree", "add", "-q", "--detach", (dead_worktree / "qm-worktree-1-2").string(), "HEAD"});
    ASSERT_EQ(worktree_list(repo.path()).size(), 2u);
    const auto unlocked = temp.path() / "qm-cccccc";  // no lock file: not known to be ours
    write_file(unlocked / "qm-worktree-1-3" / "a.txt", "1");
    const auto other_name = temp.path() / "qm-test-dddddd";
    write_file(other_name / "owner.lock", "");

    EXPECT_EQ(remove_abandoned_checkouts(temp.path()), 2u);
    EXPECT_FALSE(std::filesystem::exists(dead_checkout));
    EXPECT_FALSE(std::filesystem::exists(dead_worktree));
    EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
    EXPECT_TRUE(std::filesystem::exists(unlocked));
    EXPECT_TRUE(std::filesystem::exists(other_name));
    EXPECT_TRUE(std::filesystem::exists(live->path()));
    EXPECT_EQ(remove_abandoned_checkouts(temp.path()), 0u);
}

// A run killed while git added its worktree, or while it removed the folder, leaves
// git's record of a checkout that is gone: the next worktree of the repository drops
// those of ended processes, and keeps what a running process or the user holds.
TEST_F(GitTest, RecordsOfKilledRunsArePrunedByTheNextWorktree) {
    const RepositoryAndTemporaryFolder folders;
    const TempDir& temp = folders.temp;
    const TempDir& repo = folders.repo;
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string self = std::to_string(::getpid());
    struct Record {
        std::string name;
        bool checkout_kept;
        bool pruned;
        std::string locked = {};  // what its "locked" file holds, when it has one
        bool locked_long_ago = false;
    };
    const std::string dead = "qm-worktree-" + std::to_string(ended);
    const std::vector<Record> records{
        {dead + "-7", false, true},
        {"qm-worktree-" + self + "-999", false, true},                        // this pid, but not this process's
        {"qm-worktree-" + std::to_string(::getppid()) + "-7", false, false},  // its process runs
        {dead + "-8", true, false},                                           // its folder goes with its lock
        {"mine", false, false},                                               // the user's own
        {dead + "-9", false, false, "initializing"},                          // its git may still add it
        {dead + "-10", false, true, "initializing", true},
        {dead + "-11", false, false, "kept for a look", true},  // locked by hand
    };
    const auto admin = repo.path() / ".git" / "worktrees";
    for (const Record& record : records) {
        const auto folder = temp.path() / ("qm-" + record.name);
        git_ok(repo.path(), {"worktree", "add", "-q", "--detach", (folder / record.name).string(), "HEAD"});
        if (!record.checkout_kept) std::filesystem::remove_all(folder);
        if (record.locked.empty()) continue;
        write_file(admin / record.name / "locked", record.locked);
        if (record.locked_long_ago) {
            std::filesystem::last_write_time(admin / record.name / "locked",
                                             std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        }
    }
    for (const Record& record : records) ASSERT_TRUE(std::filesystem::exists(admin / record.name)) << record.name;

    auto worktree = Worktree::create(repo.path(), "HEAD");
    ASSERT_TRUE(worktree.ok()) << git_error_text(worktree.error());
    for (const Record& record : records) {
        EXPECT_EQ(std::filesystem::exists(admin / record.name), !record.pruned) << record.name;
    }
    EXPECT_TRUE(std::filesystem::exists(admin / worktree->path().filename()));
}

TEST_F(GitTest, PrivateCheckoutFollowsRevisionsAndLeavesTheRepositoryAlone) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "1");
    write_file(repo.path() / "keep.txt", "k");
    write_file(repo.path() / "gone" / "old.txt", "o");
    const std::string one = commit_all(repo.path(), "one");
    write_file(repo.path() / "a.txt", "2");
    std::filesystem::remove_all(repo.path() / "gone");
    write_file(repo.path() / "new" / "b.txt", "b");
    const std::string two = commit_all(repo.path(), "two");
    const std::string index_before = file_text(repo.path() / ".git" / "index");
    const std::map<std::string, std::string> at_one{{"a.txt", "1"}, {"gone/old.txt", "o"}, {"keep.txt", "k"}};
    const std::map<std::string, std::string> at_two{{"a.txt", "2"}, {"keep.txt", "k"}, {"new/b.txt", "b"}};

    std::filesystem::path path;
    {
        auto checkout = PrivateCheckout::create(repo.path());
        ASSERT_TRUE(checkout.ok()) << git_error_text(checkout.error());
        path = checkout->path();
        struct stat folder {};
        ASSERT_EQ(::stat(path.parent_path().c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        EXPECT_EQ(path.parent_path().parent_path(), std::filesystem::temp_directory_path());
        EXPECT_EQ(path.filename().string().rfind("qm-worktree-" + std::to_string(::getpid()) + "-", 0), 0u);

        ASSERT_EQ(checkout->check_out(one), std::nullopt);
        EXPECT_EQ(files_below(path), at_one);
        struct stat kept_before {};
        ASSERT_EQ(::stat((path / "keep.txt").c_str(), &kept_before), 0);

        ASSERT_EQ(checkout->check_out(two), std::nullopt);
        EXPECT_EQ(files_below(path), at_two);
        EXPECT_FALSE(std::filesystem::exists(path / "gone"));
        // An unchanged file is left as it was, not written again.
        struct stat kept_after {};
        ASSERT_EQ(::stat((path / "keep.txt").c_str(), &kept_after), 0);
        EXPECT_EQ(kept_after.st_ino, kept_before.st_ino);
        EXPECT_EQ(kept_after.st_mtim.tv_sec, kept_before.st_mtim.tv_sec);
        EXPECT_EQ(kept_after.st_mtim.tv_nsec, kept_before.st_mtim.tv_nsec);

        ASSERT_EQ(checkout->check_out(one), std::nullopt);
        EXPECT_EQ(files_below(path), at_one);

        // git knows nothing of it: no worktree, the repository's own index untouched.
        EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
        EXPECT_EQ(file_text(repo.path() / ".git" / "index"), index_before);
        EXPECT_EQ(git_ok(repo.path(), {"status", "--porcelain"}), "");
    }
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

TEST_F(GitTest, RemovedCheckoutTakesItsFoldersAndLinksButNothingTheyLeadTo) {
    TempDir repo;
    TempDir outside;
    write_file(outside.path() / "precious" / "data.txt", "keep me");
    init_repo(repo.path());
    write_file(repo.path() / "a" / "b" / "c" / "deep.rs", "fn f() {}");
    write_file(repo.path() / "top.rs", "");
    std::filesystem::create_directory_symlink(outside.path() / "precious", repo.path() / "a" / "to_folder");
    std::filesystem::create_symlink(outside.path() / "precious" / "data.txt", repo.path() / "to_file");
    std::filesystem::create_symlink("a/b", repo.path() / "relative");
    const std::string one = commit_all(repo.path(), "one");

    std::filesystem::path path;
    {
        auto checkout = PrivateCheckout::create(repo.path());
        ASSERT_TRUE(checkout.ok()) << git_error_text(checkout.error());
        path = checkout->path();
        ASSERT_EQ(checkout->check_out(one), std::nullopt);
        ASSERT_TRUE(std::filesystem::is_symlink(path / "a" / "to_folder"));
        ASSERT_TRUE(std::filesystem::exists(path / "a" / "b" / "c" / "deep.rs"));
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path.parent_path())));
    EXPECT_EQ(file_text(outside.path() / "precious" / "data.txt"), "keep me");
}

// The working tree as a commit of it would hold it: tracked files as they are now,
// untracked ones git does not ignore, never an ignored one; from a subdirectory, that
// subdirectory at its place. The working tree itself is left as it was.
TEST_F(GitTest, PrivateCheckoutCopiesTheWorkingTreeWithoutIgnoredFiles) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / ".gitignore", "gen/\n*.log\n");
    write_file(repo.path() / "a.txt", "1");
    write_file(repo.path() / "gone.txt", "g");
    write_file(repo.path() / "src" / "keep.rs", "k");
    write_file(repo.path() / "forced.log", "f");
    commit_all(repo.path(), "one");
    git_ok(repo.path(), {"add", "-f", "forced.log"});
    git_ok(repo.path(), {"commit", "-q", "-m", "forced"});
    write_file(repo.path() / "a.txt", "2");
    std::filesystem::remove(repo.path() / "gone.txt");
    write_file(repo.path() / "src" / "new.rs", "n");
    write_file(repo.path() / "src" / "debug.log", "ignored");
    write_file(repo.path() / "gen" / "g.ts", "ignored");
    std::filesystem::create_symlink("src/keep.rs", repo.path() / "link");
    const std::string status_before = git_ok(repo.path(), {"status", "--porcelain", "--ignored"});

    struct Case {
        std::filesystem::path directory;
        std::string prefix;
        std::map<std::string, std::string> files;
    };
    const std::vector<Case> cases = {
        {repo.path(),
         "",
         {{".gitignore", "gen/\n*.log\n"},
          {"a.txt", "2"},
          {"forced.log", "f"},
          {"link", "k"},
          {"src/keep.rs", "k"},
          {"src/new.rs", "n"}}},
        {repo.path() / "src", "src/", {{"src/keep.rs", "k"}, {"src/new.rs", "n"}}},
    };
    for (const Case& c : cases) {
        std::filesystem::path path;
        {
            auto copy = PrivateCheckout::create(repo.path(), "the working tree");
            ASSERT_TRUE(copy.ok()) << git_error_text(copy.error());
            path = copy->path();
            ASSERT_EQ(copy->copy_working_tree(c.directory, c.prefix), std::nullopt) << c.prefix;
            EXPECT_EQ(files_below(path), c.files) << c.prefix;
            if (c.prefix.empty()) {
                EXPECT_TRUE(std::filesystem::is_symlink(path / "link"));
            }
            EXPECT_EQ(relative_to_live_checkouts((path / "src" / "new.rs").string()),
                      "src/new.rs (at the working tree)");
        }
        EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
    }
    EXPECT_EQ(git_ok(repo.path(), {"status", "--porcelain", "--ignored"}), status_before);
    EXPECT_EQ(file_text(repo.path() / "src" / "new.rs"), "n");
}

TEST_F(GitTest, PrivateCheckoutStartsAfreshAfterAFailure) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "1");
    commit_all(repo.path(), "one");
    auto checkout = PrivateCheckout::create(repo.path());
    ASSERT_TRUE(checkout.ok());
    ASSERT_EQ(checkout->check_out("HEAD"), std::nullopt);

    const auto refused = checkout->check_out("--output=x");
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->message.find("must not begin with '-'"), std::string::npos) << refused->message;
    const auto unknown = checkout->check_out("no-such-rev");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->kind, GitError::Kind::Failed);
    EXPECT_NE(unknown->message.find("no-such-rev"), std::string::npos) << unknown->message;

    // Whatever a failed update left (here a stray file) is gone after the next one.
    write_file(checkout->path() / "stray.txt", "x");
    ASSERT_EQ(checkout->check_out("HEAD"), std::nullopt);
    EXPECT_EQ(files_below(checkout->path()), (std::map<std::string, std::string>{{"a.txt", "1"}}));
}

// git runs with `-C <repository>`: a relative TMPDIR must still name the folder below
// our own working directory, never one inside the repository.
TEST_F(GitTest, ARelativeTemporaryDirectoryNamesTheSameFolderForGit) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "1");
    commit_all(repo.path(), "one");
    TempDir work;
    std::filesystem::create_directory(work.path() / "tmp");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    {
        ScopedEnv tmpdir("TMPDIR", "tmp");
        auto worktree = Worktree::create(repo.path(), "HEAD");
        auto checkout = PrivateCheckout::create(repo.path());
        ASSERT_TRUE(worktree.ok()) << git_error_text(worktree.error());
        ASSERT_TRUE(checkout.ok()) << git_error_text(checkout.error());
        ASSERT_EQ(checkout->check_out("HEAD"), std::nullopt);
        for (const auto& path : {worktree->path(), checkout->path()}) {
            EXPECT_TRUE(path.is_absolute()) << path;
            EXPECT_EQ(path.parent_path().parent_path(), work.path() / "tmp");
            EXPECT_EQ(file_text(path / "a.txt"), "1") << path;
        }
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(work.path() / "tmp"));
    EXPECT_FALSE(std::filesystem::exists(repo.path() / "tmp"));
    EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
}

TEST_F(GitTest, PrivateCheckoutsOfParallelThreadsDoNotWaitForEachOther) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "1");
    commit_all(repo.path(), "one");
    write_file(repo.path() / "a.txt", "2");
    commit_all(repo.path(), "two");
    constexpr int kThreads = 8;
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            auto checkout = PrivateCheckout::create(repo.path());
            if (!checkout.ok()) {
                errors[i] = git_error_text(checkout.error());
                return;
            }
            for (const char* revision : {"HEAD~1", "HEAD", "HEAD~1"}) {
                if (auto error = checkout->check_out(revision)) {
                    errors[i] = git_error_text(*error);
                    return;
                }
            }
            if (file_text(checkout->path() / "a.txt") != "1") errors[i] = "wrong content";
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(errors[i], "") << i;
    EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
}

}  // namespace
}  // namespace quillmesh::analysis
