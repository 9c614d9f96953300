#pragma once

// `changes`: how the structure of the workspace changed between a base revision and
// the working tree or a head revision.

#include <optional>
#include <string>
#include <string_view>

#include "apps/cli/command.hpp"
#include "apps/cli/format.hpp"

namespace quillmesh::cli {

struct ChangesCommand {
    std::string base = "HEAD";
    std::optional<std::string> head;  // absent: the working tree
    FormatOption format = "markdown";
    bool html = false;
    std::optional<std::string> out;

    static constexpr std::string_view kName = "changes";
    static const CommandSpec& spec();
    static ParseResult<ChangesCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, ChangesCommand command);
};

}  // namespace quillmesh::cli
