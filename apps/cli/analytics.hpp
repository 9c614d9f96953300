// Usage events sent to the event-tracking service.
//
// How to call, at start-up (after the logger, before the command):
//
//     std::thread event([&] { quillmesh::cli::track_cli_command(command_name, since_given); });
//     ... run check_for_update() on a second thread (see update_check.hpp) ...
//     event.join();
//
// `command_name` is the subcommand's name from the command-name table ("check-circles"),
// `since_given` is true only for `validate` given `--since`. The call blocks for at most
// about 2 seconds, never throws and never writes to the console. Call
// `quillmesh::remote::http_global_init()` (remote/http_client.hpp) once on the main
// thread before starting the threads.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quillmesh::cli {

// Name of the event sent at start-up of every run that reaches a command.
inline constexpr std::string_view kCliCommandEvent = "CLI Command";

// Limit on one event's request, up to the response head.
inline constexpr std::chrono::milliseconds kTrackLimit{2000};

// The "CLI Command" properties: `command`, `os`, `since`, `version` (sorted keys).
nlohmann::json cli_command_properties(std::string_view command, bool since);

// Sends "CLI Command" with the properties above. Blocking; at most about 2 s.
void track_cli_command(std::string_view command, bool since);

// Name of the event the `upload` command sends after its upload attempt.
inline constexpr std::string_view kWorkspaceUploadedEvent = "Workspace Uploaded";

// The "Workspace Uploaded" properties: `source` and `success`. `source` is "action" when
// `GITHUB_ACTIONS` holds exactly "true", else "cli".
nlohmann::json workspace_uploaded_properties(bool success);
// The same with the variable's value given (null: unset).
nlohmann::json workspace_uploaded_properties(bool success, const char* github_actions);

// Sends one event with the build's service settings. Blocking; at most about 2 s; every
// failure is swallowed. Nothing is sent when the build has no analytics origin.
void track(const std::string& name, const nlohmann::json& properties);

// Where events go. An empty origin means nothing is sent.
struct AnalyticsService {
    std::string origin;  // scheme and authority, e.g. "https://events.example"
    std::string client_id;
    std::string client_secret;
};

// Receives the DEBUG lines of one event. The program's logger never shows DEBUG, so the
// default wrappers pass none; tests pass one to see what would be logged.
using DebugLog = std::function<void(const std::string&)>;

// The wire record: {"payload":{"name":...,"properties":...},"type":"track"}, compact,
// keys sorted.
std::string wire_record(const std::string& name, const nlohmann::json& properties);

// `track` against a given service and limit.
void track_to(const AnalyticsService& service, const std::string& name, const nlohmann::json& properties,
              std::chrono::milliseconds limit, const DebugLog& debug = {});

}  // namespace quillmesh::cli
