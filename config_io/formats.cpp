#include "config_io/formats.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"

namespace quillmesh::config_io {

std::optional<ConfigFormat> config_format_from_path(const std::filesystem::path& path) {
    if (!path.has_extension()) return std::nullopt;
    std::string extension = path.extension().string();  // with its leading dot
    if (extension == ".yaml" || extension == ".yml") return ConfigFormat::Yaml;
    if (extension == ".json") return ConfigFormat::Json;
    return std::nullopt;
}

Result<ConfigFormat> config_format_for_file(const std::filesystem::path& path) {
    if (std::optional<ConfigFormat> format = config_format_from_path(path)) return *format;
    const std::string extension = path.has_extension() ? path.extension().string().substr(1) : "none";
    return Error{fmt::format("Unknown config format: '{}'. Use .yaml or .json", extension)};
}

Result<ConfigFormat> config_format_from_str(std::string_view name) {
    const std::string lower = core::ascii_lower(name);
    if (lower == "yaml" || lower == "yml") return ConfigFormat::Yaml;
    if (lower == "json") return ConfigFormat::Json;
    return Error{fmt::format("Unknown format: '{}'. Use 'yaml' or 'json'", name)};
}

}  // namespace quillmesh::config_io
