#include "apps/cli/history.hpp"

#include <fmt/format.h>

namespace quillmesh::cli {

const CommandSpec& HistoryCommand::spec() {
    static const CommandSpec spec{
        "Show how the circular-dependency count evolved over the git history",
        {},
        {
            {"--since", "", OptionKind::Value, false,
             "how far back to look; any date git understands, e.g. \"12 months ago\" or \"2025-01-01\""},
            {"--limit", "", OptionKind::Value, false, "maximum number of commits to consider"},
            {"--all", "", OptionKind::Switch, false,
             "print every scanned commit, not only those where the count changed"},
            {"--upload", "", OptionKind::Switch, false,
             "also send the points to the QuillMesh server as the trend of an already uploaded project (needs "
             "QUILLMESH_API_TOKEN); commits the server already covers are skipped, so rerunning with an earlier "
             "--since or after new commits scans only what's missing"},
            {"--fresh", "", OptionKind::Switch, false,
             "with --upload: ignore what the server already has and rescan the whole range given by --since"},
            {"--repository", "", OptionKind::Value, false,
             "repository in format \"owner/project\" (optional, extracted from Git if not provided)"},
            {"--server", "", OptionKind::Value, false, "server URL, for testing purposes only"},
        },
        {},
    };
    return spec;
}

ParseResult<HistoryCommand> HistoryCommand::from_parsed(const ParsedArgs& a, std::string_view command_path) {
    HistoryCommand record;
    record.since = text_or(a, "--since", record.since);
    if (auto limit = a.value("--limit")) {
        auto number = parse_unsigned<std::uint64_t>(*limit);
        if (!number) {
            return parse_error(fmt::format("Invalid value for --limit: '{}' is not an unsigned number", *limit),
                               command_path);
        }
        record.limit = *number;
    }
    record.all = a.has("--all");
    record.upload = a.has("--upload");
    record.fresh = a.has("--fresh");
    record.repository = a.value("--repository");
    record.server = a.value("--server");
    return record;
}

// The command line's ignore list plays no part: each commit is scanned with the
// configuration found in that commit.
int HistoryCommand::run(const Cli&, IgnoreList, HistoryCommand) { return command_not_available(kName); }

}  // namespace quillmesh::cli
