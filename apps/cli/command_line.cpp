#include "apps/cli/command_line.hpp"

#include <charconv>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace quillmesh::cli {

namespace {

using Kind = OptionKind;

constexpr std::string_view kFormatMarkdownJson = "output format: \"markdown\" (default) or \"json\"";
constexpr std::string_view kPrettyOverrides = "print colorized human-readable output (overrides --format)";
constexpr std::string_view kFormatWhenNotPretty =
    "output format when --pretty is not set: \"markdown\" (default) or \"json\"";

// Descriptions of the commands, shown in the root help and atop each command's help.
constexpr std::array<std::string_view, 18> kCommandDescriptions = {
    "Read and display configuration file",
    "Write or initialize a configuration file",
    "Upload scan results to the QuillMesh server",
    "Scan the codebase and print the resulting dependency graph as JSON, or write it as an interactive HTML "
    "page with --html",
    "Validate dependencies against architectural rules and regarding circular dependencies",
    "Compare two validation outputs and show the diff",
    "Show what changed in the structure \u2014 new and removed dependencies and components \u2014 the working tree "
    "against HEAD by default. Informs only; the exit code never signals findings.",
    "Check the workspace for circular dependencies",
    "Show how the circular-dependency count evolved over the git history",
    "Validate dependencies against architectural rules only (no circular dependency check)",
    "Print a compact architecture summary suitable as LLM context.",
    "Suggest a layered architecture inferred from the actual package dependency graph: proposed layers, rules "
    "for observed dependencies only, and per-package evidence. Read-only \u2014 apply via `write-config` or the "
    "UI.",
    "Check whether a dependency edge is allowed by the architectural rules. Config-only \u2014 does not scan the "
    "workspace.",
    "Combined preflight for one import: rule check + cycle check, one verdict. Endpoints accept `pkg::module` "
    "names or source-file paths.",
    "Explain one dependency: list every reference behind it \u2014 imported items, source file:line, and the exact "
    "statement.",
    "Show one block's full context: layer, applicable rules, actual in/out edges, transitive dependents (blast "
    "radius), and cycle participation.",
    "Check whether adding a dependency would create a circular dependency.",
    "Show where a node belongs and its full allowed dependency neighbourhood. Config-only \u2014 does not scan the "
    "workspace.",
};

CommandSpec command_spec(std::size_t index, std::vector<OptionSpec> options,
                         std::vector<PositionalSpec> positionals = {}) {
    return CommandSpec{kCommandDescriptions[index], std::move(positionals), std::move(options), {}};
}

// Option tables, in the declared order of each record's fields.
const std::array<CommandSpec, 18>& command_specs() {
    static const std::array<CommandSpec, 18> specs = {
        // read-config
        command_spec(0, {}),
        // write-config
        command_spec(1, {
            {"--init", "", Kind::Switch, false,
             "create a new default configuration file (creates quillmesh.yaml with example content)"},
            {"--format", "-f", Kind::Value, false,
             "output format: 'yaml' or 'json'. Without it, an existing config file is overwritten in its own "
             "format; a new one is written as yaml"},
            {"--config", "-c", Kind::Value, false,
             "configuration content as JSON string (required unless --init is used)"},
        }),
        // upload
        command_spec(2, {
            {"--repository", "", Kind::Value, false,
             "repository in format \"owner/project\" or \"group/subgroup/project\" for nested GitLab groups "
             "(optional, will be extracted from Git if not provided)"},
            {"--description", "", Kind::Value, false, "project description (optional)"},
            {"--categories", "", Kind::Value, false,
             "categories for the project, comma-separated (e.g., \"ui,cli,database\")"},
            {"--server", "", Kind::Value, false, "server URL, for testing purposes only"},
        }),
        // scan
        command_spec(3, {
            {"--format", "", Kind::Value, false, "output format: \"json\" (default) or \"json-pretty\""},
            {"--html", "", Kind::Switch, false,
             "instead of printing JSON, write one self-contained HTML page with the interactive dependency graph "
             "\u2014 layers, rules and violations included \u2014 and print its path"},
            {"--out", "-o", Kind::Value, false,
             "where to write the HTML page (default: .quillmesh/scan.html in the workspace, a folder that ignores "
             "itself in git)"},
        }),
        // validate
        command_spec(4, {
            {"--ci", "", Kind::Switch, false,
             "exit with error code when violations are found (for CI/CD pipelines)"},
            {"--pretty", "", Kind::Switch, false, kPrettyOverrides},
            {"--format", "", Kind::Value, false, kFormatWhenNotPretty},
            {"--since", "", Kind::Value, false,
             "report only issues added since this git ref (e.g. HEAD): prints nothing and exits 0 when there are "
             "none, exits 1 otherwise (for hooks)"},
        }),
        // diff
        command_spec(5,
                     {
                         {"--pretty", "", Kind::Switch, false,
                          "print the results in a human-readable format (default is JSON)"},
                     },
                     {
                         {"base", "path to the base validation output (JSON file)"},
                         {"head", "path to the head validation output (JSON file)"},
                     }),
        // changes
        command_spec(6, {
            {"--base", "", Kind::Value, false,
             "git ref to compare against (default: HEAD). A branch such as main is compared from the commit where "
             "your side forked from it, like a pull request diff"},
            {"--head", "", Kind::Value, false,
             "git ref to compare; default is the working tree as it is, untracked files included"},
            {"--format", "", Kind::Value, false,
             "output format: \"markdown\" (default) or \"json\" (the diff graph: union plus node and edge status)"},
            {"--html", "", Kind::Switch, false,
             "also write a self-contained HTML page \u2014 the graph of the changed components and their neighbours, "
             "additions and removals coloured \u2014 and print its path"},
            {"--out", "-o", Kind::Value, false,
             "where to write the HTML page (default: .quillmesh/changes.html in the workspace, a folder that "
             "ignores itself in git)"},
        }),
        // check-circles
        command_spec(7, {
            {"--ci", "", Kind::Switch, false,
             "exit with error code when circular dependencies are found (for CI/CD pipelines)"},
            {"--pretty", "", Kind::Switch, false, kPrettyOverrides},
            {"--format", "", Kind::Value, false, kFormatWhenNotPretty},
            {"--evidence", "", Kind::Switch, false,
             "markdown only: also list every edge inside each tangle with its import statements (JSON always has "
             "them as `deep_edges`)"},
        }),
        // history
        command_spec(8, {
            {"--since", "", Kind::Value, false,
             "how far back to look; any date git understands, e.g. \"12 months ago\" or \"2025-01-01\""},
            {"--limit", "", Kind::Value, false, "maximum number of commits to consider"},
            {"--all", "", Kind::Switch, false, "print every scanned commit, not only those where the count changed"},
            {"--upload", "", Kind::Switch, false,
             "also send the points to the QuillMesh server as the trend of an already uploaded project (needs "
             "QUILLMESH_API_TOKEN); commits the server already covers are skipped, so rerunning with an earlier "
             "--since or after new commits scans only what's missing"},
            {"--fresh", "", Kind::Switch, false,
             "with --upload: ignore what the server already has and rescan the whole range given by --since"},
            {"--repository", "", Kind::Value, false,
             "repository in format \"owner/project\" (optional, extracted from Git if not provided)"},
            {"--server", "", Kind::Value, false, "server URL, for testing purposes only"},
        }),
        // validate-rules
        command_spec(9, {
            {"--ci", "", Kind::Switch, false,
             "exit with error code when violations are found (for CI/CD pipelines)"},
            {"--pretty", "", Kind::Switch, false, kPrettyOverrides},
            {"--format", "", Kind::Value, false, kFormatWhenNotPretty},
        }),
        // architecture
        command_spec(10, {
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
            {"--depth", "", Kind::Value, false,
             "drill-down depth: 0 = packages only (default), 1 = top-level modules, 2+ = sub-modules. Capped at 4. "
             "With --view, overrides the view's depth."},
            {"--view", "", Kind::Value, false,
             "scope the summary to a saved or built-in view by name (as listed under \"Views\" in the output): its "
             "depth, expanded and hidden nodes, LOC bounds and cross-/within-package edge toggles apply"},
        }),
        // suggest-layers
        command_spec(11, {
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        }),
        // check-dependency
        command_spec(12, {
            {"--from", "", Kind::Value, true,
             "source endpoint: a workspace path like `apps::web` or a layer name like `Apps`"},
            {"--to", "", Kind::Value, true,
             "target endpoint: a workspace path like `adapters::postgres` or a layer name"},
            {"--ci", "", Kind::Switch, false,
             "exit with error code when the dependency is not allowed (for CI / agent guardrails)"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        }),
        // check-import
        command_spec(13, {
            {"--from", "", Kind::Value, true,
             "the file gaining the import (path relative to the workspace root) or its `pkg::module` name"},
            {"--to", "", Kind::Value, true,
             "the file/module being imported (path relative to the workspace root) or its `pkg::module` name"},
            {"--ci", "", Kind::Switch, false,
             "exit with error code when the import is denied (for CI / agent guardrails)"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        }),
        // explain-dependency
        command_spec(14, {
            {"--from", "", Kind::Value, true,
             "source endpoint: a `pkg::module` prefix (package segment may be omitted) or a source-file path"},
            {"--to", "", Kind::Value, true,
             "target endpoint: a `pkg::module` prefix, a source-file path, or an external package name"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        }),
        // context
        command_spec(15, {
            {"--node", "", Kind::Value, true,
             "the block: a `pkg::module` qualified name or a source-file path"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        }),
        // would-create-cycle
        command_spec(16, {
            {"--from", "", Kind::Value, true,
             "source `pkg::module` path (or bare package name) that would gain a dependency"},
            {"--to", "", Kind::Value, true, "target `pkg::module` path (or bare package name) being depended on"},
            {"--ci", "", Kind::Switch, false,
             "exit with error code when a cycle would be created (for CI / agent guardrails)"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        }),
        // placement
        command_spec(17, {
            {"--node", "", Kind::Value, true,
             "the node to place: a workspace path like `apps::web` or a layer name like `Apps`"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        }),
    };
    return specs;
}

const CommandSpec& root_spec() {
    static const CommandSpec spec = [] {
        CommandSpec root{
            "A CLI tool for validating dependencies in workspaces",
            {},
            {
                {"--language", "-l", Kind::Value, false,
                 "the programming language of the workspace. This is required to determine which parser to use."},
                {"--path", "-p", Kind::Value, false,
                 "path to the workspace to analyze. Defaults to current working directory."},
                {"--ignore-paths", "-i", Kind::Value, false,
                 "comma-separated list of directory names to be ignored during the scan (e.g., "
                 "\"examples,benchmarks\")"},
                {"--quiet", "-q", Kind::Switch, false,
                 "suppress all logging output. Only print the results to stdout (recommended for programmatic use)"},
                {"--version", "-V", Kind::Switch, false, "print version and exit"},
            },
            {},
        };
        for (std::size_t i = 0; i < kCommandNames.size(); ++i) {
            root.commands.push_back(CommandEntry{kCommandNames[i], kCommandDescriptions[i]});
        }
        return root;
    }();
    return spec;
}

// Parses one command's arguments against its table, then lets `fill` build the record.
template <typename Record, typename Fill>
ParseResult<Record> parse_record(std::size_t index, std::string_view command_path,
                                 std::span<const std::string> args, Fill fill) {
    auto parsed = parse_args(command_specs()[index], command_path, args);
    if (auto* early = std::get_if<EarlyExit>(&parsed)) return std::move(*early);
    return fill(std::get<ParsedArgs>(parsed));
}

std::string text_or(const ParsedArgs& args, std::string_view name, std::string_view fallback) {
    return args.value(name).value_or(std::string(fallback));
}

// Decimal digits only: no sign, no blanks, no overflow.
template <typename Unsigned>
std::optional<Unsigned> parse_unsigned(std::string_view text) {
    if (text.empty()) return std::nullopt;
    Unsigned value{};
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (ec != std::errc{} || ptr != end || text.front() == '-' || text.front() == '+') return std::nullopt;
    return value;
}

// The argument as the error shows it: every byte that does not belong to a
// well-formed sequence becomes one replacement character.
std::string replace_invalid_bytes(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = core::utf8_sequence_length(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

using CommandParser = ParseResult<SubCommand> (*)(std::string_view, std::span<const std::string>);

template <typename Record>
ParseResult<SubCommand> parse_as(std::string_view command_path, std::span<const std::string> args) {
    auto result = Record::from_args(command_path, args);
    if (auto* early = std::get_if<EarlyExit>(&result)) return std::move(*early);
    return SubCommand(std::move(std::get<Record>(result)));
}

template <std::size_t... I>
constexpr std::array<CommandParser, sizeof...(I)> make_parsers(std::index_sequence<I...>) {
    return {&parse_as<std::variant_alternative_t<I, SubCommand>>...};
}

constexpr auto kCommandParsers = make_parsers(std::make_index_sequence<std::variant_size_v<SubCommand>>{});

}  // namespace

ParseResult<ReadConfigCommand> ReadConfigCommand::from_args(std::string_view command_path,
                                                            std::span<const std::string> args) {
    return parse_record<ReadConfigCommand>(0, command_path, args, [](const ParsedArgs&) {
        return ReadConfigCommand{};
    });
}

ParseResult<WriteConfigCommand> WriteConfigCommand::from_args(std::string_view command_path,
                                                              std::span<const std::string> args) {
    return parse_record<WriteConfigCommand>(1, command_path, args, [](const ParsedArgs& a) {
        return WriteConfigCommand{a.has("--init"), a.value("--format"), a.value("--config")};
    });
}

ParseResult<UploadCommand> UploadCommand::from_args(std::string_view command_path,
                                                    std::span<const std::string> args) {
    return parse_record<UploadCommand>(2, command_path, args, [](const ParsedArgs& a) {
        return UploadCommand{a.value("--repository"), a.value("--description"), a.value("--categories"),
                             a.value("--server")};
    });
}

ParseResult<ScanCommand> ScanCommand::from_args(std::string_view command_path, std::span<const std::string> args) {
    return parse_record<ScanCommand>(3, command_path, args, [](const ParsedArgs& a) {
        return ScanCommand{text_or(a, "--format", "json"), a.has("--html"), a.value("--out")};
    });
}

ParseResult<ValidateCommand> ValidateCommand::from_args(std::string_view command_path,
                                                        std::span<const std::string> args) {
    return parse_record<ValidateCommand>(4, command_path, args, [](const ParsedArgs& a) {
        return ValidateCommand{a.has("--ci"), a.has("--pretty"), text_or(a, "--format", "markdown"),
                               a.value("--since")};
    });
}

ParseResult<DiffCommand> DiffCommand::from_args(std::string_view command_path, std::span<const std::string> args) {
    return parse_record<DiffCommand>(5, command_path, args, [](const ParsedArgs& a) {
        return DiffCommand{a.positionals[0], a.positionals[1], a.has("--pretty")};
    });
}

ParseResult<ChangesCommand> ChangesCommand::from_args(std::string_view command_path,
                                                      std::span<const std::string> args) {
    return parse_record<ChangesCommand>(6, command_path, args, [](const ParsedArgs& a) {
        return ChangesCommand{text_or(a, "--base", "HEAD"), a.value("--head"), text_or(a, "--format", "markdown"),
                              a.has("--html"), a.value("--out")};
    });
}

ParseResult<CheckCirclesCommand> CheckCirclesCommand::from_args(std::string_view command_path,
                                                                std::span<const std::string> args) {
    return parse_record<CheckCirclesCommand>(7, command_path, args, [](const ParsedArgs& a) {
        return CheckCirclesCommand{a.has("--ci"), a.has("--pretty"), text_or(a, "--format", "markdown"),
                                   a.has("--evidence")};
    });
}

ParseResult<HistoryCommand> HistoryCommand::from_args(std::string_view command_path,
                                                      std::span<const std::string> args) {
    return parse_record<HistoryCommand>(
        8, command_path, args, [&](const ParsedArgs& a) -> ParseResult<HistoryCommand> {
            HistoryCommand record;
            record.since = text_or(a, "--since", record.since);
            if (auto limit = a.value("--limit")) {
                auto number = parse_unsigned<std::uint64_t>(*limit);
                if (!number) {
                    return parse_error(fmt::format("Invalid value for --limit: '{}' is not an unsigned number", *limit),
                                       command_path);
                }
                record.limit = *number;
            }
            record.all = a.has("--all");
            record.upload = a.has("--upload");
            record.fresh = a.has("--fresh");
            record.repository = a.value("--repository");
            record.server = a.value("--server");
            return record;
        });
}

ParseResult<ValidateRulesCommand> ValidateRulesCommand::from_args(std::string_view command_path,
                                                                  std::span<const std::string> args) {
    return parse_record<ValidateRulesCommand>(9, command_path, args, [](const ParsedArgs& a) {
        return ValidateRulesCommand{a.has("--ci"), a.has("--pretty"), text_or(a, "--format", "markdown")};
    });
}

ParseResult<ArchitectureCommand> ArchitectureCommand::from_args(std::string_view command_path,
                                                                std::span<const std::string> args) {
    return parse_record<ArchitectureCommand>(
        10, command_path, args, [&](const ParsedArgs& a) -> ParseResult<ArchitectureCommand> {
            ArchitectureCommand record;
            record.format = text_or(a, "--format", record.format);
            if (auto depth = a.value("--depth")) {
                auto number = parse_unsigned<std::uint8_t>(*depth);
                if (!number) {
                    return parse_error(
                        fmt::format("Invalid value for --depth: '{}' is not a number from 0 to 255", *depth),
                        command_path);
                }
                record.depth = *number;
            }
            record.view = a.value("--view");
            return record;
        });
}

ParseResult<SuggestLayersCommand> SuggestLayersCommand::from_args(std::string_view command_path,
                                                                  std::span<const std::string> args) {
    return parse_record<SuggestLayersCommand>(11, command_path, args, [](const ParsedArgs& a) {
        return SuggestLayersCommand{text_or(a, "--format", "markdown")};
    });
}

ParseResult<CheckDependencyCommand> CheckDependencyCommand::from_args(std::string_view command_path,
                                                                      std::span<const std::string> args) {
    return parse_record<CheckDependencyCommand>(12, command_path, args, [](const ParsedArgs& a) {
        return CheckDependencyCommand{*a.value("--from"), *a.value("--to"), a.has("--ci"),
                                      text_or(a, "--format", "markdown")};
    });
}

ParseResult<CheckImportCommand> CheckImportCommand::from_args(std::string_view command_path,
                                                              std::span<const std::string> args) {
    return parse_record<CheckImportCommand>(13, command_path, args, [](const ParsedArgs& a) {
        return CheckImportCommand{*a.value("--from"), *a.value("--to"), a.has("--ci"),
                                  text_or(a, "--format", "markdown")};
    });
}

ParseResult<ExplainDependencyCommand> ExplainDependencyCommand::from_args(std::string_view command_path,
                                                                          std::span<const std::string> args) {
    return parse_record<ExplainDependencyCommand>(14, command_path, args, [](const ParsedArgs& a) {
        return ExplainDependencyCommand{*a.value("--from"), *a.value("--to"), text_or(a, "--format", "markdown")};
    });
}

ParseResult<ContextCommand> ContextCommand::from_args(std::string_view command_path,
                                                      std::span<const std::string> args) {
    return parse_record<ContextCommand>(15, command_path, args, [](const ParsedArgs& a) {
        return ContextCommand{*a.value("--node"), text_or(a, "--format", "markdown")};
    });
}

ParseResult<WouldCreateCycleCommand> WouldCreateCycleCommand::from_args(std::string_view command_path,
                                                                        std::span<const std::string> args) {
    return parse_record<WouldCreateCycleCommand>(16, command_path, args, [](const ParsedArgs& a) {
        return WouldCreateCycleCommand{*a.value("--from"), *a.value("--to"), a.has("--ci"),
                                       text_or(a, "--format", "markdown")};
    });
}

ParseResult<PlacementCommand> PlacementCommand::from_args(std::string_view command_path,
                                                          std::span<const std::string> args) {
    return parse_record<PlacementCommand>(17, command_path, args, [](const ParsedArgs& a) {
        return PlacementCommand{*a.value("--node"), text_or(a, "--format", "markdown")};
    });
}

std::string_view command_name(const SubCommand& command) { return kCommandNames[command.index()]; }

ParseResult<Cli> parse_cli(std::string_view program_name, std::span<const std::string> args) {
    auto parsed = parse_args(root_spec(), program_name, args);
    if (auto* early = std::get_if<EarlyExit>(&parsed)) return std::move(*early);
    const auto& root = std::get<ParsedArgs>(parsed);

    Cli cli;
    if (auto language = root.value("--language")) {
        auto parsed_language = core::language_from_str(*language);
        if (!parsed_language) return parse_error(parsed_language.message(), program_name);
        cli.language = *parsed_language;
    }
    cli.path = root.value("--path");
    cli.ignore_paths = root.value("--ignore-paths");
    cli.quiet = root.has("--quiet");
    cli.version = root.has("--version");

    if (root.command_index) {
        const std::size_t at = *root.command_index;
        const std::string& name = args[at];
        for (std::size_t index = 0; index < kCommandNames.size(); ++index) {
            if (kCommandNames[index] != name) continue;
            const std::string command_path = fmt::format("{} {}", program_name, name);
            auto command = kCommandParsers[index](command_path, args.subspan(at + 1));
            if (auto* early = std::get_if<EarlyExit>(&command)) return std::move(*early);
            cli.subcommand = std::move(std::get<SubCommand>(command));
            break;
        }
    }
    return cli;
}

ParseResult<Cli> parse_process_args(std::span<const std::string> argv) {
    if (argv.empty()) return EarlyExit{"No program name, argv is empty", false};
    for (const auto& arg : argv) {
        if (!core::is_valid_utf8(arg)) {
            return EarlyExit{fmt::format("Invalid utf8: {}", replace_invalid_bytes(arg)), false};
        }
    }
    const std::string program_name = std::filesystem::path(argv.front()).filename().string();
    return parse_cli(program_name, argv.subspan(1));
}

std::string render_root_help(std::string_view program_name) { return render_help(root_spec(), program_name); }

std::string render_command_help(std::size_t command_index, std::string_view command_path) {
    return render_help(command_specs().at(command_index), command_path);
}

std::optional<std::vector<std::string>> split_ignore_paths(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= value->size()) {
        std::size_t end = value->find(',', start);
        if (end == std::string::npos) end = value->size();
        const std::string_view item = core::trim_unicode_space(std::string_view(*value).substr(start, end - start));
        if (!item.empty()) items.emplace_back(item);
        start = end + 1;
    }
    return items;
}

std::string workspace_path(const Cli& cli) { return cli.path.value_or("."); }

}  // namespace quillmesh::cli
