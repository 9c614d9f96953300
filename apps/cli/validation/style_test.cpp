/*
 * Pins the colour decision, the escape sequences, the duration units and the UTF-8 cut. The
 * decision is tested through colours_wanted, which takes the variables as arguments, so the table
 * does not depend on the environment of the test run. The paint test must instead set the
 * process-wide override, and clears it at its end.
 */
#include "apps/cli/validation/style.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmesh::cli::validation {
namespace {

using Env = std::optional<std::string>;

TEST(ColoursWanted, FollowsTheThreeVariablesAndTheTerminal) {
    struct Case {
        Env force, no_color, clicolor;
        bool terminal;
        bool expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, true, true},
        {std::nullopt, std::nullopt, std::nullopt, false, false},
        {"1", "1", "0", false, true},                     // force beats everything
        {"0", std::nullopt, std::nullopt, false, false},  // force "0" is no force
        {"0", std::nullopt, std::nullopt, true, true},
        {std::nullopt, "1", std::nullopt, true, false},
        {std::nullopt, "", std::nullopt, true, true},  // an empty NO_COLOR is not set
        {std::nullopt, std::nullopt, "0", true, false},
        {std::nullopt, std::nullopt, "1", true, true},
        {std::nullopt, std::nullopt, "1", false, false},  // CLICOLOR alone never colours a pipe
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colours_wanted(c.force, c.no_color, c.clicolor, c.terminal), c.expected)
            << c.force.value_or("-") << " " << c.no_color.value_or("-") << " " << c.clicolor.value_or("-") << " "
            << c.terminal;
    }
}

TEST(Paint, EscapeSequencesOnlyWhileColoursAreOn) {
    // With an override set, colours_on returns before it looks at the environment, so the results
    // are the same on a terminal and in a pipe.
    override_colours(true);
    EXPECT_EQ(paint("x", kRedBold), "\x1b[1;31mx\x1b[0m");
    EXPECT_EQ(paint("x", kDimmedItalic), "\x1b[2;3mx\x1b[0m");
    EXPECT_EQ(paint("x", kPlain), "x");
    override_colours(false);
    EXPECT_EQ(paint("x", kRedBold), "x");
    override_colours(std::nullopt);
}

TEST(FormatDuration, LargestUnitOfAtLeastOneWithTwoDecimals) {
    using std::chrono::nanoseconds;
    EXPECT_EQ(format_duration(nanoseconds(0)), "0.00ns");
    // One below the boundary keeps the smaller unit; the next line, at exactly 1000, moves to the
    // larger one.
    EXPECT_EQ(format_duration(nanoseconds(999)), "999.00ns");
    EXPECT_EQ(format_duration(nanoseconds(1000)), "1.00\u00b5s");
    EXPECT_EQ(format_duration(nanoseconds(1'500'000)), "1.50ms");
    EXPECT_EQ(format_duration(nanoseconds(2'250'000'000)), "2.25s");
}

TEST(Utf8Prefix, NeverEndsInsideACharacter) {
    EXPECT_EQ(utf8_prefix("abc", 5), "abc");
    EXPECT_EQ(utf8_prefix("ab\xC3\xA9", 3), "ab");  // é would be split
    EXPECT_EQ(utf8_prefix("ab\xC3\xA9z", 4), "ab\xC3\xA9");
    // The cut falls on the last of four bytes, so end goes from 4 to 1, using all three steps back
    // that utf8_prefix allows.
    EXPECT_EQ(utf8_prefix("a\xF0\x9F\x94\x84z", 4), "a");                 // 🔄 would be split
    EXPECT_EQ(utf8_prefix("a\x80\x80\x80\x80\x80", 4), "a\x80\x80\x80");  // not text: cut where it stands
}

}  // namespace
}  // namespace quillmesh::cli::validation
