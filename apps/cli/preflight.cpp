/*
 * Implements the commands that answer a question about the architecture before a change is made.
 * For each command, spec declares the options, from_parsed turns the parsed arguments into a
 * command value, and run passes that value with the workspace, language and ignore list to one
 * analysis function. A failed analysis goes to validation::report_analysis_failure, whose result
 * is returned; a successful one goes to print_answer, which picks the render overload by the
 * report's type. The commands with a --ci switch return 1 for an unfavourable answer under it,
 * while the others pass 0.
 */
#include "apps/cli/preflight.hpp"

#include <exception>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/cli/command_line.hpp"
#include "apps/cli/console.hpp"
#include "apps/cli/logger.hpp"
#include "apps/cli/validation/common.hpp"
#include "core/markdown_text.hpp"
#include "core/validation/markdown.hpp"
#include "core/workspace.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::cli {

namespace {

using Kind = OptionKind;

// Prints a preflight answer: its JSON (two-space indent, one line feed) for the exact
// format "json", its Markdown as rendered for any other format, which is no error here.
// A JSON writer failure is logged, nothing is printed and the answer's status is kept.
template <class Report>
int print_answer(const FormatOption& option, const Report& report, int status) {
    // Only the format is tested here; the overload of render is chosen at compile time from the
    // type of the report, so a new report type needs its own overload.
    if (option.format() != Format::Json) {
        write_stdout(render(report, Format::Markdown));
        return status_after_output(status);
    }
    // Declared outside the try block so that only the rendering is guarded. An exception from the
    // writing below is not logged as a serialization failure.
    std::string text;
    try {
        // The whole text is built before the first byte is written, so a failure here leaves no
        // half document on standard output.
        text = render(report, Format::Json);
    } catch (const std::exception& e) {
        log_error(fmt::format("Failed to serialize verdict to JSON: {}", e.what()));
        // No output was attempted, so the status skips status_after_output. A denied edge under
        // --ci still ends with 1.
        return status;
    }
    text += "\n";
    write_stdout(text);
    return status_after_output(status);
}

// The ordered JSON type keeps keys in the order of insertion, so the code that builds a value also
// decides the order a reader sees.
std::string pretty(const nlohmann::ordered_json& value) { return core::dump_json(value, 2); }

// The scanners of a question: under --ci a language the scan left unread fails it.
scanner::ScannerFactory scan_factory(bool ci) {
    // An unread file might hold the very edge that closes a cycle, and a favourable answer would
    // then rest on an incomplete graph. The import and cycle commands pass their own --ci here;
    // the dependency command passes false.
    return ci ? scanner::ScannerFactory().failing_on_unread_sources() : scanner::ScannerFactory();
}

}  // namespace

// Used in Markdown answers only, by the import and dependency renderings. It has no line feed at
// its end, so both callers add one.
const std::string_view kNoRulesText =
    "No dependency rules or layers are configured in `quillmesh.json`, so rule enforcement is off and only the "
    "structural cycle check ran. Define layers and rules in `quillmesh.json` to enable enforcement \u2014 "
    "`suggest-layers` proposes a ready-made, violation-free layering derived from the actual dependency graph, and "
    "the `architecture` tool shows the current structure.";

// JSON comes straight from the check. Markdown is put together from a heading, a rule section and
// a cycle section, in that order.
std::string render(const analysis::ImportCheck& check, Format format) {
    if (format == Format::Json) return pretty(analysis::to_ordered_json(check));
    // Starts as the denial and is replaced only when the check allows the import, so a denied
    // import keeps this headline with or without a rule verdict.
    std::string_view headline = "DENIED \u2014 do not add this import";
    // A missing rule verdict means that no rules are configured, and the longer headline says so
    // to keep a bare "ALLOWED" from suggesting that rules were checked.
    if (check.allowed) headline = check.rule ? "ALLOWED" : "ALLOWED (no dependency rules configured; cycle check only)";
    // The rule verdict is optional and is read only when present; otherwise the note about missing
    // rules takes its place in the section.
    const std::string rule_section =
        check.rule ? core::render_dependency_verdict_markdown(*check.rule, check.resolved_from, check.resolved_to)
                   : fmt::format("{}\n", kNoRulesText);
    // The two sections are Markdown already; only the names in the heading are text.
    return core::markdown_format("# {}: {} \u2192 {}\n\n", headline, check.resolved_from, check.resolved_to) +
           rule_section + "\n" +
           core::render_cycle_verdict_markdown(check.cycle, check.resolved_from, check.resolved_to);
}

// Only the verdict is passed on for JSON. The endpoints and the rules_configured flag held beside
// it shape the Markdown alone.
std::string render(const analysis::DependencyCheck& check, Format format) {
    if (format == Format::Json) return pretty(core::to_ordered_json(check.verdict));
    std::string out = core::render_dependency_verdict_markdown(check.verdict, check.from, check.to);
    // Here the note follows the verdict instead of replacing it, because this check has a verdict
    // even when no rules are configured. The leading line feed sets it apart.
    if (!check.rules_configured) out += fmt::format("\n{}\n", kNoRulesText);
    return out;
}

// The endpoints serve the Markdown text; the JSON is made from the verdict alone.
std::string render(const analysis::CycleCheck& check, Format format) {
    if (format == Format::Json) return pretty(core::to_ordered_json(check.verdict));
    return core::render_cycle_verdict_markdown(check.verdict, check.from, check.to);
}

// The node is handed only to the Markdown rendering, while the JSON is made from the placement
// alone.
std::string render(const analysis::PlacementReport& report, Format format) {
    if (format == Format::Json) return pretty(core::to_ordered_json(report.placement));
    return core::render_placement_markdown(report.placement, report.node);
}

std::string render(const analysis::BlockContextReport& report, Format format) {
    if (format == Format::Json) return pretty(core::to_ordered_json(report.context));
    return report.context.to_markdown();
}

// The JSON object is assembled here key by key, unlike in the other overloads, which convert a
// finished value. A new field of the evidence therefore does not appear in the JSON until it is
// added here.
std::string render(const analysis::DependencyExplanation& explanation, Format format) {
    const core::DependencyEvidence& evidence = explanation.evidence;
    if (format != Format::Json) return evidence.to_markdown();
    // Created as an array from the start, so evidence without references prints [] and not null.
    nlohmann::ordered_json references = nlohmann::ordered_json::array();
    for (const auto& reference : evidence.references) references.push_back(core::to_ordered_json(reference));
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // The order of these assignments is the order of the keys in the output: from, to, references.
    out["from"] = evidence.from;
    out["to"] = evidence.to;
    out["references"] = std::move(references);
    return pretty(out);
}

// The table is built on the first call and lives until the process ends, so the returned reference
// stays valid. The flag true marks the options that must be given; from_parsed depends on it.
const CommandSpec& CheckDependencyCommand::spec() {
    static const CommandSpec spec{
        "Check whether a dependency edge is allowed by the architectural rules. Layer and `pkg::module` names are read "
        "from the configuration alone; a file or folder path is looked up in a scan of the workspace.",
        {},
        {
            {"--from", "", Kind::Value, true,
             "source endpoint: a layer name like `Apps`, a `pkg::module` name like `apps::web` or a source-file path"},
            {"--to", "", Kind::Value, true,
             "target endpoint: a layer name, a `pkg::module` name like `adapters::postgres` or a source-file path"},
            {"--ci", "", Kind::Switch, false,
             "exit with error code when the dependency is not allowed (for CI / agent guardrails)"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        },
        {},
    };
    return spec;
}

// Both endpoints are dereferenced without a check, which holds only while spec marks them as
// required. The values are matched by position: swapping the first two would still compile and ask
// about the reverse edge. A missing --format becomes "markdown".
ParseResult<CheckDependencyCommand> CheckDependencyCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return CheckDependencyCommand{*a.value("--from"), *a.value("--to"), a.has("--ci"),
                                  text_or(a, "--format", "markdown")};
}

int CheckDependencyCommand::run(const Cli& cli, IgnoreList ignore_list, CheckDependencyCommand command) {
    // The verdict reads the configuration alone; a scan only names the block of a path.
    // Whatever it left unread, the question asked by path is answered as the same
    // question asked by name, which scans nothing.
    auto check = analysis::check_dependency(workspace_path(cli), {cli.language, std::move(ignore_list)}, command.from,
                                            command.to, scan_factory(false));
    // The error branch has to come first, since the check holds a verdict to read only when it
    // succeeded.
    if (!check.ok()) return validation::report_analysis_failure(check.error());
    // Reads as (ci and not allowed) ? 1 : 0. A denied edge without --ci prints its denial and
    // still passes 0 on.
    const int status = command.ci && !check->verdict.allowed ? 1 : 0;
    return print_answer(command.format, *check, status);
}

// Unlike the dependency check, its endpoints are described as modules or files, not layers,
// because the cycle half of the question needs places in the actual graph.
const CommandSpec& CheckImportCommand::spec() {
    static const CommandSpec spec{
        "Combined preflight for one import: rule check + cycle check, one verdict. Endpoints accept `pkg::module` "
        "names or source-file paths.",
        {},
        {
            {"--from", "", Kind::Value, true,
             "the file gaining the import (path relative to the workspace root) or its `pkg::module` name"},
            {"--to", "", Kind::Value, true,
             "the file/module being imported (path relative to the workspace root) or its `pkg::module` name"},
            {"--ci", "", Kind::Switch, false,
             "exit with error code when the import is denied (for CI / agent guardrails)"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        },
        {},
    };
    return spec;
}

// The order is from, to, ci, format. The two required values are read unchecked, as in the command
// above.
ParseResult<CheckImportCommand> CheckImportCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return CheckImportCommand{*a.value("--from"), *a.value("--to"), a.has("--ci"), text_or(a, "--format", "markdown")};
}

// The --ci switch acts at three points: on how the scan treats unread sources, on rules that were
// not applied, and on the final status.
int CheckImportCommand::run(const Cli& cli, IgnoreList ignore_list, CheckImportCommand command) {
    auto check = analysis::check_import(workspace_path(cli), {cli.language, std::move(ignore_list)}, command.from,
                                        command.to, scan_factory(command.ci));
    if (!check.ok()) return validation::report_analysis_failure(check.error());
    // Looked at before the verdict, because an answer given while configured rules were not
    // applied says less than it seems to.
    if (check->rules_not_applied) {
        // A value returned here ends the run with that status before any verdict is printed.
        // Without one, the run goes on and answers as usual.
        if (auto failed = validation::report_rules_not_applied(command.ci, check->rule_sources)) return *failed;
    }
    // One flag covers both the rule check and the cycle check, so either of them can turn the
    // status into 1.
    const int status = command.ci && !check->allowed ? 1 : 0;
    return print_answer(command.format, *check, status);
}

// There is no --ci switch, as the command lists evidence and gives no verdict that could fail.
// Only the target may be an external package, which can be imported but is not scanned as a source
// of imports.
const CommandSpec& ExplainDependencyCommand::spec() {
    static const CommandSpec spec{
        "Explain one dependency: list every reference behind it \u2014 imported items, source file:line, and the exact "
        "statement.",
        {},
        {
            {"--from", "", Kind::Value, true,
             "source endpoint: a `pkg::module` prefix (package segment may be omitted) or a source-file path"},
            {"--to", "", Kind::Value, true,
             "target endpoint: a `pkg::module` prefix, a source-file path, or an external package name"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        },
        {},
    };
    return spec;
}

// Relies on the required flags of both endpoints in spec, and fills three fields, since this
// command has no switch.
ParseResult<ExplainDependencyCommand> ExplainDependencyCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return ExplainDependencyCommand{*a.value("--from"), *a.value("--to"), text_or(a, "--format", "markdown")};
}

// Passes no scanner factory, so the choice made by scan_factory does not apply to this command.
int ExplainDependencyCommand::run(const Cli& cli, IgnoreList ignore_list, ExplainDependencyCommand command) {
    auto explanation = analysis::explain_dependency(workspace_path(cli), {cli.language, std::move(ignore_list)},
                                                    command.from, command.to);
    if (!explanation.ok()) return validation::report_analysis_failure(explanation.error());
    // Once the analysis has succeeded the status passed on is 0, whatever the explanation
    // contains.
    return print_answer(command.format, *explanation, 0);
}

// Takes a single --node instead of two endpoints, as the answer describes one block and not an
// edge.
const CommandSpec& ContextCommand::spec() {
    static const CommandSpec spec{
        "Show one block's full context: layer, applicable rules, actual in/out edges, transitive dependents (blast "
        "radius), and cycle participation.",
        {},
        {
            {"--node", "", Kind::Value, true, "the block: a `pkg::module` qualified name or a source-file path"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        },
        {},
    };
    return spec;
}

// The node is dereferenced unchecked because spec marks --node as required.
ParseResult<ContextCommand> ContextCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return ContextCommand{*a.value("--node"), text_or(a, "--format", "markdown")};
}

// The ignore list is taken by value and moved into the request, so it must not be used again after
// this call. The other run methods do the same.
int ContextCommand::run(const Cli& cli, IgnoreList ignore_list, ContextCommand command) {
    auto report = analysis::block_context(workspace_path(cli), {cli.language, std::move(ignore_list)}, command.node);
    if (!report.ok()) return validation::report_analysis_failure(report.error());
    // Taking part in a cycle is reported in the text but does not change the status, which is 0
    // here.
    return print_answer(command.format, *report, 0);
}

// The question concerns an edge that need not exist yet. Rules play no part in it, so an edge that
// the rules forbid can still pass this check.
const CommandSpec& WouldCreateCycleCommand::spec() {
    static const CommandSpec spec{
        "Check whether adding a dependency would create a circular dependency.",
        {},
        {
            {"--from", "", Kind::Value, true,
             "source `pkg::module` path (or bare package name), or source-file path, that would gain a dependency"},
            {"--to", "", Kind::Value, true,
             "target `pkg::module` path (or bare package name), or source-file path, being depended on"},
            {"--ci", "", Kind::Switch, false,
             "exit with error code when a cycle would be created (for CI / agent guardrails)"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        },
        {},
    };
    return spec;
}

// Here too the order of the endpoints matters: an edge from a to b closes a cycle when b already
// reaches a, which is a different question from the reverse.
ParseResult<WouldCreateCycleCommand> WouldCreateCycleCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return WouldCreateCycleCommand{*a.value("--from"), *a.value("--to"), a.has("--ci"),
                                   text_or(a, "--format", "markdown")};
}

int WouldCreateCycleCommand::run(const Cli& cli, IgnoreList ignore_list, WouldCreateCycleCommand command) {
    // Under --ci the scan itself fails on unread sources, so the error branch below can end the
    // run before there is a verdict.
    auto check = analysis::would_create_cycle(workspace_path(cli), {cli.language, std::move(ignore_list)}, command.from,
                                              command.to, scan_factory(command.ci));
    if (!check.ok()) return validation::report_analysis_failure(check.error());
    // The flag has the opposite sense to allowed in the other checks: true is the unfavourable
    // answer, so it is not negated.
    const int status = command.ci && check->verdict.creates_cycle ? 1 : 0;
    return print_answer(command.format, *check, status);
}

// Accepts layer names as the dependency check does, and like it needs a scan only when the node is
// given as a path.
const CommandSpec& PlacementCommand::spec() {
    static const CommandSpec spec{
        "Show where a node belongs and its full allowed dependency neighbourhood. Layer and `pkg::module` names are "
        "read from the configuration alone; a file or folder path is looked up in a scan of the workspace.",
        {},
        {
            {"--node", "", Kind::Value, true,
             "the node to place: a layer name like `Apps`, a `pkg::module` name like `apps::web` or a source-file "
             "path"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        },
        {},
    };
    return spec;
}

// Depends on --node being required in spec; the format falls back to "markdown" as in the other
// commands.
ParseResult<PlacementCommand> PlacementCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return PlacementCommand{*a.value("--node"), text_or(a, "--format", "markdown")};
}

// The answer is advice without a pass or fail, so a successful analysis passes 0 on and only a
// failed one gives another result.
int PlacementCommand::run(const Cli& cli, IgnoreList ignore_list, PlacementCommand command) {
    auto report = analysis::placement(workspace_path(cli), {cli.language, std::move(ignore_list)}, command.node);
    if (!report.ok()) return validation::report_analysis_failure(report.error());
    return print_answer(command.format, *report, 0);
}

}  // namespace quillmesh::cli
