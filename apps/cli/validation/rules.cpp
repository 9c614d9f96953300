#include "apps/cli/validation/rules.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "apps/cli/console.hpp"
#include "apps/cli/logger.hpp"
#include "apps/cli/validation/common.hpp"
#include "apps/cli/validation/json_output.hpp"
#include "apps/cli/validation/style.hpp"
#include "apps/cli/validation/violations_pretty_print.hpp"
#include "config_io/read.hpp"
#include "config_io/types.hpp"
#include "core/validation/diff.hpp"
#include "core/validation/validator.hpp"
#include "core/validation/view.hpp"
#include "scanner/contract.hpp"

namespace quillmesh::cli::validation::rules {

namespace {

constexpr std::string_view kSectionsTip =
    "validate-rules checks only the top-level layers and rules; `validate` also applies the `workspaces` sections";

}  // namespace

int run_validate_rules(std::optional<core::Language> language, const Cli& cli, analysis::IgnoreList ignore_list,
                       const ValidateRulesCommand& command, const scanner::ScannerFactory& factory) {
    if (!language) {
        log_error("--language is required for validate-rules command");
        return 2;
    }
    const std::string directory = workspace_path(cli);
    const std::filesystem::path root(directory);

    auto config = config_io::load_config(root);
    if (!config) {
        log_error(fmt::format("Error loading config: {}", config.message()));
        return 3;
    }

    scanner::ScanConfig scan_config;
    scan_config.ignore_paths = config_io::merge_ignore_paths(ignore_list, *config);
    scan_config.include_tests = true;
    scan_config.keep_external_references = false;
    auto workspace = factory.scan_workspace_with_language(root, *language, scan_config);
    if (!workspace) {
        log_error(fmt::format("Error scanning workspace: {}", workspace.message()));
        return 2;
    }

    const Stopwatch clock;
    core::ValidationResult result;
    if (!config->has_value()) {
        warn_no_config_file();
        if (command.pretty) write_stdout("No rule configuration file found, skipping rule validation.\n");
    } else {
        const core::RuleConfig rule_config = (*config)->rule_config();
        if (rule_config.layers.empty() && rule_config.rules.empty() && (*config)->sections_declare_rules()) {
            warn_rules_not_applied(kSectionsTip);
        }
        result = core::find_rule_violations(*workspace, rule_config);
    }
    const auto elapsed = clock.elapsed();

    const int findings = command.ci && !result.violations.empty() ? 1 : 0;
    if (command.pretty) {
        print_rules_validation_header();
        display_rules_validation_result(result, elapsed,
                                        result.violations.empty() ? std::string(kDefaultConfigFileName)
                                                                  : config_file_name(directory));
        return status_after_output(findings);
    }
    if (command.format == "json") {
        const bool written = print_json("Error serializing rule violations to JSON", [&] {
            return validation_output_json_text(result.violations, {});
        });
        return written ? status_after_output(findings) : 2;
    }
    if (command.format == "markdown") {
        write_stdout(core::render_rules_markdown(result));
        return status_after_output(findings);
    }
    write_stderr(fmt::format("Unknown format: '{}'. Expected 'markdown' or 'json'.\n", shown(command.format)));
    return 2;
}

}  // namespace quillmesh::cli::validation::rules
