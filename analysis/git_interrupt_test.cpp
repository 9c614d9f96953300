#include "analysis/git.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/git_test_support.hpp"

extern char** environ;

namespace quillmesh::analysis {
namespace {

// The repositories, folders and fake git of the tests (analysis/git_test_support.hpp).
using namespace testing_support;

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

}  // namespace
}  // namespace quillmesh::analysis
