#include "config_io/types.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "repository_io/yaml_tree.hpp"

namespace quillmesh::config_io {

std::optional<std::vector<std::string>> merge_ignore_paths(const std::optional<std::vector<std::string>>& command_line,
                                                           const ConfigFile* config) {
    std::vector<std::string> merged = command_line.value_or(std::vector<std::string>{});
    if (config != nullptr && !config->ignore_paths.empty()) {
        // A set of what the list holds, so that a long list costs its length, not its
        // square. It views the list's own texts and the configuration's: the list has
        // its room before the first view is taken, so none of its texts moves.
        merged.reserve(merged.size() + config->ignore_paths.size());
        std::unordered_set<std::string_view> present;
        present.reserve(merged.capacity());
        for (const std::string& entry : merged) present.insert(entry);
        for (const std::string& entry : config->ignore_paths) {
            if (present.insert(entry).second) merged.push_back(entry);
        }
    }
    if (merged.empty()) return std::nullopt;
    return merged;
}

std::optional<std::vector<std::string>> merge_ignore_paths(const std::optional<std::vector<std::string>>& command_line,
                                                           const std::optional<ConfigFile>& config) {
    return merge_ignore_paths(command_line, config ? &*config : nullptr);
}

Result<core::CheckedConfig> checked_config_from_yaml(std::string_view text) {
    Result<std::optional<core::TextDocument>> document = repository_io::parse_yaml(text);
    if (!document) return document.error();
    if (!document->has_value()) {
        core::CheckedConfig empty;
        empty.document.format = core::TextFormat::Yaml;
        empty.document.root.style = core::TextNode::Style::YamlEmpty;
        return empty;
    }
    return core::read_checked_config(std::move(**document));
}

Result<ConfigFile> config_from_yaml(std::string_view text) {
    Result<std::optional<core::TextDocument>> document = repository_io::parse_yaml(text);
    if (!document) return document.error();
    if (!document->has_value()) return ConfigFile{};
    core::ReadContext cx(**document);
    ConfigFile config;
    Status status = read_value(cx, (*document)->root, config);
    if (!status) return status.error();
    return config;
}

}  // namespace quillmesh::config_io
