#pragma once

// `history`: how the circular-dependency count evolved over the repository's
// first-parent history.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/cli/command.hpp"

namespace quillmesh::cli {

struct HistoryCommand {
    std::string since = "12 months ago";
    std::uint64_t limit = 5000;
    bool all = false;
    bool upload = false;
    bool fresh = false;
    std::optional<std::string> repository;
    std::optional<std::string> server;

    static constexpr std::string_view kName = "history";
    static const CommandSpec& spec();
    static ParseResult<HistoryCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, HistoryCommand command);
};

}  // namespace quillmesh::cli
