/*
 * Pins the console report of circular dependencies character by character, along with the
 * shortening and escaping of statements. The fixture switches colours off so that the expected
 * strings need no escape codes, and four_tangles supplies data that reaches both sections, the
 * grouping and the edge cases of the evidence lines.
 */
#include "apps/cli/validation/circles.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "apps/cli/validation/report_test_support.hpp"
#include "apps/cli/validation/style.hpp"

namespace quillmesh::cli::validation::circles {
namespace {

using core::CycleEvidence;
using testing_support::at;
using testing_support::strip_colours;
using testing_support::tangle;

// The colour override outlives a single test, so TearDown clears it; otherwise the setting of one
// test would leak into the next.
class CirclesReport : public ::testing::Test {
protected:
    void SetUp() override { override_colours(false); }
    void TearDown() override { override_colours(std::nullopt); }
};

// 11 + 70 = 81 bytes, one more than is shown uncut. The cut at 77 leaves the prefix and 66
// letters, which is the count the expected report uses.
const std::string kLong81 = "use crate::" + std::string(70, 'a');

// One tangle without a package, then p, q and p again, so that grouping has to bring the two of p
// together across q. The edge from b to a and the one in q have no locations and must leave no
// line; the last location has an empty statement, which still gets a line of bare indentation.
std::vector<core::CircularDependency> four_tangles() {
    return {
        tangle({"a", "b", "a"}, std::nullopt,
               {CycleEvidence{"a", "b", {at("a.rs", 1, "use b::X;")}}, CycleEvidence{"b", "a", {}}}),
        tangle({"p::x", "p::y", "p::x"}, "p", {CycleEvidence{"p::x", "p::y", {at("p/x.rs", 3, kLong81)}}}),
        tangle({"q::m", "q::n", "q::m"}, "q", {CycleEvidence{"q::m", "q::n", {}}}),
        tangle({"p::x::i", "p::y::j", "p::x::i"}, "p",
               {CycleEvidence{"p::x::i", "p::y::j", {at("p/x/i.rs", 10, "use crate::y::j;"), at("p/x/k.rs", 2, "")}}}),
    };
}

TEST_F(CirclesReport, NoTangleIsOneGreenLine) {
    EXPECT_EQ(render_circular_dependency_header(), "\U0001F504 Checking for circular dependencies...\n");
    EXPECT_EQ(render_circular_dependency_result({}, std::chrono::milliseconds(3)),
              "\u2705 No circular dependencies found! (3.00ms)\n");
}

TEST_F(CirclesReport, CrossPackageThenModuleLevelGroupedByPackage) {
    const std::string expected =
        "\U0001F4E6 Cross-package circular dependencies (1):\n"
        "  \U0001F504 a \u2192 b \u2192 a\n"
        "     \u2192 a \u2192 b\n"
        "       \U0001F4C4 a.rs:1\n"
        "          use b::X;\n"
        "\n"
        "\U0001F9E9 Module-level circular dependencies (3):\n"
        "  \U0001F4C1 p (2 cycles):\n"
        "    \U0001F504 p::x \u2192 p::y \u2192 p::x\n"
        "        \u2192 p::x \u2192 p::y\n"
        "          \U0001F4C4 p/x.rs:3\n"
        "             use crate::" +
        std::string(66, 'a') +
        "...\n"
        "    \U0001F504 p::x::i \u2192 p::y::j \u2192 p::x::i\n"
        "        \u2192 p::x::i \u2192 p::y::j\n"
        "          \U0001F4C4 p/x/i.rs:10\n"
        "             use crate::y::j;\n"
        "          \U0001F4C4 p/x/k.rs:2\n"
        "             \n"
        "  \U0001F4C1 q (1 cycles):\n"
        "    \U0001F504 q::m \u2192 q::n \u2192 q::m\n"
        "\n"
        "\u274C Found 4 circular dependencies (3.00ms)\n";
    const auto circles = four_tangles();
    EXPECT_EQ(render_circular_dependency_result(circles, std::chrono::milliseconds(3)), expected);
    // Renders the same data with colours on: once they are stripped the text must be equal, so
    // colouring may add codes but change no character. TearDown undoes the override.
    override_colours(true);
    EXPECT_EQ(strip_colours(render_circular_dependency_result(circles, std::chrono::milliseconds(3))), expected);
}

TEST_F(CirclesReport, OneKindOfTangleLeavesTheOtherSectionOut) {
    auto circles = four_tangles();
    // The first tangle is the only one without a package, so the module-level section must be
    // missing altogether.
    const std::vector<core::CircularDependency> cross_only{circles[0]};
    const std::string cross = render_circular_dependency_result(cross_only, std::chrono::seconds(1));
    EXPECT_EQ(cross.find("Module-level"), std::string::npos);
    // Also checks the blank line that parts the section from the final count.
    EXPECT_TRUE(cross.ends_with("          use b::X;\n\n\u274C Found 1 circular dependencies (1.00s)\n")) << cross;

    // The tangle of q has an edge without locations, so the expected text goes from the loop line
    // straight to the blank line.
    const std::vector<core::CircularDependency> within_only{circles[2]};
    EXPECT_EQ(render_circular_dependency_result(within_only, std::chrono::seconds(1)),
              "\U0001F9E9 Module-level circular dependencies (1):\n"
              "  \U0001F4C1 q (1 cycles):\n"
              "    \U0001F504 q::m \u2192 q::n \u2192 q::m\n"
              "\n"
              "\u274C Found 1 circular dependencies (1.00s)\n");
}

TEST_F(CirclesReport, StatementsAreCutOnCharactersAndEscaped) {
    // 4 + 76 = 80 bytes, the longest statement kept whole. One more byte brings the cut: 77 bytes,
    // which are the 4 of the prefix and 73 letters, then the dots.
    const std::string eighty = "use " + std::string(76, 'x');
    EXPECT_EQ(shortened_statement(eighty), eighty);
    EXPECT_EQ(shortened_statement(eighty + "y"), "use " + std::string(73, 'x') + "...");
    // "é" takes bytes 77 and 78: the cut keeps the 76 bytes before it.
    const std::string accented = std::string(76, 'a') + "\xC3\xA9" + std::string(10, 'b');
    // With 76 + 2 + 10 = 88 bytes the text is over the limit. A plain cut at 77 would keep half of
    // the accented letter and leave invalid UTF-8.
    EXPECT_EQ(shortened_statement(accented), std::string(76, 'a') + "...");
    // A four-byte character starting at byte 75 is dropped whole.
    const std::string emoji = std::string(75, 'a') + "\U0001F504" + std::string(10, 'b');
    EXPECT_EQ(shortened_statement(emoji), std::string(75, 'a') + "...");
    // Control characters come out as visible text, so a statement cannot send commands to the
    // terminal.
    EXPECT_EQ(shortened_statement("use \x1b]0;x\x07 y;"), "use \\x1b]0;x\\x07 y;");

    // Puts a control character into the names, the package, the file and the statement, so that
    // each place where the report prints source text is covered.
    const auto evil = tangle({"a\x1b[2J", "b", "a\x1b[2J"}, "pkg\r",
                             {CycleEvidence{"a\x1b[2J", "b", {at("f\x1b.rs", 1, "use \x1b[2J;")}}});
    const std::string report = render_circular_dependency_result({evil}, std::chrono::seconds(1));
    // Colours are off in this fixture, so an escape byte in the report could only come from the
    // data.
    EXPECT_EQ(report.find('\x1b'), std::string::npos) << report;
    EXPECT_EQ(report.find('\r'), std::string::npos) << report;
    // The carriage return must be shown in escaped form, not silently dropped.
    EXPECT_NE(report.find("pkg\\x0d (1 cycles)"), std::string::npos) << report;
}

}  // namespace
}  // namespace quillmesh::cli::validation::circles
