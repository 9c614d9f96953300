/*
 * Parses a command's arguments against its CommandSpec and renders the usage and help text from
 * the same spec, so the two agree on names. parse_args walks the arguments once, then checks for
 * missing required items, and returns either a ParsedArgs or an EarlyExit holding the text to
 * show. Errors go through parse_error, which adds the pointer to --help, and unknown names first
 * pass through closest_name for a suggestion. Parsing stops at a subcommand name and records its
 * index.
 */
#include "apps/cli/arg_parser.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace quillmesh::cli {

namespace {

// Both limits count code points as measured by display_width, not bytes.
constexpr std::size_t kDescriptionColumn = 20;
constexpr std::size_t kLineWidth = 80;

// Strips the leading hyphens, so "--format" gives "format", which usage_pattern shows as the
// placeholder <format>.
std::string value_name(std::string_view long_name) {
    while (!long_name.empty() && long_name.front() == '-') long_name.remove_prefix(1);
    return std::string(long_name);
}

std::string option_label(const OptionSpec& option) {
    if (option.short_name.empty()) return std::string(option.long_name);
    return fmt::format("{}, {}", option.short_name, option.long_name);
}

bool is_help(std::string_view arg) { return arg == "--help" || arg == "help"; }

// Matches the whole argument, so "--format=json" finds nothing and is reported as unrecognized.
// The test for an empty short name keeps options without one from matching an empty argument.
const OptionSpec* find_option(const CommandSpec& spec, std::string_view arg) {
    for (const auto& option : spec.options) {
        if (arg == option.long_name || (!option.short_name.empty() && arg == option.short_name)) {
            return &option;
        }
    }
    return nullptr;
}

// Computes the Levenshtein distance in one row, where row[j] is the cost of turning the part of a
// read so far into the first j bytes of b. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1,
// so the result is 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saves the previous row's cell before it is overwritten, since the next column needs
            // it as its diagonal.
            const std::size_t above = row[j];
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // On the right-hand side row[j] still belongs to the previous row, while row[j - 1] is
            // already the new one. The three terms are a deletion, an insertion and a replacement
            // or match.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

EarlyExit unrecognized(std::string_view arg, std::span<const std::string_view> candidates,
                       std::string_view command_path) {
    // The typed text is escaped for display, but the suggestion is not, because it comes from the
    // candidate names.
    std::string message = fmt::format("Unrecognized argument: {}", shown_argument(arg));
    if (auto suggestion = closest_name(arg, candidates)) {
        message += fmt::format("\nDid you mean '{}'?", *suggestion);
    }
    return parse_error(message, command_path);
}

}  // namespace

// Looks up options that take a value, by long name even if the short one was typed; switches are
// kept in a separate set.
std::optional<std::string> ParsedArgs::value(std::string_view long_name) const {
    auto it = values.find(long_name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

std::size_t display_width(std::string_view text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes of "é"
    // count as 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string usage_pattern(const CommandSpec& spec) {
    std::vector<std::string> parts;
    for (const auto& positional : spec.positionals) parts.push_back(fmt::format("<{}>", positional.name));
    for (const auto& option : spec.options) {
        // The short name is preferred, but the placeholder still comes from the long one: an
        // optional -f, --format is shown as [-f <format>].
        const std::string_view flag = option.short_name.empty() ? option.long_name : option.short_name;
        std::string part(flag);
        if (option.kind == OptionKind::Value) part += fmt::format(" <{}>", value_name(option.long_name));
        parts.push_back(option.required ? part : "[" + part + "]");
    }
    if (!spec.commands.empty()) {
        parts.emplace_back("[<command>]");
        parts.emplace_back("[<args>]");
    }
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

std::string help_entry(std::string_view name, std::string_view description) {
    std::string out = "  ";
    out += name;
    std::size_t width = 2 + display_width(name);
    // A name 17 wide ends at column 19 and gets one space; at 18 it reaches column 20, so the
    // description moves to the next line to keep at least one space between them.
    if (width >= kDescriptionColumn) {
        out += '\n';
        width = 0;
    }
    out.append(kDescriptionColumn - width, ' ');
    width = kDescriptionColumn;

    bool first = true;
    std::size_t start = 0;
    // The <= lets an empty description pass once as one empty word. For "a b" start goes 0, 2, 4,
    // and 4 is past the size of 3, which ends the loop.
    while (start <= description.size()) {
        std::size_t end = description.find(' ', start);
        if (end == std::string_view::npos) end = description.size();
        const std::string_view word = description.substr(start, end - start);
        const std::size_t word_width = display_width(word);
        if (first) {
            out += word;
            width += word_width;
            first = false;
        } else if (width + 1 + word_width <= kLineWidth) {
            out += ' ';
            out += word;
            width += 1 + word_width;
        } else {
            out += '\n';
            out.append(kDescriptionColumn, ' ');
            out += word;
            width = kDescriptionColumn + word_width;
        }
        start = end + 1;
    }
    out += '\n';
    return out;
}

std::string render_help(const CommandSpec& spec, std::string_view command_path) {
    std::string out = "Usage: ";
    out += command_path;
    const std::string pattern = usage_pattern(spec);
    if (!pattern.empty()) {
        out += ' ';
        out += pattern;
    }
    out += "\n\n";
    out += spec.description;
    out += '\n';
    if (!spec.positionals.empty()) {
        out += "\nPositional Arguments:\n";
        for (const auto& positional : spec.positionals) out += help_entry(positional.name, positional.description);
    }
    out += "\nOptions:\n";
    for (const auto& option : spec.options) out += help_entry(option_label(option), option.description);
    // Help is not part of the spec's options, because parse_args recognises it before any lookup,
    // so its entry is added by hand.
    out += help_entry("--help, help", "display usage information");
    if (!spec.commands.empty()) {
        out += "\nCommands:\n";
        for (const auto& command : spec.commands) out += help_entry(command.name, command.description);
    }
    return out;
}

std::string shown_argument(std::string_view value) { return core::escape_control_chars(value); }

EarlyExit parse_error(std::string_view message, std::string_view command_path) {
    // The false marks an error; parse_args returns true in this place when help was asked for.
    return EarlyExit{fmt::format("{}\nRun {} --help for more information.", message, command_path), false};
}

std::optional<std::string_view> closest_name(std::string_view typed, std::span<const std::string_view> candidates) {
    std::optional<std::string_view> best;
    std::size_t best_distance = 0;
    for (const auto candidate : candidates) {
        const std::size_t distance = edit_distance(typed, candidate);
        // The strict comparison keeps the earlier candidate on a tie, so the order of the list
        // matters.
        if (!best || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    // Only suggest what looks like a typing slip, not an unrelated word.
    if (!best || best_distance == 0) return std::nullopt;
    // Longer names allow more slips: "scan" allows max(2, 1) = 2 edits and "architecture" max(2,
    // 4) = 4.
    const std::size_t allowed = std::max<std::size_t>(2, best->size() / 3);
    if (best_distance > allowed) return std::nullopt;
    return best;
}

ParseResult<ParsedArgs> parse_args(const CommandSpec& spec, std::string_view command_path,
                                   std::span<const std::string> args) {
    ParsedArgs parsed;
    std::vector<std::string_view> option_names;
    for (const auto& option : spec.options) option_names.push_back(option.long_name);
    option_names.push_back("--help");
    std::vector<std::string_view> command_names;
    for (const auto& command : spec.commands) command_names.push_back(command.name);

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // This comes before all other checks, so a bare "help" wins even where a positional or a
        // command name is expected. It is not seen when an option has taken it as its value.
        if (is_help(arg)) return EarlyExit{render_help(spec, command_path), true};
        // A lone "-" is not treated as an option and falls through to the command or positional
        // handling.
        if (arg.size() > 1 && arg.front() == '-') {
            const OptionSpec* option = find_option(spec, arg);
            if (option == nullptr) return unrecognized(arg, option_names, command_path);
            const std::string name(option->long_name);
            // Unlike an option with a value, a repeated switch is accepted.
            if (option->kind == OptionKind::Switch) {
                parsed.switches.insert(name);
                continue;
            }
            if (i + 1 >= args.size()) {
                return parse_error(fmt::format("No value provided for option '{}'.", shown_argument(arg)),
                                   command_path);
            }
            // The key is the long name, so giving the short and the long form of one option also
            // counts as a duplicate.
            if (parsed.values.count(name) > 0) {
                return parse_error(fmt::format("Duplicate value for option '{}'.", option->long_name), command_path);
            }
            // Takes the next argument whatever it looks like, even one that starts with a hyphen,
            // and advances i so that the loop does not read it again.
            parsed.values.emplace(name, args[++i]);
            continue;
        }
        // With subcommands in the spec, the first argument that is not an option must name one.
        // Whatever follows it is not examined here.
        if (!spec.commands.empty()) {
            if (std::find(command_names.begin(), command_names.end(), arg) == command_names.end()) {
                return unrecognized(arg, command_names, command_path);
            }
            parsed.command_index = i;
            break;
        }
        if (parsed.positionals.size() >= spec.positionals.size()) {
            return parse_error(fmt::format("Unrecognized argument: {}", shown_argument(arg)), command_path);
        }
        parsed.positionals.push_back(arg);
    }

    // This also runs after the break above, so a required option has to stand before the
    // subcommand name.
    for (const auto& option : spec.options) {
        if (option.required && parsed.values.count(option.long_name) == 0) {
            return parse_error(fmt::format("Required option not provided: {}", option.long_name), command_path);
        }
    }
    if (parsed.positionals.size() < spec.positionals.size()) {
        return parse_error(fmt::format("Required positional argument not provided: {}",
                                       spec.positionals[parsed.positionals.size()].name),
                           command_path);
    }
    return parsed;
}

}  // namespace quillmesh::cli
