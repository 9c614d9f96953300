#pragma once

// What the three checking handlers share: the monotonic clock of the console reports,
// the logging of analysis failures, the warnings about rules that were not checked,
// and the exit status once the report has been written.

#include <chrono>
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
// `tip` follows as a second WARN line beginning "Tip: ".
void warn_rules_not_applied(std::string_view tip);

// Name of the configuration file in `directory` for the hint of the rules report;
// the usual name when none can be found.
std::string config_file_name(const std::string& directory);

// The status of a handler whose report has been written: `status`, or 2 when standard
// output did not take all of it. A lost report is a failure even when findings would
// have given 1.
int status_after_output(int status);

// Writes `text` with one line feed, or, when the JSON writer threw, the message
// "{prefix}: {error}" on standard error. Returns false after a failure.
template <class MakeText>
bool print_json(std::string_view failure_prefix, MakeText&& make_text);

}  // namespace quillmesh::cli::validation

#include "apps/cli/validation/common_inl.hpp"
