#pragma once

// How a command is declared. A command is one record type whose static members say
// everything the front end needs of it, side by side in the command's own files:
//
//   struct ScanCommand {
//       std::string format = "json";                      // the options, as fields
//       static constexpr std::string_view kName = "scan";  // the command-name table
//       static const CommandSpec& spec();                  // description and option table
//       static ParseResult<ScanCommand> from_parsed(const ParsedArgs&, std::string_view command_path);
//       static int run(const Cli&, IgnoreList, ScanCommand);  // the handler's row
//   };
//
// The list of records in `apps/cli/commands.hpp` is the only other place a command is
// named: the variant, the name table, the root help and the dispatch all come from it.

#include <charconv>
#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "analysis/error.hpp"
#include "apps/cli/arg_parser.hpp"
#include "core/ignore_list.hpp"

namespace quillmesh::cli {

// The root command-line record (`apps/cli/command_line.hpp`). Handlers take it by
// reference, so a command's header needs only this declaration.
struct Cli;

// The parsed `-i` list: absent without `-i`, otherwise its trimmed non-empty items.
using core::IgnoreList;

template <class Record>
concept CommandRecord = requires(const ParsedArgs& parsed, std::string_view command_path, const Cli& cli,
                                 IgnoreList ignore_list, Record record) {
    { Record::kName } -> std::convertible_to<std::string_view>;
    { Record::spec() } -> std::same_as<const CommandSpec&>;
    { Record::from_parsed(parsed, command_path) } -> std::same_as<ParseResult<Record>>;
    { Record::run(cli, std::move(ignore_list), std::move(record)) } -> std::same_as<int>;
};

// Parses the arguments after the command name with the command's option table.
template <CommandRecord Record>
ParseResult<Record> parse_command(std::string_view command_path, std::span<const std::string> args) {
    auto parsed = parse_args(Record::spec(), command_path, args);
    if (auto* early = std::get_if<EarlyExit>(&parsed)) return std::move(*early);
    return Record::from_parsed(std::get<ParsedArgs>(parsed), command_path);
}

// The value of a text option, or `fallback` when it did not occur.
std::string text_or(const ParsedArgs& args, std::string_view name, std::string_view fallback);

// The failure of `load_and_scan` in the front end's own words, for the commands that
// load and scan themselves rather than through an analysis report (`scan`,
// `validate-rules`): logs "Error loading config: {}" and returns `config_status`, or
// logs "Error scanning workspace: {}" and returns 2.
int report_load_or_scan_failure(const analysis::AnalysisError& error, int config_status);

// A number option's value: decimal digits only, no sign, no blanks, no overflow.
template <typename Unsigned>
std::optional<Unsigned> parse_unsigned(std::string_view text) {
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    Unsigned value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

}  // namespace quillmesh::cli
