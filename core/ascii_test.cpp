#include "core/ascii.hpp"

#include <gtest/gtest.h>

namespace quillmesh::core {
namespace {

TEST(Ascii, TrimTakesTheSixSpacesOfTheCLocaleAtBothEndsOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {" \t\n\v\f\rkotlin.kt \t\n\v\f\r", "kotlin.kt"},
        {"a b\tc", "a b\tc"},  // inside: kept
        {"", ""},
        {" \t\r\n", ""},
        // U+00A0 and U+3000 are white space to Unicode, not to ASCII: kept.
        {"\xC2\xA0x\xE3\x80\x80", "\xC2\xA0x\xE3\x80\x80"},
        {std::string_view("\0x\0", 3), std::string_view("\0x\0", 3)},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(trim_ascii_space(text), expected) << text;
    }
}

TEST(Ascii, LowerCasingTouchesOnlyTheAsciiCapitals) {
    EXPECT_EQ(ascii_lower("JSON yml @[`{ AZ az 09"), "json yml @[`{ az az 09");
    // Capitals beyond ASCII keep their bytes (É, the Kelvin sign), whatever the locale.
    EXPECT_EQ(ascii_lower("\xC3\x89T\xE2\x84\xAA"), "\xC3\x89t\xE2\x84\xAA");
    EXPECT_EQ(ascii_lower('Q'), 'q');
    EXPECT_EQ(ascii_lower('\xC9'), '\xC9');
}

TEST(Ascii, EqualIgnoringCaseFoldsAsciiLettersOnly) {
    EXPECT_TRUE(equal_ignoring_ascii_case(".PHP", ".php"));
    EXPECT_TRUE(equal_ignoring_ascii_case("", ""));
    EXPECT_FALSE(equal_ignoring_ascii_case(".php", ".phps"));
    EXPECT_FALSE(equal_ignoring_ascii_case("[", "{"));                // 0x5B and 0x7B differ by the case bit
    EXPECT_FALSE(equal_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é
}

}  // namespace
}  // namespace quillmesh::core
