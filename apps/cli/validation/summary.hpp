#pragma once

// The summary box that `validate --pretty` prints after its rules and circles reports.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/validation/circles.hpp"
#include "core/validation/validator.hpp"

namespace quillmesh::cli::validation {

// Styles of a row's value.
enum class ValueStyle { Good, Bad, Detail, Time };

// One row, "│  label<padding>value  │", 55 columns inside the borders when the texts
// fit; a longer row pushes the right border out.
std::string render_row(std::string_view label, std::string_view value, ValueStyle style);

std::string render_validation_summary(const core::ValidationResult& validation,
                                      const std::vector<core::CircularDependency>& circles,
                                      std::chrono::nanoseconds elapsed);
void print_validation_summary(const core::ValidationResult& validation,
                              const std::vector<core::CircularDependency>& circles, std::chrono::nanoseconds elapsed);

}  // namespace quillmesh::cli::validation
