#pragma once

// Turns the shown workspace into the page's canvas elements: block nodes nested in
// their parents, direct edges between shown blocks, references of hidden or closed
// blocks carried up to their nearest shown node, merging, marking and weighing.
// Every call builds a fresh graph.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json_reader.hpp"
#include "core/page/graph/elements.hpp"
#include "core/validation/circles.hpp"
#include "core/views.hpp"
#include "core/workspace.hpp"
#include "core/workspace_diff.hpp"

namespace quillmesh::core {

// What the page shows of one block: hidden by hand (`isSelected` false), whether it
// is a workspace group, and its shown children only.
struct ShownBuildingBlock {
    std::string name;
    bool is_selected = true;
    bool is_workspace = false;
    std::vector<ShownBuildingBlock> children;
};

// Read with the page's camelCase keys: name, isSelected, isWorkspace, children.
Status read_value(ReadContext& cx, const TextNode& node, ShownBuildingBlock& out);

// From the shown tree: the path of every shown block with shown children, and the
// path of every block hidden by hand.
struct ShownPaths {
    ExpandedSet expanded;
    std::vector<std::string> hidden;
};
ShownPaths collect_shown_paths(const std::vector<ShownBuildingBlock>& shown);

// The workspace as the shown tree draws it: a block keeps the children the tree lists
// for it (matched in order and by name) and none when it lists none, and a block
// hidden by hand goes with everything below it. The tree was made from this same
// workspace, so its roots and children come in the workspace's order.
Workspace shown_workspace(const Workspace& workspace, const std::vector<ShownBuildingBlock>& shown);

// Path to node id of every module node, with the aliases p::rest of paths p::p::rest
// where no node holds them.
using PathMap = std::unordered_map<std::string, std::string>;

bool should_render_children(std::uint64_t level, std::uint64_t depth, std::string_view path,
                            const ExpandedSet& expanded);

// The node a reference points at, trying the spellings and nestings packages use.
std::optional<std::string> find_dependency_target(const DependencyReference& reference, ReferenceScope scope,
                                                  const PathMap& paths);

struct GraphBuildInput {
    std::uint64_t depth = 0;
    DependencyGraphConfig edges;
    std::vector<CircularDependency> tangles;
    std::vector<RuleViolation> violations;
    bool issues_only = false;
    ExpandedSet expanded;
    bool highlight_dependencies = true;
    bool highlight_violations = true;
    // On a review page: the comparison's edge statuses ("{source}=>{target}") and its
    // package spellings. Each detail then carries the status of its dependency.
    const StatusMap* review = nullptr;
    PackageNameMap review_packages;
};

Graph build_graph_visualization_data(const Workspace& workspace, const GraphBuildInput& input);
// As above, then the blocks hidden in the shown tree are removed with their subtrees.
Graph build_graph_visualization_data_with_shown_blocks(const Workspace& workspace, const GraphBuildInput& input,
                                                       const std::vector<ShownBuildingBlock>& shown);

// Drops the details of propagated edges that a direct edge from the same source
// already carries; edges left without details go.
void remove_redundant_propagated_edges(std::vector<Edge>& propagated, const std::vector<Edge>& direct);

// The graph without the nodes whose module_path is hidden, their subtrees and the
// edges touching them.
Graph remove_hidden_blocks(Graph graph, const std::vector<std::string>& hidden);

}  // namespace quillmesh::core
