#include "core/utf8.hpp"

#include <tuple>

#include <gtest/gtest.h>

namespace quillmesh::core {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8, SequenceLengthValidityAndLossyConversion) {
    struct Case {
        std::string input;
        std::size_t first_length;  // utf8_sequence_length at 0
        std::string lossy;         // equal to the input exactly when it is valid
    };
    const Case cases[] = {
        {"", 0, ""},
        {"plain 0.28.0\n", 1, "plain 0.28.0\n"},
        // Lowest and highest of each length; the code points next to the surrogates.
        {"\xC2\x80", 2, "\xC2\x80"},
        {"\xDF\xBF", 2, "\xDF\xBF"},
        {"\xE0\xA0\x80", 3, "\xE0\xA0\x80"},
        {"\xED\x9F\xBF", 3, "\xED\x9F\xBF"},  // U+D7FF
        {"\xEE\x80\x80", 3, "\xEE\x80\x80"},  // U+E000
        {"\xEF\xBF\xBF", 3, "\xEF\xBF\xBF"},
        {"\xF0\x90\x80\x80", 4, "\xF0\x90\x80\x80"},
        {"\xF0\x9F\x98\x80", 4, "\xF0\x9F\x98\x80"},
        {"\xF4\x8F\xBF\xBF", 4, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {"caf\xC3\xA9", 1, "caf\xC3\xA9"},
        {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t\xC3\xA9"},
        // A byte that begins no sequence.
        {"a\xFF"
         "b",
         1, "a" + kFffd + "b"},
        {"\x80", 0, kFffd},
        {"\xBF\x80", 0, kFffd + kFffd},
        {"\xF5\x80\x80\x80", 0, kFffd + kFffd + kFffd + kFffd},
        {"\xF8\x88\x80\x80\x80", 0, kFffd + kFffd + kFffd + kFffd + kFffd},
        {"\xFE\xFF", 0, kFffd + kFffd},
        // Overlong forms: every byte replaced.
        {"\xC0\xAF", 0, kFffd + kFffd},
        {"\xC1\xBF", 0, kFffd + kFffd},
        {"\xE0\x80\xAF", 0, kFffd + kFffd + kFffd},
        {"\xF0\x8F\xBF\xBF", 0, kFffd + kFffd + kFffd + kFffd},
        // Surrogates and code points above U+10FFFF: every byte replaced.
        {"\xED\xA0\x80", 0, kFffd + kFffd + kFffd},
        {"\xED\xBF\xBF", 0, kFffd + kFffd + kFffd},
        {"\xF4\x90\x80\x80", 0, kFffd + kFffd + kFffd + kFffd},
        // Truncated sequences: one replacement for the valid beginning.
        {"\xE2\x82", 0, kFffd},
        {"\xE2\x82"
         "A",
         0, kFffd + "A"},
        {"\xF0\x9F\x98", 0, kFffd},
        {"\xF0\x9F\x98"
         "A\xC3",
         0, kFffd + "A" + kFffd},
        {"\xC3", 0, kFffd},
        {"\xC3\xC3\xA9", 0, kFffd + "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        if (!c.input.empty()) {
            EXPECT_EQ(utf8_sequence_length(c.input, 0), c.first_length) << c.input;
        }
        EXPECT_EQ(lossy_utf8(c.input), c.lossy) << c.input;
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.lossy) << c.input;
        // Between runs of ASCII, which are read eight bytes at a time: the case
        // lands at every offset of a word and may straddle two words.
        for (std::size_t before = 0; before <= 9; ++before) {
            const std::string head(before, 'x');
            const std::string tail(17 - before, 'y');
            const std::string padded = head + c.input + tail + c.input;
            EXPECT_EQ(lossy_utf8(padded), head + c.lossy + tail + c.lossy) << before << ' ' << c.input;
            EXPECT_EQ(is_valid_utf8(padded), c.input == c.lossy) << before << ' ' << c.input;
        }
    }
}

TEST(Utf8, SequenceLengthLooksOnlyAtThePositionAndWhatFollows) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80\x80";
    EXPECT_EQ(utf8_sequence_length(text, 1), 2u);
    EXPECT_EQ(utf8_sequence_length(text, 2), 0u);  // inside a sequence
    EXPECT_EQ(utf8_sequence_length(text, 3), 4u);
    EXPECT_EQ(utf8_sequence_length(text, 7), 0u);
    // The view's end is the text's end, even when more bytes follow in memory.
    EXPECT_EQ(utf8_sequence_length(std::string_view(text).substr(0, 5), 3), 0u);
}

TEST(Utf8, UnicodeSpaceLength) {
    const std::pair<std::string, std::size_t> cases[] = {
        {" ", 1},
        {"\t", 1},
        {"\n", 1},
        {"\v", 1},
        {"\f", 1},
        {"\r", 1},
        {"\xC2\x85", 2},      // NEL
        {"\xC2\xA0x", 2},     // NBSP
        {"\xE1\x9A\x80", 3},  // OGHAM SPACE MARK
        {"\xE2\x80\x80", 3},  // EN QUAD
        {"\xE2\x80\x8A", 3},  // HAIR SPACE
        {"\xE2\x80\xA8", 3},  // LINE SEPARATOR
        {"\xE2\x80\xA9", 3},  // PARAGRAPH SEPARATOR
        {"\xE2\x80\xAF", 3},  // NARROW NO-BREAK SPACE
        {"\xE2\x81\x9F", 3},  // MEDIUM MATHEMATICAL SPACE
        {"\xE3\x80\x80", 3},  // IDEOGRAPHIC SPACE
        {"x", 0},
        {"\x1F", 0},
        {"\x7F", 0},
        {"\xE2\x80\x8B", 0},  // ZERO WIDTH SPACE is not white space
        {"\xE1\xA0\x8E", 0},  // nor is MONGOLIAN VOWEL SEPARATOR
        {"\xC3\xA0", 0},      // "à"
        {"\x85", 0},
        {"\xA0", 0},  // NEL's and NBSP's last byte alone
        {"\xC2", 0},
        {"\xE2\x80", 0},
        {"\xE3\x80", 0},  // cut short
    };
    for (const auto& [text, length] : cases) EXPECT_EQ(unicode_space_length(text, 0), length) << text;
    EXPECT_EQ(unicode_space_length("a\xE3\x80\x80", 1), 3u);
}

TEST(Utf8, TrimUnicodeSpace) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"\xC2\xA0 1.2.3\r\n\t", "1.2.3"},
        {"\xE3\x80\x80"
         "a b\xE2\x80\xA8",
         "a b"},                                                     // inner blanks stay
        {"\xE1\x9A\x80\xE2\x80\x8Bx\xE2\x81\x9F", "\xE2\x80\x8Bx"},  // zero-width space is kept
        {"y\xC3\xA0", "y\xC3\xA0"},                                  // "à" ends in NBSP's last byte
        {"\xC3\x85", "\xC3\x85"},                                    // "Å" ends in NEL's last byte
        {"\xC2\x85\xC2\x85", ""},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_unicode_space(text), trimmed) << text;
}

TEST(Utf8, TextExcerptCutsAtACharacterAndMarksTheCut) {
    const std::tuple<std::string, std::size_t, std::string> cases[] = {
        {"short", 40, "short"},
        {"abcdef", 3, "abc\xE2\x80\xA6"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9\xE2\x80\xA6"},
        {"a\xFF"
         "bc",
         2, "a\xEF\xBF\xBD\xE2\x80\xA6"},  // an ill-formed byte counts as one
        {"", 3, ""},
    };
    for (const auto& [text, characters, excerpt] : cases) EXPECT_EQ(text_excerpt(text, characters), excerpt) << text;
    EXPECT_EQ(without_byte_order_mark("\xEF\xBB\xBFx"), "x");
    EXPECT_EQ(without_byte_order_mark("x\xEF\xBB\xBF"), "x\xEF\xBB\xBF");
}

// A cut at a byte count keeps whole characters: one that the count would split goes.
TEST(Utf8, BoundaryAtMostNeverSplitsACharacter) {
    const std::tuple<std::string, std::size_t, std::size_t> cases[] = {
        {"abc", 2, 2},           {"abc", 3, 3},
        {"abc", 9, 3},           {"a\xE2\x82\xAC", 2, 1},  // inside the euro sign
        {"a\xE2\x82\xAC", 3, 1}, {"a\xE2\x82\xAC", 4, 4},
        {"\xC3\xA9", 1, 0},      {"", 5, 0},
    };
    for (const auto& [text, bytes, kept] : cases) EXPECT_EQ(utf8_boundary_at_most(text, bytes), kept) << bytes;
}

}  // namespace
}  // namespace quillmesh::core
