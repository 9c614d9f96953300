// The two kinds of temporary checkout: a `Worktree` that git records (its populated
// submodules filled as the working tree holds them), and a `PrivateCheckout` git knows
// nothing of, filled with a revision or with what a commit of the working tree would
// hold. Their folders are made, registered and removed by the registry (git_registry.hpp).

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/git.hpp"
#include "analysis/git_abandoned.hpp"
#include "analysis/git_process.hpp"
#include "analysis/git_registry.hpp"
#include "core/ascii.hpp"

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

namespace {

// Once per repository and run, with the registry's lock held (so every record of this
// process is in the registry): git's records that killed runs left.
void prune_records_once(const fs::path& worktrees_dir) {
    static std::set<fs::path> swept;
    if (worktrees_dir.empty() || !swept.insert(worktrees_dir).second) return;
    std::set<fs::path> ours;
    for (const auto& [id, worktree] : registry().live) {
        if (!worktree.admin_dir.empty()) ours.insert(worktree.admin_dir);
    }
    detail::prune_abandoned_records(worktrees_dir, ours);
}

// The same for a checkout git knows nothing of, which leaves no record to find the
// folder by: git names it. Once per repository and run, with the registry's lock held.
void prune_records_of_repository_once(const fs::path& repo) {
    static std::set<fs::path> asked;
    if (!asked.insert(repo.lexically_normal()).second) return;
    const ChildRun common = run_child(git_command(repo, {"rev-parse", "--path-format=absolute", "--git-common-dir"}));
    if (common.spawn_error != 0 || !common.success) return;
    const fs::path common_dir(std::string(core::trim_ascii_space(common.out)));
    if (common_dir.is_absolute()) prune_records_once((common_dir / "worktrees").lexically_normal());
}

}  // namespace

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
    prune_records_once(live.admin_dir.parent_path());
    return Worktree(live.repo, live.path, id);
}

namespace {

// Fills the submodules of a worktree just checked out from those the repository's
// working tree holds. git leaves a submodule's folder empty in a new worktree, while the
// working tree that the other side of a comparison scans holds its files: a tangle
// inside a submodule would then be new on every run. Each submodule populated in the
// working tree (a `.git` in its folder) gets the files of the commit the revision
// records for it, read from its own repository through an index kept in the
// worktree's private folder: nothing of the submodule's checkout, index or HEAD
// changes, and nothing is fetched. A submodule not populated in the working tree, or
// whose recorded commit its repository lacks, stays empty, as on the working tree's
// side. Submodules inside submodules are filled the same way.
void check_out_submodules(const fs::path& repo, const fs::path& worktree) {
    if (!entry_exists(worktree / ".gitmodules")) return;
    const ChildRun top = run_child(git_command(repo, {"rev-parse", "--show-toplevel"}));
    if (top.spawn_error != 0 || !top.success) return;
    struct Level {
        fs::path source;                // the working tree's folder of this repository
        fs::path target;                // its folder in the worktree
        std::optional<fs::path> index;  // where its files were recorded; the worktree's own at the top
    };
    std::vector<Level> pending{{fs::path(std::string(core::trim_ascii_space(top.out))), worktree, std::nullopt}};
    std::size_t filled = 0;
    while (!pending.empty()) {
        const Level level = std::move(pending.back());
        pending.pop_back();
        if (!entry_exists(level.target / ".gitmodules")) continue;
        std::vector<std::string> environment;
        if (level.index) environment.push_back("GIT_INDEX_FILE=" + level.index->string());
        const ChildRun listed = run_child(
            git_command(level.index ? level.source : level.target, {"ls-files", "--stage", "-z"}), environment);
        if (listed.spawn_error != 0 || !listed.success) continue;
        // "160000 <commit> <stage>\t<path>" for a submodule, NUL after each entry.
        std::string_view rest = listed.out;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\0');
            const std::string_view entry = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            const std::size_t tab = entry.find('\t');
            if (!entry.starts_with("160000 ") || tab == std::string_view::npos) continue;
            const std::string commit(entry.substr(7, entry.find(' ', 7) - 7));
            const fs::path path(std::string(entry.substr(tab + 1)));
            const fs::path source = level.source / path;
            const fs::path target = level.target / path;
            if (!entry_exists(source / ".git")) continue;
            const fs::path index = worktree.parent_path() / ("submodule-" + std::to_string(filled++) + ".index");
            std::error_code ec;
            fs::create_directories(target, ec);
            const ChildRun read = run_child(git_command(source, {"--work-tree=" + target.string(), "read-tree",
                                                                 "--reset", "-u", "--end-of-options", commit}),
                                            {"GIT_INDEX_FILE=" + index.string()});
            if (read.spawn_error == 0 && read.success) pending.push_back({source, target, index});
        }
    }
}

}  // namespace

GitResult<Worktree> Worktree::create(const fs::path& repo, std::string_view revision, std::string place) {
    auto registered = create_registered(repo, revision, std::move(place));
    if (!registered) return registered;
    // The worktree's own index and files: nothing here is shared with other worktrees.
    // On failure the worktree goes away with its owner.
    const ChildRun checked_out =
        run_child(git_command(registered->path(), {"-c", "core.hooksPath=/dev/null", "reset", "--hard", "--quiet"}));
    if (checked_out.spawn_error != 0 || !checked_out.success) return error_of(checked_out);
    check_out_submodules(repo, registered->path());
    return registered;
}

GitResult<PrivateCheckout> PrivateCheckout::create(const fs::path& repo, std::string place) {
    auto folder = new_private_folder(repo);
    if (!folder) return std::move(folder).error();
    const std::uint64_t id = folder->id;
    LiveWorktree& live = folder->live;
    live.git_record = false;
    live.place = std::move(place);
    std::error_code ec;
    fs::create_directory(live.path, ec);
    if (ec) {
        delete_tree(live.private_dir);
        release_owner_lock(live.owner_lock);
        return GitError::failed("cannot create " + live.path.string() + ": " + ec.message());
    }
    registry().live.emplace(id, live);
    // A run that measures history alone cleans up after killed runs all the same.
    prune_records_of_repository_once(repo);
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

std::optional<GitError> PrivateCheckout::copy_working_tree(const fs::path& directory, std::string_view prefix) {
    if (!removal_.held()) return GitError::failed("the checkout has been removed");
    // A populated submodule holds the files its own working tree holds, as the other
    // side of a comparison holds those its recorded commit holds: both sides then see
    // its contents, and a submodule left unpopulated stays empty on both.
    struct Level {
        fs::path source;
        fs::path target;
    };
    std::vector<Level> pending{{directory, path_ / std::string(prefix)}};
    while (!pending.empty()) {
        const Level level = std::move(pending.back());
        pending.pop_back();
        // NUL-separated and unconverted, so that every name arrives as it is on disk.
        const ChildRun listed =
            run_child(git_command(level.source, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"}));
        if (listed.spawn_error != 0 || !listed.success) return error_of(listed);
        std::string_view rest = listed.out;
        // A file in conflict is listed once for each of its stages.
        std::set<std::string_view> seen;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('\0'), rest.size());
            const std::string_view listed_name = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            if (!seen.insert(listed_name).second) continue;
            const fs::path name{std::string(listed_name)};
            if (name.empty() || name.is_absolute()) continue;
            const fs::path from = level.source / name;
            const fs::path to = level.target / name;
            std::error_code ec;
            const fs::file_status status = fs::symlink_status(from, ec);
            if (!ec && fs::is_directory(status)) {
                // A tracked submodule is listed by its name; an untracked repository
                // inside the tree ("name/") is nothing a commit would hold.
                if (!listed_name.ends_with('/') && entry_exists(from / ".git")) pending.push_back({from, to});
                continue;
            }
            // Deleted since it was added.
            if (ec || !(fs::is_regular_file(status) || fs::is_symlink(status))) continue;
            fs::create_directories(to.parent_path(), ec);
            if (fs::is_symlink(status)) {
                const fs::path link = fs::read_symlink(from, ec);
                if (!ec) fs::create_symlink(link, to, ec);
            } else {
                fs::create_hard_link(from, to, ec);
                if (ec) {
                    ec.clear();
                    fs::copy_file(from, to, ec);
                }
            }
            // A file removed while the list was read is no longer the working tree's.
            if (ec && entry_exists(from)) return GitError::failed("cannot copy " + from.string() + ": " + ec.message());
        }
    }
    return std::nullopt;
}

}  // namespace quillmesh::analysis
