#include "config_io/types.hpp"

#include <algorithm>

#include "config_io/yaml_tree.hpp"

namespace quillmesh::config_io {

core::RuleConfig ConfigFile::rule_config() const { return core::RuleConfig{layers, rules, layout}; }

core::RuleConfig ConfigFile::rule_config_for(std::string_view name) const {
    auto it = workspaces.find(std::string(name));
    if (it == workspaces.end()) return core::RuleConfig{};
    return core::RuleConfig{it->second.layers, it->second.rules, it->second.layout};
}

core::RuleConfig ConfigFile::merged_rule_config() const {
    core::RuleConfig merged = rule_config();
    for (const auto& [name, section] : workspaces) {
        merged.layers.insert(merged.layers.end(), section.layers.begin(), section.layers.end());
        merged.rules.insert(merged.rules.end(), section.rules.begin(), section.rules.end());
    }
    return merged;
}

bool ConfigFile::sections_declare_rules() const {
    for (const auto& [name, section] : workspaces) {
        if (!section.layers.empty() || !section.rules.empty()) return true;
    }
    return false;
}

const std::vector<core::SavedView>& ConfigFile::views_for(std::string_view name) const {
    static const std::vector<core::SavedView> kNone;
    auto it = workspaces.find(std::string(name));
    return it == workspaces.end() ? kNone : it->second.views;
}

std::optional<std::vector<std::string>> merge_ignore_paths(const std::optional<std::vector<std::string>>& command_line,
                                                           const ConfigFile* config) {
    std::vector<std::string> merged = command_line.value_or(std::vector<std::string>{});
    if (config != nullptr) {
        for (const std::string& entry : config->ignore_paths) {
            if (std::find(merged.begin(), merged.end(), entry) == merged.end()) merged.push_back(entry);
        }
    }
    if (merged.empty()) return std::nullopt;
    return merged;
}

std::optional<std::vector<std::string>> merge_ignore_paths(const std::optional<std::vector<std::string>>& command_line,
                                                           const std::optional<ConfigFile>& config) {
    return merge_ignore_paths(command_line, config ? &*config : nullptr);
}

namespace {

template <typename T>
nlohmann::ordered_json list_json(const std::vector<T>& items) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const T& item : items) out.push_back(core::to_ordered_json(item));
    return out;
}

void write_rule_part(nlohmann::ordered_json& out, const std::vector<core::Layer>& layers,
                     const std::vector<core::DependencyRule>& rules, const std::optional<core::EditorLayout>& layout) {
    if (!layers.empty()) out["layers"] = list_json(layers);
    if (!rules.empty()) out["rules"] = list_json(rules);
    if (layout) out["layout"] = core::to_ordered_json(*layout);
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
        for (const auto& [name, section] : config.workspaces) sections[name] = to_ordered_json(section);
        out["workspaces"] = std::move(sections);
    }
    return out;
}

nlohmann::json to_json_value(const ConfigFile& config) { return nlohmann::json(to_ordered_json(config)); }

Status read_value(core::ReadContext& cx, const core::TextNode& node, WorkspaceConfig& out) {
    return core::read_record(cx, node, "WorkspaceConfig",
                             {
                                 core::default_field(cx, "layers", out.layers),
                                 core::default_field(cx, "rules", out.rules),
                                 core::default_field(cx, "layout", out.layout),
                                 core::default_field(cx, "views", out.views),
                             });
}

Status read_value(core::ReadContext& cx, const core::TextNode& node, ConfigFile& out) {
    return core::read_record(cx, node, "ConfigFile",
                             {
                                 core::default_field(cx, "layers", out.layers),
                                 core::default_field(cx, "rules", out.rules),
                                 core::default_field(cx, "layout", out.layout),
                                 core::default_field(cx, "ignore_paths", out.ignore_paths),
                                 core::default_field(cx, "views", out.views),
                                 core::default_field(cx, "workspaces", out.workspaces),
                             });
}

Result<ConfigFile> config_from_json(std::string_view text) { return core::read_json<ConfigFile>(text); }

Result<ConfigFile> config_from_yaml(std::string_view text) {
    Result<std::optional<core::TextDocument>> document = parse_yaml(text);
    if (!document) return document.error();
    if (!document->has_value()) return ConfigFile{};
    core::ReadContext cx(**document);
    ConfigFile config;
    Status status = read_value(cx, (*document)->root, config);
    if (!status) return status.error();
    return config;
}

std::string config_to_json(const ConfigFile& config) { return core::dump_json(to_ordered_json(config), 2); }

}  // namespace quillmesh::config_io
