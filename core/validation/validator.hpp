#pragma once

// The whitelist rule validator. Every reference from a block below a package to a
// package of the workspace must be allowed by some rule; references to outside
// packages are exempt. The matching of paths against layers and rules lives here too;
// the single questions asked without a scan build on it (core/validation/verdict.hpp).
//
// Paths are segment lists, package first. Segments are compared in normal form
// ('-' read as '_'), case-sensitive, without wildcards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/validation/rules.hpp"
#include "core/validation/violation.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core {

struct ValidationResult {
    std::vector<RuleViolation> violations;   // tree-walk (pre-order) order, duplicates kept
    std::uint64_t dependencies_checked = 0;  // every reference not to an outside package
    std::uint64_t dependencies_allowed = 0;  // checked == allowed + violations.size()

    bool operator==(const ValidationResult&) const = default;
};

// A configured layer as the matcher sees it: name and workspace paths, no description.
struct LayerWorkspacePaths {
    std::string name;
    std::vector<WorkspacePath> workspace_paths;

    bool operator==(const LayerWorkspacePaths&) const = default;
};

ValidationResult find_rule_violations(const Workspace& workspace, const RuleConfig& rules);

// Plain split at every "::": empty segments stay ("" gives one empty segment).
WorkspacePath workspace_path_to_segments(std::string_view text);
// Normalised segment prefix test; an empty prefix is a prefix of every path.
bool starts_with_prefix(const WorkspacePath& path, const WorkspacePath& prefix);
std::vector<LayerWorkspacePaths> compile_layer_workspace_paths(const std::vector<Layer>& layers);
// A layer selector is decided by the first layer of that exact name alone; otherwise
// a workspace path is a prefix test; a selector with neither matches nothing.
bool selector_matches(const DependencySelector& selector, const WorkspacePath& path,
                      const std::vector<LayerWorkspacePaths>& layers);
bool rule_matches(const WorkspacePath& source, const WorkspacePath& target, const DependencyRule& rule,
                  const std::vector<LayerWorkspacePaths>& layers);

}  // namespace quillmesh::core
