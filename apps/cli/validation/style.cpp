/*
 * Decides whether console output is coloured and builds the text pieces that depend on it. paint
 * asks colours_on every time it runs, and colours_on answers from the override when one is set,
 * else from an environment reading that is taken once and kept. The two are stored apart, so
 * clearing the override brings back the kept reading. The override is a plain global without a
 * lock, so set it while no other thread is painting.
 */
#include "apps/cli/validation/style.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "apps/cli/console.hpp"

namespace quillmesh::cli::validation {

namespace {

// Copied at once, since a later change to the environment may overwrite what getenv returned.
// Unset and empty stay distinct: an empty CLICOLOR_FORCE forces colours, an unset one does not.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::once_flag g_decided;
bool g_from_env = false;
std::optional<bool> g_override;

std::string_view colour_code(Colour colour) {
    switch (colour) {
        case Colour::Red: return "31";
        case Colour::Green: return "32";
        case Colour::Yellow: return "33";
        case Colour::Blue: return "34";
        case Colour::Cyan: return "36";
        case Colour::White: return "37";
        case Colour::None: break;
    }
    return "";
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool colours_wanted(const std::optional<std::string>& clicolor_force, const std::optional<std::string>& no_color,
                    const std::optional<std::string>& clicolor, bool stdout_is_terminal) {
    if (clicolor_force && *clicolor_force != "0") return true;
    if (no_color && !no_color->empty()) return false;
    if (clicolor && *clicolor == "0") return false;
    return stdout_is_terminal;
}

bool colours_on() {
    if (g_override) return *g_override;
    std::call_once(g_decided, [] {
        g_from_env =
            colours_wanted(env("CLICOLOR_FORCE"), env("NO_COLOR"), env("CLICOLOR"), ::isatty(STDOUT_FILENO) == 1);
    });
    return g_from_env;
}

void override_colours(std::optional<bool> on) { g_override = on; }

std::string paint(std::string_view text, Style style) {
    if (!colours_on()) return std::string(text);
    std::string codes;
    auto add = [&codes](std::string_view code) {
        if (!codes.empty()) codes += ';';
        codes += code;
    };
    if (style.bold) add("1");
    if (style.dimmed) add("2");
    if (style.italic) add("3");
    if (style.colour != Colour::None) add(colour_code(style.colour));
    if (codes.empty()) return std::string(text);
    return fmt::format("\x1b[{}m{}\x1b[0m", codes, text);
}

std::string format_duration(std::chrono::nanoseconds elapsed) {
    // A negative duration counts as zero. The unit is picked before rounding, so 999,999 ns prints
    // as "1000.00µs", not "1.00ms".
    const auto ns = static_cast<double>(elapsed.count() < 0 ? 0 : elapsed.count());
    if (ns >= 1e9) return fmt::format("{:.2f}s", ns / 1e9);
    if (ns >= 1e6) return fmt::format("{:.2f}ms", ns / 1e6);
    if (ns >= 1e3) return fmt::format("{:.2f}\u00b5s", ns / 1e3);
    return fmt::format("{:.2f}ns", ns);
}

std::string shown(std::string_view text) { return escape_control_chars(text); }

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // Step back to the first byte of the sequence that would be cut; a sequence is at
    // most four bytes, so a longer run of continuation bytes is not text and is cut
    // where it stands (the escaping that follows replaces it).
    std::size_t end = max_bytes;
    // Reading text[end] is in bounds because text is longer than max_bytes here. With "ab\xC3\xA9"
    // and a limit of 3, end moves from the byte A9 back to C3 at index 2, giving "ab".
    for (int step = 0; step < 3 && end > 0 && is_continuation(static_cast<unsigned char>(text[end])); ++step) --end;
    if (is_continuation(static_cast<unsigned char>(text[end]))) end = max_bytes;
    return text.substr(0, end);
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if (!is_continuation(static_cast<unsigned char>(c))) ++count;
    }
    return count;
}

}  // namespace quillmesh::cli::validation
