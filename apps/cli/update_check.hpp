// Update check: is a newer release out?
//
// How to call, at start-up, only when interactive (not quiet and standard error is a
// terminal), on its own thread beside track_cli_command() (see analytics.hpp):
//
//     std::optional<std::string> notice;
//     std::thread update([&] { notice = quillmesh::cli::check_for_update(); });
//     ... event.join(); update.join();
//     if (notice) std::fputs(notice->c_str(), stderr);   // the whole line, '\n' included
//
// The call blocks for at most about 1 second, never throws and never writes to the
// console. Without a newer release (or on any failure, or a time-out) it gives nothing.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "remote/settings.hpp"

namespace quillmesh::cli {

// Limit on the whole lookup: connection, response head, body and parsing.
inline constexpr std::chrono::milliseconds kUpdateCheckLimit{1000};

// The notice line to print on standard error when a newer release exists, else nothing.
// Combines the lookup of the latest release, from_brew() and update_notice().
std::optional<std::string> check_for_update();

// True when the running executable lies in a Homebrew cask folder.
bool from_brew();

// True when `executable`, resolved with symbolic links followed, lies in a cask folder.
bool from_brew_at(const std::filesystem::path& executable);

// True when `candidate` is strictly newer than `current` (dot-separated unsigned numbers).
bool is_newer(std::string_view candidate, std::string_view current);

// The upgrade command of the notice: the cask upgrade, or the one-liner that pipes the
// install script into sh. Nothing when the program is not a cask install and there is no
// install-script address (the build's setting by default).
std::optional<std::string> upgrade_command(bool brew, std::string_view install_script = remote::install_script_url());

// The notice line for `version`, ending in '\n'; nothing when there is no upgrade command.
// The version sentence is yellow when `colour` is set (NO_COLOR unset or empty).
std::optional<std::string> update_notice(std::string_view version, bool brew,
                                         std::string_view install_script = remote::install_script_url(),
                                         bool colour = true);

// Where the latest version is read from.
enum class ReleaseSource {
    CaskMetadata,  // JSON document, top-level "version"
    ReleaseFile,   // plain text holding the version
};

// The lookup of `source` below `origin`, within `limit`; `check_for_update` passes the
// build's origin for the source that fits the install. An empty origin gives nothing.
std::optional<std::string> newer_version_from(std::string_view origin, ReleaseSource source,
                                              std::chrono::milliseconds limit);

}  // namespace quillmesh::cli
