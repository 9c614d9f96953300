/*
 * Prints a workspace's configuration as JSON, or writes a new one from JSON or from a default.
 * Each record's `from_parsed` turns the arguments into a command value, and its `run` passes the
 * path and options to `read_config` or `write_config`, which do the work and give the exit status.
 * Both call `write_stdout` only once the work has succeeded, so a failed run prints no partial
 * JSON. Status 3 stands for input that cannot be used, 2 for a result that cannot be serialized or
 * saved.
 */
#include "apps/cli/config.hpp"

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/cli/command_line.hpp"
#include "apps/cli/console.hpp"
#include "apps/cli/logger.hpp"
#include "config_io/read.hpp"
#include "config_io/types.hpp"
#include "config_io/write.hpp"
#include "core/workspace.hpp"

namespace quillmesh::cli {

namespace fs = std::filesystem;

// The function-local static is built on the first call and lives until exit, so the returned
// reference stays valid.
const CommandSpec& ReadConfigCommand::spec() {
    static const CommandSpec spec{"Read and display configuration file", {}, {}, {}};
    return spec;
}

ParseResult<ReadConfigCommand> ReadConfigCommand::from_parsed(const ParsedArgs&, std::string_view) {
    return ReadConfigCommand{};
}

int ReadConfigCommand::run(const Cli& cli, IgnoreList, ReadConfigCommand) { return read_config(cli.path); }

const CommandSpec& WriteConfigCommand::spec() {
    // The option names must match the strings `from_parsed` looks up below.
    static const CommandSpec spec{
        "Write or initialize a configuration file",
        {},
        {
            {"--init", "", OptionKind::Switch, false,
             "create a new default configuration file (creates quillmesh.yaml with example content)"},
            {"--format", "-f", OptionKind::Value, false,
             "output format: 'yaml' or 'json'. Without it, an existing config file is overwritten in its own "
             "format; a new one is written as yaml"},
            {"--config", "-c", OptionKind::Value, false,
             "configuration content as JSON string (required unless --init is used)"},
        },
        {},
    };
    return spec;
}

ParseResult<WriteConfigCommand> WriteConfigCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    // Aggregate initialization follows the member order init, format, config; swapping the last
    // two would still compile and exchange their values.
    return WriteConfigCommand{a.has("--init"), a.value("--format"), a.value("--config")};
}

int WriteConfigCommand::run(const Cli& cli, IgnoreList, WriteConfigCommand command) {
    return write_config(cli.path, std::move(command), cli.quiet);
}

int read_config(const std::optional<std::string>& path) {
    auto loaded = config_io::load_checked_config(fs::path(path.value_or(".")));
    // The result has two layers: the outer one fails on a load error, the inner one is empty when
    // there is no configuration. Hence the double dereference further down.
    if (!loaded) {
        log_error(fmt::format("Failed to load configuration: {}", loaded.message()));
        return 3;
    }
    if (!loaded->has_value()) {
        write_stdout("null\n");
        return 0;
    }
    const config_io::LoadedConfig& found = **loaded;
    // Notes are only warnings here, even those marked refused, which would stop `write_config`.
    for (const core::ConfigNote& note : found.checked.notes) log_warn(note.located(found.file.string()));
    std::string text;
    try {
        // Serialized completely before printing; nlohmann throws, for example, on a string that is
        // not valid UTF-8.
        text = config_io::config_to_json(found.checked.config);
    } catch (const nlohmann::json::exception& e) {
        log_error(fmt::format("Failed to serialize config to JSON: {}", e.what()));
        return 2;
    }
    write_stdout(text + "\n");
    return 0;
}

int write_config(const std::optional<std::string>& path, WriteConfigCommand command, bool quiet) {
    const fs::path directory(path.value_or("."));
    // Checked before either branch, so an unknown name ends with 3 before a file is touched, under
    // --init too. The "yaml" fallback matters only when no configuration file exists yet.
    auto format = config_io::config_format_from_str(command.format.value_or("yaml"));
    if (!format) {
        log_error(format.message());
        return 3;
    }

    fs::path written;
    // Tested first: with both options given, the default is created and the --config text is not
    // parsed.
    if (command.init) {
        // A fresh default must not wipe a configuration someone wrote, nor shadow a
        // quillmesh.yml or quillmesh.json, which a new quillmesh.yaml would do.
        if (auto existing = config_io::find_config_file(directory)) {
            log_error(fmt::format("Failed to create default configuration: {} already exists", existing->string()));
            log_warn("Tip: edit that file, or replace its whole content with write-config --config");
            return 3;
        }
        auto created = config_io::create_default_config(directory);
        if (!created) {
            log_error(fmt::format("Failed to create default configuration: {}", created.message()));
            return 2;
        }
        written = std::move(*created);
        if (!quiet) log_info(fmt::format("Created default configuration at: {}", written.string()));
    } else if (command.config) {
        auto checked = config_io::checked_config_from_json(*command.config);
        if (!checked) {
            log_error(fmt::format("Failed to parse configuration JSON: {}", checked.message()));
            return 3;
        }
        // The file is replaced whole: what reading would drop (a misspelt key) or what
        // could never apply (a rule naming no layer) would be lost, or kept doing
        // nothing, without a word. Such a configuration is not written.
        bool refused = false;
        // Runs through all notes before giving up, so one run reports every refused entry.
        for (const core::ConfigNote& note : checked->notes) {
            if (!note.refused) continue;
            log_error(fmt::format("The configuration is not written: {}", note.located("--config")));
            refused = true;
        }
        if (refused) return 3;
        // No refused note is left at this point; the rest do not prevent the write.
        for (const core::ConfigNote& note : checked->notes) log_warn(note.located("--config"));
        const config_io::ConfigFile* config = &checked->config;
        auto existing = config_io::find_config_file(directory);
        // An explicit --format, or a directory without a configuration, lets the chosen format
        // decide the target. For example, with quillmesh.json present and no --format, the else
        // branch rewrites that same file and the "yaml" fallback goes unused.
        if (command.format || !existing) {
            auto saved = config_io::save_config_to_path(*config, directory, *format);
            if (!saved) {
                log_error(fmt::format("Failed to save configuration: {}", saved.message()));
                return 2;
            }
            written = std::move(*saved);
        } else {
            // The existing file keeps its name and its format.
            auto saved = config_io::save_config(*config, *existing);
            if (!saved) {
                log_error(fmt::format("Failed to save configuration: {}", saved.message()));
                return 2;
            }
            written = *existing;
        }
        if (!quiet) log_info(fmt::format("Saved configuration to: {}", written.string()));
    } else {
        // The option table cannot express "one of the two", so the rule is enforced here.
        log_error("Either --init or --config must be provided");
        return 3;
    }

    // Every branch that gets here has set `written`. The path is printed under quiet as well,
    // which silences only the info lines.
    nlohmann::ordered_json result;
    result["path"] = written.string();
    write_stdout(core::dump_json(result) + "\n");
    return 0;
}

}  // namespace quillmesh::cli
