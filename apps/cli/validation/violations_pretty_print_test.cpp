/*
 * Compares the rendered report with exact strings, using violations built by hand rather than a
 * validator run. Four of them pass through the whole report, so the counts, pair table, entries,
 * excerpts and hint are checked together, while location texts and one excerpt are also rendered
 * directly. The colour override lasts beyond a single call, so the fixture turns colours off
 * before each test and clears the override afterwards; tests switch colours on only once their
 * plain checks are done.
 */
#include "apps/cli/validation/violations_pretty_print.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "apps/cli/validation/report_test_support.hpp"
#include "apps/cli/validation/style.hpp"

namespace quillmesh::cli::validation {
namespace {

using core::RuleViolation;
using core::ViolationLocation;
using testing_support::at;
using testing_support::strip_colours;

class RulesReport : public ::testing::Test {
protected:
    void SetUp() override { override_colours(false); }
    void TearDown() override { override_colours(std::nullopt); }
};

// The four cases differ in what the excerpt and the table can use: a path found in its statement,
// a path that does not occur there, no location, and a blank statement. The totals agree with
// them: 10 checked less 6 allowed leaves 4.
core::ValidationResult four_violations() {
    core::ValidationResult result;
    result.dependencies_checked = 10;
    result.dependencies_allowed = 6;
    result.violations = {
        RuleViolation{ViolationLocation{}.with_package("app").with_module("web"),
                      ViolationLocation{}.with_package("core").with_module("db").with_item("Pool"),
                      at("crates/app/src/web.rs", 7, "use core::db::Pool;")},
        RuleViolation{ViolationLocation{}.with_package("app").with_module("cli"),
                      ViolationLocation{}.with_package("core").with_module("").with_item("Thing"),
                      at("a.rs", 1234, "    use krate::Thing;  ")},
        RuleViolation{ViolationLocation{}.with_file("lib.rs"), ViolationLocation{}.with_package("core"), std::nullopt},
        RuleViolation{ViolationLocation{}, ViolationLocation{}.with_package("util"), at("x.rs", 2, "   ")},
    };
    // Gives the file-only end a line number, which the expected entry "lib.rs -> core" leaves out.
    result.violations[2].from.line = 3;
    return result;
}

TEST_F(RulesReport, NoViolationsIsCountsAndTheGreenVerdict) {
    core::ValidationResult result;
    EXPECT_EQ(render_rules_validation_header(), "\U0001F4CB Validating dependency rules...\n");
    EXPECT_EQ(render_rules_validation_result(result, std::chrono::microseconds(250)),
              "\n"
              "   Checked 0 cross-package dependencies\n"
              "\u2705 All 0 dependencies are allowed by rules (250.00\u00b5s)\n");
}

TEST_F(RulesReport, PairTableEntriesExcerptsAndHint) {
    const std::string expected =
        "\n"
        "   Checked 10 cross-package dependencies\n"
        "\u274C Found 4 rule violations (1.50ms)\n"
        "\n"
        "   Disallowed package dependencies (3 unique edges):\n"
        "     app        \u2192  core  (2 violations)\n"
        "     <unknown>  \u2192  core  (1 violation)\n"
        "     <unknown>  \u2192  util  (1 violation)\n"
        "\n"
        "  \u2717 app::web -> core::db::Pool\n"
        "      --> crates/app/src/web.rs:7\n"
        "      |\n"
        "    7 | use core::db::Pool;\n"
        "      |     ^^^^^^^^\n"
        "      |\n"
        "  \u2717 app::cli -> core::Thing\n"
        "        --> a.rs:1234\n"
        "        |\n"
        "   1234 |     use krate::Thing;  \n"
        "        |     ^^^^^^^^^^^^^^^^^\n"
        "        |\n"
        "  \u2717 lib.rs -> core\n"
        "  \u2717 <unknown> -> util\n"
        "      --> x.rs:2\n"
        "      |\n"
        "    2 |    \n"
        "      |    ^\n"
        "      |\n"
        "\n"
        "\U0001F4A1 Add rules to 'quillmesh.yml' to allow these dependencies,\n"
        "   or refactor the code to remove the disallowed dependencies.\n";
    const auto result = four_violations();
    EXPECT_EQ(render_rules_validation_result(result, std::chrono::microseconds(1500), "quillmesh.yml"), expected);

    // With colours the same text, every piece wrapped; the padding ignores the sequences.
    override_colours(true);
    const std::string coloured =
        render_rules_validation_result(result, std::chrono::microseconds(1500), "quillmesh.yml");
    // Without this check the next one would also pass if the override had no effect, since there
    // would be nothing to strip.
    EXPECT_NE(coloured, expected);
    EXPECT_EQ(strip_colours(coloured), expected);
}

TEST_F(RulesReport, FormatLocationShowsPresentPartsOnly) {
    // An empty package gives an empty text, not <unknown>, while an empty module or item adds
    // nothing. Without a package the leading "::" stays, and a file is ignored once a package is
    // present.
    struct Case {
        ViolationLocation end;
        std::string expected;
    };
    ViolationLocation with_line = ViolationLocation{}.with_file("src/a.rs");
    with_line.line = 12;
    const Case cases[] = {
        {ViolationLocation{}.with_package("p"), "p"},
        {ViolationLocation{}.with_package(""), ""},
        {ViolationLocation{}.with_package("p").with_module("").with_item(""), "p"},
        {ViolationLocation{}.with_module("m").with_item("I"), "::m::I"},
        {ViolationLocation{}.with_package("p").with_item("I").with_file("f.rs"), "p::I"},
        {with_line, "src/a.rs"},
        {ViolationLocation{}, "<unknown>"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_location(c.end), c.expected);

    // Each part carries its own start and reset sequence, with the "::" inside the coloured part.
    override_colours(true);
    EXPECT_EQ(format_location(ViolationLocation{}.with_package("p").with_module("m").with_item("I")),
              "\x1b[36mp\x1b[0m\x1b[37m::m\x1b[0m\x1b[2m::I\x1b[0m");
    EXPECT_EQ(format_location(ViolationLocation{}.with_file("f.rs")), "\x1b[33mf.rs\x1b[0m");
    EXPECT_EQ(format_location(ViolationLocation{}), "\x1b[2m<unknown>\x1b[0m");
}

TEST_F(RulesReport, RepositoryControlCharactersAreEscapedAndCaretsFollowTheShownText) {
    const RuleViolation violation{ViolationLocation{}.with_package("a\x1b[2Jb"),
                                  ViolationLocation{}.with_package("core").with_module("db"),
                                  at("evil\nname.rs", 3, "use \x1b[31mcore::db::X;")};
    // The escape byte is shown as four characters, so the carets start 12 columns into the
    // statement; counted in raw bytes the path would start at 9. The escaped newline in the file
    // name keeps the excerpt at five lines.
    const std::string excerpt = render_evidence_diagnostic(*violation.location, violation);
    EXPECT_EQ(excerpt,
              "      --> evil\\x0aname.rs:3\n"
              "      |\n"
              "    3 | use \\x1b[31mcore::db::X;\n"
              "      |             ^^^^^^^^\n"
              "      |\n");
    core::ValidationResult result;
    result.violations = {violation};
    const std::string report = render_rules_validation_result(result, std::chrono::nanoseconds(1));
    // Holds only with colours off, because colour sequences contain the same escape byte.
    EXPECT_EQ(report.find('\x1b'), std::string::npos) << report;
    EXPECT_NE(report.find("     a\\x1b[2Jb  \u2192  core  (1 violation)\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace quillmesh::cli::validation
