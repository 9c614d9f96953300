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

void warn_rules_not_applied(std::string_view tip) {
    log_warn(
        "The configuration declares layers or rules, but none of them apply to what was scanned: no "
        "dependency rule was checked");
    log_warn(fmt::format("Tip: {}", tip));
}

std::string config_file_name(const std::string& directory) {
    if (const auto found = config_io::find_config_file(std::filesystem::path(directory))) {
        return found->filename().string();
    }
    return std::string(kDefaultConfigFileName);
}

}  // namespace quillmesh::cli::validation
