#include "apps/cli/logger.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/cli/console.hpp"

namespace quillmesh::cli {
namespace {

TEST(LogLine, LevelRightAlignedInFiveThenBlankAndMessage) {
    struct Case {
        LogLevel level;
        const char* plain;
        const char* coloured;
    };
    const Case cases[] = {
        {LogLevel::Error, "ERROR msg\n", "\x1b[31mERROR\x1b[0m msg\n"},
        {LogLevel::Warn, " WARN msg\n", "\x1b[33m WARN\x1b[0m msg\n"},
        {LogLevel::Info, " INFO msg\n", "\x1b[32m INFO\x1b[0m msg\n"},
        {LogLevel::Debug, "DEBUG msg\n", "\x1b[34mDEBUG\x1b[0m msg\n"},
        {LogLevel::Trace, "TRACE msg\n", "\x1b[35mTRACE\x1b[0m msg\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_log_line(c.level, "msg", false), c.plain);
        EXPECT_EQ(format_log_line(c.level, "msg", true), c.coloured);
    }
}

TEST(LogLine, MessageFromARepositoryCannotDriveTheTerminal) {
    EXPECT_EQ(format_log_line(LogLevel::Warn, "Skipping src/\x1b[2Jevil\nERROR fake.rs", false),
              " WARN Skipping src/\\x1b[2Jevil\\x0aERROR fake.rs\n");
}

// A right-to-left override in a layer name would show "gpj.exe" as "exe.jpg" on a
// terminal: the log writes it visibly, as the Markdown report does.
TEST(LogLine, BidirectionalControlsWrittenVisibly) {
    EXPECT_EQ(format_log_line(LogLevel::Warn, "Layer 'ui\u202Egpj.exe' \u2066x\u2069 \u200Fy", false),
              " WARN Layer 'ui\\u{202e}gpj.exe' \\u{2066}x\\u{2069} \\u{200f}y\n");
}

TEST(LogColour, OnlyANonEmptyNoColorTurnsItOff) {
    ::unsetenv("NO_COLOR");
    EXPECT_TRUE(log_colour_from_env());
    ::setenv("NO_COLOR", "", 1);
    EXPECT_TRUE(log_colour_from_env());
    ::setenv("NO_COLOR", "1", 1);
    EXPECT_FALSE(log_colour_from_env());
    ::unsetenv("NO_COLOR");
}

TEST(EscapeControlChars, C0C1AndDelEscapedTabAndTextKept) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"tab\tkept", "tab\tkept"},
        {"bell\a cr\r nul" + std::string(1, '\0'), "bell\\x07 cr\\x0d nul\\x00"},
        {"del\x7f", "del\\x7f"},
        // C1: U+0085 (next line) and U+009B (single-byte CSI).
        {"a\xC2\x85z\xC2\x9B", "a\\u{85}z\\u{9b}"},
        // Printable non-ASCII stays; U+00A0 is the first code point after C1.
        {"caf\xC3\xA9 \xC2\xA0 \xE2\x86\x92 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xC2\xA0 \xE2\x86\x92 \xF0\x9F\x98\x80"},
        // Invalid UTF-8 (a lone continuation, a truncated sequence, an encoded surrogate).
        {"x\x80y\xE2\x86", "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_control_chars(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quillmesh::cli
