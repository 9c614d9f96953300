/*
 * Declares the options of `upload` and turns parsed arguments into an UploadCommand, while running
 * it neither scans nor sends anything: run ignores its arguments and returns what
 * command_not_available gives for the command's name.
 */
#include "apps/cli/upload/mod.hpp"

namespace quillmesh::cli {

const CommandSpec& UploadCommand::spec() {
    static const CommandSpec spec{
        "Upload scan results to the QuillMesh server",
        {},
        {
            {"--repository", "", OptionKind::Value, false,
             "repository in format \"owner/project\" or \"group/subgroup/project\" for nested GitLab groups "
             "(optional, will be extracted from Git if not provided)"},
            {"--description", "", OptionKind::Value, false, "project description (optional)"},
            {"--categories", "", OptionKind::Value, false,
             "categories for the project, comma-separated (e.g., \"ui,cli,database\")"},
            {"--server", "", OptionKind::Value, false, "server URL, for testing purposes only"},
        },
        {},
    };
    return spec;
}

ParseResult<UploadCommand> UploadCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    // Positional initialisation: the order must follow the fields of UploadCommand. All four are
    // optional strings, so a swapped pair would still compile.
    return UploadCommand{a.value("--repository"), a.value("--description"), a.value("--categories"),
                         a.value("--server")};
}

int UploadCommand::run(const Cli&, IgnoreList, UploadCommand) { return command_not_available(kName); }

}  // namespace quillmesh::cli
