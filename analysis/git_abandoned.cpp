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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <system_error>

#include "analysis/git.hpp"
#include "analysis/git_registry.hpp"

namespace quillmesh::analysis {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOwnerLock = "owner.lock";

}  // namespace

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
