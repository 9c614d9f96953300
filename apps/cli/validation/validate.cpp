/*
 * Runs the validate command from parsed options to exit status. run_validation picks one of two
 * paths: with --since it compares against a revision and reports what was added, without it one
 * scan feeds the rules report, the circles report and the summary. Both paths keep the same order:
 * a failed analysis ends the run first, then report_unchecked may end it, and only then is a
 * report written. The render functions return text and leave the printing to their callers.
 */
#include "apps/cli/validation/validate.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "analysis/since.hpp"
#include "analysis/validation.hpp"
#include "apps/cli/command_line.hpp"
#include "apps/cli/console.hpp"
#include "apps/cli/validation/circles.hpp"
#include "apps/cli/validation/common.hpp"
#include "apps/cli/validation/diff.hpp"
#include "apps/cli/validation/json_output.hpp"
#include "apps/cli/validation/style.hpp"
#include "apps/cli/validation/summary.hpp"
#include "apps/cli/validation/violations_pretty_print.hpp"
#include "core/validation/diff.hpp"
#include "core/validation/markdown.hpp"

namespace quillmesh::cli {

const CommandSpec& ValidateCommand::spec() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const CommandSpec spec{
        "Validate dependencies against architectural rules and regarding circular dependencies",
        {},
        {
            {"--ci", "", OptionKind::Switch, false,
             "exit with error code when violations are found (for CI/CD pipelines)"},
            {"--pretty", "", OptionKind::Switch, false, kPrettyOverrides},
            {"--format", "", OptionKind::Value, false, kFormatWhenNotPretty},
            {"--since", "", OptionKind::Value, false,
             "report only issues added since this git ref (e.g. HEAD): prints nothing and exits 0 when there are "
             "none, exits 1 otherwise (for hooks)"},
        },
        {},
    };
    return spec;
}

ParseResult<ValidateCommand> ValidateCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    // The values follow the declaration order of the struct's fields; swapping ci and pretty there
    // would still compile and exchange the two switches.
    return ValidateCommand{a.has("--ci"), a.has("--pretty"), text_or(a, "--format", "markdown"), a.value("--since")};
}

int ValidateCommand::run(const Cli& cli, IgnoreList ignore_list, ValidateCommand command) {
    return validation::run_validation(cli.language, cli, std::move(ignore_list), command);
}

}  // namespace quillmesh::cli

namespace quillmesh::cli::validation {

namespace {

// Says that no rule was checked, when none was; gives the status that ends the run
// when that fails the gate (--ci).
std::optional<int> report_unchecked(bool ci, bool config_found, bool rules_not_applied, std::string_view sources) {
    // A missing configuration file gives a warning and no status, so the run goes on to the
    // circles even under --ci.
    if (!config_found) {
        warn_no_config_file();
    } else if (rules_not_applied) {
        return report_rules_not_applied(ci, sources);
    }
    return std::nullopt;
}

// Added violations or circles give status 1 with or without --ci; command.ci is read here only for
// the case of rules that were not applied.
int run_since(const std::string& directory, const std::string& revision, std::optional<core::Language> language,
              IgnoreList ignore_list, const ValidateCommand& command, const scanner::ScannerFactory& factory) {
    auto comparison = analysis::validate_since(directory, revision, {language, std::move(ignore_list)}, factory);
    if (!comparison.ok()) return report_analysis_failure(comparison.error());
    if (auto failed = report_unchecked(command.ci, comparison->config_found, comparison->rules_not_applied,
                                       comparison->rule_sources))
        return *failed;

    const core::ValidationDiff& diff = comparison->diff;
    // Checked before the form is chosen: nothing new means no output in every form.
    if (diff.rule_violations_added.empty() && diff.circles_added.empty()) return 0;

    if (command.pretty) {
        display_validation_diff(diff, comparison->growth);
        return status_after_output(1);
    }
    // Every format text but "json" prints the Markdown here: a hook gets readable output.
    const Format format = command.format.format() == Format::Json ? Format::Json : Format::Markdown;
    return print_rendered(format, "Error serializing validation diff to JSON", 1,
                          [&](Format form) { return render(diff, comparison->growth, revision, form); });
}

}  // namespace

std::string render(const analysis::ValidationReport& report, Format format) {
    // The JSON takes only the violations and the circle list, so counts such as
    // dependencies_checked do not reach it; the Markdown writer gets both whole results.
    if (format == Format::Json) {
        return validation_output_json_text(report.validation.violations, report.circles.circular_dependencies);
    }
    return core::render_validation_markdown(report.validation, report.circles);
}

std::string render(const core::ValidationDiff& diff, const std::vector<std::optional<core::TangleGrowth>>& growth,
                   std::string_view revision, Format format) {
    if (format == Format::Json) return core::to_json_text(diff);
    return core::render_new_findings_markdown(diff, revision, growth);
}

int run_validation(std::optional<core::Language> language, const Cli& cli, IgnoreList ignore_list,
                   const ValidateCommand& command, const scanner::ScannerFactory& given) {
    const std::string directory = workspace_path(cli);
    // A gate fails a scan that left a language unread (both sides of --since).
    const scanner::ScannerFactory factory = command.ci ? given.failing_on_unread_sources() : given;
    // ignore_list is moved in this branch, which returns, so the move further down still has the
    // full value to take.
    if (command.since) return run_since(directory, *command.since, language, std::move(ignore_list), command, factory);

    const Stopwatch clock;
    auto report = analysis::validate(directory, {language, std::move(ignore_list)}, factory);
    if (!report.ok()) return report_analysis_failure(report.error());
    // Taken before the reports are printed and handed to the rules, circles and summary displays,
    // so the three work from one figure for the shared scan.
    const auto elapsed = clock.elapsed();
    if (auto failed =
            report_unchecked(command.ci, report->config_found, report->rules_not_applied, report->rule_sources))
        return *failed;

    const auto& violations = report->validation.violations;
    const auto& tangles = report->circles.circular_dependencies;
    // Findings count just under --ci: with three violations and no --ci the status stays 0 and the
    // report still lists them.
    const int findings = command.ci && (!violations.empty() || !tangles.empty()) ? 1 : 0;

    if (command.pretty) {
        if (!report->config_found) write_stdout("No rule configuration file found, skipping rule validation.\n");
        print_rules_validation_header();
        // The file name appears only in the advice that follows violations, so config_file_name is
        // called only when there are some, and the default name fills the argument otherwise.
        display_rules_validation_result(
            report->validation, elapsed,
            violations.empty() ? std::string(kDefaultConfigFileName) : config_file_name(directory));
        circles::print_circular_dependency_header();
        circles::display_circular_dependency_result(tangles, elapsed);
        print_validation_summary(report->validation, tangles, elapsed);
        return status_after_output(findings);
    }
    return print_report(command.format, "Error serializing validation results to JSON", findings,
                        [&](Format format) { return render(*report, format); });
}

}  // namespace quillmesh::cli::validation
