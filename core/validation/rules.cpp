/*
 * Converts the rule model to JSON and reads it back from parsed text trees. The ordered writers
 * decide which keys exist and which are omitted; the value-tree writers reuse them, so both forms
 * always carry the same content. The readers fill the caller's object field by field through the
 * shared record reader and hand back its status. A key that a writer may omit must stay a default
 * field in the matching reader, or written data could not be read again.
 */
#include "core/validation/rules.hpp"

#include <nlohmann/json.hpp>

namespace quillmesh::core {

// The name is written even when empty, because the reader requires it.
nlohmann::ordered_json to_ordered_json(const Layer& layer) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["name"] = layer.name;
    if (layer.description) out["description"] = *layer.description;
    if (!layer.workspace_paths.empty()) out["workspace_paths"] = layer.workspace_paths;
    return out;
}

nlohmann::ordered_json to_ordered_json(const DependencySelector& selector) {
    // Starting from an explicit object matters: a selector with neither key must come out as {},
    // whereas a default-constructed JSON value would be null.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (selector.layer) out["layer"] = *selector.layer;
    // A present but empty path is kept: it is a different selector from no path.
    if (selector.workspace_path) out["workspace_path"] = *selector.workspace_path;
    return out;
}

// Both ends are written even when they are {}, matching the two required fields of the reader.
nlohmann::ordered_json to_ordered_json(const DependencyRule& rule) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["from"] = to_ordered_json(rule.from);
    out["to"] = to_ordered_json(rule.to);
    if (rule.description) out["description"] = *rule.description;
    return out;
}

nlohmann::ordered_json to_ordered_json(const NodeLayout& node) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["x"] = node.x;
    out["y"] = node.y;
    // Tests presence, not value, so a width of 0 is still written.
    if (node.width) out["width"] = *node.width;
    if (node.height) out["height"] = *node.height;
    return out;
}

nlohmann::ordered_json to_ordered_json(const EditorLayout& layout) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (!layout.nodes.empty()) {
        nlohmann::ordered_json nodes = nlohmann::ordered_json::object();
        // The map is walked in key order and ordered_json keeps insertion order, so the boxes come
        // out sorted by id.
        for (const auto& [id, node] : layout.nodes) nodes[id] = to_ordered_json(node);
        out["nodes"] = std::move(nodes);
    }
    return out;
}

// Converting to plain json re-sorts the keys: name, description, workspace_paths becomes
// description, name, workspace_paths. An omission rule changed in the ordered writer therefore
// applies here too.
nlohmann::json to_json_value(const Layer& layer) { return nlohmann::json(to_ordered_json(layer)); }
nlohmann::json to_json_value(const DependencySelector& selector) { return nlohmann::json(to_ordered_json(selector)); }
nlohmann::json to_json_value(const DependencyRule& rule) { return nlohmann::json(to_ordered_json(rule)); }
nlohmann::json to_json_value(const NodeLayout& node) { return nlohmann::json(to_ordered_json(node)); }
nlohmann::json to_json_value(const EditorLayout& layout) { return nlohmann::json(to_ordered_json(layout)); }

Status read_value(ReadContext& cx, const TextNode& node, Layer& out) {
    return read_record(cx, node, "Layer",
                       {
                           required_field(cx, "name", out.name),
                           default_field(cx, "description", out.description),
                           default_field(cx, "workspace_paths", out.workspace_paths),
                       });
}

// Neither key is required, so {} reads as a selector with both parts absent.
Status read_value(ReadContext& cx, const TextNode& node, DependencySelector& out) {
    return read_record(cx, node, "DependencySelector",
                       {
                           default_field(cx, "layer", out.layer),
                           default_field(cx, "workspace_path", out.workspace_path),
                       });
}

Status read_value(ReadContext& cx, const TextNode& node, DependencyRule& out) {
    return read_record(cx, node, "DependencyRule",
                       {
                           required_field(cx, "from", out.from),
                           required_field(cx, "to", out.to),
                           default_field(cx, "description", out.description),
                       });
}

// Position is required while size is optional, mirroring the writer.
Status read_value(ReadContext& cx, const TextNode& node, NodeLayout& out) {
    return read_record(cx, node, "NodeLayout",
                       {
                           required_field(cx, "x", out.x),
                           required_field(cx, "y", out.y),
                           default_field(cx, "width", out.width),
                           default_field(cx, "height", out.height),
                       });
}

// The nodes key may be missing, since the writer leaves it out for an empty layout.
Status read_value(ReadContext& cx, const TextNode& node, EditorLayout& out) {
    return read_record(cx, node, "EditorLayout", {default_field(cx, "nodes", out.nodes)});
}

// All three parts may be missing, so an empty object is a valid rule set.
Status read_value(ReadContext& cx, const TextNode& node, RuleConfig& out) {
    return read_record(cx, node, "RuleConfig",
                       {
                           default_field(cx, "layers", out.layers),
                           default_field(cx, "rules", out.rules),
                           default_field(cx, "layout", out.layout),
                       });
}

}  // namespace quillmesh::core
