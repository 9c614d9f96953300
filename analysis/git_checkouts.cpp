// The two kinds of temporary checkout: a `Worktree` that git records, and a
// `PrivateCheckout` git knows nothing of. Their folders are made, registered and
// removed by the registry (git_registry.hpp).

#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/git.hpp"
#include "analysis/git_process.hpp"
#include "analysis/git_registry.hpp"

namespace quillmesh::analysis {

namespace fs = std::filesystem;

using detail::ChildRun;
using detail::delete_tree;
using detail::entry_exists;
using detail::error_of;
using detail::git_command;
using detail::LiveWorktree;
using detail::new_private_folder;
using detail::read_admin_dir;
using detail::registry;
using detail::release_owner_lock;
using detail::remove_locked;
using detail::run_child;

GitResult<Worktree> Worktree::create_registered(const fs::path& repo, std::string_view revision, std::string place) {
    if (auto refused = check_user_revision(revision)) return *refused;
    auto folder = new_private_folder(repo);
    if (!folder) return std::move(folder).error();
    const std::uint64_t id = folder->id;
    LiveWorktree& live = folder->live;
    // Only the bookkeeping happens under the lock; the files are checked out below,
    // outside it, so that several worktrees fill in side by side.
    const ChildRun added =
        run_child(git_command(repo, {"-c", "core.hooksPath=/dev/null", "worktree", "add", "--detach", "--force",
                                     "--no-checkout", "--end-of-options", live.path.string(), std::string(revision)}));
    if (added.spawn_error != 0 || !added.success) {
        // git undoes a failed add itself; whatever it left goes with our folder.
        if (entry_exists(live.path)) {
            remove_locked(live);
        } else {
            delete_tree(live.private_dir);
        }
        release_owner_lock(live.owner_lock);
        return error_of(added);
    }
    live.admin_dir = read_admin_dir(live.path);
    live.place = std::move(place);
    registry().live.emplace(id, live);
    return Worktree(live.repo, live.path, id);
}

GitResult<Worktree> Worktree::create(const fs::path& repo, std::string_view revision, std::string place) {
    auto registered = create_registered(repo, revision, std::move(place));
    if (!registered) return registered;
    // The worktree's own index and files: nothing here is shared with other worktrees.
    // On failure the worktree goes away with its owner.
    const ChildRun checked_out =
        run_child(git_command(registered->path(), {"-c", "core.hooksPath=/dev/null", "reset", "--hard", "--quiet"}));
    if (checked_out.spawn_error != 0 || !checked_out.success) return error_of(checked_out);
    return registered;
}

GitResult<PrivateCheckout> PrivateCheckout::create(const fs::path& repo) {
    auto folder = new_private_folder(repo);
    if (!folder) return std::move(folder).error();
    const std::uint64_t id = folder->id;
    LiveWorktree& live = folder->live;
    live.git_record = false;
    std::error_code ec;
    fs::create_directory(live.path, ec);
    if (ec) {
        delete_tree(live.private_dir);
        release_owner_lock(live.owner_lock);
        return GitError::failed("cannot create " + live.path.string() + ": " + ec.message());
    }
    registry().live.emplace(id, live);
    return PrivateCheckout(live.repo, live.path, live.private_dir / "index", id);
}

std::optional<GitError> PrivateCheckout::check_out(std::string_view revision) {
    if (auto refused = check_user_revision(revision)) return refused;
    if (!removal_.held()) return GitError::failed("the checkout has been removed");
    const std::vector<std::string> environment{"GIT_INDEX_FILE=" + index_.string()};
    const std::string work_tree = "--work-tree=" + path_.string();
    if (!stale_ && !current_.empty()) {
        // From the revision the folder holds, a two-tree merge touches only the paths
        // that differ between the two: git neither looks at nor rewrites the others. It
        // refuses when the folder does not match what it recorded, and then the folder
        // is filled afresh below.
        const ChildRun moved = run_child(git_command(repo_, {work_tree, "read-tree", "-m", "-u", "--end-of-options",
                                                             current_, std::string(revision)}),
                                         environment);
        if (moved.spawn_error == 0 && moved.success) {
            current_ = std::string(revision);
            return std::nullopt;
        }
        stale_ = true;
    }
    if (stale_) {
        // A failed update leaves files and index in no known state: start again empty.
        std::error_code ec;
        fs::remove(index_, ec);
        delete_tree(path_);
        fs::create_directory(path_, ec);
        if (ec) return GitError::failed("cannot create " + path_.string() + ": " + ec.message());
    }
    // read-tree's one-way merge against our own index writes the revision's files, and
    // with --reset it never refuses over leftovers. No hook runs; nothing of the
    // repository is written or locked.
    const ChildRun updated = run_child(
        git_command(repo_, {work_tree, "read-tree", "--reset", "-u", "--end-of-options", std::string(revision)}),
        environment);
    stale_ = updated.spawn_error != 0 || !updated.success;
    current_ = stale_ ? std::string() : std::string(revision);
    if (stale_) return error_of(updated);
    return std::nullopt;
}

}  // namespace quillmesh::analysis
