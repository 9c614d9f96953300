#include "apps/cli/startup.hpp"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "apps/cli/analytics.hpp"
#include "apps/cli/command_line.hpp"
#include "apps/cli/commands.hpp"
#include "apps/cli/console.hpp"
#include "apps/cli/dispatch.hpp"
#include "apps/cli/logger.hpp"
#include "apps/cli/update_check.hpp"
#include "remote/http_client.hpp"
#include "remote/settings.hpp"

namespace quillmesh::cli {

namespace {

// Runs `task` on its own thread. The start-up tasks are the only concurrency of the
// front end; not being able to start a thread is an internal fault.
template <typename Task>
std::thread start_task(Task task) {
    try {
        return std::thread(std::move(task));
    } catch (const std::system_error&) {
        throw std::runtime_error("Failed building the Runtime");
    }
}

}  // namespace

std::optional<std::string> run_startup_tasks(const StartupTasks& tasks, bool interactive) {
    std::optional<std::string> notice;
    std::thread event = start_task([&tasks] { tasks.usage_event(); });
    std::thread update;
    if (interactive) {
        try {
            update = start_task([&tasks, &notice] { notice = tasks.update_check(); });
        } catch (...) {
            event.join();
            throw;
        }
    }
    event.join();
    if (update.joinable()) update.join();
    return notice;
}

std::optional<std::string> workspace_path_problem(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return fmt::format("The workspace path `{}` does not exist", path);
    if (error) return fmt::format("The workspace path `{}` cannot be read: {}", path, error.message());
    if (!std::filesystem::is_directory(status))
        return fmt::format("The workspace path `{}` is not a folder: -p names the folder to work in", path);
    return std::nullopt;
}

std::string banner(bool colour) {
    if (!colour) return fmt::format("\u25c6 QuillMesh v{}\n", remote::kVersion);
    return fmt::format("\x1b[1;35m\u25c6\x1b[0m \x1b[1mQuillMesh\x1b[0m \x1b[2mv{}\x1b[0m\n", remote::kVersion);
}

namespace {

// The command of a parsed line, after the logger and the banner.
int run_command(Cli& cli, bool interactive) {
    SubCommand command = std::move(*cli.subcommand);
    cli.subcommand.reset();
    // A folder that is not there would otherwise be created as a file (write-config),
    // read as a workspace with no configuration (check-dependency, read-config) or
    // scanned as one without sources: each a plausible answer to the wrong question.
    // `diff` reads the two files it is given and no folder.
    if (!std::holds_alternative<DiffCommand>(command)) {
        if (auto problem = workspace_path_problem(workspace_path(cli))) {
            log_error(*problem);
            return 2;
        }
    }
    const auto* validate = std::get_if<ValidateCommand>(&command);
    const bool since = validate != nullptr && validate->since.has_value();
    remote::http_global_init();
    const std::string_view name = command_name(command);
    const StartupTasks tasks{[name, since] { track_cli_command(name, since); }, [] { return check_for_update(); }};
    if (auto notice = run_startup_tasks(tasks, interactive)) write_stderr(*notice);

    IgnoreList ignore_list = split_ignore_paths(cli.ignore_paths);
    return finish_stdout(dispatch(cli, std::move(command), std::move(ignore_list)));
}

}  // namespace

int run(std::span<const std::string> argv) {
    auto parsed = parse_process_args(argv);
    if (auto* early = std::get_if<EarlyExit>(&parsed)) {
        if (early->success) {
            write_stdout(early->output + "\n");
            return finish_stdout(0);
        }
        write_stderr(early->output + "\n");
        return 1;
    }
    Cli cli = std::move(std::get<Cli>(parsed));

    if (cli.version) {
        write_stdout(fmt::format("{}\n", remote::kVersion));
        return finish_stdout(0);
    }
    if (!cli.subcommand) {
        write_stderr(render_root_help("quillmesh") + "\n");
        return 2;
    }

    bool interactive = false;
    if (!cli.quiet) {
        interactive = ::isatty(STDERR_FILENO) == 1;
        install_logger();
        if (interactive) write_stderr(banner(log_colour_from_env()));
    } else {
        hold_errors();
    }
    const int status = run_command(cli, interactive);
    // Quiet, a failed run still says why, in one line.
    if (cli.quiet) write_held_error(status);
    return status;
}

}  // namespace quillmesh::cli
