#pragma once

// The two configuration formats and how a file name or a user's word picks one.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace quillmesh::config_io {

enum class ConfigFormat { Yaml, Json };

// From the extension, exactly and case-sensitively: "yaml" and "yml" are YAML,
// "json" is JSON; anything else (config.YAML included) is none.
std::optional<ConfigFormat> config_format_from_path(const std::filesystem::path& path);
// The same for a file about to be read or written; none fails with "Unknown config
// format: '<ext>'. Use .yaml or .json", the extension without its dot ("none" when
// there is none).
Result<ConfigFormat> config_format_for_file(const std::filesystem::path& path);

// From a name given by the user, in any case ("YML", "Json"); anything else fails
// with "Unknown format: '<name>'. Use 'yaml' or 'json'", quoting the name as given.
Result<ConfigFormat> config_format_from_str(std::string_view name);

}  // namespace quillmesh::config_io
