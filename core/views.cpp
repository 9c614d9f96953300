/*
 * Derives the built-in views from the shape of a workspace and converts view settings to and from
 * JSON. Writers and readers nest the same way: a SavedView hands its config to the ViewConfig
 * overload, which hands the edge switches to the DependencyGraphConfig one. The value-tree forms
 * are converted from the ordered ones, so the key names are written in one place. The readers
 * repeat those names, and a key changed on one side only would stop saved views from reading back.
 */
#include "core/views.hpp"

#include <nlohmann/json.hpp>

#include "core/workspace.hpp"

namespace quillmesh::core {

namespace {

// Only depth and the two scope switches vary; the filters and node lists keep the defaults of
// ViewConfig.
SavedView builtin_view(std::string name, std::uint32_t depth, bool cross_packages, bool local) {
    SavedView view;
    view.name = std::move(name);
    view.config.depth = depth;
    view.config.dependency_config = DependencyGraphConfig{
        .cross_packages = cross_packages,
        .local = local,
        .deduplicate_edges = false,
        .enable_edge_propagation = true,
    };
    return view;
}

}  // namespace

std::vector<SavedView> builtin_views(const Workspace& workspace) {
    // A group level counts as a level of its own, so grouped trees open one deeper
    // to show the packages' direct children either way.
    bool grouped = false;
    // Only the roots are looked at, and one group is enough, whereas Workspace::groups() wants at
    // least two.
    for (const BuildingBlock& root : workspace.roots) {
        if (root.kind == BuildingBlockKind::Workspace) grouped = true;
    }
    std::uint32_t depth = grouped ? 2 : 1;
    std::vector<SavedView> views;
    // packages() looks through group blocks, so a single group holding two packages counts as 2
    // and gets both views. An empty workspace still gets the second view.
    if (workspace.packages().size() > 1) views.push_back(builtin_view("Between packages", depth, true, false));
    views.push_back(builtin_view("Within packages", depth, false, true));
    return views;
}

nlohmann::ordered_json to_ordered_json(const DependencyGraphConfig& config) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["crossPackages"] = config.cross_packages;
    out["local"] = config.local;
    out["deduplicateEdges"] = config.deduplicate_edges;
    out["enableEdgePropagation"] = config.enable_edge_propagation;
    return out;
}

nlohmann::ordered_json to_ordered_json(const ViewConfig& config) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["depth"] = config.depth;
    // An empty list can be left out without loss because the reader defaults it to empty. The
    // optional lists below differ: present but empty is written as [], so it stays distinct from
    // absent.
    if (!config.selected_packages.empty()) out["selectedPackages"] = config.selected_packages;
    if (config.deselected_nodes) out["deselectedNodes"] = nlohmann::ordered_json(*config.deselected_nodes);
    if (config.min_loc) out["minLoc"] = *config.min_loc;
    if (config.max_loc) out["maxLoc"] = *config.max_loc;
    out["showOnlyCircularDeps"] = config.show_only_circular_deps;
    out["dependencyConfig"] = to_ordered_json(config.dependency_config);
    if (config.expanded_nodes) out["expandedNodes"] = nlohmann::ordered_json(*config.expanded_nodes);
    return out;
}

nlohmann::ordered_json to_ordered_json(const SavedView& view) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["name"] = view.name;
    out["config"] = to_ordered_json(view.config);
    return out;
}

// nlohmann::json keeps object keys sorted, so the conversion reorders them, in nested objects too.
nlohmann::json to_json_value(const DependencyGraphConfig& config) { return nlohmann::json(to_ordered_json(config)); }
nlohmann::json to_json_value(const ViewConfig& config) { return nlohmann::json(to_ordered_json(config)); }
nlohmann::json to_json_value(const SavedView& view) { return nlohmann::json(to_ordered_json(view)); }

Status read_value(ReadContext& cx, const TextNode& node, DependencyGraphConfig& out) {
    // The order of the fields matters as well as their names: the array form is read by position.
    return read_record(cx, node, "DependencyGraphConfig",
                       {
                           required_field(cx, "crossPackages", out.cross_packages),
                           required_field(cx, "local", out.local),
                           required_field(cx, "deduplicateEdges", out.deduplicate_edges),
                           required_field(cx, "enableEdgePropagation", out.enable_edge_propagation),
                       });
}

Status read_value(ReadContext& cx, const TextNode& node, ViewConfig& out) {
    // Only `depth` and `dependencyConfig` must be given. By position `dependencyConfig` is the
    // seventh value, so an array has to fill the six before it, while `expandedNodes` at the end
    // may be left off.
    return read_record(cx, node, "ViewConfig",
                       {
                           required_field(cx, "depth", out.depth),
                           default_field(cx, "selectedPackages", out.selected_packages),
                           default_field(cx, "deselectedNodes", out.deselected_nodes),
                           default_field(cx, "minLoc", out.min_loc),
                           default_field(cx, "maxLoc", out.max_loc),
                           default_field(cx, "showOnlyCircularDeps", out.show_only_circular_deps),
                           required_field(cx, "dependencyConfig", out.dependency_config),
                           default_field(cx, "expandedNodes", out.expanded_nodes),
                       });
}

Status read_value(ReadContext& cx, const TextNode& node, SavedView& out) {
    // Neither field has a default, so a view without a config is refused instead of opening with
    // an empty one.
    return read_record(cx, node, "SavedView",
                       {
                           required_field(cx, "name", out.name),
                           required_field(cx, "config", out.config),
                       });
}

}  // namespace quillmesh::core
