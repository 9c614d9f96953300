/*
 * Scans a workspace, joins the result with an owner, a project and a repository link, and posts it
 * all as one JSON body. scan_and_upload drives the steps: server address, configuration, scan,
 * identity, HEAD commit, body, post. The configuration comes before the scan because its ignore
 * paths are merged with the caller's. A failed step is logged and ends the run with status 2,
 * except an unreadable HEAD, which only warns. Nothing is posted until the whole body has been
 * built.
 */
#include "apps/cli/upload/upload.hpp"

#include <cstdlib>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "analysis/git.hpp"
#include "analysis/scan.hpp"
#include "apps/cli/analytics.hpp"
#include "apps/cli/command_line.hpp"
#include "apps/cli/logger.hpp"
#include "apps/cli/upload/client.hpp"
#include "config_io/read.hpp"
#include "config_io/types.hpp"
#include "core/ascii.hpp"
#include "core/workspace.hpp"
#include "remote/git_infos.hpp"
#include "remote/settings.hpp"

namespace quillmesh::cli {

const CommandSpec& UploadCommand::spec() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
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
    // The values go in by position, in the field order of UploadCommand; as all four have the same
    // type, the compiler would not notice a swap.
    return UploadCommand{a.value("--repository"), a.value("--description"), a.value("--categories"),
                         a.value("--server")};
}

int UploadCommand::run(const Cli& cli, IgnoreList ignore_list, UploadCommand command) {
    return upload::scan_and_upload(workspace_path(cli), std::move(ignore_list), cli.language, command);
}

}  // namespace quillmesh::cli

namespace quillmesh::cli::upload {
namespace {

// The host of an address as the URL parser normalises it, without the port.
std::optional<std::string> url_host(const std::string& link) {
    // The handle is released at the single exit below, so the steps in between must not return
    // early.
    CURLU* url = curl_url();
    if (url == nullptr) return std::nullopt;
    std::optional<std::string> host;
    if (curl_url_set(url, CURLUPART_URL, link.c_str(), 0) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr && *part != '\0') {
            // Copies the text into the string, as libcurl's buffer is freed just below.
            host = part;
        }
        // Also reached when no host was read; curl_free does nothing for a null pointer.
        curl_free(part);
    }
    curl_url_cleanup(url);
    return host;
}

// Gives a complete JSON string value, quotes and escapes included, that can be appended to the
// hand-built body as it is.
std::string json_text(const std::string& text) { return core::dump_json(nlohmann::ordered_json(text)); }

// Keeps an option that was not given (null) apart from one given as empty text (an empty JSON
// string).
std::string optional_json_text(const std::optional<std::string>& text) {
    return text ? json_text(*text) : std::string("null");
}

}  // namespace

std::optional<RepoIdentity> parse_repository_option(const std::string& value) {
    // The last slash splits, so nested groups stay with the owner: `group/subgroup/project` gives
    // owner `group/subgroup` and project `project`.
    const std::size_t slash = value.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    RepoIdentity identity{value.substr(0, slash), value.substr(slash + 1), {}};
    if (identity.project.empty() || identity.owner.empty()) return std::nullopt;
    // Walks the owner's parts and refuses an empty one. For `a//b` the owner is `a/`: the first
    // part ends at 1, the second starts and ends at 2, so the value is rejected.
    std::size_t start = 0;
    for (;;) {
        const std::size_t next = identity.owner.find('/', start);
        const std::size_t end = next == std::string::npos ? identity.owner.size() : next;
        if (end == start) return std::nullopt;
        // Tested after the emptiness check, so that the last part, which has no slash behind it,
        // is checked too.
        if (next == std::string::npos) break;
        start = next + 1;
    }
    return identity;
}

std::optional<RepoIdentity> resolve_repo(const std::string& workspace, const std::optional<std::string>& repository) {
    // The option replaces only owner and project. The link still comes from Git, so a workspace
    // whose Git info cannot be read fails even with a valid option.
    if (repository) {
        auto identity = parse_repository_option(*repository);
        if (!identity) {
            log_error(
                fmt::format("❌ Invalid repository format: '{}'. Expected format: 'owner/project' (e.g., "
                            "'octocat/Hello-World' or 'group/subgroup/project')",
                            *repository));
            return std::nullopt;
        }
        auto info = remote::extract_git_info(workspace);
        if (!info) {
            log_error(fmt::format("Failed to extract Git repository info: {}", info.message()));
            log_warn("Tip: Ensure you're in a Git repository with a remote origin");
            return std::nullopt;
        }
        log_info("Found origin");
        // A remote without a link leaves an empty string; it is uploaded as such, and no browse
        // link is made from it.
        identity->repository_link = info->repository_link.value_or("");
        return identity;
    }
    log_info("No repository info provided, extracting from Git...");
    auto info = remote::extract_git_info(workspace);
    if (!info) {
        log_error(fmt::format("Failed to extract Git repository info: {}", info.message()));
        log_warn("Tip: Provide --repository manually");
        return std::nullopt;
    }
    log_info(fmt::format("Extracted: {}/{}", info->owner, info->project));
    log_info("Found origin");
    return RepoIdentity{info->owner, info->project, info->repository_link.value_or("")};
}

std::vector<std::string> split_categories(const std::string& value) {
    std::vector<std::string> categories;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        // Without a further comma the piece runs to the end of the value. Trimming comes before
        // the emptiness test, so a piece of blanks alone is dropped as well.
        std::string piece(core::trim_ascii_space(
            std::string_view(value).substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (!piece.empty()) categories.push_back(std::move(piece));
        // Leaves only after the piece was handled; testing earlier would lose the last category.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return categories;
}

int scan_and_upload(const std::string& workspace, std::optional<std::vector<std::string>> ignore_paths,
                    std::optional<core::Language> language, const UploadCommand& command) {
    // A build without a server address can upload nowhere: say so before any work.
    auto base = server_base(command.server);
    if (!base) {
        log_error(base.message());
        return 2;
    }
    // The outer result tells whether loading failed, the inner optional whether there is a
    // configuration at all. Having none is no error.
    auto checked = config_io::load_checked_config(workspace);
    if (!checked) {
        log_error(fmt::format("Error loading config: {}", checked.message()));
        return 2;
    }
    // Stays empty without a configuration, and is read twice later: for the ignore paths and for
    // the `config` field of the body.
    std::optional<config_io::ConfigFile> loaded;
    if (checked->has_value()) {
        for (const core::ConfigNote& note : (*checked)->checked.notes)
            log_warn(note.located((*checked)->file.string()));
        // From here on `loaded` holds the configuration; the one inside `checked` has been moved
        // from and must not be read again.
        loaded = std::move((*checked)->checked.config);
    }
    auto merged = config_io::merge_ignore_paths(std::move(ignore_paths), loaded);
    auto scanned = analysis::scan_with_ignores(workspace, {language, std::move(merged)});
    if (!scanned) {
        // The scanner's own message, without the analysis library's prefix.
        log_error(fmt::format("Error scanning workspace: {}", scanned.error().message));
        return 2;
    }
    // Refers into `scanned`, which must therefore live until the tree has been serialised into the
    // body.
    const core::Workspace& tree = scanned.value();
    log_info(fmt::format("Successfully scanned workspace with {} packages", tree.roots.size()));

    // Resolved after the scan, so a malformed --repository is reported only once the workspace was
    // scanned.
    auto identity = resolve_repo(workspace, command.repository);
    if (!identity) return 2;

    // An option not given is sent as null, while `,` gives an empty list and is sent as [].
    std::optional<std::vector<std::string>> categories;
    if (command.categories) categories = split_categories(*command.categories);

    std::optional<std::string> browse_link;
    // No link is offered when --server is given, when there is no web app origin, or when the
    // repository link has no host. Otherwise owner `group/sub` and project `app` on example.com
    // give a path of `/project/example.com/group/sub/app`.
    if (!command.server && !remote::web_app_origin().empty()) {
        if (auto host = url_host(identity->repository_link)) {
            browse_link =
                fmt::format("{}/project/{}/{}/{}", remote::web_app_origin(), *host, identity->owner, identity->project);
        }
    }

    std::string commit = "null";
    auto head = analysis::first_parent_commits(workspace, 1, std::nullopt);
    // The order of the two tests matters: value() is reached only when the call succeeded, and
    // front() below only when the list has an entry.
    if (!head || head.value().empty()) {
        log_warn("Could not read HEAD; no metric point recorded for this upload");
    } else {
        nlohmann::ordered_json ref;
        ref["sha"] = head.value().front().sha;
        ref["committed_at"] = head.value().front().date;
        commit = core::dump_json(ref);
    }

    std::string config_value = "null";
    if (loaded) {
        // Turns an exception of the JSON library into a logged error and status 2, before anything
        // is sent.
        try {
            config_value = core::dump_json(config_io::to_json_value(*loaded));
        } catch (const nlohmann::json::exception& error) {
            log_error(fmt::format("Error serializing config: {}", error.what()));
            return 2;
        }
    }

    // Written piece by piece: the workspace tree is the bulk of the body and is
    // serialised once, straight into the text.
    std::string body = "{\"owner\":" + json_text(identity->owner);
    // Every piece appended from here on must already be JSON text, since nothing checks or escapes
    // the finished body. The commas and the closing brace are part of the literals, so a new field
    // has to bring its own comma.
    body += ",\"project\":" + json_text(identity->project);
    body += ",\"description\":" + optional_json_text(command.description);
    body += ",\"repository_link\":" + json_text(identity->repository_link);
    body += ",\"workspace\":" + core::to_json_compact(tree);
    body += ",\"categories\":";
    if (categories) {
        // Made an array explicitly: a default-constructed value is null, and an empty list would
        // then be written as null instead of [].
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& category : *categories) list.push_back(category);
        body += core::dump_json(list);
    } else {
        body += "null";
    }
    body += ",\"config\":" + config_value;
    body += ",\"commit\":" + commit + "}";

    log_info("Uploading...");
    const Status uploaded = post_created(endpoint_address(base.value(), "workspaces"), std::move(body));
    // Recorded before the result is tested, so failed uploads are tracked as well, with false as
    // the outcome.
    track(std::string(kWorkspaceUploadedEvent), workspace_uploaded_properties(uploaded.ok()));
    if (!uploaded) {
        log_error(fmt::format("Failed to upload workspace: {}", uploaded.message()));
        return 2;
    }
    log_info("Successfully uploaded workspace to server!");
    if (browse_link) log_info(fmt::format("Browse it at {}", *browse_link));
    return 0;
}

}  // namespace quillmesh::cli::upload
