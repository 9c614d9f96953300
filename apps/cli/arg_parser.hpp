#pragma once

// A small declarative command-line parser. A command is described once, as a table
// of options and positional arguments; the same table parses the arguments and
// renders the fixed help text, so the two can never disagree.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmesh::cli {

// A run that the parser ends before any command starts: a help request (success)
// or a parse error. `output` is printed with one more line feed: help on standard
// output (status 0), an error on standard error (status 1).
struct EarlyExit {
    std::string output;
    bool success = false;
};

template <typename T>
using ParseResult = std::variant<T, EarlyExit>;

enum class OptionKind { Switch, Value };

struct OptionSpec {
    std::string_view long_name;   // "--format"
    std::string_view short_name;  // "-f", or empty
    OptionKind kind = OptionKind::Switch;
    bool required = false;
    std::string_view description;
};

// Positional arguments are always required.
struct PositionalSpec {
    std::string_view name;
    std::string_view description;
};

struct CommandEntry {
    std::string_view name;
    std::string_view description;
};

struct CommandSpec {
    std::string_view description;
    std::vector<PositionalSpec> positionals;
    std::vector<OptionSpec> options;
    // Only the root has commands: its first bare word names one of them, and the
    // arguments after it are left to that command's own parser.
    std::vector<CommandEntry> commands;
};

struct ParsedArgs {
    std::map<std::string, std::string, std::less<>> values;  // by long name
    std::set<std::string, std::less<>> switches;             // by long name
    std::vector<std::string> positionals;
    // Root only: the index of the command name in the arguments.
    std::optional<std::size_t> command_index;

    bool has(std::string_view long_name) const { return switches.count(long_name) > 0; }
    std::optional<std::string> value(std::string_view long_name) const;
};

// The usage pattern after the command path, e.g. "[--ci] [--format <format>]".
std::string usage_pattern(const CommandSpec& spec);

// The whole help text; it ends with one line feed.
std::string render_help(const CommandSpec& spec, std::string_view command_path);

// One help entry: the name after two blanks, the description from column 21,
// wrapped at 80 characters. Every line ends with a line feed.
std::string help_entry(std::string_view name, std::string_view description);

// The error exit: the message, then the line that points to the help.
EarlyExit parse_error(std::string_view message, std::string_view command_path);

// A value from the command line as a message quotes it: its control characters made
// visible, as those of repository text are, so that an escape sequence given as an
// argument (`-l $'rust\e[2J'`) cannot clear or recolour the terminal it is shown on.
std::string shown_argument(std::string_view value);

// Parses the arguments after the command path. `--help` or `help` ends with the
// help text, whatever else is missing.
ParseResult<ParsedArgs> parse_args(const CommandSpec& spec, std::string_view command_path,
                                   std::span<const std::string> args);

// The closest candidate to a mistyped name, when one is close enough to suggest.
std::optional<std::string_view> closest_name(std::string_view typed, std::span<const std::string_view> candidates);

// Number of characters (code points) of UTF-8 text.
std::size_t display_width(std::string_view text);

}  // namespace quillmesh::cli
