#pragma once

// The rule model of a repository's architecture: named layers, allow-rules between
// selectors, and the rule editor's saved diagram layout. Plain values; the validator
// decides how selectors and paths are matched against a scanned tree.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_reader.hpp"

namespace quillmesh::core {

// A block's qualified name as segments, package first ("core", "api" is core::api).
// Always a list, never a joined text; an empty list is a valid value.
using WorkspacePath = std::vector<std::string>;

struct Layer {
    std::string name;
    std::optional<std::string> description;
    std::vector<WorkspacePath> workspace_paths;

    bool operator==(const Layer&) const = default;
};

// One, both or neither key may be present; every shape is kept as read.
struct DependencySelector {
    std::optional<std::string> layer;
    std::optional<WorkspacePath> workspace_path;

    bool operator==(const DependencySelector&) const = default;
};

struct DependencyRule {
    DependencySelector from;
    DependencySelector to;
    std::optional<std::string> description;

    bool operator==(const DependencyRule&) const = default;
};

// One layer's box in the rule editor's diagram.
struct NodeLayout {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::optional<std::int32_t> width;
    std::optional<std::int32_t> height;

    bool operator==(const NodeLayout&) const = default;
};

// Boxes keyed by layer name. Held in an ordered map so that every written form
// comes out in the same order from run to run.
struct EditorLayout {
    std::map<std::string, NodeLayout> nodes;

    bool operator==(const EditorLayout&) const = default;
};

// One rule set, copied out of a configuration (whole file, one section, or merged).
struct RuleConfig {
    std::vector<Layer> layers;
    std::vector<DependencyRule> rules;
    std::optional<EditorLayout> layout;

    bool operator==(const RuleConfig&) const = default;
};

// Declared-order forms (pretty JSON output, configuration files). Absent optional
// values and empty lists/maps are left out; a record with nothing to write is {}.
nlohmann::ordered_json to_ordered_json(const Layer& layer);
nlohmann::ordered_json to_ordered_json(const DependencySelector& selector);
nlohmann::ordered_json to_ordered_json(const DependencyRule& rule);
nlohmann::ordered_json to_ordered_json(const NodeLayout& node);
nlohmann::ordered_json to_ordered_json(const EditorLayout& layout);

// Value-tree forms (page data, upload body): same omissions, keys in byte order.
nlohmann::json to_json_value(const Layer& layer);
nlohmann::json to_json_value(const DependencySelector& selector);
nlohmann::json to_json_value(const DependencyRule& rule);
nlohmann::json to_json_value(const NodeLayout& node);
nlohmann::json to_json_value(const EditorLayout& layout);

// Readers with the shared record rules (see core/json_reader.hpp), for JSON and YAML
// trees alike. Expectation texts: "struct Layer", "struct DependencySelector",
// "struct DependencyRule", "struct EditorLayout", "struct NodeLayout".
Status read_value(ReadContext& cx, const TextNode& node, Layer& out);
Status read_value(ReadContext& cx, const TextNode& node, DependencySelector& out);
Status read_value(ReadContext& cx, const TextNode& node, DependencyRule& out);
Status read_value(ReadContext& cx, const TextNode& node, NodeLayout& out);
Status read_value(ReadContext& cx, const TextNode& node, EditorLayout& out);
// A rule set as one object with the keys layers, rules and layout (the web page's
// compiled core reads its rules this way).
Status read_value(ReadContext& cx, const TextNode& node, RuleConfig& out);

}  // namespace quillmesh::core
