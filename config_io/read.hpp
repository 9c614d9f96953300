#pragma once

// Finding and reading a workspace's configuration file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config_io/formats.hpp"
#include "config_io/types.hpp"
#include "core/result.hpp"

namespace quillmesh::config_io {

// quillmesh.yaml, quillmesh.yml, quillmesh.json inside `directory`, in that order:
// the first whose metadata can be read (following links) wins, whether it is a
// readable file or not. None found is not an error.
std::optional<std::filesystem::path> find_config_file(const std::filesystem::path& directory);

// The workspace's configuration, or none when it has no configuration file.
Result<std::optional<ConfigFile>> load_config(const std::filesystem::path& directory);

// The configuration file of a workspace, read with the notes about its mistakes.
struct LoadedConfig {
    std::filesystem::path file;  // as found: the directory joined with the file's name
    CheckedConfig checked;
};

// `load_config` with the file's path and the notes about it.
Result<std::optional<LoadedConfig>> load_checked_config(const std::filesystem::path& directory);

// Reads one file, its extension choosing the format. Messages: "Config file not
// found: <path>", "Unknown config format: '<ext>'. Use .yaml or .json" (ext "none"
// when there is none), the operating system's text, or the reader's message.
Result<ConfigFile> load_config_from_file(const std::filesystem::path& path);

// Reads configuration text in the given format.
Result<ConfigFile> parse_config(std::string_view text, ConfigFormat format);
Result<CheckedConfig> parse_checked_config(std::string_view text, ConfigFormat format);

}  // namespace quillmesh::config_io
