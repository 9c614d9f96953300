#pragma once

// Finding and reading a workspace's configuration file.

#include <filesystem>
#include <optional>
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

// Reads one file, its extension choosing the format. Messages: "Config file not
// found: <path>", "Unknown config format: '<ext>'. Use .yaml or .json" (ext "none"
// when there is none), the operating system's text, or the reader's message.
Result<ConfigFile> load_config_from_file(const std::filesystem::path& path);

// The whole file as UTF-8 text, or the reason it cannot be had: the operating system's
// text ("Is a directory", "No such file or directory") or "stream did not contain
// valid UTF-8". Read with plain system calls, so that a pipe (`quillmesh diff <(...)
// <(...)`) works as well as a file; `diff` reads its run reports through it too.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Reads configuration text in the given format.
Result<ConfigFile> parse_config(std::string_view text, ConfigFormat format);

}  // namespace quillmesh::config_io
