#pragma once

// The command line of `quillmesh`: the root record `Cli` with the command of the run
// (one of the records listed in `apps/cli/commands.hpp`), its parser and help texts.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "apps/cli/arg_parser.hpp"
#include "apps/cli/commands.hpp"
#include "core/language.hpp"

namespace quillmesh::cli {

// The root command-line record.
struct Cli {
    std::optional<core::Language> language;   // absent: detect
    std::optional<std::string> path;          // absent: "." (applied by the users)
    std::optional<std::string> ignore_paths;  // raw comma-separated text
    bool quiet = false;
    bool version = false;
    std::optional<SubCommand> subcommand;
};

// Parses the arguments after the program name.
ParseResult<Cli> parse_cli(std::string_view program_name, std::span<const std::string> args);

// Parses the process arguments: the program name is the file name of the first one.
// Arguments that are not valid UTF-8, and an empty vector, are errors.
ParseResult<Cli> parse_process_args(std::span<const std::string> argv);

// The help text of root `--help` for the given program name.
std::string render_root_help(std::string_view program_name);

// The `-i` value split at commas, items trimmed of white space, empty ones dropped.
IgnoreList split_ignore_paths(const std::optional<std::string>& value);

// The `-p` value, or "." when absent.
std::string workspace_path(const Cli& cli);

}  // namespace quillmesh::cli
