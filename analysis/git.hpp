#pragma once

// The analysis library's only way to talk to git: the `git` executable on the search
// path, run as a child process with an argument vector (never through a shell), always
// as `git -C <repository> ...`. On top of it: merge bases, a directory's position in
// its repository, the first-parent log, and temporary detached worktrees.
//
// Children run without the variables a git hook exports (GIT_DIR, GIT_WORK_TREE,
// GIT_INDEX_FILE, GIT_PREFIX, GIT_COMMON_DIR), so running the tool from a hook still
// talks to the repository named by `-C`, and with GIT_TERMINAL_PROMPT=0 and an empty
// standard input, so no child ever waits for a credential prompt.
//
// Revisions typed by a user are passed after `--end-of-options`, and one that begins
// with '-' is refused before git runs, so no revision can be taken for an option.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/error.hpp"

namespace quillmesh::analysis {

struct GitError {
    enum class Kind : std::uint8_t {
        NotInstalled,    // no `git` executable on the search path
        NotARepository,  // git said "not a git repository"
        Failed,          // any other failure; `message` says what
    };

    Kind kind = Kind::Failed;
    std::string message;  // Failed only: git's trimmed standard error, or the system's error text

    static GitError not_installed() { return GitError{Kind::NotInstalled, {}}; }
    static GitError not_a_repository() { return GitError{Kind::NotARepository, {}}; }
    static GitError failed(std::string message) { return GitError{Kind::Failed, std::move(message)}; }

    bool operator==(const GitError&) const = default;
};

// What every caller shows: "git is not installed or not on PATH", "not a git
// repository" or "git error: {}".
std::string git_error_text(const GitError& error);

// A git failure as the scan failure the services that read revisions report: its
// `git_error_text` as an `AnalysisError::Scan`.
AnalysisError git_scan_error(const GitError& error);

template <typename T>
using GitResult = Outcome<T, GitError>;

// One commit of the first-parent line.
struct Commit {
    std::string sha;      // full commit id (%H)
    std::string date;     // author date, strict ISO 8601 (%aI)
    std::string subject;  // subject line (%s), unit separators included

    bool operator==(const Commit&) const = default;
};

struct CommitWithFiles {
    Commit commit;
    std::vector<std::string> files;  // as git lists them, untrimmed
    std::string tree;                // the commit's tree id; empty when not asked for

    bool operator==(const CommitWithFiles&) const = default;
};

// Reads the output of `git log --name-only --pretty=format:%H%x1f%aI%x1f%s`: a line
// with at least two 0x1F separators starts a commit, any other non-empty line after
// one is a path the commit touched. A "\r" ending a line is dropped.
std::vector<CommitWithFiles> parse_first_parent_log(std::string_view output);

// The merge base of two revisions; absent when they have no common ancestor (git's
// exit status 1). Every other failure is an error.
GitResult<std::optional<std::string>> merge_base(const std::filesystem::path& repo, std::string_view first,
                                                 std::string_view second);

// The directory's position below the top of its repository: "" at the top, otherwise
// '/'-terminated ("apps/web/").
GitResult<std::string> path_in_repo(const std::filesystem::path& directory);

// Newest first, at most `max_count` commits of the first-parent line of HEAD whose
// author date (the date every commit is shown and uploaded with) lies within the bounds,
// both ends included, with the paths each touched and its tree id. The bounds are git
// date expressions ("12 months ago", "2024-05-01", ISO timestamps), read as git reads
// them; git's own --since/--until would compare the committer date instead.
GitResult<std::vector<CommitWithFiles>> first_parent_commits_with_files(const std::filesystem::path& repo,
                                                                        std::uint64_t max_count,
                                                                        const std::optional<std::string>& since,
                                                                        const std::optional<std::string>& until);
GitResult<std::vector<Commit>> first_parent_commits(const std::filesystem::path& repo, std::uint64_t max_count,
                                                    const std::optional<std::string>& since);

// A revision a user typed, checked before it reaches git: one that begins with '-' is
// refused with a `GitError::Failed` saying so.
std::optional<GitError> check_user_revision(std::string_view revision);

// Text with every mention of a checkout's folder made relative to it, so messages name
// the repository's own paths instead of a random temporary folder: "<checkout>/x/y"
// becomes "<prefix>x/y", and the folder itself "<prefix>", or without a prefix "." (and
// "./" where it is written with its slash).
std::string relative_to_checkout(std::string_view text, const std::filesystem::path& checkout,
                                 std::string_view prefix = {});

// The same for the folder of every worktree and private checkout this process holds now;
// a text that mentions a worktree created with a place ends with " (at {place})".
std::string relative_to_live_checkouts(std::string_view text);

// Removes the private folders in `temp_dir` that processes which ended without removing
// them left behind (killed with SIGKILL, say), with git's records of the worktrees in
// them; a folder whose process still runs is kept. Every process does this once, before
// it makes its first folder. The number of folders removed.
std::size_t remove_abandoned_checkouts(const std::filesystem::path& temp_dir);

namespace detail {

// The right to remove one registered worktree or private checkout (its number in the
// process-wide registry): move-only, and the last owner removes it.
class RemovalRight {
public:
    RemovalRight() = default;
    explicit RemovalRight(std::uint64_t id) : id_(id) {}
    RemovalRight(RemovalRight&& other) noexcept : id_(std::exchange(other.id_, std::nullopt)) {}
    RemovalRight& operator=(RemovalRight&& other) noexcept {
        if (this != &other) {
            remove_now();
            id_ = std::exchange(other.id_, std::nullopt);
        }
        return *this;
    }
    RemovalRight(const RemovalRight&) = delete;
    RemovalRight& operator=(const RemovalRight&) = delete;
    ~RemovalRight() { remove_now(); }

    bool held() const { return id_.has_value(); }

private:
    void remove_now() noexcept;
    std::optional<std::uint64_t> id_;
};

}  // namespace detail

// A temporary detached checkout of one revision, removed when its owner lets go of it.
//
// Each lives in a folder of its own made by mkdtemp (mode 0700) in the system's
// temporary directory, so no other local user can prepare or swap the path; the
// checkout itself is named "qm-worktree-{pid}-{sequence}". Only git's bookkeeping takes
// the one process-wide lock (registering a worktree, dropping git's record of it); the
// files are checked out and deleted outside it, so several worktrees fill and empty side
// by side. When the record cannot be dropped directly, `git worktree prune` drops it;
// when the files cannot be deleted, `git worktree remove --force` tries. A Ctrl-C (SIGINT),
// SIGTERM or SIGHUP while worktrees exist removes them before the process ends the way
// the signal would have ended it.
class Worktree {
public:
    // `place` is what messages call the revision checked out here ("revision main"):
    // `relative_to_live_checkouts` names it after the paths it makes relative.
    static GitResult<Worktree> create(const std::filesystem::path& repo, std::string_view revision,
                                      std::string place = {});

    const std::filesystem::path& repo() const { return repo_; }
    const std::filesystem::path& path() const { return path_; }

private:
    // The worktree registered and recorded by git, its files not yet checked out.
    static GitResult<Worktree> create_registered(const std::filesystem::path& repo, std::string_view revision,
                                                 std::string place);
    Worktree(std::filesystem::path repo, std::filesystem::path path, std::uint64_t id)
        : repo_(std::move(repo)), path_(std::move(path)), removal_(id) {}

    std::filesystem::path repo_;
    std::filesystem::path path_;
    detail::RemovalRight removal_;
};

// A detached checkout of which the repository knows nothing, for measuring one revision
// after another: git writes the files from a private index kept beside them, so it takes
// no lock of the repository, leaves no worktree record, runs no hook, and several
// checkouts fill side by side. Checking out the next revision rewrites only the files
// that differ from the one before, and looks at no other, which makes walking a history
// cheap.
//
// It lives in a private mkdtemp folder like a `Worktree`, is named the same way, is
// removed when its owner lets go of it and, on Ctrl-C, SIGTERM or SIGHUP, before the
// process ends.
class PrivateCheckout {
public:
    // An empty checkout; no git process runs yet. `place` is what messages call what
    // it holds, as for a `Worktree`.
    static GitResult<PrivateCheckout> create(const std::filesystem::path& repo, std::string place = {});

    // Makes the folder hold exactly the files of `revision`. After a failure the next
    // call starts again from an empty folder.
    std::optional<GitError> check_out(std::string_view revision);

    // Fills the empty folder, at `prefix` (a directory's position in its repository,
    // as `path_in_repo` gives it), with what a commit of the working tree below
    // `directory` would hold: its tracked files as they are now (deleted ones left
    // out) and the untracked files git does not ignore; never an ignored one. A
    // populated submodule holds what its own working tree would commit, nested ones
    // too. Each file is a hard link where the file system allows one and a copy
    // elsewhere, each link the same link.
    std::optional<GitError> copy_working_tree(const std::filesystem::path& directory, std::string_view prefix);

    const std::filesystem::path& path() const { return path_; }

private:
    PrivateCheckout(std::filesystem::path repo, std::filesystem::path path, std::filesystem::path index,
                    std::uint64_t id)
        : repo_(std::move(repo)), path_(std::move(path)), index_(std::move(index)), removal_(id) {}

    std::filesystem::path repo_;
    std::filesystem::path path_;
    std::filesystem::path index_;  // git's record of what the folder holds, outside the folder
    detail::RemovalRight removal_;
    bool stale_ = false;   // the last update failed: the files are in no known state
    std::string current_;  // the revision the folder holds; empty when none yet
};

}  // namespace quillmesh::analysis
