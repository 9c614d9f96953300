#pragma once

// `read-config` and `write-config`: read and replace a workspace's configuration file
// for tools and editors that do not want to parse YAML themselves.

#include <optional>
#include <string>
#include <string_view>

#include "apps/cli/command.hpp"

namespace quillmesh::cli {

struct ReadConfigCommand {
    static constexpr std::string_view kName = "read-config";
    static const CommandSpec& spec();
    static ParseResult<ReadConfigCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, ReadConfigCommand command);
};

struct WriteConfigCommand {
    bool init = false;
    std::optional<std::string> format;  // absent: the handler decides
    std::optional<std::string> config;  // a whole configuration as JSON

    static constexpr std::string_view kName = "write-config";
    static const CommandSpec& spec();
    static ParseResult<WriteConfigCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, WriteConfigCommand command);
};

// Prints the configuration as pretty JSON, or null when there is none. Returns 0, or
// 3 when the file cannot be read, 2 when it cannot be written as JSON.
int read_config(const std::optional<std::string>& path);

// Writes the configuration given with --config, or a new empty one with --init, and
// prints {"path":...} of the file written. Returns 0; 3 for an unknown -f value,
// unparsable --config JSON, neither option given, or --init beside an existing
// configuration file; 2 when the file cannot be written.
int write_config(const std::optional<std::string>& path, WriteConfigCommand command, bool quiet);

}  // namespace quillmesh::cli
