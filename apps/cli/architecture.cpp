/*
 * Runs the two commands that describe a workspace's structure: one summarises its architecture,
 * the other proposes layers for it. For each, from_parsed turns the parsed options into a command
 * record, run hands that to a run_ function, and this calls the analysis, checks the format and
 * prints through the matching render overload. Analysis errors are dealt with before the format is
 * looked at, so when both are wrong only the analysis error is reported.
 */
#include "apps/cli/architecture.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/cli/command_line.hpp"
#include "apps/cli/console.hpp"
#include "apps/cli/logger.hpp"
#include "apps/cli/validation/common.hpp"
#include "core/workspace.hpp"

namespace quillmesh::cli {

namespace architecture {
namespace {

// These two commands log an unknown format, after the analysis, rather than writing it
// to standard error directly.
std::optional<Format> known_format(const FormatOption& option) {
    const std::optional<Format> format = option.report_format();
    // The text as typed is kept in the option, so the message can quote it although no Format
    // could be made from it.
    if (!format) log_error(fmt::format("Unknown format: '{}'. Expected 'markdown' or 'json'.", option.text()));
    return format;
}

}  // namespace

std::string render(const analysis::ArchitectureReport& report, Format format) {
    // JSON carries only the view, while the Markdown renderer is given the whole report.
    if (format == Format::Json) return core::dump_json(core::to_ordered_json(report.view), 2);
    return analysis::render_markdown(report);
}

std::string render(const analysis::SuggestLayersReport& report, Format format) {
    // Without sections there is a single suggestion in report.result; with sections, that field is
    // not used and each entry is rendered instead.
    if (report.sections.empty()) {
        if (format == Format::Json) return core::dump_json(core::to_ordered_json(report.result), 2);
        return report.result.to_markdown();
    }
    // One suggestion per language group, each for the section `validate` reads for it.
    if (format == Format::Json) {
        // ordered_json keeps insertion order, so the groups appear in the order of report.sections
        // and "status" comes before "workspaces". A plain json object would sort the keys.
        nlohmann::ordered_json sections = nlohmann::ordered_json::object();
        for (const auto& [name, result] : report.sections) sections[name] = core::to_ordered_json(result);
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        out["status"] = "per_workspace";
        out["workspaces"] = std::move(sections);
        return core::dump_json(out, 2);
    }
    std::string out;
    for (const auto& [name, result] : report.sections) {
        // The extra newline goes between pages: out is still empty before the first one, so
        // nothing precedes it.
        if (!out.empty()) out += '\n';
        out += result.to_markdown(name);
    }
    return out;
}

int run_architecture(std::optional<core::Language> language, const Cli& cli, IgnoreList ignore_list,
                     const ArchitectureCommand& command, bool quiet, const scanner::ScannerFactory& factory) {
    // This only announces the clamping; the depth is passed on below as it was typed. With the
    // maximum of 4 named in the help text, --depth 9 logs "Depth 9 exceeds maximum, clamping to
    // 4". An absent depth gives no notice.
    if (command.depth && *command.depth > analysis::kMaxArchitectureDepth && !quiet) {
        log_info(
            fmt::format("Depth {} exceeds maximum, clamping to {}", *command.depth, analysis::kMaxArchitectureDepth));
    }
    auto report = analysis::architecture_with_view(workspace_path(cli), {language, std::move(ignore_list)},
                                                   command.depth, command.view, factory);
    if (!report.ok()) {
        const analysis::AnalysisError& error = report.error();
        // This path bypasses report_analysis_failure, so it has to add the newline and pick the
        // exit code itself. Other errors under quiet still take the common route.
        if (quiet && error.kind == analysis::AnalysisError::Kind::ViewNotFound) {
            write_stderr(escape_control_chars(error.text()) + "\n");
            return analysis::exit_code(error);
        }
        return validation::report_analysis_failure(error);
    }
    const std::optional<Format> format = known_format(command.format);
    if (!format) return 2;
    // The lambda borrows report, and the type of report selects the render overload.
    return print_rendered(*format, "Failed to serialize architecture view to JSON", 0,
                          [&](Format chosen) { return render(*report, chosen); });
}

int run_suggest_layers(std::optional<core::Language> language, const Cli& cli, IgnoreList ignore_list,
                       const SuggestLayersCommand& command, const scanner::ScannerFactory& factory) {
    auto report = analysis::suggest_layers(workspace_path(cli), {language, std::move(ignore_list)}, factory);
    if (!report.ok()) return validation::report_analysis_failure(report.error());
    const std::optional<Format> format = known_format(command.format);
    if (!format) return 2;
    return print_rendered(*format, "Failed to serialize layer suggestion to JSON", 0,
                          [&](Format chosen) { return render(*report, chosen); });
}

}  // namespace architecture

// The spec is built on the first call and lives until the program ends, so the reference stays
// valid. Its long names must match the strings that from_parsed looks up: a name changed in one
// place only would make the option look absent.
const CommandSpec& ArchitectureCommand::spec() {
    static const CommandSpec spec{
        "Print a compact architecture summary suitable as LLM context.",
        {},
        {
            {"--format", "", OptionKind::Value, false, kFormatMarkdownJson},
            {"--depth", "", OptionKind::Value, false,
             "drill-down depth: 0 = packages only (default), 1 = top-level modules, 2+ = sub-modules. Capped at 4. "
             "With --view, overrides the view's depth."},
            {"--view", "", OptionKind::Value, false,
             "scope the summary to a saved or built-in view by name (as listed under \"Views\" in the output): its "
             "depth, expanded and hidden nodes, LOC bounds and cross-/within-package edge toggles apply"},
        },
        {},
    };
    return spec;
}

ParseResult<ArchitectureCommand> ArchitectureCommand::from_parsed(const ParsedArgs& a, std::string_view command_path) {
    ArchitectureCommand record;
    record.format = text_or(a, "--format", "markdown");
    // An absent --depth leaves the field empty rather than 0, so "not given" stays distinct from
    // an explicit 0, which would override a view's depth.
    if (auto depth = a.value("--depth")) {
        // The 8-bit type sets the range accepted here, not the cap: 300 is a usage error, while
        // 200 is accepted and meets the depth maximum in run_architecture.
        auto number = parse_unsigned<std::uint8_t>(*depth);
        if (!number) {
            return parse_error(
                fmt::format("Invalid value for --depth: '{}' is not a number from 0 to 255", shown_argument(*depth)),
                command_path);
        }
        record.depth = *number;
    }
    record.view = a.value("--view");
    return record;
}

int ArchitectureCommand::run(const Cli& cli, IgnoreList ignore_list, ArchitectureCommand command) {
    return architecture::run_architecture(cli.language, cli, std::move(ignore_list), command, cli.quiet);
}

const CommandSpec& SuggestLayersCommand::spec() {
    static const CommandSpec spec{
        "Suggest a layered architecture inferred from the actual package dependency graph: proposed layers, rules "
        "for observed dependencies only, and per-package evidence. Read-only \u2014 apply via `write-config` or the "
        "UI.",
        {},
        {
            {"--format", "", OptionKind::Value, false, kFormatMarkdownJson},
        },
        {},
    };
    return spec;
}

// The command path is unnamed because no error is raised here; an unknown format is kept as text
// and refused later by known_format.
ParseResult<SuggestLayersCommand> SuggestLayersCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return SuggestLayersCommand{text_or(a, "--format", "markdown")};
}

int SuggestLayersCommand::run(const Cli& cli, IgnoreList ignore_list, SuggestLayersCommand command) {
    return architecture::run_suggest_layers(cli.language, cli, std::move(ignore_list), command);
}

}  // namespace quillmesh::cli
