#pragma once

// The architecture configuration of a repository: the top level (`ConfigFile`) and
// its per-group sections (`WorkspaceConfig`), the queries commands take rule sets and
// views through, and the records' JSON forms. Pure, so that the web page's compiled
// module reads the same configuration the executable does; YAML and files live in
// config_io.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "core/validation/rules.hpp"
#include "core/views.hpp"

namespace quillmesh::core {

// The rule part of one workspace group. It has no ignore_paths or workspaces of its
// own: inside a section those keys are unknown and skipped.
struct WorkspaceConfig {
    std::vector<Layer> layers;
    std::vector<DependencyRule> rules;
    std::optional<EditorLayout> layout;
    std::vector<SavedView> views;

    bool operator==(const WorkspaceConfig&) const = default;
};

struct ConfigFile {
    std::vector<Layer> layers;
    std::vector<DependencyRule> rules;
    std::optional<EditorLayout> layout;
    std::vector<std::string> ignore_paths;
    std::vector<SavedView> views;
    // Ordered by byte-wise comparison of the names, so "Alpha" comes before "beta".
    std::map<std::string, WorkspaceConfig> workspaces;

    bool operator==(const ConfigFile&) const = default;

    // Copies of the top-level layers, rules and layout.
    RuleConfig rule_config() const;
    // Copies of the section named exactly `name`; an empty rule set when there is
    // none (the top level never stands in for a missing section).
    RuleConfig rule_config_for(std::string_view name) const;
    // The top level, then every section in name order appended; the layout stays
    // the top level's.
    RuleConfig merged_rule_config() const;
    // Whether any section has layers or rules of its own.
    bool sections_declare_rules() const;
    // The views of the section named exactly `name`, or an empty list.
    const std::vector<SavedView>& views_for(std::string_view name) const;
};

// Declared-order form (configuration files, read-config): empty lists and maps and
// an absent layout left out; the default configuration is {}.
nlohmann::ordered_json to_ordered_json(const WorkspaceConfig& section);
nlohmann::ordered_json to_ordered_json(const ConfigFile& config);
// Value-tree form (page data, upload body): the same content, keys in byte order.
nlohmann::json to_json_value(const ConfigFile& config);

// Readers with the shared record rules; expectation texts "struct ConfigFile" and
// "struct WorkspaceConfig".
Status read_value(ReadContext& cx, const TextNode& node, WorkspaceConfig& out);
Status read_value(ReadContext& cx, const TextNode& node, ConfigFile& out);

// The configuration from JSON text: one value, white space after it allowed. Used
// for .json files, for the --config value of write-config and by the web page alike.
Result<ConfigFile> config_from_json(std::string_view text);

// Pretty JSON (two-space indent, no line feed after the closing brace).
std::string config_to_json(const ConfigFile& config);

}  // namespace quillmesh::core
