#pragma once

// `upload`: the scan of a workspace, with the repository's identity, sent to the
// QuillMesh server.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/command.hpp"
#include "core/language.hpp"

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

namespace quillmesh::cli::upload {

struct RepoIdentity {
    std::string owner;
    std::string project;
    std::string repository_link;
};

// Owner and project of an "owner/project" or "group/subgroup/project" value; none
// when the value is not of that form.
std::optional<RepoIdentity> parse_repository_option(const std::string& value);

// The identity to file uploads under: owner and project from `repository` when given,
// else from the git remote; the link always from the remote. Logs its progress and
// failures; none means the command ends with status 2.
std::optional<RepoIdentity> resolve_repo(const std::string& workspace, const std::optional<std::string>& repository);

// "ui, cli,,database" gives ["ui", "cli", "database"]; "," gives [].
std::vector<std::string> split_categories(const std::string& value);

// Runs the command; the exit status (0 or 2).
int scan_and_upload(const std::string& workspace, std::optional<std::vector<std::string>> ignore_paths,
                    std::optional<core::Language> language, const UploadCommand& command);

}  // namespace quillmesh::cli::upload
