#pragma once

// The architecture configuration of a repository: the top level (`ConfigFile`) and
// its per-group sections (`WorkspaceConfig`), the queries commands take rule sets,
// views and the ignore list through, and the records' JSON forms. Pure: no file
// access (see read.hpp and write.hpp for the file layer).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "core/validation/rules.hpp"
#include "core/views.hpp"

namespace quillmesh::config_io {

// The rule part of one workspace group. It has no ignore_paths or workspaces of its
// own: inside a section those keys are unknown and skipped.
struct WorkspaceConfig {
    std::vector<core::Layer> layers;
    std::vector<core::DependencyRule> rules;
    std::optional<core::EditorLayout> layout;
    std::vector<core::SavedView> views;

    bool operator==(const WorkspaceConfig&) const = default;
};

struct ConfigFile {
    std::vector<core::Layer> layers;
    std::vector<core::DependencyRule> rules;
    std::optional<core::EditorLayout> layout;
    std::vector<std::string> ignore_paths;
    std::vector<core::SavedView> views;
    // Ordered by byte-wise comparison of the names, so "Alpha" comes before "beta".
    std::map<std::string, WorkspaceConfig> workspaces;

    bool operator==(const ConfigFile&) const = default;

    // Copies of the top-level layers, rules and layout.
    core::RuleConfig rule_config() const;
    // Copies of the section named exactly `name`; an empty rule set when there is
    // none (the top level never stands in for a missing section).
    core::RuleConfig rule_config_for(std::string_view name) const;
    // The top level, then every section in name order appended; the layout stays
    // the top level's.
    core::RuleConfig merged_rule_config() const;
    // Whether any section has layers or rules of its own.
    bool sections_declare_rules() const;
    // The views of the section named exactly `name`, or an empty list.
    const std::vector<core::SavedView>& views_for(std::string_view name) const;
};

// The command-line entries first (duplicates kept), then the configuration's entries
// not already present (exact byte match); none when the result is empty.
std::optional<std::vector<std::string>> merge_ignore_paths(const std::optional<std::vector<std::string>>& command_line,
                                                           const std::optional<ConfigFile>& config);
std::optional<std::vector<std::string>> merge_ignore_paths(const std::optional<std::vector<std::string>>& command_line,
                                                           const ConfigFile* config);

// Declared-order form (configuration files, read-config): empty lists and maps and
// an absent layout left out; the default configuration is {}.
nlohmann::ordered_json to_ordered_json(const WorkspaceConfig& section);
nlohmann::ordered_json to_ordered_json(const ConfigFile& config);
// Value-tree form (page data, upload body): the same content, keys in byte order.
nlohmann::json to_json_value(const ConfigFile& config);

// Readers with the shared record rules; expectation texts "struct ConfigFile" and
// "struct WorkspaceConfig".
Status read_value(core::ReadContext& cx, const core::TextNode& node, WorkspaceConfig& out);
Status read_value(core::ReadContext& cx, const core::TextNode& node, ConfigFile& out);

// The configuration from JSON text: one value, white space after it allowed. Used
// for .json files and for the --config value of write-config alike.
Result<ConfigFile> config_from_json(std::string_view text);
// The configuration from YAML text: at most one document; none, or only comments,
// is the default configuration.
Result<ConfigFile> config_from_yaml(std::string_view text);

// Pretty JSON (two-space indent, no line feed after the closing brace).
std::string config_to_json(const ConfigFile& config);
// YAML text ending with a line feed; the default configuration is "{}\n". Fails only
// when the emitter refuses a text (invalid UTF-8).
Result<std::string> config_to_yaml(const ConfigFile& config);

}  // namespace quillmesh::config_io
