#pragma once

// The lock file that marks a private folder as owned by a running process; see
// git_abandoned.cpp. `remove_abandoned_checkouts` (git.hpp) removes the folders whose
// owner is gone.

#include <filesystem>
#include <set>
#include <string_view>

namespace quillmesh::analysis::detail {

// Locks a new private folder as ours with a file "owner.lock" in it, and gives back the
// open descriptor that holds the lock (to be kept open while the folder is ours), or -1
// where the file system cannot lock: the folder then simply has no lock file.
int take_owner_lock(const std::filesystem::path& folder);

// How a worktree's name begins: "qm-worktree-{pid}-{sequence}", the pid of the process
// that made it; the records of ended processes are known by it.
inline constexpr std::string_view kWorktreeNamePrefix = "qm-worktree-";

// Drops git's records ("qm-worktree-{pid}-{sequence}" in a repository's `worktrees`
// folder) of worktrees whose checkout is gone and whose process has ended; records
// in `ours` belong to this process. Returns how many went.
std::size_t prune_abandoned_records(const std::filesystem::path& worktrees_dir,
                                    const std::set<std::filesystem::path>& ours);

}  // namespace quillmesh::analysis::detail
