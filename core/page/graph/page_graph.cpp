/*
 * Turns a workspace and the page's settings into the graph to draw, along with the tangles found
 * in it. The settings arrive as JSON text; build_page_graph reads them, filters the workspace,
 * finds or reuses the tangles and passes the result to the graph builder. process_workspace_data
 * does the same for a workspace that is itself JSON and writes the answer back as JSON. The
 * remaining entry points read a finished graph, apply one layer or rule operation and return the
 * new graph as text.
 */
#include "core/page/graph/page_graph.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/page/graph/building.hpp"
#include "core/page/graph/elements.hpp"
#include "core/page/log_sink.hpp"
#include "core/page/page_api.hpp"
#include "core/validation/circles.hpp"
#include "core/workspace_filtering.hpp"

namespace quillmesh::core {
namespace {

// A required input: a text that does not read fails the call.
template <typename T>
Result<T> read_required(std::string_view text, std::string_view what) {
    Result<T> value = read_json<T>(text);
    if (!value) {
        log_line(fmt::format("Failed to parse {} JSON: {}", what, value.message()));
        // `what` names the input to the caller, as in "Invalid layers JSON: ..." followed by the
        // reader's message.
        return Result<T>::failure(fmt::format("Invalid {} JSON: {}", what, value.message()));
    }
    return value;
}

// An optional input: a text that does not read is an empty list.
template <typename T>
std::vector<T> read_or_empty(std::string_view text, std::string_view what) {
    // T is the type of one element. When the read fails, no partial list is returned.
    Result<std::vector<T>> value = read_json<std::vector<T>>(text);
    if (value) return std::move(*value);
    log_line(fmt::format("Failed to parse {} JSON (using empty): {}", what, value.message()));
    return {};
}

// Dependency details are written by default, so a graph that is read, decorated and returned keeps
// them for the next operation.
std::string graph_text(const Graph& graph) { return dump_json(to_ordered_json(graph)); }

// Tangles with what the graph uses of them only: their members, cycles and deep edges.
std::vector<CircularDependency> tangle_outlines(std::vector<CircularDependency> tangles) {
    for (CircularDependency& tangle : tangles) {
        tangle.evidence.clear();
        tangle.cycles.clear();
        tangle.cycles_truncated = false;
        // The deep edges themselves must stay, because edges are marked by them; only their source
        // locations are emptied.
        for (DeepCycleEdge& edge : tangle.deep_edges) {
            edge.locations.clear();
            edge.unlocated = 0;
        }
    }
    return tangles;
}

}  // namespace

Result<PageGraph> build_page_graph(const Workspace& workspace, const PageGraphRequest& request) {
    // A depth that gives no count is taken as 0. The LOC limits below are instead left unset,
    // which is logged as "none".
    const std::uint64_t depth = script_count(request.depth).value_or(0);
    Result<DependencyGraphConfig> edges = read_required<DependencyGraphConfig>(request.edge_config_json, "config");
    if (!edges) return edges.error();
    Result<std::vector<std::string>> selected =
        read_required<std::vector<std::string>>(request.selected_packages_json, "selected packages");
    if (!selected) return selected.error();

    GraphBuildInput input;
    input.depth = depth;
    input.edges = *edges;
    input.issues_only = request.issues_only;
    input.highlight_dependencies = request.highlight_dependencies;
    input.highlight_violations = request.highlight_violations;
    input.violations = read_or_empty<RuleViolation>(request.rule_violations_json, "rule violations");
    // A review needs both parts; with only one of them given, the graph is built as if there were
    // no review.
    if (request.review != nullptr && request.review_packages != nullptr) {
        input.review = request.review;
        input.review_packages = *request.review_packages;
    }
    const std::vector<ShownBuildingBlock> shown =
        read_or_empty<ShownBuildingBlock>(request.shown_blocks_json, "shown blocks");
    // The shown blocks are used twice: here for the expanded paths, which affect the tangles, and
    // again when the graph is built.
    input.expanded = collect_shown_paths(shown).expanded;
    log_line(fmt::format("Extracted {} expanded nodes from shown blocks", input.expanded.size()));

    WorkspaceFilterConfig filter;
    filter.selected_packages = std::move(*selected);
    filter.min_loc = script_count(request.min_loc);
    filter.max_loc = script_count(request.max_loc);
    log_line(fmt::format("Applying workspace filters: {} selected packages, LOC: {}-{}",
                         filter.selected_packages.size(),
                         filter.min_loc ? std::to_string(*filter.min_loc) : std::string("none"),
                         filter.max_loc ? std::to_string(*filter.max_loc) : std::string("none")));
    // The page mostly asks for everything: the kept workspace then serves as it stands.
    std::optional<Workspace> cut;
    // An empty `cut` means that nothing was filtered out, and the choice of tangles below depends
    // on that too.
    if (!filter_keeps_everything(workspace, filter)) cut = filter_workspace(workspace, filter);
    // Both choices are existing objects, so this binds without copying; `cut` has to live as long
    // as `filtered` is used.
    const Workspace& filtered = cut ? *cut : workspace;

    log_line(fmt::format("Computing circular dependencies at depth: {}, with {} expanded nodes", depth,
                         input.expanded.size()));
    // The kept tangles describe the whole workspace, so they serve only when nothing was cut: a
    // filtered workspace may have lost members of a loop.
    if (request.workspace_tangles != nullptr && !cut) {
        std::optional<std::vector<CircularDependency>>& kept = *request.workspace_tangles;
        // The first call fills the caller's slot and later calls reuse it. Nothing here checks
        // that it belongs to this workspace, so the caller must pair each slot with one workspace
        // and empty it when that changes. The tangles kept, and so those returned from here, carry
        // no evidence.
        if (!kept) kept = tangle_outlines(find_circular_deps(workspace).circular_dependencies);
        // A copy, because the next step fits the tangles to this depth and these expanded nodes,
        // while the slot must still serve other depths.
        input.tangles = *kept;
        show_tangles_at_depth(input.tangles, depth, input.expanded);
    } else {
        input.tangles =
            find_circular_deps_at_depth_with_expanded(filtered, depth, input.expanded).circular_dependencies;
    }
    log_line(fmt::format("Found {} circular dependencies at depth {}", input.tangles.size(), depth));

    PageGraph out;
    out.graph = build_graph_visualization_data_with_shown_blocks(filtered, input, shown);
    log_line(fmt::format("Generated {} nodes and {} edges", out.graph.nodes.size(), out.graph.edges.size()));
    // Moved only after the builder has read `input`; doing it earlier would build the graph
    // without its tangles.
    out.tangles = std::move(input.tangles);
    return out;
}

Result<std::string> process_workspace_data(std::string_view workspace_json, double depth_value,
                                           std::string_view edge_config_json, std::string_view selected_packages_json,
                                           bool issues_only, double min_loc, double max_loc,
                                           std::string_view rule_violations_json, std::string_view shown_blocks_json,
                                           bool highlight_dependencies, bool highlight_violations) {
    log_line(fmt::format("Processing workspace data with depth: {}", script_count(depth_value).value_or(0)));
    // The inputs are checked in the order the page lists them: the edge settings first.
    Result<DependencyGraphConfig> edges = read_required<DependencyGraphConfig>(edge_config_json, "config");
    // Only the outcome of this read matters here, since build_page_graph reads the same text
    // again. It makes an error in the settings come before one in the workspace.
    if (!edges) return edges.error();
    Result<Workspace> workspace = read_page_workspace(workspace_json);
    if (!workspace) return workspace.error();
    log_line(fmt::format("Successfully parsed workspace with {} packages", workspace->packages().size()));

    PageGraphRequest request;
    request.depth = depth_value;
    request.edge_config_json = edge_config_json;
    request.selected_packages_json = selected_packages_json;
    request.issues_only = issues_only;
    request.min_loc = min_loc;
    request.max_loc = max_loc;
    request.rule_violations_json = rule_violations_json;
    request.shown_blocks_json = shown_blocks_json;
    request.highlight_dependencies = highlight_dependencies;
    request.highlight_violations = highlight_violations;
    Result<PageGraph> built = build_page_graph(*workspace, request);
    if (!built) return built.error();

    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // The ordered object writes its keys as they are inserted: "elements" first, then
    // "circular_dependencies".
    out["elements"] = to_ordered_json(built->graph);
    nlohmann::ordered_json tangles = nlohmann::ordered_json::array();
    for (const CircularDependency& tangle : built->tangles) tangles.push_back(to_ordered_json(tangle));
    out["circular_dependencies"] = std::move(tangles);
    return dump_json(out);
}

Result<std::string> apply_layers_to_graph_wasm(std::string_view elements_json, std::string_view layers_json) {
    Result<Graph> graph = read_required<Graph>(elements_json, "elements");
    // The first input that does not read ends the call, so when both are malformed the error is
    // about the elements.
    if (!graph) return graph.error();
    Result<std::vector<Layer>> layers = read_required<std::vector<Layer>>(layers_json, "layers");
    if (!layers) return layers.error();
    return graph_text(apply_layers_to_graph(std::move(*graph), *layers));
}

Result<std::string> create_layer_diagram_wasm(std::string_view elements_json, std::string_view layers_json) {
    Result<Graph> graph = read_required<Graph>(elements_json, "elements");
    if (!graph) return graph.error();
    Result<std::vector<Layer>> layers = read_required<std::vector<Layer>>(layers_json, "layers");
    if (!layers) return layers.error();
    // The graph is passed by reference and not moved, since the diagram is a new graph of layer
    // nodes.
    return graph_text(create_layer_diagram(*graph, *layers));
}

Result<std::string> apply_rule_edges_to_graph_wasm(std::string_view elements_json, std::string_view rules_json,
                                                   std::string_view layers_json) {
    Result<Graph> graph = read_required<Graph>(elements_json, "elements");
    if (!graph) return graph.error();
    Result<std::vector<DependencyRule>> rules = read_required<std::vector<DependencyRule>>(rules_json, "rules");
    // The rules are read before the layers, so their error is the one reported when both fail.
    if (!rules) return rules.error();
    Result<std::vector<Layer>> layers = read_required<std::vector<Layer>>(layers_json, "layers");
    if (!layers) return layers.error();
    return graph_text(apply_rule_edges(std::move(*graph), *rules, *layers));
}

}  // namespace quillmesh::core
