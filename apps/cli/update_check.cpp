#include "apps/cli/update_check.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "analysis/http_client.hpp"
#include "analysis/settings.hpp"
#include "core/utf8.hpp"

namespace quillmesh::cli {

namespace {

constexpr std::string_view kCaskPath = "/api/cask/quillmesh-cli.json";
constexpr std::string_view kReleaseFilePath = "latest/VERSION";
constexpr std::size_t kMaxJsonDepth = 128;

std::optional<std::filesystem::path> executable_path() {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        return std::nullopt;
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return std::filesystem::path(buffer);
#elif defined(__linux__)
    return std::filesystem::path("/proc/self/exe");
#else
    return std::nullopt;
#endif
}

// Length of the Unicode white-space character at the start of `text`, or 0.
std::size_t white_space_at(std::string_view text) {
    static constexpr std::string_view kMultiByte[] = {
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
        "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
        "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
    };
    if (text.empty()) {
        return 0;
    }
    const char c = text.front();
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        return 1;
    }
    for (std::string_view ws : kMultiByte) {
        if (text.substr(0, ws.size()) == ws) {
            return ws.size();
        }
    }
    return 0;
}

std::size_t white_space_before(std::string_view text) {
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        if (white_space_at(text.substr(text.size() - length)) == length) {
            return length;
        }
    }
    return 0;
}

std::string trim_white_space(std::string_view text) {
    while (std::size_t n = white_space_at(text)) {
        text.remove_prefix(n);
    }
    while (std::size_t n = white_space_before(text)) {
        text.remove_suffix(n);
    }
    return std::string(text);
}

// The dot-separated parts as numbers; nothing when any part is not a number.
std::optional<std::vector<std::uint64_t>> version_numbers(std::string_view text) {
    std::vector<std::uint64_t> numbers;
    for (;;) {
        const std::size_t dot = text.find('.');
        std::string_view part = text.substr(0, dot);
        if (!part.empty() && part.front() == '+') {
            part.remove_prefix(1);
        }
        if (part.empty()) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        const char* end = part.data() + part.size();
        const auto [stop, error] = std::from_chars(part.data(), end, value);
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
    bool too_deep = false;
    const nlohmann::json::parser_callback_t guard =
        [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (static_cast<std::size_t>(depth) > kMaxJsonDepth) {
                too_deep = true;
                return false;
            }
            return true;
        };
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
    return std::string();
}

std::optional<std::string> lookup(bool brew) {
    return newer_version_from(brew ? analysis::cask_origin() : analysis::release_origin(),
                              brew ? ReleaseSource::CaskMetadata : ReleaseSource::ReleaseFile,
                              kUpdateCheckLimit);
}

}  // namespace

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
    if (origin.empty()) {
        return std::nullopt;
    }
    analysis::HttpRequest request;
    request.url = analysis::join_url(
        origin, source == ReleaseSource::CaskMetadata ? kCaskPath : kReleaseFilePath);
    request.total_limit = limit;
    const analysis::HttpResult result = analysis::send(request);
    if (!result.ok()) {
        return std::nullopt;
    }
    const analysis::HttpResponse& response = result.value();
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
    text = trim_white_space(text);
    if (!is_newer(text, analysis::kVersion)) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> newer_version() { return lookup(from_brew()); }

std::optional<std::string> upgrade_command(bool brew, std::string_view script) {
    if (brew) {
        return std::string("brew upgrade --cask quillmesh-cli");
    }
    if (script.empty()) {
        return std::nullopt;
    }
    return "curl -fsSL " + std::string(script) + " | sh";
}

std::optional<std::string> update_notice(std::string_view version, bool brew,
                                         std::string_view install_script) {
    const auto command = upgrade_command(brew, install_script);
    if (!command) {
        return std::nullopt;
    }
    return "  \x1b[33mv" + std::string(version) + " is available.\x1b[0m Update: " + *command + "\n";
}

std::optional<std::string> check_for_update() {
    const bool brew = from_brew();
    const auto version = lookup(brew);
    if (!version) {
        return std::nullopt;
    }
    return update_notice(*version, brew);
}

}  // namespace quillmesh::cli
