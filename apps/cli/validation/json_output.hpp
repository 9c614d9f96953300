#pragma once

// The pretty JSON of the checking commands, written one record at a time. A report of
// a large workspace runs to a hundred megabytes of text; building the JSON value of
// all of it first would hold several times that in memory. Each record is turned into
// its JSON value and written alone, so only the text and one record's value exist at
// once. The bytes are those of writing the whole value with a two-space indent.

#include <string>
#include <vector>

#include "core/validation/circles.hpp"
#include "core/validation/violation.hpp"

namespace quillmesh::cli::validation {

// {"rule_violations": [...], "circles": [...]}, every record in its declared key order.
std::string validation_output_json_text(const std::vector<core::RuleViolation>& violations,
                                        const std::vector<core::CircularDependency>& circles);

// {"circles": [...]}, every tangle written as a JSON value (keys in byte order).
std::string circles_json_text(const std::vector<core::CircularDependency>& circles);

}  // namespace quillmesh::cli::validation
