#pragma once

// Runs the `git` executable as a child process: an argument vector (never a shell), an
// empty standard input, both output streams read in full, and an environment without
// the variables a git hook exports. Every other git file of the analysis library goes
// through here; only they include this header.

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/git.hpp"

namespace quillmesh::analysis::detail {

struct ChildRun {
    int spawn_error = 0;  // errno when the child could not be started
    bool success = false;
    bool exited = false;  // ended normally (not by a signal)
    int exit_status = 0;
    std::string out;
    std::string err;
};

// Runs `args` (args[0] looked up on the search path) and waits for it. `extra_env`
// ("NAME=value") is added after the cleaned environment: only our own code sets
// variables such as GIT_INDEX_FILE, never the caller's environment.
ChildRun run_child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {});

// `git -C <repo> args...`
std::vector<std::string> git_command(const std::filesystem::path& repo, std::vector<std::string> args);

// What went wrong in a run that did not succeed: git missing, no repository, or git's
// trimmed standard error.
GitError error_of(const ChildRun& run);

// `git -C <repo> args...`, its standard output on success.
GitResult<std::string> run_git(const std::filesystem::path& repo, std::vector<std::string> args);

}  // namespace quillmesh::analysis::detail
