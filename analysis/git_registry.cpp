// The worktree registry: which worktrees and private checkouts this process holds, and
// how their folders are made and removed. See git_registry.hpp; the interrupt thread
// (git_interrupt.cpp) and the clean-up of abandoned folders (git_abandoned.cpp) use the
// same removal.

#include "analysis/git_registry.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include "analysis/git_abandoned.hpp"
#include "analysis/git_interrupt.hpp"
#include "analysis/git_process.hpp"
#include "core/utf8.hpp"

namespace quillmesh::analysis::detail {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> worktree_seq{0};

// Deletes what the open folder `folder` holds (and closes it), each entry by its name
// in its folder: one call per file, with no path looked up from the root again and no
// status asked where the listing tells the kind. A link is removed, never followed.
// False when something could not be removed.
bool delete_contents(int folder) {
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr) {
        ::close(folder);
        return false;
    }
    bool complete = true;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
            if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT) complete = false;
            continue;
        }
        const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) {
            // Not a folder after all (a kind the listing did not tell), or gone.
            if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT) complete = false;
            continue;
        }
        if (!delete_contents(inner)) complete = false;
        if (::unlinkat(folder, name, AT_REMOVEDIR) != 0 && errno != ENOENT) complete = false;
    }
    ::closedir(listing);
    return complete;
}

// Drops git's record of a worktree whose files are gone; the caller holds the lock.
// This is what `git worktree remove` does after deleting the files. When the record is
// unknown or cannot be deleted, `git worktree prune` drops every record whose checkout
// has vanished, ours among them.
void remove_record_locked(const LiveWorktree& worktree) {
    if (!worktree.admin_dir.empty()) {
        std::error_code ec;
        fs::remove_all(worktree.admin_dir, ec);
        if (!ec && !entry_exists(worktree.admin_dir)) return;
    }
    (void)run_child(git_command(worktree.repo, {"worktree", "prune"}));
}

// Deletes a worktree's files. Needs no lock: the folder is ours alone, and deleting
// thousands of files is the slow part of a removal, which several history workers
// should do side by side. When something stays behind, git gets to try.
void delete_files(const LiveWorktree& worktree) {
    delete_tree(worktree.path);
    if (worktree.git_record && entry_exists(worktree.path)) {
        (void)run_child(git_command(worktree.repo, {"worktree", "remove", "--force", worktree.path.string()}));
        delete_tree(worktree.path);
    }
    delete_tree(worktree.private_dir);
}

// Removes a registered worktree or private checkout. The files go outside the lock; it
// stays registered meanwhile, so a Ctrl-C still finds it and finishes the job.
void remove_registered(std::uint64_t id) {
    Registry& reg = registry();
    LiveWorktree worktree;
    {
        std::lock_guard<std::mutex> guard(reg.lock);
        const auto it = reg.live.find(id);
        if (it == reg.live.end()) return;  // already removed on Ctrl-C
        worktree = it->second;
    }
    delete_files(worktree);
    std::lock_guard<std::mutex> guard(reg.lock);
    const auto it = reg.live.find(id);
    if (it == reg.live.end()) return;
    if (it->second.git_record) remove_record_locked(it->second);
    release_owner_lock(it->second.owner_lock);
    reg.live.erase(it);
}

}  // namespace

void release_owner_lock(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

void delete_tree(const fs::path& path) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0 && delete_contents(folder) && ::rmdir(path.c_str()) == 0) return;
    for (int attempt = 0; attempt < 3 && entry_exists(path); ++attempt) {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
}

fs::path read_admin_dir(const fs::path& checkout) {
    const auto first_line = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        std::getline(in, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    };
    constexpr std::string_view kPrefix = "gitdir: ";
    const std::string link = first_line(checkout / ".git");
    if (link.rfind(kPrefix, 0) != 0) return {};
    const fs::path admin = fs::path(link.substr(kPrefix.size())).lexically_normal();
    if (!admin.is_absolute() || admin.parent_path().filename() != "worktrees") return {};
    const fs::path back = fs::path(first_line(admin / "gitdir")).lexically_normal();
    if (back != (checkout / ".git").lexically_normal()) return {};
    return admin;
}

void remove_locked(const LiveWorktree& worktree) {
    delete_files(worktree);
    if (worktree.git_record) remove_record_locked(worktree);
}

GitResult<NewFolder> new_private_folder(const fs::path& repo) {
    NewFolder folder;
    folder.id = worktree_seq.fetch_add(1);
    install_interrupt_guard();
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    temp = fs::absolute(temp, ec);
    if (ec) temp = "/tmp";
    static std::once_flag swept;
    std::call_once(swept, [&] { remove_abandoned_checkouts(temp); });
    folder.lock = std::unique_lock<std::mutex>(registry().lock);
    const std::string name =
        std::string(detail::kWorktreeNamePrefix) + std::to_string(::getpid()) + "-" + std::to_string(folder.id);
    if (!core::is_valid_utf8((temp / name).string())) return GitError::failed("temp worktree path is not valid UTF-8");
    std::string templ = (temp / "qm-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) {
        return GitError::failed("cannot create a temporary folder in " + temp.string() + ": " +
                                std::generic_category().message(errno));
    }
    folder.live = LiveWorktree{repo, fs::path(templ) / name, fs::path(templ), {}, true, take_owner_lock(templ), {}};
    return folder;
}

void RemovalRight::remove_now() noexcept {
    if (!id_) return;
    remove_registered(*std::exchange(id_, std::nullopt));
}

}  // namespace quillmesh::analysis::detail
