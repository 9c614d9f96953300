#pragma once

// The process-wide registry of the worktrees and private checkouts that exist now, and
// how one is made and removed: its private folder, its files, git's record of it. The
// checkout classes, the interrupt thread and the path rewriting reach it through here.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "analysis/git.hpp"

namespace quillmesh::analysis::detail {

struct LiveWorktree {
    std::filesystem::path repo;
    std::filesystem::path path;         // the checkout
    std::filesystem::path private_dir;  // its mkdtemp parent
    std::filesystem::path admin_dir;    // git's record of it (.git/worktrees/NAME); empty when unknown
    bool git_record = true;             // false for a private checkout, which git knows nothing of
    int owner_lock = -1;                // held open and locked while the folder is ours (git_abandoned.hpp)
    std::string place;                  // what messages call the revision checked out; empty: nothing
};

void release_owner_lock(int& fd);

// The process-wide worktree lock and what it guards: every worktree that exists now.
// Deliberately never destroyed, since the interrupt thread may use it while the process
// is ending.
struct Registry {
    std::mutex lock;
    std::map<std::uint64_t, LiveWorktree> live;
};

Registry& registry();

// Whether anything, a dangling link included, stands at `path`.
bool entry_exists(const std::filesystem::path& path);

// Deletes a folder tree without following links. Two threads may delete the same tree
// at once (a Ctrl-C while a worker removes its checkout): a few more passes finish what
// the other left.
void delete_tree(const std::filesystem::path& path);

// The folder in which git records a worktree, read from the worktree's `.git` file
// ("gitdir: <repo>/.git/worktrees/NAME"). Trusted only when it is a folder directly
// inside a "worktrees" folder and its own `gitdir` file points back at this checkout,
// so nothing but our own record is ever deleted; otherwise empty.
std::filesystem::path read_admin_dir(const std::filesystem::path& checkout);

// The whole removal of a worktree with the registry's lock held throughout: used where
// speed does not matter (a failed add, Ctrl-C).
void remove_locked(const LiveWorktree& worktree);

// A new private folder (mkdtemp, mode 0700) in the system's temporary directory, with
// the checkout's path inside it named "qm-worktree-{pid}-{sequence}". It comes back with
// the registry's lock held, so the caller registers it before a Ctrl-C can look for it.
// The path is made absolute: git runs with `-C <repository>`, where a relative TMPDIR
// would name another place. The first folder a process makes first clears away the
// folders of processes that ended without removing theirs.
struct NewFolder {
    std::unique_lock<std::mutex> lock;
    std::uint64_t id = 0;
    LiveWorktree live;
};

GitResult<NewFolder> new_private_folder(const std::filesystem::path& repo);

}  // namespace quillmesh::analysis::detail
