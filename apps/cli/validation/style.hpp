#pragma once

// Colours, styles and the small text helpers shared by the console reports of
// `validate`, `validate-rules`, `check-circles` and `diff`.
//
// Colours are on when CLICOLOR_FORCE is set to anything but "0"; otherwise off when
// NO_COLOR is set to a non-empty value; otherwise on when CLICOLOR is unset or not "0"
// and standard output is a terminal. A piece carries its escape sequences only while
// colours are on, so widths are always counted on the plain text.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmesh::cli::validation {

enum class Colour { None, Red, Green, Yellow, Blue, Cyan, White };

struct Style {
    Colour colour = Colour::None;
    bool bold = false;
    bool dimmed = false;
    bool italic = false;
};

// The usual combinations of the reports.
inline constexpr Style kPlain{};
inline constexpr Style kRed{Colour::Red};
inline constexpr Style kRedBold{Colour::Red, true};
inline constexpr Style kGreen{Colour::Green};
inline constexpr Style kGreenBold{Colour::Green, true};
inline constexpr Style kYellow{Colour::Yellow};
inline constexpr Style kYellowBold{Colour::Yellow, true};
inline constexpr Style kBlue{Colour::Blue};
inline constexpr Style kBlueBold{Colour::Blue, true};
inline constexpr Style kCyan{Colour::Cyan};
inline constexpr Style kCyanBold{Colour::Cyan, true};
inline constexpr Style kWhite{Colour::White};
inline constexpr Style kDimmed{Colour::None, false, true};
inline constexpr Style kDimmedItalic{Colour::None, false, true, true};

// The decision from the three variables and whether standard output is a terminal.
// A variable is absent when its optional is empty.
bool colours_wanted(const std::optional<std::string>& clicolor_force, const std::optional<std::string>& no_color,
                    const std::optional<std::string>& clicolor, bool stdout_is_terminal);

// The process-wide decision, taken from the environment on first use.
bool colours_on();

// Replaces the process-wide decision (tests); std::nullopt goes back to the environment.
void override_colours(std::optional<bool> on);

// `text` wrapped in the style's escape sequences when colours are on, else unchanged.
std::string paint(std::string_view text, Style style);

// Elapsed time in the largest unit that gives at least 1 ("s", "ms", "µs", "ns"),
// always with two decimals: "1.50s", "12.00ms", "0.00ns".
std::string format_duration(std::chrono::nanoseconds elapsed);

// Repository text made safe for the terminal: control characters made visible.
std::string shown(std::string_view text);

// The longest prefix of `text` of at most `max_bytes` bytes that does not end inside
// a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Unicode scalar values in `text` (bytes that do not start a sequence are not counted).
std::size_t char_count(std::string_view text);

}  // namespace quillmesh::cli::validation
