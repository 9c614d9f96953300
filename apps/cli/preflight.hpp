/*
 * Declares six commands that share one shape: plain option fields, plus static members for the
 * name, the option specification, the step from parsed arguments to a filled struct, and the run.
 * `ScanCommand` has the same static members, so code that handles commands can reach them through
 * the type, without an object. Each `render` overload turns an answer from the analysis layer into
 * text.
 */
#pragma once

// The six preflight commands: single questions about one dependency or one block, for
// developers, CI jobs and coding assistants.

#include <string>
#include <string_view>

#include "analysis/preflight.hpp"
#include "apps/cli/command.hpp"
#include "apps/cli/format.hpp"

namespace quillmesh::cli {

// The sentence that says rule enforcement is off, shown where no rule set applies.
extern const std::string_view kNoRulesText;

// The answers' pages: Markdown, or JSON with a two-space indent (no final line feed).
std::string render(const analysis::ImportCheck& check, Format format);
// The answer's type picks the overload, so a new kind of answer needs its own. A caller that
// prints the page on a terminal has to add the line feed itself.
std::string render(const analysis::DependencyCheck& check, Format format);
std::string render(const analysis::CycleCheck& check, Format format);
std::string render(const analysis::PlacementReport& report, Format format);
std::string render(const analysis::BlockContextReport& report, Format format);
std::string render(const analysis::DependencyExplanation& explanation, Format format);

struct CheckDependencyCommand {
    // `from` and `to` are both plain strings, so swapping them still compiles but reverses the
    // direction of the question. Keep their order in mind when filling the struct by position.
    std::string from;
    std::string to;
    bool ci = false;
    // This default covers a command built in code without a format. The option keeps the text, and
    // `format()` turns it into a `Format`, as `scan` does.
    FormatOption format = "markdown";

    static constexpr std::string_view kName = "check-dependency";
    static const CommandSpec& spec();
    static ParseResult<CheckDependencyCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    // The ignore list and the command come by value, so a caller can move both in and the run owns
    // them. On the path through startup.cpp, a workspace path that is not a folder has already
    // ended the program with status 2.
    static int run(const Cli& cli, IgnoreList ignore_list, CheckDependencyCommand command);
};

struct CheckImportCommand {
    std::string from;
    std::string to;
    bool ci = false;
    FormatOption format = "markdown";

    static constexpr std::string_view kName = "check-import";
    static const CommandSpec& spec();
    static ParseResult<CheckImportCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, CheckImportCommand command);
};

struct ExplainDependencyCommand {
    std::string from;
    std::string to;
    // Like `context` and `placement`, this command has no `ci` field, unlike the three that check
    // or predict something.
    FormatOption format = "markdown";

    static constexpr std::string_view kName = "explain-dependency";
    static const CommandSpec& spec();
    static ParseResult<ExplainDependencyCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, ExplainDependencyCommand command);
};

struct ContextCommand {
    // One block is named here instead of a pair, so there is no direction to get wrong.
    std::string node;
    FormatOption format = "markdown";

    static constexpr std::string_view kName = "context";
    static const CommandSpec& spec();
    static ParseResult<ContextCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, ContextCommand command);
};

struct WouldCreateCycleCommand {
    std::string from;
    std::string to;
    bool ci = false;
    FormatOption format = "markdown";

    static constexpr std::string_view kName = "would-create-cycle";
    static const CommandSpec& spec();
    static ParseResult<WouldCreateCycleCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, WouldCreateCycleCommand command);
};

struct PlacementCommand {
    std::string node;
    FormatOption format = "markdown";

    static constexpr std::string_view kName = "placement";
    static const CommandSpec& spec();
    static ParseResult<PlacementCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, PlacementCommand command);
};

}  // namespace quillmesh::cli
