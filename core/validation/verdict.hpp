#pragma once

// The single questions asked of the rules without a scan: would a dependency be
// allowed (`check_dependency`), and where does a path belong and what may it depend on
// (`resolve_placement`). Both paths are segment lists used exactly as given.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/validation/rules.hpp"
#include "core/validation/validator.hpp"

namespace quillmesh::core {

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
