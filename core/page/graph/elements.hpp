#pragma once

// The web page's graph as canvas elements (nested nodes and edges), and the four
// decorations applied to a built graph: circular edges, violating edges, layers (as
// boxes around their blocks or as a diagram of one node per layer) and the
// dependencies that rules allow. Each operation takes a graph and returns a new one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "core/validation/rules.hpp"
#include "core/validation/tangle.hpp"
#include "core/validation/validator.hpp"
#include "core/validation/violation.hpp"
#include "core/workspace.hpp"
#include "core/workspace_diff.hpp"

namespace quillmesh::core {

enum class NodeType : std::uint8_t { Workspace, Package, Module, File, Class, Directory, Layer };
enum class EdgeType : std::uint8_t { Direct, Propagated };

std::string_view node_type_name(NodeType type);
std::string_view edge_type_name(EdgeType type);
// The node type of a block of this kind (same name).
NodeType node_type_of(BuildingBlockKind kind);

struct NodeData {
    std::string id;
    std::string name;
    std::optional<std::string> parent;  // id of the enclosing node
    std::optional<std::uint64_t> loc;
    std::optional<NodeType> node_type;
    std::optional<bool> expandable;
    std::optional<std::string> module_path;
    std::optional<bool> is_expanded;
    std::optional<std::string> layer;
    std::optional<std::string> file_path;

    bool operator==(const NodeData&) const = default;
};

struct Node {
    NodeData data;
    std::optional<std::string> classes;  // blank-separated class names

    bool operator==(const Node&) const = default;
};

struct DependencyDetails {
    std::string source_module;
    std::string target_module;
    std::string target_item;
    std::string reference_type;
    std::string full_target_path;
    std::optional<SourceLocation> location;
    // Not part of the written record: on a review page, the status of the dependency
    // this detail stands for and, where it was added or removed, the comparison's key of
    // it ("{source}=>{target}"), the key the review lists it by.
    std::optional<DiffStatus> review = std::nullopt;
    std::string review_key{};

    bool operator==(const DependencyDetails&) const = default;
};

struct EdgeData {
    std::string id;
    std::string source;
    std::string target;
    EdgeType edge_type = EdgeType::Direct;
    std::vector<DependencyDetails> dependency_details;
    bool is_circular = false;
    bool is_violation = false;
    bool is_allowed = false;
    std::uint64_t weight = 1;
    float stroke_width = 1.0f;

    bool operator==(const EdgeData&) const = default;
};

struct Edge {
    EdgeData data;
    std::optional<std::string> classes;

    bool operator==(const Edge&) const = default;
};

struct Graph {
    std::vector<Node> nodes;
    std::vector<Edge> edges;

    bool operator==(const Graph&) const = default;
};

// Keys in declared order, absent optional fields left out.
// `with_details` false leaves the edges' "dependency_details" out (the page fetches
// them one edge at a time).
nlohmann::ordered_json to_ordered_json(const Graph& graph, bool with_details = true);
nlohmann::ordered_json to_ordered_json(const Node& node);
nlohmann::ordered_json to_ordered_json(const Edge& edge, bool with_details = true);
nlohmann::ordered_json to_ordered_json(const DependencyDetails& detail);
// Appends dump_json(to_ordered_json(graph, with_details)) to `out`, written directly:
// the page's graphs have thousands of edges, and building the document first cost
// more than writing it.
void append_graph_json(std::string& out, const Graph& graph, bool with_details = true);

Status read_value(ReadContext& cx, const TextNode& node, NodeType& out);
Status read_value(ReadContext& cx, const TextNode& node, EdgeType& out);
Status read_value(ReadContext& cx, const TextNode& node, NodeData& out);
Status read_value(ReadContext& cx, const TextNode& node, Node& out);
Status read_value(ReadContext& cx, const TextNode& node, DependencyDetails& out);
Status read_value(ReadContext& cx, const TextNode& node, EdgeData& out);
Status read_value(ReadContext& cx, const TextNode& node, Edge& out);
Status read_value(ReadContext& cx, const TextNode& node, Graph& out);

// A node's path: its module_path, else its name.
const std::string& node_path(const NodeData& node);

// `path_is_within` (a, b): a is b, or b stands in a as whole "::" segments.
bool path_is_within(std::string_view a, std::string_view b);

// Layer matching. A path is "::"-separated text; prefixes compare segments with '-'
// read as '_' and must have at least one segment.
std::optional<std::size_t> find_layer_for_path(std::string_view path, const std::vector<LayerWorkspacePaths>& layers);
bool has_layer_inside_compiled(std::string_view path, const std::vector<LayerWorkspacePaths>& layers);

Graph mark_circular_edges(Graph graph, const std::vector<CircularDependency>& tangles);
Graph highlight_violation_edges(Graph graph, const std::vector<RuleViolation>& violations);
Graph filter_to_circular_deps_only(const Graph& graph, const std::vector<CircularDependency>& tangles);

// "node_a (12)" gives "node_a": the name cut before its last " (".
std::string extract_module_name_from_node(std::string_view name);
// `module_matches` (node module, violation module, file of the violation's source).
bool module_matches(std::string_view node_module, std::string_view violation_module,
                    const std::optional<std::string>& file);

Graph apply_layers_to_graph(Graph graph, const std::vector<Layer>& layers);
Graph create_layer_diagram(const Graph& graph, const std::vector<Layer>& layers);
Graph apply_rule_edges(Graph graph, const std::vector<DependencyRule>& rules, const std::vector<Layer>& layers);

}  // namespace quillmesh::core
