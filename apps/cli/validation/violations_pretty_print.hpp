#pragma once

// The console report of a rule validation (`validate --pretty`, `validate-rules
// --pretty`) and the pieces that the run comparison of `diff` reuses: the coloured
// endpoint text and the compiler-style excerpt of the statement behind a violation.
//
// Every text from the repository (package, module, item, file, statement) is shown
// with its control characters escaped. The `render_*` functions return the text that
// the matching `print_*` / `display_*` function writes to standard output.

#include <chrono>
#include <string>
#include <string_view>

#include "core/validation/validator.hpp"
#include "core/validation/violation.hpp"
#include "core/workspace.hpp"

namespace quillmesh::cli::validation {

// The file named by the closing hint when the caller does not know which one holds
// the rules.
inline constexpr std::string_view kDefaultConfigFileName = "quillmesh.yaml";

std::string render_rules_validation_header();
void print_rules_validation_header();

// Counts and verdict, then (with violations) the table of disallowed package pairs,
// one entry per violation with its source excerpt, and the hint naming
// `config_file_name`.
std::string render_rules_validation_result(const core::ValidationResult& result, std::chrono::nanoseconds elapsed,
                                           std::string_view config_file_name = kDefaultConfigFileName);
void display_rules_validation_result(const core::ValidationResult& result, std::chrono::nanoseconds elapsed,
                                     std::string_view config_file_name = kDefaultConfigFileName);

// Package (cyan), "::module" (white), "::item" (dimmed) as present and non-empty (the
// package even when empty); else the file path (yellow); else "<unknown>" (dimmed).
std::string format_location(const core::ViolationLocation& end);

// The entry line of one violation ("  ✗ from -> to") and, when it has a location, the
// five-line excerpt.
std::string render_violation_entry(const core::RuleViolation& violation);

// Five lines: the file position, the statement with a gutter holding the line number,
// and carets under the referenced path (or under the whole trimmed statement when
// the path does not occur in it).
std::string render_evidence_diagnostic(const core::SourceLocation& location, const core::RuleViolation& violation);

}  // namespace quillmesh::cli::validation
