#include "apps/cli/dispatch.hpp"

#include <fmt/format.h>

#include "apps/cli/config.hpp"
#include "apps/cli/logger.hpp"
#include "apps/cli/scan.hpp"
#include "apps/cli/validation/circles.hpp"
#include "apps/cli/validation/mod.hpp"
#include "apps/cli/validation/rules.hpp"
#include "apps/cli/validation/diff.hpp"

namespace quillmesh::cli {

namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

int command_not_available(std::string_view name) {
    log_error(fmt::format("The {} command is not available yet in this build", name));
    return 2;
}

int dispatch(const Cli& cli, SubCommand command, IgnoreList ignore_list) {
    const std::optional<core::Language>& language = cli.language;
    // Every command gets its row here. To add a handler, replace its
    // `command_not_available` call with the handler's call, with the arguments the
    // command takes: (language, cli, ignore_list, record) for the report commands,
    // (cli, record) for check-dependency and placement, the record alone for diff.
    return std::visit(
        Overloaded{
            [&](ReadConfigCommand&) -> int { return read_config(cli.path); },
            [&](WriteConfigCommand& record) -> int { return write_config(cli.path, std::move(record), cli.quiet); },
            [&](UploadCommand&) -> int { return command_not_available("upload"); },
            [&](ScanCommand& record) -> int {
                return scan(std::move(ignore_list), workspace_path(cli), language, std::move(record));
            },
            [&](ValidateCommand& record) -> int {
                return validation::run_validation(language, cli, std::move(ignore_list), record);
            },
            [&](DiffCommand& record) -> int { return validation::run_diff(record); },
            [&](ChangesCommand&) -> int { return command_not_available("changes"); },
            [&](CheckCirclesCommand& record) -> int {
                return validation::circles::run_check_circles(language, cli, std::move(ignore_list), record);
            },
            [&](HistoryCommand&) -> int { return command_not_available("history"); },
            [&](ValidateRulesCommand& record) -> int {
                return validation::rules::run_validate_rules(language, cli, std::move(ignore_list), record);
            },
            [&](ArchitectureCommand&) -> int { return command_not_available("architecture"); },
            [&](SuggestLayersCommand&) -> int { return command_not_available("suggest-layers"); },
            [&](CheckDependencyCommand&) -> int { return command_not_available("check-dependency"); },
            [&](CheckImportCommand&) -> int { return command_not_available("check-import"); },
            [&](ExplainDependencyCommand&) -> int { return command_not_available("explain-dependency"); },
            [&](ContextCommand&) -> int { return command_not_available("context"); },
            [&](WouldCreateCycleCommand&) -> int { return command_not_available("would-create-cycle"); },
            [&](PlacementCommand&) -> int { return command_not_available("placement"); },
        },
        command);
}

}  // namespace quillmesh::cli
