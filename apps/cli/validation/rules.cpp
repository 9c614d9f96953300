/*
 * Checks one scanned workspace against the configured rules and reports the violations. The
 * command object passes its options to run_validate_rules, which scans, evaluates the rules,
 * settles configuration problems, and only then prints. Standard output gets either the console
 * report or the text from render. Violations affect the exit status only under --ci.
 */
#include "apps/cli/validation/rules.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include "analysis/scan.hpp"
#include "apps/cli/command_line.hpp"
#include "apps/cli/console.hpp"
#include "apps/cli/logger.hpp"
#include "apps/cli/validation/common.hpp"
#include "apps/cli/validation/json_output.hpp"
#include "apps/cli/validation/violations_pretty_print.hpp"
#include "core/validation/markdown.hpp"

namespace quillmesh::cli {

const CommandSpec& ValidateRulesCommand::spec() {
    static const CommandSpec spec{
        "Validate dependencies against architectural rules only (no circular dependency check)",
        {},
        {
            {"--ci", "", OptionKind::Switch, false,
             "exit with error code when violations are found (for CI/CD pipelines)"},
            {"--pretty", "", OptionKind::Switch, false, kPrettyOverrides},
            {"--format", "", OptionKind::Value, false, kFormatWhenNotPretty},
        },
        {},
    };
    return spec;
}

ParseResult<ValidateRulesCommand> ValidateRulesCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return ValidateRulesCommand{a.has("--ci"), a.has("--pretty"), text_or(a, "--format", "markdown")};
}

// The language is handed over on its own although cli carries it too, because the function below
// takes it as an explicit optional and rejects an empty one.
int ValidateRulesCommand::run(const Cli& cli, IgnoreList ignore_list, ValidateRulesCommand command) {
    return validation::rules::run_validate_rules(cli.language, cli, std::move(ignore_list), command);
}

}  // namespace quillmesh::cli

namespace quillmesh::cli::validation::rules {

std::string render(const analysis::RulesReport& report, Format format) {
    // Reuses the writer of the full validation with no tangles, so readers of the JSON find the
    // same two keys. A format other than JSON falls through to Markdown.
    if (format == Format::Json) return validation_output_json_text(report.validation.violations, {});
    return core::render_rules_markdown(report.validation);
}

int run_validate_rules(std::optional<core::Language> language, const Cli& cli, IgnoreList ignore_list,
                       const ValidateRulesCommand& command, const scanner::ScannerFactory& factory) {
    // Tested before the workspace is touched, so a missing language does not cost a scan.
    if (!language) {
        log_error("--language is required for validate-rules command");
        return 2;
    }
    const std::string directory = workspace_path(cli);
    // Only under --ci is the scan given the factory's failing_on_unread_sources variant; otherwise
    // the caller's factory is used as it is.
    auto context = analysis::load_and_scan(std::filesystem::path(directory), {language, std::move(ignore_list)},
                                           command.ci ? factory.failing_on_unread_sources() : factory);
    if (!context.ok()) return report_load_or_scan_failure(context.error(), 3);

    // The elapsed time of the console report covers the rule check alone.
    const Stopwatch clock;
    const analysis::RulesReport report = analysis::rules_report(context->workspace, context->config);
    const auto elapsed = clock.elapsed();
    // A missing configuration is only warned about and the run goes on to print a report. Rules
    // that were not applied may end the run here, when the helper returns a status; an empty
    // result lets it continue.
    if (!report.config_found) {
        warn_no_config_file();
    } else if (report.rules_not_applied) {
        if (auto failed = report_rules_not_applied(command.ci, report.rule_sources)) return *failed;
    }

    const auto& violations = report.validation.violations;
    // Three violations give 1 with --ci and 0 without it. Output steps below receive this value as
    // the status to return if printing succeeds.
    const int findings = command.ci && !violations.empty() ? 1 : 0;
    if (command.pretty) {
        // Written only in the console form; in the other formats this line would precede the
        // report and break JSON for a parser.
        if (!report.config_found) write_stdout("No rule configuration file found, skipping rule validation.\n");
        print_rules_validation_header();
        display_rules_validation_result(
            report.validation, elapsed,
            violations.empty() ? std::string(kDefaultConfigFileName) : config_file_name(directory));
        // Has to follow the last write, since it decides whether the status of the findings still
        // stands once the output is done.
        return status_after_output(findings);
    }
    // The format option is read only here, so --pretty, which returns above, takes precedence over
    // it.
    return print_report(command.format, "Error serializing rule violations to JSON", findings,
                        [&](Format format) { return render(report, format); });
}

}  // namespace quillmesh::cli::validation::rules
