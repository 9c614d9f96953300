// Colours of the run comparison's console report: which piece carries which colour.
// The plain text of every line is pinned by the end-to-end tests of `diff`.

#include "apps/cli/validation/diff.hpp"

#include <gtest/gtest.h>

#include "apps/cli/validation/style.hpp"

namespace quillmesh::cli::validation {
namespace {

// Sets only the cycle and leaves the other fields at their defaults. Callers repeat the first node
// at the end, as in x, y, x, because the report prints the path as given.
core::CircularDependency loop(std::vector<std::string> cycle) {
    core::CircularDependency out;
    out.cycle = std::move(cycle);
    return out;
}

// Forces colours on, so the expected sequences do not depend on where the tests run. The override
// is not held by the fixture object, so TearDown has to clear it or later tests in the same
// process would inherit it.
class ColouredDiff : public ::testing::Test {
protected:
    void SetUp() override { override_colours(true); }
    void TearDown() override { override_colours(std::nullopt); }
};

// Puts one entry in each list that has a section of its own, so a single comparison covers the
// order of the sections, the blank lines between them and the colour of each piece.
TEST_F(ColouredDiff, EveryPieceCarriesItsOwnColour) {
    core::ValidationDiff diff;
    // The empty last field means no source location, which is why the expected entry is a single
    // line with the two endpoints and no excerpt.
    diff.rule_violations_added.push_back(core::RuleViolation{
        core::ViolationLocation{}.with_package("a"), core::ViolationLocation{}.with_package("b"), {}});
    diff.rule_violations_removed.push_back(core::RuleViolation{
        core::ViolationLocation{}.with_package("c"), core::ViolationLocation{}.with_package("d"), {}});
    diff.circles_added.push_back(loop({"x", "y", "x"}));
    diff.circles_removed.push_back(loop({"p", "q", "p"}));
    // The only unchanged finding; with no unchanged violation beside it, the closing line counts
    // 1.
    diff.circles_unchanged.push_back(loop({"u", "v", "u"}));
    // Set by hand because the renderer does not derive the counts from the lists. With zeros here
    // the summary lines would vanish while the sections below stayed.
    diff.summary = core::DiffSummary{core::ChangeStatus::Mixed, 1, 1, 1, 1};

    // In these terminal sequences 1 is bold, 31 red, 32 green and 33 yellow, and 0 resets the
    // style. The sequences written out in the expected text add 34 for blue, 36 for cyan and 2 for
    // dimmed.
    const std::string red_bold = "\x1b[1;31m", green_bold = "\x1b[1;32m", red = "\x1b[31m", green = "\x1b[32m",
                      yellow = "\x1b[33m", end = "\x1b[0m";
    // The fixed violation keeps the red cross of the new one, since both lists go through the same
    // entry renderer and only the heading tells them apart. The tangles differ: their marker and
    // text colours are chosen per section.
    EXPECT_EQ(render_validation_diff(diff),
              "\n"
              "🔄 \x1b[1;33mMixed Changes" +
                  end +
                  "\n"
                  "\n"
                  "\x1b[1;34m📊 Summary:" +
                  end +
                  "\n"
                  "  " +
                  red_bold + "+" + end + " " + red + "1" + end +
                  " new rule violation(s)\n"
                  "  " +
                  green_bold + "-" + end + " " + green + "1" + end +
                  " rule violation(s) fixed\n"
                  "  " +
                  red_bold + "+" + end + " " + red + "1" + end +
                  " new circular dependency\n"
                  "  " +
                  green_bold + "-" + end + " " + green + "1" + end +
                  " circular dependency fixed\n"
                  "\n" +
                  red_bold + "❌ New Rule Violations:" + end +
                  "\n"
                  "  " +
                  red_bold + "✗" + end + " \x1b[36ma" + end + " -> \x1b[36mb" + end +
                  "\n"
                  "\n" +
                  green_bold + "✅ Fixed Rule Violations:" + end +
                  "\n"
                  "  " +
                  red_bold + "✗" + end + " \x1b[36mc" + end + " -> \x1b[36md" + end +
                  "\n"
                  "\n" +
                  red_bold + "❌ New Circular Dependencies:" + end +
                  "\n"
                  "  " +
                  red + "🔄" + end + " " + yellow + "x → y → x" + end +
                  "\n"
                  "\n" +
                  green_bold + "✅ Fixed Circular Dependencies:" + end +
                  "\n"
                  "  " +
                  green + "🔄" + end + " \x1b[2mp → q → p" + end +
                  "\n"
                  "\n" +
                  yellow + "⚠️  1 existing issue(s) unchanged" + end +
                  "\n"
                  "\n");
}

// The marker stands outside the colour sequence: only the status text is painted.
TEST_F(ColouredDiff, StatusTextColourByChange) {
    const std::vector<std::pair<core::ChangeStatus, std::string>> cases = {
        {core::ChangeStatus::Clean, "✅ \x1b[1;32mNo Issues Found\x1b[0m"},
        {core::ChangeStatus::Worsened, "❌ \x1b[1;31mNew Issues Introduced\x1b[0m"},
        {core::ChangeStatus::Improved, "🎉 \x1b[1;32mIssues Fixed\x1b[0m"},
        {core::ChangeStatus::Unchanged, "⚠️ \x1b[1;33mExisting Issues Unchanged\x1b[0m"},
        {core::ChangeStatus::Mixed, "🔄 \x1b[1;33mMixed Changes\x1b[0m"},
    };
    for (const auto& [status, line] : cases) {
        core::ValidationDiff diff;
        // Nothing else is filled in, so the lists contradict most of these statuses. That works
        // because the renderer takes the status from the summary and does not work it out again.
        diff.summary.status = status;
        // Matching only the start pins the blank line before and after the status line and leaves
        // the summary to the other test.
        EXPECT_TRUE(render_validation_diff(diff).starts_with("\n" + line + "\n\n")) << line;
    }
}

}  // namespace
}  // namespace quillmesh::cli::validation
