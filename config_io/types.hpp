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

#include <nlohmann/json_fwd.hpp>

#include "core/config_check.hpp"
#include "core/config_file.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "core/validation/rules.hpp"
#include "core/views.hpp"

namespace quillmesh::config_io {

// The records live in core/config_file.hpp (the web page reads them too); config_io
// keeps its names for them.
using core::checked_config_from_json;
using core::CheckedConfig;
using core::config_from_json;
using core::config_to_json;
using core::ConfigFile;
using core::read_value;
using core::to_json_value;
using core::to_ordered_json;
using core::WorkspaceConfig;

// The command-line entries first (duplicates kept), then the configuration's entries
// not already present (exact byte match); none when the result is empty.
std::optional<std::vector<std::string>> merge_ignore_paths(const std::optional<std::vector<std::string>>& command_line,
                                                           const std::optional<ConfigFile>& config);
std::optional<std::vector<std::string>> merge_ignore_paths(const std::optional<std::vector<std::string>>& command_line,
                                                           const ConfigFile* config);

// The configuration from YAML text: at most one document; none, or only comments,
// is the default configuration.
Result<ConfigFile> config_from_yaml(std::string_view text);
// The same with the notes about its mistakes (core/config_check.hpp).
Result<core::CheckedConfig> checked_config_from_yaml(std::string_view text);

// YAML text ending with a line feed; the default configuration is "{}\n". Fails only
// when the emitter refuses a text (invalid UTF-8).
Result<std::string> config_to_yaml(const ConfigFile& config);

}  // namespace quillmesh::config_io
