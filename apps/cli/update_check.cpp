/*
 * Finds out whether a newer release exists and words the one-line notice with the command that
 * installs it. Where the executable lies decides between cask metadata and a plain version file,
 * and that same choice later picks the upgrade command. The fetched text is trimmed and compared
 * number by number with the running version. A failed step gives an empty result, so the user sees
 * no notice instead of an error.
 */
#include "apps/cli/update_check.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "apps/cli/logger.hpp"
#include "core/utf8.hpp"
#include "remote/http_client.hpp"
#include "remote/settings.hpp"

namespace quillmesh::cli {

namespace {

constexpr std::string_view kCaskPath = "/api/cask/quillmesh-cli.json";
constexpr std::string_view kReleaseFilePath = "latest/VERSION";
constexpr std::size_t kMaxJsonDepth = 128;

std::optional<std::filesystem::path> executable_path() {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    // Called with no room, this fails on purpose and stores the needed size in `size`.
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        return std::nullopt;
    }
    // The size counts the terminating zero, so the string is cut at the first one; otherwise the
    // path would carry it along.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return std::filesystem::path(buffer);
#elif defined(__linux__)
    // This is a link to the running file; `from_brew_at` resolves it before looking at the
    // folders.
    return std::filesystem::path("/proc/self/exe");
#else
    return std::nullopt;
#endif
}

// The dot-separated parts as numbers; nothing when any part is not a number.
std::optional<std::vector<std::uint64_t>> version_numbers(std::string_view text) {
    // "0.27.0" gives {0, 27, 0}. An empty part, as in "1..2" or "1.2.", makes the whole text no
    // version, and so does a leading "v".
    std::vector<std::uint64_t> numbers;
    for (;;) {
        const std::size_t dot = text.find('.');
        std::string_view part = text.substr(0, dot);
        // `from_chars` takes no plus sign, so one is removed first. The empty check comes after
        // it, so that a lone "+" is refused too.
        if (!part.empty() && part.front() == '+') {
            part.remove_prefix(1);
        }
        if (part.empty()) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        const char* end = part.data() + part.size();
        const auto [stop, error] = std::from_chars(part.data(), end, value);
        // `stop` short of the end means trailing characters, as in "0-beta"; `error` also covers a
        // number too large for 64 bits.
        if (error != std::errc() || stop != end) {
            return std::nullopt;
        }
        numbers.push_back(value);
        if (dot == std::string_view::npos) {
            return numbers;
        }
        text.remove_prefix(dot + 1);
    }
}

// The "version" member of the cask document; the empty text when it is missing or not a
// text; nothing when the body is not JSON.
std::optional<std::string> cask_version(const std::string& body) {
    // Returning false from the callback only drops the nested value, and the rest may still parse
    // as a valid document. The flag remembers that the limit was passed, so the whole body is
    // refused.
    bool too_deep = false;
    const nlohmann::json::parser_callback_t guard = [&too_deep](int depth, nlohmann::json::parse_event_t,
                                                                nlohmann::json&) {
        if (static_cast<std::size_t>(depth) > kMaxJsonDepth) {
            too_deep = true;
            return false;
        }
        return true;
    };
    // The last argument turns parse exceptions off; a syntax error comes back as a discarded
    // value.
    const nlohmann::json document = nlohmann::json::parse(body, guard, false);
    if (document.is_discarded() || too_deep) {
        return std::nullopt;
    }
    if (document.is_object()) {
        const auto member = document.find("version");
        if (member != document.end() && member->is_string()) {
            return member->get<std::string>();
        }
    }
    // An empty text is no version, so `is_newer` later refuses it and no notice appears.
    return std::string();
}

std::optional<std::string> lookup(bool brew) {
    return newer_version_from(brew ? remote::cask_origin() : remote::release_origin(),
                              brew ? ReleaseSource::CaskMetadata : ReleaseSource::ReleaseFile, kUpdateCheckLimit);
}

}  // namespace

// Parts compare as numbers, so 0.27.0 is newer than 0.9.0 although it sorts lower as text. A text
// that is no version on either side gives false.
bool is_newer(std::string_view candidate, std::string_view current) {
    const auto a = version_numbers(candidate);
    const auto b = version_numbers(current);
    if (!a || !b) {
        return false;
    }
    for (std::size_t i = 0; i < a->size() && i < b->size(); ++i) {
        if ((*a)[i] != (*b)[i]) {
            return (*a)[i] > (*b)[i];
        }
    }
    return a->size() > b->size();
}

bool from_brew_at(const std::filesystem::path& executable) {
    std::error_code error;
    // Links are resolved first, because a command started through a link outside the Caskroom
    // would not show that folder in its path.
    const std::filesystem::path resolved = std::filesystem::canonical(executable, error);
    if (error) {
        return false;
    }
    return core::lossy_utf8(resolved.native()).find("/Caskroom/") != std::string::npos;
}

bool from_brew() {
    const auto path = executable_path();
    return path && from_brew_at(*path);
}

std::optional<std::string> newer_version_from(std::string_view origin, ReleaseSource source,
                                              std::chrono::milliseconds limit) {
    // An empty origin turns the check off before any request is sent.
    if (origin.empty()) {
        return std::nullopt;
    }
    remote::HttpRequest request;
    request.url = remote::join_url(origin, source == ReleaseSource::CaskMetadata ? kCaskPath : kReleaseFilePath);
    request.total_limit = limit;
    const remote::HttpResult result = remote::send(request);
    if (!result.ok()) {
        return std::nullopt;
    }
    const remote::HttpResponse& response = result.value();
    if (response.status >= 400 && response.status <= 599) {
        return std::nullopt;
    }
    std::string text;
    if (source == ReleaseSource::CaskMetadata) {
        auto version = cask_version(response.body);
        if (!version) {
            return std::nullopt;
        }
        text = std::move(*version);
    } else {
        text = core::lossy_utf8(response.body);
    }
    // A version file often ends in a line feed, which would make the last part fail to parse.
    text = std::string(core::trim_unicode_space(text));
    // What passes here holds only digits, dots and plus signs, so the text can go into the
    // terminal notice as it is.
    if (!is_newer(text, remote::kVersion)) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> upgrade_command(bool brew, std::string_view script) {
    if (brew) {
        return std::string("brew upgrade --cask quillmesh-cli");
    }
    // Without a script address there is no command to offer, and `update_notice` then gives
    // nothing even though a newer version was found.
    if (script.empty()) {
        return std::nullopt;
    }
    return "curl -fsSL " + std::string(script) + " | sh";
}

std::optional<std::string> update_notice(std::string_view version, bool brew, std::string_view install_script,
                                         bool colour) {
    const auto command = upgrade_command(brew, install_script);
    if (!command) {
        return std::nullopt;
    }
    const std::string sentence = "v" + std::string(version) + " is available.";
    return "  " + (colour ? "\x1b[33m" + sentence + "\x1b[0m" : sentence) + " Update: " + *command + "\n";
}

std::optional<std::string> check_for_update() {
    // Decided once and passed on, so the version looked up and the command offered belong to the
    // same way of installing. In startup.cpp this runs on its own thread, where an escaping
    // exception would end the program.
    const bool brew = from_brew();
    const auto version = lookup(brew);
    if (!version) {
        return std::nullopt;
    }
    return update_notice(*version, brew, remote::install_script_url(), log_colour_from_env());
}

}  // namespace quillmesh::cli
