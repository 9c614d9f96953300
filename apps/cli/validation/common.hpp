#pragma once

// What the three checking handlers share: the monotonic clock of the console reports,
// the logging of analysis failures and the warnings about rules that were not checked.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/error.hpp"

namespace quillmesh::cli::validation {

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    std::chrono::nanoseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// Logs the error's text at ERROR and gives its exit status (3 or 2).
int report_analysis_failure(const analysis::AnalysisError& error);

// A clean result must not pass for a checked one: these say on standard error (through
// the logger) that no rule was checked, and why.
void warn_no_config_file();
// The configuration declares layers or rules, but none apply to what was scanned
// (`sources` says which rule set each part read): a WARN, or under --ci an ERROR, as a
// gate that checks nothing must not pass. Gives the exit status the run ends with: 3
// under --ci, else nothing (the run goes on).
std::optional<int> report_rules_not_applied(bool ci, std::string_view sources);

// Name of the configuration file in `directory` for the hint of the rules report;
// the usual name when none can be found.
std::string config_file_name(const std::string& directory);

}  // namespace quillmesh::cli::validation
