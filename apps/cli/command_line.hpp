#pragma once

// The command line of `quillmesh`: the root record `Cli`, the eighteen command
// records held by `SubCommand`, their parsers and help texts.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/cli/arg_parser.hpp"
#include "core/language.hpp"

namespace quillmesh::cli {

struct ReadConfigCommand {
    static ParseResult<ReadConfigCommand> from_args(std::string_view command_path,
                                                    std::span<const std::string> args);
};

struct WriteConfigCommand {
    bool init = false;
    std::optional<std::string> format;  // absent: the handler decides
    std::optional<std::string> config;  // a whole configuration as JSON

    static ParseResult<WriteConfigCommand> from_args(std::string_view command_path,
                                                     std::span<const std::string> args);
};

struct UploadCommand {
    std::optional<std::string> repository;
    std::optional<std::string> description;
    std::optional<std::string> categories;
    std::optional<std::string> server;

    static ParseResult<UploadCommand> from_args(std::string_view command_path, std::span<const std::string> args);
};

struct ScanCommand {
    std::string format = "json";
    bool html = false;
    std::optional<std::string> out;

    static ParseResult<ScanCommand> from_args(std::string_view command_path, std::span<const std::string> args);
};

struct ValidateCommand {
    bool ci = false;
    bool pretty = false;
    std::string format = "markdown";
    std::optional<std::string> since;  // a git revision

    static ParseResult<ValidateCommand> from_args(std::string_view command_path,
                                                  std::span<const std::string> args);
};

struct DiffCommand {
    std::string base;  // path of the base validation output
    std::string head;  // path of the head validation output
    bool pretty = false;

    static ParseResult<DiffCommand> from_args(std::string_view command_path, std::span<const std::string> args);
};

struct ChangesCommand {
    std::string base = "HEAD";
    std::optional<std::string> head;  // absent: the working tree
    std::string format = "markdown";
    bool html = false;
    std::optional<std::string> out;

    static ParseResult<ChangesCommand> from_args(std::string_view command_path,
                                                 std::span<const std::string> args);
};

struct CheckCirclesCommand {
    bool ci = false;
    bool pretty = false;
    std::string format = "markdown";
    bool evidence = false;

    static ParseResult<CheckCirclesCommand> from_args(std::string_view command_path,
                                                      std::span<const std::string> args);
};

struct HistoryCommand {
    std::string since = "12 months ago";
    std::uint64_t limit = 5000;
    bool all = false;
    bool upload = false;
    bool fresh = false;
    std::optional<std::string> repository;
    std::optional<std::string> server;

    static ParseResult<HistoryCommand> from_args(std::string_view command_path,
                                                 std::span<const std::string> args);
};

struct ValidateRulesCommand {
    bool ci = false;
    bool pretty = false;
    std::string format = "markdown";

    static ParseResult<ValidateRulesCommand> from_args(std::string_view command_path,
                                                       std::span<const std::string> args);
};

struct ArchitectureCommand {
    std::string format = "markdown";
    std::optional<std::uint8_t> depth;
    std::optional<std::string> view;

    static ParseResult<ArchitectureCommand> from_args(std::string_view command_path,
                                                      std::span<const std::string> args);
};

struct SuggestLayersCommand {
    std::string format = "markdown";

    static ParseResult<SuggestLayersCommand> from_args(std::string_view command_path,
                                                       std::span<const std::string> args);
};

struct CheckDependencyCommand {
    std::string from;
    std::string to;
    bool ci = false;
    std::string format = "markdown";

    static ParseResult<CheckDependencyCommand> from_args(std::string_view command_path,
                                                         std::span<const std::string> args);
};

struct CheckImportCommand {
    std::string from;
    std::string to;
    bool ci = false;
    std::string format = "markdown";

    static ParseResult<CheckImportCommand> from_args(std::string_view command_path,
                                                     std::span<const std::string> args);
};

struct ExplainDependencyCommand {
    std::string from;
    std::string to;
    std::string format = "markdown";

    static ParseResult<ExplainDependencyCommand> from_args(std::string_view command_path,
                                                           std::span<const std::string> args);
};

struct ContextCommand {
    std::string node;
    std::string format = "markdown";

    static ParseResult<ContextCommand> from_args(std::string_view command_path, std::span<const std::string> args);
};

struct WouldCreateCycleCommand {
    std::string from;
    std::string to;
    bool ci = false;
    std::string format = "markdown";

    static ParseResult<WouldCreateCycleCommand> from_args(std::string_view command_path,
                                                          std::span<const std::string> args);
};

struct PlacementCommand {
    std::string node;
    std::string format = "markdown";

    static ParseResult<PlacementCommand> from_args(std::string_view command_path,
                                                   std::span<const std::string> args);
};

// One alternative per command, in the order of the command-name table; the index
// of the alternative is the command's code and the dispatch order.
using SubCommand =
    std::variant<ReadConfigCommand, WriteConfigCommand, UploadCommand, ScanCommand, ValidateCommand, DiffCommand,
                 ChangesCommand, CheckCirclesCommand, HistoryCommand, ValidateRulesCommand, ArchitectureCommand,
                 SuggestLayersCommand, CheckDependencyCommand, CheckImportCommand, ExplainDependencyCommand,
                 ContextCommand, WouldCreateCycleCommand, PlacementCommand>;

inline constexpr std::array<std::string_view, 18> kCommandNames = {
    "read-config",    "write-config",     "upload",           "scan",
    "validate",       "diff",             "changes",          "check-circles",
    "history",        "validate-rules",   "architecture",     "suggest-layers",
    "check-dependency", "check-import",   "explain-dependency", "context",
    "would-create-cycle", "placement",
};
static_assert(std::variant_size_v<SubCommand> == kCommandNames.size());

// The command's name from the command-name table.
std::string_view command_name(const SubCommand& command);

// The root command-line record.
struct Cli {
    std::optional<core::Language> language;  // absent: detect
    std::optional<std::string> path;         // absent: "." (applied by the users)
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

// The help text of one command, given its command path ("quillmesh scan").
std::string render_command_help(std::size_t command_index, std::string_view command_path);

// The `-i` value split at commas, items trimmed of white space, empty ones dropped.
std::optional<std::vector<std::string>> split_ignore_paths(const std::optional<std::string>& value);

// The `-p` value, or "." when absent.
std::string workspace_path(const Cli& cli);

}  // namespace quillmesh::cli
