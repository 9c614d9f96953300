/*
 * Logs why an analysis failed or why no dependency rule was checked, and gives callers the exit
 * status that goes with it, if there is one.
 */
#include "apps/cli/validation/common.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "apps/cli/logger.hpp"
#include "apps/cli/validation/violations_pretty_print.hpp"
#include "config_io/read.hpp"

namespace quillmesh::cli::validation {

int report_analysis_failure(const analysis::AnalysisError& error) {
    log_error(error.text());
    return analysis::exit_code(error);
}

void warn_no_config_file() {
    log_warn(
        "No configuration file (quillmesh.yaml, quillmesh.yml or quillmesh.json) found: no dependency rule "
        "was checked");
}

std::optional<int> report_rules_not_applied(bool ci, std::string_view sources) {
    const std::string message = fmt::format(
        "The configuration declares layers or rules, but none of them apply to what was scanned, so no dependency "
        "rule was checked: {}",
        sources);
    // The message is the same in both modes; only the log level and the result differ. An empty
    // result tells the caller to go on, 3 to end the run with that status.
    if (!ci) {
        log_warn(message);
        return std::nullopt;
    }
    log_error(message);
    return 3;
}

std::string config_file_name(const std::string& directory) {
    if (const auto found = config_io::find_config_file(std::filesystem::path(directory))) {
        // Only the last part of the path, without the directory.
        return found->filename().string();
    }
    return std::string(kDefaultConfigFileName);
}

}  // namespace quillmesh::cli::validation
