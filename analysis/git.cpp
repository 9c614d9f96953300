#include "analysis/git.hpp"

// What every caller of git shares (error texts, the check of a typed revision) and the
// one-call questions: merge base and position in the repository. Spawning git lives in
// git_process.cpp, the log in git_log.cpp, temporary checkouts in git_checkouts.cpp and
// git_registry.cpp (with git_interrupt.cpp and git_abandoned.cpp), and the rewriting of
// their paths in messages in git_relative.cpp.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/git_process.hpp"
#include "core/ascii.hpp"
#include "core/utf8.hpp"

namespace quillmesh::analysis {

namespace fs = std::filesystem;

using detail::ChildRun;
using detail::error_of;
using detail::git_command;
using detail::run_child;

std::string git_error_text(const GitError& error) {
    switch (error.kind) {
        case GitError::Kind::NotInstalled: return "git is not installed or not on PATH";
        case GitError::Kind::NotARepository: return "not a git repository";
        case GitError::Kind::Failed: return "git error: " + error.message;
    }
    return "git error: " + error.message;
}

AnalysisError git_scan_error(const GitError& error) { return AnalysisError::scan(git_error_text(error)); }

std::optional<GitError> check_user_revision(std::string_view revision) {
    if (!revision.empty() && revision.front() == '-') {
        return GitError::failed("invalid revision '" + std::string(revision) + "': a revision must not begin with '-'");
    }
    return std::nullopt;
}

GitResult<std::optional<std::string>> merge_base(const fs::path& repo, std::string_view first,
                                                 std::string_view second) {
    if (auto refused = check_user_revision(first)) return *refused;
    if (auto refused = check_user_revision(second)) return *refused;
    const ChildRun child =
        run_child(git_command(repo, {"merge-base", "--end-of-options", std::string(first), std::string(second)}));
    if (child.success)
        return std::optional<std::string>(std::string(core::trim_ascii_space(core::lossy_utf8(child.out))));
    // git merge-base ends with status 1, and only then, when the two have no common
    // ancestor. Anything else (a bad revision, a crash, a signal) is a failure even if
    // git printed nothing.
    if (child.spawn_error == 0 && child.exited && child.exit_status == 1) return std::optional<std::string>();
    return error_of(child);
}

GitResult<std::string> path_in_repo(const fs::path& directory) {
    auto out = detail::run_git(directory, {"rev-parse", "--show-prefix"});
    if (!out) return std::move(out).error();
    return std::string(core::trim_ascii_space(*out));
}

}  // namespace quillmesh::analysis
