#pragma once

// `scan`: the dependency graph of a workspace, without judging it, as the JSON that
// other tools consume.

#include <optional>
#include <string>
#include <string_view>

#include "apps/cli/command.hpp"
#include "apps/cli/format.hpp"
#include "core/language.hpp"

namespace quillmesh::cli {

struct ScanCommand {
    FormatOption format = "json";  // "json-pretty" indents; every other text gives compact JSON
    bool html = false;
    std::optional<std::string> out;

    static constexpr std::string_view kName = "scan";
    static const CommandSpec& spec();
    static ParseResult<ScanCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, ScanCommand command);
};

// Loads the configuration (for its ignore list), scans and prints the Workspace as
// JSON. Returns 0, or 2 when the configuration, the scan or the output fails.
int scan(IgnoreList ignore_list, const std::string& path, std::optional<core::Language> language, ScanCommand command);

}  // namespace quillmesh::cli
