#pragma once

// The whitelist rule validator. Every reference from a block below a package to a
// package of the workspace must be allowed by some rule; references to outside
// packages are exempt. Also the single questions asked without a scan: would a
// dependency be allowed (`check_dependency`), and where does a path belong
// (`resolve_placement`).
//
// Paths are segment lists, package first. Segments are compared in normal form
// ('-' read as '_'), case-sensitive, without wildcards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/validation/rules.hpp"
#include "core/validation/violation.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core {

struct ValidationResult {
    std::vector<RuleViolation> violations;  // tree-walk (pre-order) order, duplicates kept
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

// ---- Single questions -------------------------------------------------------------

// A counterpart a path may depend on (or be depended on by), with the rule's label.
struct AllowedEdge {
    std::string node;
    std::string reason;

    bool operator==(const AllowedEdge&) const = default;
};

struct DependencyVerdict {
    bool allowed = false;
    std::optional<std::string> from_layer;
    std::optional<std::string> to_layer;
    std::string reason;
    std::optional<DependencyRule> matched_rule;  // first allowing rule, in configuration order

    bool operator==(const DependencyVerdict&) const = default;
};

struct Placement {
    std::optional<std::string> layer;
    std::vector<AllowedEdge> allowed_dependencies;
    std::vector<AllowedEdge> allowed_dependents;

    bool operator==(const Placement&) const = default;
};

// Both paths are used exactly as given: nothing is resolved against a scan.
DependencyVerdict check_dependency(const RuleConfig& rules, const WorkspacePath& from, const WorkspacePath& to);
Placement resolve_placement(const RuleConfig& rules, const WorkspacePath& path);

// The first layer, in configuration order, with a workspace path that prefixes `path`.
std::optional<std::string> layer_of(const WorkspacePath& path, const std::vector<LayerWorkspacePaths>& layers);
// The layer, else the joined workspace path, else "<empty>".
std::string selector_label(const DependencySelector& selector);
// "{from} → {to}" over the two selector labels.
std::string rule_edge_label(const DependencyRule& rule);
std::vector<AllowedEdge> allowed_dependencies_of(const WorkspacePath& path, const std::vector<DependencyRule>& rules,
                                                 const std::vector<LayerWorkspacePaths>& layers);
std::string describe_denied(const WorkspacePath& from, const WorkspacePath& to,
                            const std::optional<std::string>& from_layer, const std::optional<std::string>& to_layer,
                            const std::vector<AllowedEdge>& allowed_targets);
// Keeps the first entry per `node`, in order.
std::vector<AllowedEdge> dedup_edges(std::vector<AllowedEdge> edges);

// Declared-order JSON. Layers are written as null when absent; `matched_rule` only
// when present, in the configuration file's form of a rule.
nlohmann::ordered_json to_ordered_json(const AllowedEdge& edge);
nlohmann::ordered_json to_ordered_json(const DependencyVerdict& verdict);
nlohmann::ordered_json to_ordered_json(const Placement& placement);

}  // namespace quillmesh::core
