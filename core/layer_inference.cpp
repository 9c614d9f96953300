#include "core/layer_inference.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core/architecture_view.hpp"
#include "core/block_walk.hpp"
#include "core/markdown_text.hpp"
#include "core/validation/graph_search.hpp"

namespace quillmesh::core {
namespace {

using Edges = std::vector<std::pair<std::string, std::string>>;

// Report lines: names from the repository are made inert (core/markdown_text.hpp).
template <typename... Args>
void linef(std::string& out, fmt::format_string<markdown_detail::inert_t<Args>...> format, Args&&... args) {
    append_markdown(out, format, std::forward<Args>(args)...);
}

// Calls `visit` for `root` and every block below it, in pre-order.
template <typename Visit>
void walk_subtree(const BuildingBlock& root, Visit&& visit) {
    visit(root);
    std::vector<std::string_view> path;
    walk_descendants(root, path,
                     [&](const BuildingBlock& block, const std::vector<std::string_view>&) { visit(block); });
}

// Whether the package block or any block below it references its own package.
bool has_local_dep(const BuildingBlock& package, const PackageNameSet& names) {
    bool found = false;
    walk_subtree(package, [&](const BuildingBlock& block) {
        if (found) return;
        for (const DependencyReference& reference : block.dependencies) {
            if (reference.classify(package.name, names) == ReferenceScope::SamePackage) {
                found = true;
                return;
            }
        }
    });
    return found;
}

// The children of the one package as the validator resolves a reference into them:
// a module path leads to the child its first segment names ('-' read as '_'); a path
// that names no child, and a reference without a module path (an item of the crate
// root, say), fall back to the first of lib, main or the package's own name that is a
// child. Edges drawn this way are exactly the ones validation checks, so the suggested
// layering allows every reference it will meet.
class ChildResolver {
public:
    explicit ChildResolver(const BuildingBlock& package) {
        for (const BuildingBlock& child : package.children)
            by_normal_name_.emplace(normalize_package_name(child.name), &child.name);
        for (const std::string_view candidate :
             {std::string_view("lib"), std::string_view("main"), std::string_view(package.name)}) {
            fallback_ = find(candidate);
            if (fallback_ != nullptr) break;
        }
    }

    // The child the reference lands in, or null when it lands in none (then only the
    // package itself holds its target).
    const std::string* resolve(const DependencyReference& reference) const {
        if (reference.module_path) {
            const std::string& module_path = *reference.module_path;
            if (const std::string* child = find(std::string_view(module_path).substr(0, module_path.find("::"))))
                return child;
        }
        return fallback_;
    }

private:
    // The first child of that name; two children spelt alike are one place to a rule.
    const std::string* find(std::string_view name) const {
        auto found = by_normal_name_.find(normalize_package_name(name));
        return found == by_normal_name_.end() ? nullptr : found->second;
    }

    std::unordered_map<std::string, const std::string*> by_normal_name_;
    const std::string* fallback_ = nullptr;
};

// What one child references inside the package: its edges to siblings, whether it
// references itself, and the paths that land in no child.
void collect_module_edges(const BuildingBlock& package, const BuildingBlock& child, const ChildResolver& children,
                          const PackageNameSet& names, std::set<std::pair<std::string_view, std::string_view>>& edges,
                          GraphNode& node) {
    std::set<WorkspacePath> unplaced;
    walk_subtree(child, [&](const BuildingBlock& block) {
        for (const DependencyReference& reference : block.dependencies) {
            if (reference.classify(package.name, names) != ReferenceScope::SamePackage) continue;
            const std::string* target = children.resolve(reference);
            if (target == nullptr) {
                // Validation matches such a reference by its full path or by the package
                // alone; a rule to its first two segments allows exactly those paths.
                WorkspacePath path{package.name};
                if (reference.module_path) {
                    const std::string& module_path = *reference.module_path;
                    path.emplace_back(module_path.substr(0, module_path.find("::")));
                }
                unplaced.insert(std::move(path));
            } else if (same_package_name(*target, child.name)) {
                node.has_local_deps = true;
            } else {
                edges.emplace(child.name, *target);
            }
        }
    });
    // A rule to the package as a whole covers every other path inside it.
    if (unplaced.count(WorkspacePath{package.name}) != 0) unplaced = {WorkspacePath{package.name}};
    node.unplaced_targets.assign(unplaced.begin(), unplaced.end());
}

LayerSuggestionResult collect_module_graph(const BuildingBlock& package, const PackageNameSet& names, bool replaces) {
    const ChildResolver children(package);

    std::set<std::pair<std::string_view, std::string_view>> pairs;
    std::vector<GraphNode> nodes;
    nodes.reserve(package.children.size());
    for (const BuildingBlock& child : package.children) {
        GraphNode node{fmt::format("{}::{}", package.name, child.name),
                       child.loc,
                       WorkspacePath{package.name, child.name},
                       false,
                       {}};
        collect_module_edges(package, child, children, names, pairs, node);
        nodes.push_back(std::move(node));
    }
    Edges edges;
    edges.reserve(pairs.size());
    for (const auto& [from, to] : pairs) {
        edges.emplace_back(fmt::format("{}::{}", package.name, from), fmt::format("{}::{}", package.name, to));
    }
    return infer(nodes, edges, "module", replaces);
}

// Longest-path levels of the condensed graph, bottom 0, computed on an explicit stack:
// a chain of components may be as long as the workspace is large.
std::vector<std::uint64_t> component_levels(const std::vector<std::vector<std::size_t>>& successors) {
    const std::size_t count = successors.size();
    std::vector<std::optional<std::uint64_t>> level(count);
    struct Frame {
        std::size_t component;
        std::size_t next;
    };
    std::vector<Frame> stack;
    for (std::size_t start = 0; start < count; ++start) {
        if (level[start]) continue;
        stack.push_back({start, 0});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const std::vector<std::size_t>& next = successors[frame.component];
            if (frame.next < next.size()) {
                const std::size_t successor = next[frame.next++];
                // The condensed graph has no loops, so a successor is either done or new.
                if (!level[successor]) stack.push_back({successor, 0});
                continue;
            }
            std::uint64_t value = 0;
            for (std::size_t successor : next) value = std::max(value, *level[successor] + 1);
            level[frame.component] = value;
            stack.pop_back();
        }
    }
    std::vector<std::uint64_t> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = *level[i];
    return out;
}

DependencyRule layer_rule(const std::string& from, const std::string& to) {
    return DependencyRule{DependencySelector{from, std::nullopt}, DependencySelector{to, std::nullopt},
                          fmt::format("{} → {}", from, to)};
}

}  // namespace

std::string layer_name(std::uint64_t level, std::uint64_t max_level) {
    if (level == 0) return "Core";
    if (level == max_level) return "Apps";
    return fmt::format("Layer {}", level);
}

LayerSuggestionResult suggest_layers(const Workspace& workspace, const RuleConfig& rules) {
    const bool replaces = !rules.layers.empty();
    const std::vector<const BuildingBlock*> packages = workspace.packages();
    const PackageNameSet names = workspace.package_names();
    if (packages.size() == 1) return collect_module_graph(*packages.front(), names, replaces);

    std::vector<GraphNode> nodes;
    nodes.reserve(packages.size());
    for (const BuildingBlock* package : packages) {
        nodes.push_back(
            GraphNode{package->name, package->loc, WorkspacePath{package->name}, has_local_dep(*package, names), {}});
    }
    std::vector<PackageEdge> package_edges = collect_package_edges(workspace);
    Edges edges;
    edges.reserve(package_edges.size());
    for (PackageEdge& edge : package_edges) edges.emplace_back(std::move(edge.from), std::move(edge.to));
    return infer(nodes, edges, "package", replaces);
}

LayerSuggestionResult infer(const std::vector<GraphNode>& nodes, const Edges& edges, std::string_view unit,
                            bool replaces_existing_layers) {
    using Insufficient = LayerSuggestionResult::InsufficientStructure;
    if (nodes.size() < 2) {
        return {Insufficient{fmt::format("found only one {} — layers need at least two", unit)}};
    }
    if (edges.empty()) {
        return {Insufficient{fmt::format("no cross-{} dependencies found — there is no structure to layer yet", unit)}};
    }

    // Node names numbered in name order, so that ordering ids orders names; a workspace
    // may hold two packages of one name, which are one node of the graph.
    InternedGraph graph;
    {
        std::vector<std::string_view> sorted;
        sorted.reserve(nodes.size());
        for (const GraphNode& node : nodes) sorted.push_back(node.name);
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        graph.names.assign(sorted.begin(), sorted.end());
    }
    std::unordered_map<std::string_view, NodeId> id_of;
    id_of.reserve(graph.names.size());
    for (NodeId id = 0; id < graph.names.size(); ++id) id_of.emplace(graph.names[id], id);
    std::vector<std::pair<NodeId, NodeId>> edge_ids;
    edge_ids.reserve(edges.size());
    for (const auto& [from, to] : edges) edge_ids.emplace_back(id_of.at(from), id_of.at(to));
    graph.adjacency.resize(graph.names.size());
    for (const auto& [from, to] : edge_ids) graph.adjacency[from].push_back(to);
    for (std::vector<NodeId>& next : graph.adjacency) {
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
    }

    // Components ordered as lists of member names, each list in name order.
    std::vector<std::vector<NodeId>> components = tarjan_sccs(graph);
    for (std::vector<NodeId>& component : components) std::sort(component.begin(), component.end());
    std::sort(components.begin(), components.end());
    std::vector<std::size_t> component_of(graph.names.size());
    for (std::size_t i = 0; i < components.size(); ++i) {
        for (NodeId member : components[i]) component_of[member] = i;
    }

    if (components.size() == 1) {
        return {Insufficient{fmt::format(
            "all {} {}s form one mutually-dependent cycle — untangle it first (`check-circles`)", nodes.size(), unit)}};
    }

    std::vector<std::pair<std::size_t, std::size_t>> condensed;
    for (const auto& [from, to] : edge_ids) {
        const std::size_t a = component_of[from];
        const std::size_t b = component_of[to];
        if (a != b) condensed.emplace_back(a, b);
    }
    std::sort(condensed.begin(), condensed.end());
    condensed.erase(std::unique(condensed.begin(), condensed.end()), condensed.end());
    std::vector<std::vector<std::size_t>> successors(components.size());
    std::vector<bool> has_incoming(components.size(), false);
    for (const auto& [a, b] : condensed) {
        successors[a].push_back(b);
        has_incoming[b] = true;
    }
    std::vector<std::uint64_t> level = component_levels(successors);
    const std::uint64_t max_level = *std::max_element(level.begin(), level.end());
    if (max_level == 0) {
        return {Insufficient{fmt::format("the cross-{} dependencies form no acyclic structure to layer", unit)}};
    }
    // What depends on something and nothing depends on is an entry point: it goes to the
    // top, whatever the length of its longest path.
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (!has_incoming[i] && !successors[i].empty()) level[i] = max_level;
    }
    auto level_of = [&](NodeId id) { return level[component_of[id]]; };

    std::vector<const GraphNode*> by_name;
    by_name.reserve(nodes.size());
    for (const GraphNode& node : nodes) by_name.push_back(&node);
    std::stable_sort(by_name.begin(), by_name.end(),
                     [](const GraphNode* a, const GraphNode* b) { return a->name < b->name; });

    LayerSuggestionResult::Suggested out;
    std::vector<std::string> names_of_level(max_level + 1);
    for (std::uint64_t k = 0; k <= max_level; ++k) names_of_level[k] = layer_name(k, max_level);
    std::vector<std::vector<WorkspacePath>> paths_of_level(max_level + 1);
    for (const GraphNode* node : by_name)
        paths_of_level[level_of(id_of.at(node->name))].push_back(node->workspace_path);
    out.layers.reserve(max_level + 1);
    for (std::uint64_t k = max_level + 1; k-- > 0;) {
        out.layers.push_back(Layer{names_of_level[k], std::nullopt, std::move(paths_of_level[k])});
    }

    // Level pairs of every edge, loops included, highest first.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> observed;
    observed.reserve(edge_ids.size());
    for (const auto& [from, to] : edge_ids) observed.emplace_back(level_of(from), level_of(to));
    std::sort(observed.begin(), observed.end(), std::greater<>());
    observed.erase(std::unique(observed.begin(), observed.end()), observed.end());
    std::set<std::uint64_t> self_levels;
    for (const auto& [a, b] : observed) {
        out.rules.push_back(layer_rule(names_of_level[a], names_of_level[b]));
        if (a == b) self_levels.insert(a);
    }
    for (const GraphNode* node : by_name) {
        if (!node->has_local_deps || self_levels.count(level_of(id_of.at(node->name)))) continue;
        out.rules.push_back(DependencyRule{DependencySelector{std::nullopt, node->workspace_path},
                                           DependencySelector{std::nullopt, node->workspace_path},
                                           fmt::format("{} internal dependencies allowed", node->name)});
    }
    for (const GraphNode* node : by_name) {
        for (const WorkspacePath& target : node->unplaced_targets) {
            out.rules.push_back(DependencyRule{
                DependencySelector{std::nullopt, node->workspace_path}, DependencySelector{std::nullopt, target},
                fmt::format("{} → {} (names no module of the package)", node->name, fmt::join(target, "::"))});
        }
    }

    std::vector<std::uint64_t> fan_in(graph.names.size(), 0);
    std::vector<std::uint64_t> fan_out(graph.names.size(), 0);
    for (const auto& [from, to] : edge_ids) {
        ++fan_out[from];
        ++fan_in[to];
    }
    out.packages.reserve(nodes.size());
    for (const GraphNode* node : by_name) {
        const NodeId id = id_of.at(node->name);
        const std::uint64_t node_level = level_of(id);
        out.packages.push_back(PackageEvidence{node->name, names_of_level[node_level], node_level, fan_in[id],
                                               fan_out[id], node->loc, components[component_of[id]].size() > 1});
    }
    for (const std::vector<NodeId>& component : components) {
        if (component.size() < 2) continue;
        std::vector<std::string> members;
        members.reserve(component.size());
        for (NodeId member : component) members.push_back(graph.names[member]);
        out.cycles.push_back(std::move(members));
    }
    out.replaces_existing_layers = replaces_existing_layers;
    return {std::move(out)};
}

std::string LayerSuggestionResult::to_markdown(std::optional<std::string_view> section) const {
    std::string out =
        section ? fmt::format("# Suggested layers for `workspaces.{}`\n\n", *section) : "# Suggested layers\n\n";
    if (const InsufficientStructure* reason = insufficient()) {
        linef(out, "Not enough structure to suggest layers: {}\n", reason->reason);
        return out;
    }
    const Suggested& result = *suggested();
    if (result.replaces_existing_layers) {
        out += "Warning: the config already declares layers — applying this suggestion replaces them.\n\n";
    }
    out += "## Layers (top → bottom)\n\n";
    // The later entry of a repeated name counts.
    std::unordered_map<std::string_view, const PackageEvidence*> evidence;
    for (const PackageEvidence& entry : result.packages) evidence.insert_or_assign(entry.name, &entry);
    for (const Layer& layer : result.layers) {
        linef(out, "- **{}**\n", layer.name);
        for (const WorkspacePath& path : layer.workspace_paths) {
            const std::string key = fmt::format("{}", fmt::join(path, "::"));
            auto found = evidence.find(key);
            if (found == evidence.end()) {
                linef(out, "  - {}\n", key);
                continue;
            }
            const PackageEvidence& entry = *found->second;
            const std::string loc = entry.loc ? fmt::format(", {} LOC", *entry.loc) : std::string();
            linef(out, "  - {} (fan-in {}, fan-out {}{})\n", key, entry.fan_in, entry.fan_out, loc);
        }
    }
    out += "\n## Implied rules (observed dependencies only)\n\n";
    for (const DependencyRule& rule : result.rules) {
        if (rule.description) linef(out, "- {}\n", *rule.description);
    }
    if (!result.cycles.empty()) {
        out += "\n## Cycles sharing a layer\n\n";
        for (const std::vector<std::string>& cycle : result.cycles) {
            linef(out, "- {} — mutually dependent, placed in one layer. Untangle first (`check-circles`).\n",
                  fmt::format("{}", fmt::join(cycle, " ↔ ")));
        }
    }
    const std::string target = section ? fmt::format("the `workspaces.{}` section of `quillmesh.json`", *section)
                                       : std::string("`quillmesh.json`");
    // The section's name is a language's id: nothing in it needs escaping.
    out += fmt::format(
        "\n## Apply\n\nThe `--format json` output contains ready-to-use `layers` and `rules` for {} (apply via "
        "`write-config`). Derived from the actual dependency graph, this layering validates without violations.\n",
        target);
    return out;
}

nlohmann::ordered_json to_ordered_json(const PackageEvidence& evidence) {
    nlohmann::ordered_json out;
    out["name"] = evidence.name;
    out["layer"] = evidence.layer;
    out["level"] = evidence.level;
    out["fan_in"] = evidence.fan_in;
    out["fan_out"] = evidence.fan_out;
    out["loc"] = evidence.loc ? nlohmann::ordered_json(*evidence.loc) : nlohmann::ordered_json(nullptr);
    out["in_cycle"] = evidence.in_cycle;
    return out;
}

nlohmann::ordered_json to_ordered_json(const LayerSuggestionResult& result) {
    nlohmann::ordered_json out;
    if (const auto* reason = result.insufficient()) {
        out["status"] = "insufficient_structure";
        out["reason"] = reason->reason;
        return out;
    }
    const auto& suggested = *result.suggested();
    out["status"] = "suggested";
    nlohmann::ordered_json layers = nlohmann::ordered_json::array();
    for (const Layer& layer : suggested.layers) layers.push_back(to_ordered_json(layer));
    out["layers"] = std::move(layers);
    nlohmann::ordered_json rules = nlohmann::ordered_json::array();
    for (const DependencyRule& rule : suggested.rules) rules.push_back(to_ordered_json(rule));
    out["rules"] = std::move(rules);
    nlohmann::ordered_json packages = nlohmann::ordered_json::array();
    for (const PackageEvidence& entry : suggested.packages) packages.push_back(to_ordered_json(entry));
    out["packages"] = std::move(packages);
    out["cycles"] = suggested.cycles;
    out["replaces_existing_layers"] = suggested.replaces_existing_layers;
    return out;
}

}  // namespace quillmesh::core
