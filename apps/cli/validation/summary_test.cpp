/*
 * Compares the rendered box with its exact text, first plain and then with the colours stripped,
 * so a layout that shifts when escape sequences are added fails here. Both tests set the
 * process-wide colour override before rendering and clear it at the end, because render_row
 * colours through paint.
 */
#include "apps/cli/validation/summary.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "apps/cli/validation/report_test_support.hpp"
#include "apps/cli/validation/style.hpp"

namespace quillmesh::cli::validation {
namespace {

using testing_support::strip_colours;
using testing_support::tangle;

TEST(SummaryBox, CountsTanglesByScopeAndFailsOnAnyFinding) {
    override_colours(false);
    core::ValidationResult validation;
    validation.dependencies_checked = 5;
    validation.dependencies_allowed = 5;
    // The first tangle has no package and counts as cross-package, the second belongs to p and
    // counts as within-package.
    const std::vector<core::CircularDependency> circles = {tangle({"a", "b", "a"}, std::nullopt),
                                                           tangle({"p::x", "p::y", "p::x"}, "p")};
    const std::string expected =
        "\n"
        "╭───────────────────────────────────────────────────────╮\n"
        "│                  Validation Summary                   │\n"
        "├───────────────────────────────────────────────────────┤\n"
        "│  Status                                       FAILED  │\n"
        "│  Rule violations                                   0  │\n"
        "│    \u21B3 dependencies checked                          5  │\n"
        "│    \u21B3 dependencies allowed                          5  │\n"
        "│  Circular dependencies                             2  │\n"
        "│    \u21B3 cross-package                                 1  │\n"
        "│    \u21B3 within-package                                1  │\n"
        "│  Total duration                                2.00s  │\n"
        "╰───────────────────────────────────────────────────────╯\n"
        "\n";
    EXPECT_EQ(render_validation_summary(validation, circles, std::chrono::seconds(2)), expected);

    override_colours(true);
    const std::string coloured = render_validation_summary(validation, circles, std::chrono::seconds(2));
    EXPECT_EQ(strip_colours(coloured), expected);
    // The circles alone fail the box: the status is red while the violation count below it is
    // still a green zero.
    EXPECT_NE(coloured.find("\x1b[1;31mFAILED\x1b[0m"), std::string::npos);
    EXPECT_NE(coloured.find("\x1b[1;32m0\x1b[0m"), std::string::npos);  // no violation: green
    EXPECT_NE(render_validation_summary(validation, {}, std::chrono::seconds(2)).find("\x1b[1;32mPASSED\x1b[0m"),
              std::string::npos);
    override_colours(std::nullopt);
}

TEST(SummaryBox, RowTooLongForTheBoxPushesTheBorderOut) {
    override_colours(false);
    // 40 + 12 characters and 4 spaces make 56, one more than the 55 columns, so no padding is left
    // and the border moves one to the right.
    const std::string label(40, 'l');
    const std::string value(12, 'v');
    EXPECT_EQ(render_row(label, value, ValueStyle::Detail), "│  " + label + value + "  │\n");
    // é is two bytes but one column: 1 + 1 + 4 = 6 leaves 49 spaces, where a byte count would
    // leave 48.
    EXPECT_EQ(render_row("é", "1", ValueStyle::Good),
              "│  é" + std::string(49, ' ') + "1  │\n");  // characters, not bytes
    override_colours(std::nullopt);
}

}  // namespace
}  // namespace quillmesh::cli::validation
