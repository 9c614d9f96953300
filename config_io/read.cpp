#include "config_io/read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace quillmesh::config_io {

namespace {

std::string os_error_text(int error) { return std::generic_category().message(error); }

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{os_error_text(errno)};
    std::string text;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return Error{os_error_text(error)};
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!core::is_valid_utf8(text)) return Error{"stream did not contain valid UTF-8"};
    return text;
}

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

Result<ConfigFile> load_config_from_file(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        return Error{fmt::format("Config file not found: {}", path.string())};
    }
    Result<ConfigFormat> format = config_format_for_file(path);
    if (!format) return format.error();
    Result<std::string> text = read_whole_file(path);
    if (!text) return text.error();
    return parse_config(*text, *format);
}

Result<ConfigFile> parse_config(std::string_view text, ConfigFormat format) {
    return format == ConfigFormat::Json ? config_from_json(text) : config_from_yaml(text);
}

}  // namespace quillmesh::config_io
