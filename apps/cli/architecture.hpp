#pragma once

// `architecture` and `suggest-layers`: the architecture summary of a workspace, and
// the layers its package graph suggests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/cli/command.hpp"
#include "apps/cli/format.hpp"

namespace quillmesh::cli {

struct ArchitectureCommand {
    FormatOption format = "markdown";
    std::optional<std::uint8_t> depth;
    std::optional<std::string> view;

    static constexpr std::string_view kName = "architecture";
    static const CommandSpec& spec();
    static ParseResult<ArchitectureCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, ArchitectureCommand command);
};

struct SuggestLayersCommand {
    FormatOption format = "markdown";

    static constexpr std::string_view kName = "suggest-layers";
    static const CommandSpec& spec();
    static ParseResult<SuggestLayersCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, SuggestLayersCommand command);
};

}  // namespace quillmesh::cli
