#pragma once

// The run of the executable from its arguments to its exit status: parsing, logger,
// banner, the two start-up tasks (usage event and update check), the update notice,
// and the dispatch to the command.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmesh::cli {

// The banner printed on standard error when it is a terminal, line feed included;
// without escape sequences unless `colour`.
std::string banner(bool colour = true);

// What is wrong with `path` as a workspace folder: it does not exist, it is not a
// folder, or it cannot be looked at. Nothing when it is a folder (or a link to one).
std::optional<std::string> workspace_path_problem(const std::string& path);

// The two start-up tasks: the usage event, and the update check giving the notice
// line to show, if any. Each bounds its own time and swallows its own failures.
struct StartupTasks {
    std::function<void()> usage_event;
    std::function<std::optional<std::string>()> update_check;
};

// Runs the usage event and, when interactive, the update check side by side, and
// waits for both. Gives the update notice, if any.
std::optional<std::string> run_startup_tasks(const StartupTasks& tasks, bool interactive);

// Runs the program on the process arguments (program name first) and gives the exit
// status. Internal faults escape as exceptions; `main` turns them into status 101.
int run(std::span<const std::string> argv);

}  // namespace quillmesh::cli
