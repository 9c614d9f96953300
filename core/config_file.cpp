/*
 * Turns the architecture configuration into the rule sets and views that callers ask for, and into
 * JSON and back. The queries return copies of rule sets, by section or merged, while views are
 * handed out by reference. Writing builds an ordered JSON tree in which the top level and the
 * sections share one helper, so both name their common keys in the same order; the value-tree form
 * and the text are both derived from that tree. Reading goes through one field list per record,
 * which has to name the same keys as the writer.
 */
#include "core/config_file.hpp"

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"

namespace quillmesh::core {

RuleConfig ConfigFile::rule_config() const { return RuleConfig{layers, rules, layout}; }

RuleConfig ConfigFile::rule_config_for(std::string_view name) const {
    // The map has the default comparator, so the lookup needs a std::string and not a view.
    auto it = workspaces.find(std::string(name));
    if (it == workspaces.end()) return RuleConfig{};
    return RuleConfig{it->second.layers, it->second.rules, it->second.layout};
}

RuleConfig ConfigFile::merged_rule_config() const {
    // Starting from the top level keeps its layout; those of the sections are dropped. Repeats
    // stay: a top level with layer A and sections go with A, B and rust with C gives A, A, B, C.
    RuleConfig merged = rule_config();
    for (const auto& [name, section] : workspaces) {
        merged.layers.insert(merged.layers.end(), section.layers.begin(), section.layers.end());
        merged.rules.insert(merged.rules.end(), section.rules.begin(), section.rules.end());
    }
    return merged;
}

bool ConfigFile::sections_declare_rules() const {
    for (const auto& [name, section] : workspaces) {
        // A section that holds only a layout or views does not count.
        if (!section.layers.empty() || !section.rules.empty()) return true;
    }
    return false;
}

const std::vector<SavedView>& ConfigFile::views_for(std::string_view name) const {
    // Static, so that a reference to it outlives the call. For a section that exists the reference
    // points into this object and lasts no longer than that section.
    static const std::vector<SavedView> kNone;
    auto it = workspaces.find(std::string(name));
    return it == workspaces.end() ? kNone : it->second.views;
}

namespace {

template <typename T>
nlohmann::ordered_json list_json(const std::vector<T>& items) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const T& item : items) out.push_back(to_ordered_json(item));
    return out;
}

// An ordered_json object keeps its keys in the order of insertion, so the order of these
// statements is the order in the written file.
void write_rule_part(nlohmann::ordered_json& out, const std::vector<Layer>& layers,
                     const std::vector<DependencyRule>& rules, const std::optional<EditorLayout>& layout) {
    if (!layers.empty()) out["layers"] = list_json(layers);
    if (!rules.empty()) out["rules"] = list_json(rules);
    if (layout) out["layout"] = to_ordered_json(*layout);
}

}  // namespace

nlohmann::ordered_json to_ordered_json(const WorkspaceConfig& section) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    write_rule_part(out, section.layers, section.rules, section.layout);
    if (!section.views.empty()) out["views"] = list_json(section.views);
    return out;
}

nlohmann::ordered_json to_ordered_json(const ConfigFile& config) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    write_rule_part(out, config.layers, config.rules, config.layout);
    if (!config.ignore_paths.empty()) out["ignore_paths"] = config.ignore_paths;
    if (!config.views.empty()) out["views"] = list_json(config.views);
    if (!config.workspaces.empty()) {
        nlohmann::ordered_json sections = nlohmann::ordered_json::object();
        // An empty section is still written, as {}, so its name survives writing and reading; only
        // an empty map leaves out the key.
        for (const auto& [name, section] : config.workspaces) sections[name] = to_ordered_json(section);
        out["workspaces"] = std::move(sections);
    }
    return out;
}

// Objects of nlohmann::json are sorted maps, so the conversion alone puts the keys in byte order.
nlohmann::json to_json_value(const ConfigFile& config) { return nlohmann::json(to_ordered_json(config)); }

Status read_value(ReadContext& cx, const TextNode& node, WorkspaceConfig& out) {
    return read_record(cx, node, "WorkspaceConfig",
                       {
                           default_field(cx, "layers", out.layers),
                           default_field(cx, "rules", out.rules),
                           default_field(cx, "layout", out.layout),
                           default_field(cx, "views", out.views),
                       });
}

Status read_value(ReadContext& cx, const TextNode& node, ConfigFile& out) {
    // The order of the fields matters too: a record may be written as an array, whose values go by
    // position, layers first and rules second.
    return read_record(cx, node, "ConfigFile",
                       {
                           default_field(cx, "layers", out.layers),
                           default_field(cx, "rules", out.rules),
                           default_field(cx, "layout", out.layout),
                           default_field(cx, "ignore_paths", out.ignore_paths),
                           default_field(cx, "views", out.views),
                           default_field(cx, "workspaces", out.workspaces),
                       });
}

Result<ConfigFile> config_from_json(std::string_view text) { return read_json<ConfigFile>(text); }

std::string config_to_json(const ConfigFile& config) { return dump_json(to_ordered_json(config), 2); }

}  // namespace quillmesh::core
