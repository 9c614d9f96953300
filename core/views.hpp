#pragma once

// Graph views: named display settings for the dependency graph, saved in the
// configuration file, plus the built-in views every workspace offers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_reader.hpp"

namespace quillmesh::core {

struct Workspace;

// A block's qualified name split at "::", package first; a group block is the one
// segment "ws:" followed by the group's name.
using NodePath = std::vector<std::string>;

// Edge switches of a view. Written with camelCase keys (crossPackages, ...).
struct DependencyGraphConfig {
    bool cross_packages = false;
    bool local = false;
    bool deduplicate_edges = false;
    bool enable_edge_propagation = false;

    bool operator==(const DependencyGraphConfig&) const = default;
};

// Written with camelCase keys: depth, selectedPackages, deselectedNodes, minLoc,
// maxLoc, showOnlyCircularDeps, dependencyConfig, expandedNodes.
struct ViewConfig {
    std::uint32_t depth = 0;
    std::vector<std::string> selected_packages;
    std::optional<std::vector<NodePath>> deselected_nodes;
    std::optional<std::uint32_t> min_loc;
    std::optional<std::uint32_t> max_loc;
    bool show_only_circular_deps = false;
    DependencyGraphConfig dependency_config;
    std::optional<std::vector<NodePath>> expanded_nodes;

    bool operator==(const ViewConfig&) const = default;
};

struct SavedView {
    std::string name;
    ViewConfig config;

    bool operator==(const SavedView&) const = default;
};

// "Between packages" (only with two or more packages) then "Within packages".
std::vector<SavedView> builtin_views(const Workspace& workspace);

// Declared-order forms; optional values written only when present, selectedPackages
// only when not empty.
nlohmann::ordered_json to_ordered_json(const DependencyGraphConfig& config);
nlohmann::ordered_json to_ordered_json(const ViewConfig& config);
nlohmann::ordered_json to_ordered_json(const SavedView& view);

// Value-tree forms: the same keys, in byte order.
nlohmann::json to_json_value(const DependencyGraphConfig& config);
nlohmann::json to_json_value(const ViewConfig& config);
nlohmann::json to_json_value(const SavedView& view);

// Readers with the shared record rules; expectation texts "struct SavedView",
// "struct ViewConfig", "struct DependencyGraphConfig".
Status read_value(ReadContext& cx, const TextNode& node, DependencyGraphConfig& out);
Status read_value(ReadContext& cx, const TextNode& node, ViewConfig& out);
Status read_value(ReadContext& cx, const TextNode& node, SavedView& out);

}  // namespace quillmesh::core
