/*
 * Exercises the command line from raw arguments to finished records: help texts, defaults, option
 * values, error messages and the splitting of the ignore list. The helpers at the top run
 * `parse_cli` under one fixed program name and unwrap the result, recording a failure when it is
 * of the other kind. The larger tests are loops over tables, so a new case is usually a new row.
 * Several expectations also depend on the order of the command list, which the help text, the name
 * table and the variant share.
 */
#include "apps/cli/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmesh::cli {
namespace {

using Args = std::vector<std::string>;

// The expected help texts and error pointers below contain this program name, so changing it here
// breaks them.
ParseResult<Cli> parse(Args args) { return parse_cli("quillmesh", args); }

Cli parsed_ok(Args args) {
    auto result = parse(args);
    if (auto* early = std::get_if<EarlyExit>(&result)) {
        // An `ASSERT_` macro returns without a value and cannot stand in a function that returns a
        // record. `ADD_FAILURE` marks the test as failed and lets it go on with an empty `Cli`;
        // the text of the early exit is logged to show which parse error occurred.
        ADD_FAILURE() << "unexpected early exit: " << early->output;
        return Cli{};
    }
    return std::get<Cli>(std::move(result));
}

EarlyExit early_exit(Args args) {
    auto result = parse(args);
    if (auto* early = std::get_if<EarlyExit>(&result)) return *early;
    ADD_FAILURE() << "expected an early exit";
    // This placeholder has no output and `success` is false, so a caller's checks for a message or
    // for help will usually fail too, after the failure already recorded.
    return EarlyExit{};
}

// The caller names the record it expects, and the record must be default constructible for the
// failure path.
template <typename Record>
Record command_of(Args args) {
    Cli cli = parsed_ok(args);
    // The alternative is tested before `std::get`, which would otherwise throw
    // `std::bad_variant_access` and hide the plainer message below. The empty optional is ruled
    // out first because the second test dereferences it.
    if (!cli.subcommand || !std::holds_alternative<Record>(*cli.subcommand)) {
        ADD_FAILURE() << "wrong or missing subcommand";
        return Record{};
    }
    return std::get<Record>(*cli.subcommand);
}

// The text starts directly after the opening parenthesis and ends with one line feed, as the
// rendered help does. Descriptions begin in column 21. A name of 18 characters, such as
// `explain-dependency`, reaches column 20 after its two leading blanks and leaves no gap, so its
// description moves to the next line; `check-dependency` has 16 and stays on one line. The
// commands appear in the order of `kCommandNames`, so adding, moving or rewording one means
// editing this text.
constexpr const char* kRootHelp =
    R"(Usage: quillmesh [-l <language>] [-p <path>] [-i <ignore-paths>] [-q] [-V] [<command>] [<args>]

A CLI tool for validating dependencies in workspaces

Options:
  -l, --language    the programming language of the workspace. This is required
                    to determine which parser to use.
  -p, --path        path to the workspace to analyze. Defaults to current
                    working directory.
  -i, --ignore-paths
                    comma-separated list of directory names to be ignored during
                    the scan (e.g., "examples,benchmarks")
  -q, --quiet       suppress logging output except the one error line of a
                    failed run. Only print the results to stdout (recommended
                    for programmatic use)
  -V, --version     print version and exit
  --help, help      display usage information

Commands:
  read-config       Read and display configuration file
  write-config      Write or initialize a configuration file
  upload            Upload scan results to the QuillMesh server
  scan              Scan the codebase and print the resulting dependency graph
                    as JSON, or write it as an interactive HTML page with --html
  validate          Validate dependencies against architectural rules and
                    regarding circular dependencies
  diff              Compare two validation outputs and show the diff
  changes           Show what changed in the structure — new and removed
                    dependencies and components — the working tree against HEAD
                    by default. Informs only; the exit code never signals
                    findings.
  check-circles     Check the workspace for circular dependencies
  history           Show how the circular-dependency count evolved over the git
                    history
  validate-rules    Validate dependencies against architectural rules only (no
                    circular dependency check)
  architecture      Print a compact architecture summary suitable as LLM
                    context.
  suggest-layers    Suggest a layered architecture inferred from the actual
                    package dependency graph: proposed layers, rules for
                    observed dependencies only, and per-package evidence.
                    Read-only — apply via `write-config` or the UI.
  check-dependency  Check whether a dependency edge is allowed by the
                    architectural rules. Layer and `pkg::module` names are read
                    from the configuration alone; a file or folder path is
                    looked up in a scan of the workspace.
  check-import      Combined preflight for one import: rule check + cycle check,
                    one verdict. Endpoints accept `pkg::module` names or
                    source-file paths.
  explain-dependency
                    Explain one dependency: list every reference behind it —
                    imported items, source file:line, and the exact statement.
  context           Show one block's full context: layer, applicable rules,
                    actual in/out edges, transitive dependents (blast radius),
                    and cycle participation.
  would-create-cycle
                    Check whether adding a dependency would create a circular
                    dependency.
  placement         Show where a node belongs and its full allowed dependency
                    neighbourhood. Layer and `pkg::module` names are read from
                    the configuration alone; a file or folder path is looked up
                    in a scan of the workspace.
)";

TEST(RootHelp, MatchesTheFixedLayoutByteForByte) {
    EXPECT_EQ(render_root_help("quillmesh"), kRootHelp);
    // `--help` and `help` both print it, for the program name they were given.
    for (const char* request : {"--help", "help"}) {
        // `std::get` throws if the request yields a `Cli` instead of an early exit, and that fails
        // the test as well.
        auto early = std::get<EarlyExit>(parse_cli("qm", Args{request}));
        EXPECT_TRUE(early.success);
        // A program name other than the one in the fixed text shows that the name comes from the
        // argument.
        EXPECT_EQ(early.output, render_root_help("qm"));
    }
    EXPECT_TRUE(render_root_help("qm").starts_with("Usage: qm [-l <language>]"));
}

// Help texts whose every line is fixed, with "{}" standing for the command path.
struct HelpCase {
    // Serves twice: as the first argument of the request and as the word after `quillmesh ` in the
    // expected usage line.
    const char* command;
    // Must contain `{}`. Only the first one is replaced, and without any, `replace` would be given
    // `npos` and throw `std::out_of_range`.
    const char* text;
};

// The rows differ in the layout they fix. `diff` has positional arguments, which come before the
// options both in the usage line and in the sections. `check-import` has required options, written
// without brackets, and a description of more than 80 characters that stays on one line, because
// only the entries are wrapped. `write-config` has short names, which replace the long ones in the
// usage line while the placeholder keeps the long name, as in `[-f <format>]`. `read-config` has
// no options of its own and still lists the help entry.
const HelpCase kHelpCases[] = {
    {"validate", R"(Usage: {} [--ci] [--pretty] [--format <format>] [--since <since>]

Validate dependencies against architectural rules and regarding circular dependencies

Options:
  --ci              exit with error code when violations are found (for CI/CD
                    pipelines)
  --pretty          print colorized human-readable output (overrides --format)
  --format          output format when --pretty is not set: "markdown" (default)
                    or "json"
  --since           report only issues added since this git ref (e.g. HEAD):
                    prints nothing and exits 0 when there are none, exits 1
                    otherwise (for hooks)
  --help, help      display usage information
)"},
    {"diff", R"(Usage: {} <base> <head> [--pretty]

Compare two validation outputs and show the diff

Positional Arguments:
  base              path to the base validation output (JSON file)
  head              path to the head validation output (JSON file)

Options:
  --pretty          print the results in a human-readable format (default is
                    JSON)
  --help, help      display usage information
)"},
    {"check-circles", R"(Usage: {} [--ci] [--pretty] [--format <format>] [--evidence]

Check the workspace for circular dependencies

Options:
  --ci              exit with error code when circular dependencies are found
                    (for CI/CD pipelines)
  --pretty          print colorized human-readable output (overrides --format)
  --format          output format when --pretty is not set: "markdown" (default)
                    or "json"
  --evidence        markdown only: also list every edge inside each tangle with
                    its import statements (JSON always has them as `deep_edges`)
  --help, help      display usage information
)"},
    {"architecture", R"(Usage: {} [--format <format>] [--depth <depth>] [--view <view>]

Print a compact architecture summary suitable as LLM context.

Options:
  --format          output format: "markdown" (default) or "json"
  --depth           drill-down depth: 0 = packages only (default), 1 = top-level
                    modules, 2+ = sub-modules. Capped at 4. With --view,
                    overrides the view's depth.
  --view            scope the summary to a saved or built-in view by name (as
                    listed under "Views" in the output): its depth, expanded and
                    hidden nodes, LOC bounds and cross-/within-package edge
                    toggles apply
  --help, help      display usage information
)"},
    {"check-import", R"(Usage: {} --from <from> --to <to> [--ci] [--format <format>]

Combined preflight for one import: rule check + cycle check, one verdict. Endpoints accept `pkg::module` names or source-file paths.

Options:
  --from            the file gaining the import (path relative to the workspace
                    root) or its `pkg::module` name
  --to              the file/module being imported (path relative to the
                    workspace root) or its `pkg::module` name
  --ci              exit with error code when the import is denied (for CI /
                    agent guardrails)
  --format          output format: "markdown" (default) or "json"
  --help, help      display usage information
)"},
    {"read-config", R"(Usage: {}

Read and display configuration file

Options:
  --help, help      display usage information
)"},
    {"write-config", R"(Usage: {} [--init] [-f <format>] [-c <config>]

Write or initialize a configuration file

Options:
  --init            create a new default configuration file (creates
                    quillmesh.yaml with example content)
  -f, --format      output format: 'yaml' or 'json'. Without it, an existing
                    config file is overwritten in its own format; a new one is
                    written as yaml
  -c, --config      configuration content as JSON string (required unless --init
                    is used)
  --help, help      display usage information
)"},
    {"scan", R"(Usage: {} [--format <format>] [--html] [-o <out>]

Scan the codebase and print the resulting dependency graph as JSON, or write it as an interactive HTML page with --html

Options:
  --format          output format: "json" (default) or "json-pretty"
  --html            instead of printing JSON, write one self-contained HTML page
                    with the interactive dependency graph — layers, rules and
                    violations included — and print its path
  -o, --out         where to write the HTML page (default: .quillmesh/scan.html
                    in the workspace, a folder that ignores itself in git)
  --help, help      display usage information
)"},
};

TEST(CommandHelp, FixedTextsForEveryLevelOfHelpRequest) {
    for (const auto& c : kHelpCases) {
        std::string expected = c.text;
        // The 2 is the length of the placeholder. For `scan` the first line becomes `Usage:
        // quillmesh scan [--format <format>] [--html] [-o <out>]`.
        expected.replace(expected.find("{}"), 2, std::string("quillmesh ") + c.command);
        // For `diff` and `check-import` the request also lacks required arguments, so these rows
        // show that help is given before missing input is reported.
        for (const char* request : {"--help", "help"}) {
            // Help wins over whatever else is wrong or missing on the line.
            auto early = early_exit({c.command, request, "--no-such-option"});
            EXPECT_TRUE(early.success) << c.command;
            EXPECT_EQ(early.output, expected) << c.command;
        }
    }
}

TEST(CommandHelp, EveryCommandHasItsUsageAndDescription) {
    // These ten commands and the eight with a fixed text above make up the eighteen of the root
    // help. The loop sees only what is listed, so a new command needs a row here or there.
    const std::vector<std::pair<std::string, std::string>> usages = {
        {"upload",
         "[--repository <repository>] [--description <description>] [--categories <categories>] [--server "
         "<server>]"},
        {"changes", "[--base <base>] [--head <head>] [--format <format>] [--html] [-o <out>]"},
        {"history",
         "[--since <since>] [--limit <limit>] [--all] [--upload] [--fresh] [--repository <repository>] [--server "
         "<server>]"},
        {"validate-rules", "[--ci] [--pretty] [--format <format>]"},
        {"suggest-layers", "[--format <format>]"},
        {"check-dependency", "--from <from> --to <to> [--ci] [--format <format>]"},
        {"explain-dependency", "--from <from> --to <to> [--format <format>]"},
        {"context", "--node <node> [--format <format>]"},
        {"would-create-cycle", "--from <from> --to <to> [--ci] [--format <format>]"},
        {"placement", "--node <node> [--format <format>]"},
    };
    for (const auto& [name, usage] : usages) {
        auto early = early_exit({name, "--help"});
        // The two line feeds close the pattern: an option added at the end of the usage line fails
        // the check, as it would not if only the start were compared.
        EXPECT_TRUE(early.output.starts_with("Usage: quillmesh " + name + " " + usage + "\n\n")) << early.output;
        EXPECT_TRUE(early.output.ends_with("  --help, help      display usage information\n")) << name;
    }
}

// Each command is given as its bare name, so the values seen here are the ones a record gets when
// no option occurs.
TEST(Parse, DefaultsOfTheFrontEndRecords) {
    auto scan = command_of<ScanCommand>({"scan"});
    EXPECT_EQ(scan.format, "json");
    EXPECT_FALSE(scan.html);
    // A false optional means that the option did not occur, which is not the same as an option
    // given with empty text.
    EXPECT_FALSE(scan.out);

    // The default base is written twice, in the field initialiser and as the fallback in
    // `from_parsed`. A parsed record takes the second, so this is the one checked; a change of
    // default has to reach both.
    auto changes = command_of<ChangesCommand>({"changes"});
    EXPECT_EQ(changes.base, "HEAD");
    EXPECT_FALSE(changes.head);
    EXPECT_EQ(changes.format, "markdown");

    auto history = command_of<HistoryCommand>({"history"});
    EXPECT_EQ(history.since, "12 months ago");
    // The unsigned literal avoids comparing signed with unsigned values inside the macro.
    EXPECT_EQ(history.limit, 5000u);
    // One check covers three switches: if any of them is on, the whole expression is true.
    EXPECT_FALSE(history.all || history.upload || history.fresh);

    EXPECT_EQ(command_of<ValidateRulesCommand>({"validate-rules"}).format, "markdown");

    auto write = command_of<WriteConfigCommand>({"write-config"});
    EXPECT_FALSE(write.init);
    EXPECT_FALSE(write.format);
    EXPECT_FALSE(write.config);
}

TEST(Parse, OptionsFillTheirFieldsUnchanged) {
    // The leading blank and the capitals survive, so the parser neither trims nor checks a format.
    // Judging the value is left to whoever uses the record.
    auto write = command_of<WriteConfigCommand>({"write-config", "-f", " JSON", "--config", "{}", "--init"});
    EXPECT_TRUE(write.init);
    EXPECT_EQ(write.format, " JSON");
    EXPECT_EQ(write.config, "{}");

    // `-page.html` looks like an option, but the argument after a value option is taken as its
    // value whatever it starts with.
    auto scan = command_of<ScanCommand>({"scan", "--format", "json-pretty", "-o", "-page.html", "--html"});
    EXPECT_EQ(scan.format, "json-pretty");
    EXPECT_EQ(scan.out, "-page.html");
    EXPECT_TRUE(scan.html);

    // The switch stands between the two positional arguments, which are still assigned in the
    // order they appear.
    auto diff = command_of<DiffCommand>({"diff", "a.json", "--pretty", "b.json"});
    EXPECT_EQ(diff.base, "a.json");
    EXPECT_EQ(diff.head, "b.json");
    EXPECT_TRUE(diff.pretty);

    // Zero is an accepted limit and is not mistaken for an absent one, which would give 5000.
    auto history = command_of<HistoryCommand>({"history", "--limit", "0", "--since", "2025-01-01", "--upload"});
    EXPECT_EQ(history.limit, 0u);
    EXPECT_EQ(history.since, "2025-01-01");
    EXPECT_TRUE(history.upload);
    // This is 2^64 - 1, the largest value of a 64-bit unsigned integer. The error table below
    // holds the next number, which must be refused.
    EXPECT_EQ(command_of<HistoryCommand>({"history", "--limit", "18446744073709551615"}).limit, 18446744073709551615u);

    // 255 is the largest depth accepted, and 256 is refused in the error table. The cap of 4
    // mentioned in the help text is not applied while parsing, so the record keeps the full
    // number.
    auto arch = command_of<ArchitectureCommand>({"architecture", "--depth", "255", "--view", "core"});
    EXPECT_EQ(arch.depth, 255);
    EXPECT_EQ(arch.view, "core");

    auto placement = command_of<PlacementCommand>({"placement", "--node", "apps::web"});
    EXPECT_EQ(placement.node, "apps::web");
    EXPECT_EQ(placement.format, "markdown");

    auto validate = command_of<ValidateCommand>({"validate", "--since", "HEAD~1", "--ci"});
    EXPECT_EQ(validate.since, "HEAD~1");
    EXPECT_TRUE(validate.ci);
}

TEST(Parse, RootOptions) {
    // `TS` selects JavaScript, since both languages share one value and capitals do not matter
    // here. The ignore list keeps its blanks and its trailing comma because splitting is a later
    // step, done by `split_ignore_paths`.
    Cli cli = parsed_ok({"-l", "TS", "-p", "some dir", "-i", " a, b ,", "-q", "scan"});
    EXPECT_EQ(cli.language, core::Language::JavaScript);
    EXPECT_EQ(cli.path, "some dir");
    EXPECT_EQ(cli.ignore_paths, " a, b ,");
    EXPECT_TRUE(cli.quiet);
    EXPECT_FALSE(cli.version);
    // `ASSERT_TRUE` stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(cli.subcommand);
    EXPECT_EQ(command_name(*cli.subcommand), "scan");

    // The long names fill the same fields as the short ones. An empty value still counts as a
    // value for `--ignore-paths`, and a line without a command parses without error, leaving
    // `subcommand` empty.
    cli = parsed_ok({"--language", "c#", "--path", "x", "--ignore-paths", "", "--quiet", "--version"});
    EXPECT_EQ(cli.language, core::Language::CSharp);
    EXPECT_TRUE(cli.version);
    EXPECT_FALSE(cli.subcommand);
    EXPECT_EQ(workspace_path(cli), "x");
    EXPECT_EQ(workspace_path(Cli{}), ".");
}

TEST(Parse, VersionIsAcceptedWithAnyCommand) {
    // `-V` does not cut parsing short: the command after it is still parsed into its record, and
    // acting on the flag is left to the caller.
    Cli cli = parsed_ok({"-V", "validate", "--ci"});
    EXPECT_TRUE(cli.version);
    ASSERT_TRUE(cli.subcommand);
    EXPECT_TRUE(std::holds_alternative<ValidateCommand>(*cli.subcommand));
}

TEST(Parse, CommandNamesMatchTheirVariants) {
    // The smallest valid line of each command, in the order of the command-name table.
    const Args minimal[] = {
        {"read-config"},
        {"write-config"},
        {"upload"},
        {"scan"},
        {"validate"},
        {"diff", "a", "b"},
        {"changes"},
        {"check-circles"},
        {"history"},
        {"validate-rules"},
        {"architecture"},
        {"suggest-layers"},
        {"check-dependency", "--from", "a", "--to", "b"},
        {"check-import", "--from", "a", "--to", "b"},
        {"explain-dependency", "--from", "a", "--to", "b"},
        {"context", "--node", "n"},
        {"would-create-cycle", "--from", "a", "--to", "b"},
        {"placement", "--node", "n"},
    };
    // The loop is bounded by the name table and not by `minimal`, so `minimal` needs a row for
    // each name, in the same order.
    for (std::size_t i = 0; i < kCommandNames.size(); ++i) {
        Cli cli = parsed_ok(minimal[i]);
        ASSERT_TRUE(cli.subcommand) << kCommandNames[i];
        // This ties the order of the variant to the order of the names. `parse_cli` finds a
        // position in the name table and uses it to pick a parser, so two lists out of step would
        // run the wrong command.
        EXPECT_EQ(cli.subcommand->index(), i);
        EXPECT_EQ(command_name(*cli.subcommand), kCommandNames[i]);
    }
}

struct ErrorCase {
    Args args;
    // Compared as a prefix, so a row can stop before the parts of a message it does not care
    // about.
    const char* message_start;
    // The command path in the closing line: the program name alone when the root table finds the
    // error, with the command name added when the command's own parser does.
    const char* help_path;
};

TEST(Parse, ErrorsEndWithThePointerToTheRightHelp) {
    const ErrorCase cases[] = {
        // Root options after the command name belong to no one there.
        {{"scan", "-q"}, "Unrecognized argument: -q", "quillmesh scan"},
        {{"-l", "rs", "scan"},
         "Unknown language: rs. Supported: rust, javascript (also typescript), php, python, kotlin, java, go, "
         "csharp, dart",
         "quillmesh"},
        {{"-l"}, "No value provided for option '-l'.", "quillmesh"},
        {{"scna"}, "Unrecognized argument: scna\nDid you mean 'scan'?", "quillmesh"},
        {{"Scan"}, "Unrecognized argument: Scan", "quillmesh"},
        {{"frobnicate"}, "Unrecognized argument: frobnicate", "quillmesh"},
        {{"history", "--limit", "ten"}, "Invalid value for --limit", "quillmesh history"},
        {{"history", "--limit", "-1"}, "Invalid value for --limit", "quillmesh history"},
        {{"history", "--limit", "18446744073709551616"}, "Invalid value for --limit", "quillmesh history"},
        {{"architecture", "--depth", "256"}, "Invalid value for --depth", "quillmesh architecture"},
        {{"architecture", "--depth", "+3"}, "Invalid value for --depth", "quillmesh architecture"},
        {{"check-import", "--from", "a"}, "Required option not provided: --to", "quillmesh check-import"},
        {{"context"}, "Required option not provided: --node", "quillmesh context"},
        {{"diff", "a"}, "Required positional argument not provided: head", "quillmesh diff"},
        {{"diff", "a", "b", "c"}, "Unrecognized argument: c", "quillmesh diff"},
        {{"scan", "extra"}, "Unrecognized argument: extra", "quillmesh scan"},
        {{"scan", "--format"}, "No value provided for option '--format'.", "quillmesh scan"},
        {{"scan", "--format", "json", "--format", "json-pretty"},
         "Duplicate value for option '--format'.",
         "quillmesh scan"},
        {{"scan", "--htm"}, "Unrecognized argument: --htm\nDid you mean '--html'?", "quillmesh scan"},
        // What the user typed is quoted with its control characters made visible: an
        // escape sequence must not clear the terminal or forge a line of the message.
        {{"-l", "rust\x1b[2J", "scan"}, "Unknown language: rust\\x1b[2J. Supported: rust,", "quillmesh"},
        {{"scan", "\x1b]0;title\x07\nDid you mean"},
         "Unrecognized argument: \\x1b]0;title\\x07\\x0aDid you mean\nRun",
         "quillmesh scan"},
        {{"scan", "--\x1b[2J"}, "Unrecognized argument: --\\x1b[2J", "quillmesh scan"},
        {{"history", "--limit", "1\x1b[2J"}, "Invalid value for --limit: '1\\x1b[2J'", "quillmesh history"},
        {{"architecture", "--depth",
          "\xC2\x9B"
          "2J"},
         "Invalid value for --depth: '\\u{9b}2J'",
         "quillmesh architecture"},
    };
    for (const auto& c : cases) {
        EarlyExit early = early_exit(c.args);
        EXPECT_FALSE(early.success) << early.output;
        // A row can also prove that something is absent: the one whose text runs on to `\nRun`
        // leaves no room for a suggestion between the message and the pointer, so the typed `Did
        // you mean` stays quoted text.
        EXPECT_TRUE(early.output.starts_with(c.message_start)) << early.output;
        // The leading line feed is part of the check, so the pointer must stand on a line of its
        // own.
        EXPECT_TRUE(early.output.ends_with(std::string("\nRun ") + c.help_path + " --help for more information."))
            << early.output;
    }
}

TEST(ParseProcessArgs, ProgramNameInvalidUtf8AndEmptyVector) {
    // Without a first argument there is no program name to point to, so the whole message is
    // compared and carries no help line.
    auto early = std::get<EarlyExit>(parse_process_args(Args{}));
    EXPECT_EQ(early.output, "No program name, argv is empty");
    EXPECT_FALSE(early.success);

    // The byte FF cannot occur in UTF-8 and is shown as the replacement character, EF BF BD. The
    // literals are split before `b` because it is a hex digit and would be read as part of the
    // escape.
    early = std::get<EarlyExit>(parse_process_args(Args{"/usr/bin/quillmesh", "-p",
                                                        "a\xff"
                                                        "b"}));
    EXPECT_EQ(early.output,
              "Invalid utf8: a\xEF\xBF\xBD"
              "b");
    EXPECT_FALSE(early.success);
    // The invalid byte and the control character stand side by side, and each is shown in its own
    // way.
    early = std::get<EarlyExit>(parse_process_args(Args{"/usr/bin/quillmesh", "-p", "a\xff\x1b[2J"}));
    EXPECT_EQ(early.output, "Invalid utf8: a\xEF\xBF\xBD\\x1b[2J");

    // The folder is dropped from the first argument, so the pointer says `qm` and not `/opt/x/qm`.
    early = std::get<EarlyExit>(parse_process_args(Args{"/opt/x/qm", "bogus"}));
    EXPECT_TRUE(early.output.ends_with("Run qm --help for more information.")) << early.output;

    // Valid characters of more than one byte pass the check and reach the record unchanged.
    Cli cli = std::get<Cli>(parse_process_args(Args{"/opt/x/qm", "-p", "caf\xC3\xA9", "read-config"}));
    EXPECT_EQ(cli.path, "caf\xC3\xA9");
}

TEST(IgnoreList, SplitTrimDropEmptyKeepOrderAndDuplicates) {
    struct Case {
        std::optional<std::string> value;
        // `nullopt` stands for no option at all, an empty vector for an option that named nothing.
        // Both occur in the table, so mixing them up fails a row.
        std::optional<std::vector<std::string>> expected;
    };
    // Four commas make five pieces: `",,, ,"` splits into four empty ones and a single blank, and
    // nothing remains. In the row after it `target` is kept twice, because the split neither sorts
    // nor removes repeats.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::vector<std::string>{}},
        {",,, ,", std::vector<std::string>{}},
        {" target , ,node_modules,, target", std::vector<std::string>{"target", "node_modules", "target"}},
        // Unicode white space (no-break space, ideographic space) is trimmed too; inner blanks stay.
        {"\xC2\xA0"
         "a b\xE3\x80\x80,\tc\n",
         std::vector<std::string>{"a b", "c"}},
        {"\xC3\xA9", std::vector<std::string>{"\xC3\xA9"}},
        // Line separator and ogham space mark go; a zero-width space and a final "à"
        // (whose last byte is the one of NBSP) stay.
        {"\xE1\x9A\x80\xE2\x80\x8Bx\xE2\x80\xA8,y\xC3\xA0", std::vector<std::string>{"\xE2\x80\x8Bx", "y\xC3\xA0"}},
    };
    // Comparing the optionals checks presence as well as the items and their order.
    for (const auto& c : cases) EXPECT_EQ(split_ignore_paths(c.value), c.expected);
}

}  // namespace
}  // namespace quillmesh::cli
