/*
 * Supplies the default of a text option and turns a failed load or scan into one log line and an
 * exit status.
 */
#include "apps/cli/command.hpp"

#include <fmt/format.h>

#include "apps/cli/logger.hpp"

namespace quillmesh::cli {

std::string text_or(const ParsedArgs& args, std::string_view name, std::string_view fallback) {
    return args.value(name).value_or(std::string(fallback));
}

int report_load_or_scan_failure(const analysis::AnalysisError& error, int config_status) {
    switch (error.kind) {
        case analysis::AnalysisError::Kind::Config:
            log_error(fmt::format("Error loading config: {}", error.message));
            return config_status;
        case analysis::AnalysisError::Kind::Scan:
            log_error(fmt::format("Error scanning workspace: {}", error.message));
            return 2;
        // Both kinds leave the switch for the shared lines below, where the error supplies its own
        // text and status and `config_status` plays no part.
        case analysis::AnalysisError::Kind::Message:
        case analysis::AnalysisError::Kind::ViewNotFound: break;
    }
    log_error(error.text());
    return analysis::exit_code(error);
}

}  // namespace quillmesh::cli
