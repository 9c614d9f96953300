#include "analysis/git.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/git_test_support.hpp"

namespace quillmesh::analysis {
namespace {

// The repositories, folders and fake git of the tests (analysis/git_test_support.hpp).
using namespace testing_support;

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

// A private checkout (what history measures in) leaves no record of its own, and
// prunes those of killed runs the same way, asked from a subfolder too.
TEST_F(GitTest, RecordsOfKilledRunsArePrunedByTheNextPrivateCheckout) {
    const RepositoryAndTemporaryFolder folders;
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string dead = "qm-worktree-" + std::to_string(ended) + "-0";
    const auto folder = folders.temp.path() / ("qm-" + dead);
    git_ok(folders.repo.path(), {"worktree", "add", "-q", "--detach", (folder / dead).string(), "HEAD"});
    std::filesystem::remove_all(folder);
    const auto admin = folders.repo.path() / ".git" / "worktrees";
    ASSERT_TRUE(std::filesystem::exists(admin / dead));
    std::filesystem::create_directories(folders.repo.path() / "sub");

    auto checkout = PrivateCheckout::create(folders.repo.path() / "sub");
    ASSERT_TRUE(checkout.ok()) << git_error_text(checkout.error());
    EXPECT_FALSE(std::filesystem::exists(admin / dead));
    EXPECT_EQ(git_ok(folders.repo.path(), {"worktree", "list"}).find("prunable"), std::string::npos);
}

}  // namespace
}  // namespace quillmesh::analysis
