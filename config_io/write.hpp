#pragma once

// Writing a configuration as text and to files. Files are replaced whole: the text
// goes to a temporary file in the target's folder, which is then renamed over the
// target, so a failed write never leaves a truncated configuration behind.

#include <filesystem>
#include <string>
#include <string_view>

#include "config_io/formats.hpp"
#include "config_io/types.hpp"
#include "core/result.hpp"

namespace quillmesh::config_io {

// Why a target that is a symbolic link is not written.
inline constexpr std::string_view kSymbolicLinkTarget = "it is a symbolic link, and nothing is written through one";

// Replaces `target` whole: a temporary file beside it is written, flushed and renamed
// over it, so a failure never leaves a truncated file. An existing file keeps its
// mode. Errors carry the operating system's text ("No such file or directory" when
// the folder is missing, "Permission denied" for an existing file its user may not
// write). Only a regular file is replaced: an existing folder fails with "Is a
// directory", a named pipe, a device or a socket with "not a regular file". Nothing is
// written through a symbolic link, dangling or not (`kSymbolicLinkTarget`): a link in
// a repository could otherwise make the tool replace a file anywhere its user may write.
Status write_whole_file(const std::filesystem::path& target, std::string_view text);

// JSON: pretty, two-space indent, no line feed after the closing brace.
// YAML: ends with a line feed; the default configuration is "{}\n".
Result<std::string> serialize_config(const ConfigFile& config, ConfigFormat format);

// Writes to `path` in the format its extension names; an unknown extension fails
// with "Unknown config format: '<ext>'. Use .yaml or .json" and writes nothing. A
// configuration file that is a symbolic link is not written through: "<path> is a
// symbolic link; the configuration is not written through it".
Status save_config(const ConfigFile& config, const std::filesystem::path& path);

// An existing directory gets quillmesh.yaml or quillmesh.json inside it; any other
// path is written as it is, in `format` whatever its extension. Returns the file
// written. No directory is created.
Result<std::filesystem::path> save_config_to_path(const ConfigFile& config, const std::filesystem::path& path,
                                                  ConfigFormat format);

// Writes the default configuration to quillmesh.yaml in `directory`, replacing an
// existing one, and returns its path.
Result<std::filesystem::path> create_default_config(const std::filesystem::path& directory);

}  // namespace quillmesh::config_io
