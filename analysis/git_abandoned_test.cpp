#include "analysis/git.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstring>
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
TEST_F(GitTest, FoldersOfEndedProcessesAreRemovedAndLiveOnesKept) {
    TempDir temp;
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "1");
    commit_all(repo.path(), "one");
    const testing_support::ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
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

}  // namespace
}  // namespace quillmesh::analysis
