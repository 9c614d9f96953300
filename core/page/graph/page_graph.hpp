#pragma once

// The graph operations of the web page's compiled module, JSON texts in and out
// (see core/page/page_api.hpp for the others).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/graph/elements.hpp"
#include "core/page/page_api.hpp"
#include "core/result.hpp"
#include "core/validation/tangle.hpp"
#include "core/workspace.hpp"
#include "core/workspace_diff.hpp"

namespace quillmesh::core {

// The inputs of one graph of the page besides the workspace, as the page passes them.
struct PageGraphRequest {
    double depth = 0;
    std::string_view edge_config_json;
    std::string_view selected_packages_json = "[]";
    bool issues_only = false;
    double min_loc = kScriptNoLimit;
    double max_loc = kScriptNoLimit;
    std::string_view rule_violations_json = "[]";
    std::string_view shown_blocks_json = "[]";
    bool highlight_dependencies = true;
    bool highlight_violations = true;
    // On a review page, the comparison's edge statuses and package spellings: each
    // edge detail then carries the status of its dependency.
    const StatusMap* review = nullptr;
    const PackageNameMap* review_packages = nullptr;
    // On a session: where the tangles of the whole workspace (found at every depth) are
    // kept from one call to the next, filled by the first call that shows the workspace
    // uncut. They are kept without evidence, enumerated loops or locations, which the
    // graph does not use; so are then the tangles of the PageGraph.
    std::optional<std::vector<CircularDependency>>* workspace_tangles = nullptr;
};

struct PageGraph {
    Graph graph;
    std::vector<CircularDependency> tangles;  // those of the shown depth
};

// The graph of `process_workspace_data` for a workspace already read.
Result<PageGraph> build_page_graph(const Workspace& workspace, const PageGraphRequest& request);

// {"elements": Graph, "circular_dependencies": [...]} for the page's view state.
// `min_loc`/`max_loc` equal to 9007199254740991 are absent. Unreadable edge
// settings, workspace or selected packages fail; unreadable violations or shown
// blocks count as empty lists.
Result<std::string> process_workspace_data(std::string_view workspace_json, double depth,
                                           std::string_view edge_config_json, std::string_view selected_packages_json,
                                           bool issues_only, double min_loc, double max_loc,
                                           std::string_view rule_violations_json, std::string_view shown_blocks_json,
                                           bool highlight_dependencies, bool highlight_violations);

Result<std::string> apply_layers_to_graph_wasm(std::string_view elements_json, std::string_view layers_json);
Result<std::string> create_layer_diagram_wasm(std::string_view elements_json, std::string_view layers_json);
Result<std::string> apply_rule_edges_to_graph_wasm(std::string_view elements_json, std::string_view rules_json,
                                                   std::string_view layers_json);

}  // namespace quillmesh::core
