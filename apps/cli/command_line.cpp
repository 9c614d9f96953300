/*
 * Turns the process arguments into a `Cli` record in two passes: the root table reads the options
 * and the first bare word, then the parser of the command named by that word reads what follows
 * it. The parser and spec tables are generated from the alternatives of `SubCommand` and read with
 * the same index as `kCommandNames`, so the variant and the name table must keep one order. An
 * `EarlyExit` from either pass is handed on at once, so the caller gets a whole record or none.
 */
#include "apps/cli/command_line.hpp"

#include <array>
#include <filesystem>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace quillmesh::cli {

namespace {

using CommandParser = ParseResult<SubCommand> (*)(std::string_view, std::span<const std::string>);
using SpecOf = const CommandSpec& (*)();

// Lifts the command's own record into the `SubCommand` variant. That gives the parsers one common
// signature, which lets them share an array.
template <CommandRecord Record>
ParseResult<SubCommand> parse_as(std::string_view command_path, std::span<const std::string> args) {
    auto result = parse_command<Record>(command_path, args);
    if (auto* early = std::get_if<EarlyExit>(&result)) return std::move(*early);
    return SubCommand(std::move(std::get<Record>(result)));
}

// The pack `I` yields one instance per alternative: entry 0 parses the first type of the variant,
// entry 1 the second, and so on.
template <std::size_t... I>
constexpr std::array<CommandParser, sizeof...(I)> make_parsers(std::index_sequence<I...>) {
    return {&parse_as<std::variant_alternative_t<I, SubCommand>>...};
}

template <std::size_t... I>
constexpr std::array<SpecOf, sizeof...(I)> make_specs(std::index_sequence<I...>) {
    return {&std::variant_alternative_t<I, SubCommand>::spec...};
}

constexpr auto kCommandParsers = make_parsers(std::make_index_sequence<kCommandCount>{});
constexpr auto kCommandSpecs = make_specs(std::make_index_sequence<kCommandCount>{});

const CommandSpec& root_spec() {
    static const CommandSpec spec = [] {
        CommandSpec root{
            "A CLI tool for validating dependencies in workspaces",
            {},
            {
                {"--language", "-l", OptionKind::Value, false,
                 "the programming language of the workspace. This is required to determine which parser to use."},
                {"--path", "-p", OptionKind::Value, false,
                 "path to the workspace to analyze. Defaults to current working directory."},
                {"--ignore-paths", "-i", OptionKind::Value, false,
                 "comma-separated list of directory names to be ignored during the scan (e.g., "
                 "\"examples,benchmarks\")"},
                {"--quiet", "-q", OptionKind::Switch, false,
                 "suppress logging output except the one error line of a failed run. Only print the results to "
                 "stdout (recommended for programmatic use)"},
                {"--version", "-V", OptionKind::Switch, false, "print version and exit"},
            },
            {},
        };
        // `CommandEntry` stores views, so the description inside a command's `spec()` must live as
        // long as this static record.
        for (std::size_t i = 0; i < kCommandCount; ++i) {
            root.commands.push_back(CommandEntry{kCommandNames[i], kCommandSpecs[i]().description});
        }
        return root;
    }();
    return spec;
}

}  // namespace

ParseResult<Cli> parse_cli(std::string_view program_name, std::span<const std::string> args) {
    auto parsed = parse_args(root_spec(), program_name, args);
    if (auto* early = std::get_if<EarlyExit>(&parsed)) return std::move(*early);
    const auto& root = std::get<ParsedArgs>(parsed);

    Cli cli;
    if (auto language = root.value("--language")) {
        auto parsed_language = core::language_from_str(*language);
        // The message quotes the value and nothing else of the user's.
        if (!parsed_language) return parse_error(shown_argument(parsed_language.message()), program_name);
        cli.language = *parsed_language;
    }
    cli.path = root.value("--path");
    cli.ignore_paths = root.value("--ignore-paths");
    cli.quiet = root.has("--quiet");
    cli.version = root.has("--version");

    if (root.command_index) {
        // The index counts within `args`: for `-q scan --html` it is 1, and the command's parser
        // receives only `--html`.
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
    // The program name is checked as well, and the first bad argument ends the run before any
    // option is read.
    for (const auto& arg : argv) {
        if (!core::is_valid_utf8(arg)) {
            return EarlyExit{fmt::format("Invalid utf8: {}", shown_argument(arg)), false};
        }
    }
    const std::string program_name = std::filesystem::path(argv.front()).filename().string();
    return parse_cli(program_name, argv.subspan(1));
}

std::string render_root_help(std::string_view program_name) { return render_help(root_spec(), program_name); }

IgnoreList split_ignore_paths(const std::optional<std::string>& value) {
    // No `-i` stays distinct from an empty one: the first gives `nullopt`, the second an empty
    // list.
    if (!value) return std::nullopt;
    std::vector<std::string> items;
    std::size_t start = 0;
    // `<=` also admits the empty piece at the very end, where `substr` still accepts a start equal
    // to the size. For `a,b` the start goes 0, 2, 4 and the loop ends, since 4 exceeds the size 3.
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
