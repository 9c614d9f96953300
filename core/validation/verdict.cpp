/*
 * Answers dependency questions from configured layers and rules, and turns the answers into JSON.
 * `check_dependency` and `resolve_placement` each compile the layers once and hand the result to
 * the label and matching helpers, which keep no state between calls. A check walks the rules in
 * order and stops at the first match; with no match it collects what the source may depend on and
 * puts that into the denial text. A placement collects matches in both directions instead of
 * stopping.
 */
#include "core/validation/verdict.hpp"

#include <algorithm>
#include <functional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quillmesh::core {

// Order decides, not the longest prefix: if the first layer lists `app` and a later one lists the
// deeper path `app`, `db`, a path under both gets the first layer's name.
std::optional<std::string> layer_of(const WorkspacePath& path, const std::vector<LayerWorkspacePaths>& layers) {
    for (const LayerWorkspacePaths& layer : layers) {
        for (const WorkspacePath& prefix : layer.workspace_paths) {
            if (starts_with_prefix(path, prefix)) return layer.name;
        }
    }
    return std::nullopt;
}

std::string selector_label(const DependencySelector& selector) {
    // A selector that carries both a layer and a workspace path is labelled by its layer alone.
    if (selector.layer) return *selector.layer;
    if (selector.workspace_path) return join_qualified_name(*selector.workspace_path);
    return "<empty>";
}

std::string rule_edge_label(const DependencyRule& rule) {
    return fmt::format("{} → {}", selector_label(rule.from), selector_label(rule.to));
}

std::vector<AllowedEdge> dedup_edges(std::vector<AllowedEdge> edges) {
    std::unordered_set<std::string> seen;
    std::vector<AllowedEdge> out;
    for (AllowedEdge& edge : edges) {
        // `insert` copies the node into the set before the edge is moved, so the stored key stays
        // intact. When two rules lead to `db`, only the first rule's label survives as the reason.
        if (seen.insert(edge.node).second) out.push_back(std::move(edge));
    }
    return out;
}

std::vector<AllowedEdge> allowed_dependencies_of(const WorkspacePath& path, const std::vector<DependencyRule>& rules,
                                                 const std::vector<LayerWorkspacePaths>& layers) {
    std::vector<AllowedEdge> edges;
    for (const DependencyRule& rule : rules) {
        // Only the `from` side is tested against the path; the target is reported as its selector
        // label, not expanded into concrete paths.
        if (selector_matches(rule.from, path, layers))
            edges.push_back({selector_label(rule.to), rule_edge_label(rule)});
    }
    return dedup_edges(std::move(edges));
}

std::string describe_denied(const WorkspacePath& from, const WorkspacePath& to,
                            const std::optional<std::string>& from_layer, const std::optional<std::string>& to_layer,
                            const std::vector<AllowedEdge>& allowed_targets) {
    auto side = [](const WorkspacePath& path, const std::optional<std::string>& layer) {
        if (layer) return fmt::format("`{}` is in layer `{}`", join_qualified_name(path), *layer);
        return fmt::format("`{}` is in no layer", join_qualified_name(path));
    };
    // One missing layer is enough to pick the second sentence, because the first needs both names
    // to print.
    const std::string layer_sentence =
        from_layer && to_layer ? fmt::format("No rule permits {} → {}.", *from_layer, *to_layer)
                               : std::string(
                                     "Dependencies to or from unlayered code need an explicit rule or a layer "
                                     "assignment.");
    std::string hint;
    if (allowed_targets.empty()) {
        hint = fmt::format("`{}` may not depend on anything under the current rules.", join_qualified_name(from));
    } else {
        std::string targets;
        for (std::size_t i = 0; i < allowed_targets.size(); ++i) {
            // The separator goes before each entry but the first, giving for example "db (app →
            // db), util (app → util)".
            if (i) targets += ", ";
            targets += fmt::format("{} ({})", allowed_targets[i].node, allowed_targets[i].reason);
        }
        hint = fmt::format("Allowed targets from `{}`: {}.", join_qualified_name(from), targets);
    }
    return fmt::format("{}; {}. {} {}", side(from, from_layer), side(to, to_layer), layer_sentence, hint);
}

DependencyVerdict check_dependency(const RuleConfig& rules, const WorkspacePath& from, const WorkspacePath& to) {
    const std::vector<LayerWorkspacePaths> layers = compile_layer_workspace_paths(rules.layers);
    DependencyVerdict verdict;
    // Both lists must be empty for this shortcut. Layers without rules fall through to the loop,
    // match nothing and are denied. The layer fields stay unset on this return.
    if (rules.layers.empty() && rules.rules.empty()) {
        verdict.allowed = true;
        verdict.reason = "No rules or layers configured — all dependencies are permitted.";
        return verdict;
    }
    // Filled in before the rules are tried, so allowed and denied verdicts both report the layers.
    verdict.from_layer = layer_of(from, layers);
    verdict.to_layer = layer_of(to, layers);
    for (const DependencyRule& rule : rules.rules) {
        if (!rule_matches(from, to, rule, layers)) continue;
        verdict.allowed = true;
        verdict.reason = rule.description
                             ? fmt::format("Allowed by rule {} (\"{}\").", rule_edge_label(rule), *rule.description)
                             : fmt::format("Allowed by rule {}.", rule_edge_label(rule));
        // Stores a copy, so the verdict doesn't depend on the lifetime of `rules`.
        verdict.matched_rule = rule;
        return verdict;
    }
    // `allowed` is still false here from its default initializer; only the reason needs filling
    // in.
    verdict.reason = describe_denied(from, to, verdict.from_layer, verdict.to_layer,
                                     allowed_dependencies_of(from, rules.rules, layers));
    return verdict;
}

Placement resolve_placement(const RuleConfig& rules, const WorkspacePath& path) {
    const std::vector<LayerWorkspacePaths> layers = compile_layer_workspace_paths(rules.layers);
    Placement placement;
    placement.layer = layer_of(path, layers);
    placement.allowed_dependencies = allowed_dependencies_of(path, rules.rules, layers);
    // Mirror image of `allowed_dependencies_of`: the path is matched against `to` and the node
    // names `from`. For a rule app → db and a path in `db`, the entry is node "app" with reason
    // "app → db".
    std::vector<AllowedEdge> dependents;
    for (const DependencyRule& rule : rules.rules) {
        if (selector_matches(rule.to, path, layers))
            dependents.push_back({selector_label(rule.from), rule_edge_label(rule)});
    }
    placement.allowed_dependents = dedup_edges(std::move(dependents));
    return placement;
}

nlohmann::ordered_json to_ordered_json(const AllowedEdge& edge) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["node"] = edge.node;
    j["reason"] = edge.reason;
    return j;
}

namespace {
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    // Both branches build a JSON value so the conditional has one type, and the key stays in the
    // output with null when the text is absent.
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}
nlohmann::ordered_json edge_list(const std::vector<AllowedEdge>& edges) {
    // Starting from an explicit array makes an empty list print as [] rather than null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const AllowedEdge& edge : edges) out.push_back(to_ordered_json(edge));
    return out;
}
}  // namespace

nlohmann::ordered_json to_ordered_json(const DependencyVerdict& verdict) {
    // `ordered_json` keeps insertion order, so the order of these assignments is the order of keys
    // in the output.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["allowed"] = verdict.allowed;
    j["from_layer"] = optional_text(verdict.from_layer);
    j["to_layer"] = optional_text(verdict.to_layer);
    j["reason"] = verdict.reason;
    if (verdict.matched_rule) j["matched_rule"] = to_ordered_json(*verdict.matched_rule);
    return j;
}

nlohmann::ordered_json to_ordered_json(const Placement& placement) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["layer"] = optional_text(placement.layer);
    j["allowed_dependencies"] = edge_list(placement.allowed_dependencies);
    j["allowed_dependents"] = edge_list(placement.allowed_dependents);
    return j;
}

}  // namespace quillmesh::core
