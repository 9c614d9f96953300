#include "config_io/read.hpp"

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "repository_io/read.hpp"

namespace quillmesh::config_io {

std::optional<std::filesystem::path> find_config_file(const std::filesystem::path& directory) {
    for (const char* name : {"quillmesh.yaml", "quillmesh.yml", "quillmesh.json"}) {
        std::filesystem::path candidate = directory / name;
        std::error_code error;
        std::filesystem::file_status status = std::filesystem::status(candidate, error);
        if (!error && std::filesystem::exists(status)) return candidate;
    }
    return std::nullopt;
}

Result<std::optional<ConfigFile>> load_config(const std::filesystem::path& directory) {
    std::optional<std::filesystem::path> path = find_config_file(directory);
    if (!path) return std::optional<ConfigFile>{};
    Result<ConfigFile> config = load_config_from_file(*path);
    if (!config) return config.error();
    return std::optional<ConfigFile>(std::move(*config));
}

namespace {

Result<CheckedConfig> load_checked_config_from_file(const std::filesystem::path& path);

}  // namespace

Result<std::optional<LoadedConfig>> load_checked_config(const std::filesystem::path& directory) {
    std::optional<std::filesystem::path> path = find_config_file(directory);
    if (!path) return std::optional<LoadedConfig>{};
    Result<CheckedConfig> checked = load_checked_config_from_file(*path);
    if (!checked) return checked.error();
    return std::optional<LoadedConfig>(LoadedConfig{std::move(*path), std::move(*checked)});
}

Result<ConfigFile> load_config_from_file(const std::filesystem::path& path) {
    Result<CheckedConfig> checked = load_checked_config_from_file(path);
    if (!checked) return checked.error();
    return std::move(checked->config);
}

namespace {

Result<CheckedConfig> load_checked_config_from_file(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        return Error{fmt::format("Config file not found: {}", path.string())};
    }
    Result<ConfigFormat> format = config_format_for_file(path);
    if (!format) return format.error();
    // The workspace is the folder the file sits in; the file must resolve inside it.
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // Every message names the file: the reader's words say where in it, not which
    // one of the three names it was.
    const auto in_file = [&](std::string_view message) { return Error{fmt::format("{}: {}", path.string(), message)}; };
    const std::filesystem::path root = std::filesystem::canonical(folder, error);
    if (error) return in_file(error.message());
    auto read = repository_io::read_repository_file(path, &root);
    if (!read.ok()) {
        const repository_io::RepositoryFileFailure& failure = read.error();
        const std::string reason = repository_io::repository_file_failure_text(failure);
        if (failure.kind == repository_io::RepositoryFileFailure::Kind::System) return in_file(reason);
        // Named by its path only: what a link leads to is never quoted.
        return Error{fmt::format("Config file {}: {}, so it is not read", path.string(), reason)};
    }
    if (!core::is_valid_utf8(*read)) return in_file("stream did not contain valid UTF-8");
    Result<CheckedConfig> parsed = parse_checked_config(*read, *format);
    if (!parsed) return in_file(parsed.message());
    return parsed;
}

}  // namespace

Result<ConfigFile> parse_config(std::string_view text, ConfigFormat format) {
    return format == ConfigFormat::Json ? config_from_json(text) : config_from_yaml(text);
}

Result<CheckedConfig> parse_checked_config(std::string_view text, ConfigFormat format) {
    return format == ConfigFormat::Json ? checked_config_from_json(text) : checked_config_from_yaml(text);
}

}  // namespace quillmesh::config_io
