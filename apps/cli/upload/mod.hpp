#pragma once

// `upload`: the scan of a workspace, with the repository's identity, sent to the
// QuillMesh server.

#include <optional>
#include <string>
#include <string_view>

#include "apps/cli/command.hpp"

namespace quillmesh::cli {

struct UploadCommand {
    std::optional<std::string> repository;
    std::optional<std::string> description;
    std::optional<std::string> categories;
    std::optional<std::string> server;

    static constexpr std::string_view kName = "upload";
    static const CommandSpec& spec();
    static ParseResult<UploadCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, UploadCommand command);
};

}  // namespace quillmesh::cli
