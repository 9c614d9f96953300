#pragma once

// Markdown pages of the two main checks (rule validation and tangles) and of the
// single answers (new findings since a revision, placement, cycle and dependency
// verdicts). Pure: finished results in, one text out. Every line ends with "\n".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dependency_evidence.hpp"
#include "core/validation/circles.hpp"
#include "core/validation/cycle_check.hpp"
#include "core/validation/diff.hpp"
#include "core/validation/validator.hpp"
#include "core/validation/verdict.hpp"

namespace quillmesh::core {

// The page of `validate`: rules, then tangles without cut statements or moves.
std::string render_validation_markdown(const ValidationResult& rules, const CircleValidationResult& circles);
// The page of `validate-rules`.
std::string render_rules_markdown(const ValidationResult& rules);
// The page of `check-circles`, with cut statements and symbol moves drawn from `references`.
std::string render_circles_markdown(const CircleValidationResult& circles,
                                    const std::vector<EvidenceReference>& references);
// The "Edges inside each tangle" section; empty text when there is no tangle.
std::string render_tangle_edges_markdown(const CircleValidationResult& circles);

// The page of findings new since `revision`: only the added violations and tangles.
// `growth` (parallel to the added tangles, or empty) names what each grown one gained.
std::string render_new_findings_markdown(const ValidationDiff& diff, std::string_view revision,
                                         const std::vector<std::optional<TangleGrowth>>& growth = {});
std::string render_placement_markdown(const Placement& placement, std::string_view path);
// The body of the placement page: the layer line and what the path may depend on and
// be depended on by. The block-context page opens with the same lines.
void push_placement_lines(std::string& out, const Placement& placement);
std::string render_cycle_verdict_markdown(const CycleVerdict& verdict, std::string_view from, std::string_view to);
std::string render_dependency_verdict_markdown(const DependencyVerdict& verdict, std::string_view from,
                                               std::string_view to);

// Label of one end of a violation: package, "::module", "::item" as present, else the
// file path, else "<unknown>".
std::string format_location(const ViolationLocation& end);

// For each tangle, the positions of earlier tangles that are coarser views of it.
std::vector<std::vector<std::size_t>> coarser_tangles(const std::vector<CircularDependency>& tangles);

}  // namespace quillmesh::core
