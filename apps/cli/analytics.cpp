/*
 * Builds usage events as JSON and posts each one to the event-tracking service over HTTP. The
 * property builders feed wire_record, which wraps them in the envelope, and track_to sends that
 * text and turns the outcome into silence or a single debug line. track supplies the build's own
 * service settings and kTrackLimit, and track_cli_command sits on top of it. The sending functions
 * return nothing, so a caller cannot tell a delivered event from a lost one.
 */
#include "apps/cli/analytics.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "core/workspace.hpp"
#include "remote/http_client.hpp"
#include "remote/settings.hpp"

namespace quillmesh::cli {

namespace {

// The operating system this executable was built for.
constexpr const char* build_os() {
#if defined(__APPLE__)
    return "macos";
#elif defined(_WIN32)
    return "windows";
#elif defined(__linux__)
    return "linux";
#elif defined(__FreeBSD__)
    return "freebsd";
#else
    return "unknown";
#endif
}

}  // namespace

nlohmann::json cli_command_properties(std::string_view command, bool since) {
    nlohmann::json properties = nlohmann::json::object();
    properties["command"] = std::string(command);
    properties["os"] = build_os();
    properties["since"] = since;
    properties["version"] = std::string(remote::kVersion);
    return properties;
}

nlohmann::json workspace_uploaded_properties(bool success, const char* github_actions) {
    // The null test must come first, because building a string_view from a null pointer is
    // undefined behaviour.
    const bool action = github_actions != nullptr && std::string_view(github_actions) == "true";
    nlohmann::json properties = nlohmann::json::object();
    properties["source"] = action ? "action" : "cli";
    properties["success"] = success;
    return properties;
}

nlohmann::json workspace_uploaded_properties(bool success) {
    // getenv returns null for an unset variable, which the overload turns into "cli".
    return workspace_uploaded_properties(success, std::getenv("GITHUB_ACTIONS"));
}

std::string wire_record(const std::string& name, const nlohmann::json& properties) {
    nlohmann::json record = nlohmann::json::object();
    // A braced list of pairs that each start with a string becomes a JSON object, not an array.
    // nlohmann::json sorts object keys, so "payload" is written before "type" whatever the order
    // of assignment.
    record["payload"] = nlohmann::json{{"name", name}, {"properties", properties}};
    record["type"] = "track";
    return core::dump_json(record);
}

void track_to(const AnalyticsService& service, const std::string& name, const nlohmann::json& properties,
              std::chrono::milliseconds limit, const DebugLog& debug) {
    if (service.origin.empty()) {
        return;
    }
    remote::HttpRequest request;
    request.method = remote::HttpMethod::Post;
    request.url = remote::join_url(service.origin, "/track");
    request.headers = {{"openpanel-client-id", service.client_id}, {"openpanel-client-secret", service.client_secret}};
    request.json_body = wire_record(name, properties);
    // The limit runs to the response head. The body matters only for the DEBUG line of a
    // rejected event, so without DEBUG it is never waited for.
    request.head_limit = limit;
    request.read_body = static_cast<bool>(debug);

    const remote::HttpResult result = remote::send(request);
    // This branch means that no usable response came back, so there is no status to look at.
    if (!result.ok()) {
        if (debug) {
            if (result.error().kind == remote::HttpError::Kind::TimedOut) {
                debug("analytics timed out");
            } else {
                debug("analytics failed: " + result.error().message);
            }
        }
        return;
    }
    const long status = result.value().status;
    if (status >= 200 && status <= 299) {
        return;
    }
    if (debug) {
        // The body is present only because read_body was switched on by the same debug test. A 400
        // reply with body "bad payload" gives "analytics rejected: 400 Bad Request bad payload".
        debug("analytics rejected: " + remote::status_display(status) + " " + core::lossy_utf8(result.value().body));
    }
}

void track(const std::string& name, const nlohmann::json& properties) {
    const AnalyticsService service{std::string(remote::analytics_origin()), std::string(remote::analytics_client_id()),
                                   std::string(remote::analytics_client_secret())};
    // The process logger drops everything below INFO, so no DEBUG sink is passed: that
    // also keeps a rejected event from ever waiting for its body.
    track_to(service, name, properties, kTrackLimit);
}

void track_cli_command(std::string_view command, bool since) {
    track(std::string(kCliCommandEvent), cli_command_properties(command, since));
}

}  // namespace quillmesh::cli
