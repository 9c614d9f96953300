// Folders of processes that are gone.
//
// A process killed with SIGKILL (or a machine that lost power) cannot remove its
// checkouts, and each may hold a whole repository. Every private folder therefore holds
// a file "owner.lock" that its process keeps locked (flock) from the folder's creation
// to its removal; the kernel releases that lock however the process ends, also across
// containers that share the temporary directory. A later run that can take the lock of
// such a folder knows its owner is gone and removes it. A folder without the file is
// never touched.

#include "analysis/git_abandoned.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "analysis/git.hpp"
#include "analysis/git_registry.hpp"

namespace quillmesh::analysis {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOwnerLock = "owner.lock";

// The process a record names: "qm-worktree-{pid}-{sequence}"; none for another name.
std::optional<pid_t> record_owner(std::string_view name) {
    if (!name.starts_with(detail::kWorktreeNamePrefix)) return std::nullopt;
    name.remove_prefix(detail::kWorktreeNamePrefix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') return std::nullopt;
    return pid;
}

bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

// The private folder of a killed run goes with its lock file (below), and git's record
// with it when the checkout's `.git` file still names the record. A run killed while
// git added the worktree, or while the folder was being removed, leaves a record that
// nothing names: `git worktree list` would show it, and nothing else would ever remove
// it. A record is taken as abandoned only when its checkout is gone and the process its
// name holds is gone too (or is this process, which did not make it); a record git is
// still writing ("locked" while it adds the worktree) is given a minute first, since a
// killed run's git may outlive it by a moment, and one locked by hand stays.
std::size_t detail::prune_abandoned_records(const fs::path& worktrees_dir, const std::set<fs::path>& ours) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(worktrees_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path record = it->path();
        const std::optional<pid_t> owner = record_owner(record.filename().native());
        if (!owner || ours.contains(record)) continue;
        if (*owner != ::getpid() && process_runs(*owner)) continue;
        std::string checkout_git;
        {
            std::ifstream in(record / "gitdir", std::ios::binary);
            std::getline(in, checkout_git);
        }
        if (!checkout_git.empty() && checkout_git.back() == '\r') checkout_git.pop_back();
        if (checkout_git.empty()) continue;
        // git may write the path relative to the record.
        const fs::path checkout = (record / checkout_git).lexically_normal().parent_path();
        if (entry_exists(checkout)) continue;
        std::error_code time_error;
        const auto locked_at = fs::last_write_time(record / "locked", time_error);
        if (!time_error) {
            // Locked by someone with `git worktree lock`, or still being added.
            std::string reason;
            std::getline(std::ifstream(record / "locked", std::ios::binary), reason);
            if (reason != "initializing" || fs::file_time_type::clock::now() - locked_at < std::chrono::minutes(1)) {
                continue;
            }
        }
        delete_tree(record);
        if (!entry_exists(record)) ++removed;
    }
    return removed;
}

// The file is locked under another name and only then given its own, so no other run
// ever finds it unlocked while we live.
int detail::take_owner_lock(const fs::path& folder) {
    const fs::path pending = folder / "owner.lock.new";
    const int fd = ::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::rename(pending.c_str(), (folder / kOwnerLock).c_str()) == 0) return fd;
    ::unlink(pending.c_str());
    ::close(fd);
    return -1;
}

std::size_t remove_abandoned_checkouts(const fs::path& temp_dir) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(temp_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path folder = it->path();
        const std::string name = folder.filename().string();
        if (name.size() != 9 || !name.starts_with("qm-")) continue;
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        const int fd = ::open((folder / kOwnerLock).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);  // its owner still runs (or it is no folder of ours)
            continue;
        }
        // The lock file goes last, so a removal cut short is finished by the next run.
        std::error_code list_error;
        for (fs::directory_iterator child(folder, list_error), child_end; !list_error && child != child_end;
             child.increment(list_error)) {
            if (child->path().filename() == kOwnerLock) continue;
            // A worktree leaves git's record of it in its repository: dropped as well,
            // when the record points back at this folder.
            const fs::path record = detail::read_admin_dir(child->path());
            detail::delete_tree(child->path());
            if (!record.empty()) detail::delete_tree(record);
        }
        detail::delete_tree(folder);
        ::close(fd);
        ++removed;
    }
    return removed;
}

}  // namespace quillmesh::analysis
