/*
 * Tests the parts of the history command that need neither git nor a server: choosing table rows,
 * rendering the report, shortening errors and thinning the points for upload. Rows are built by
 * hand with two helpers, one for measured commits and one for failed ones, whose fixed dates and
 * subjects reappear in the expected text. Most expectations are exact strings, so a change to the
 * report's wording must be made here too.
 */
#include "apps/cli/history.hpp"

#include <gtest/gtest.h>

namespace quillmesh::cli::history {
namespace {

using analysis::Metric;
using analysis::MetricPoint;

// Takes the circle count before the lines of code, while `Metric` is filled in the opposite order.
// Keep this in mind when reading the numbers in the cases.
MetricPoint row(std::string sha, std::uint64_t circles, std::uint64_t loc, std::string subject = "s") {
    return MetricPoint{std::move(sha), "2024-05-06T07:08:09+02:00", std::move(subject), Metric{loc, circles}};
}
// A text in place of the `Metric` is what makes the row count as not measured.
MetricPoint failed(std::string sha, std::string error) {
    return MetricPoint{std::move(sha), "2024-05-07T00:00:00Z", "broken", std::move(error)};
}

TEST(HistoryReport, RowsShownAreTheFirstTheLastAndEveryChange) {
    const std::vector<MetricPoint> counts{row("1", 3, 10), row("2", 3, 10), row("3", 5, 10), row("4", 5, 10),
                                          row("5", 5, 10)};
    EXPECT_EQ(rows_to_print(counts, false), (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(rows_to_print(counts, true), (std::vector<bool>{true, true, true, true, true}));
    // Row 3 repeats the failed state and is hidden. Row 4 has the same count as row 1 but is
    // shown, because the row before it failed.
    const std::vector<MetricPoint> with_failures{row("1", 3, 10), failed("2", "x"), failed("3", "y"), row("4", 3, 10),
                                                 row("5", 3, 10)};
    EXPECT_EQ(rows_to_print(with_failures, false), (std::vector<bool>{true, true, false, true, true}));
}

// The second commit has the count of the first and is left out of the table, yet it is included in
// the 4 scanned. The net change passes over the failed row: 3 - 5 is -2 circles and 100 - 120 is
// -20 lines.
TEST(HistoryReport, WholeReport) {
    const std::vector<MetricPoint> rows{row("aaaaaaaaaa", 5, 120, "start | go"), row("bbbbbbbbbb", 5, 130),
                                        failed("cccccccccc", "git error: boom"), row("dddddddddd", 3, 100, "a||b")};
    EXPECT_EQ(render_history_report(rows, "12 months ago", false, false),
              "# Circular-dependency history\n\n"
              "Since: 12 months ago. 4 source-touching commits scanned; listing the first, the last and every "
              "change.\n\n"
              "| Date | Commit | Circles | LOC | Subject |\n"
              "|---|---|---:|---:|---|\n"
              "| 2024-05-06 | aaaaaaa | 5 | 120 | start \\| go |\n"
              "| 2024-05-07 | ccccccc | - (git error: boom) | - | broken |\n"
              "| 2024-05-06 | ddddddd | 3 | 100 | a\\|\\|b |\n"
              "\nNet change: -2 circles (5 → 3), -20 LOC.\n");
}

// A subject or an error text is shown, never obeyed: colour codes, a terminal title
// and line breaks are made visible, and a bar stays inside its cell.
TEST(HistoryReport, RepositoryTextCannotDriveTheTerminalOrBreakTheTable) {
    // The subject mixes a colour code, a title sequence, a bar, the control character U+009B
    // written as two bytes, and U+202E, which reverses the text direction. The last two are not
    // single control bytes, so a check of bytes below 0x20 would miss them.
    const std::vector<MetricPoint> rows{
        row("aaaaaaaaaa", 1, 10, "\x1b[31mred\x1b[0m \x1b]0;title\x07 | \xC2\x9B fdp.\u202Eexe"),
        failed("bbbbbbbbbb", "cannot read a|b\nc.rs")};
    // Nor the window typed on the command line.
    const std::string report = render_history_report(rows, "x\x1b[2J\n# y", false, true);
    EXPECT_NE(report.find("Since: x\\x1b[2J\\x0a# y. 2 source-touching"), std::string::npos) << report;
    EXPECT_NE(report.find("| \\x1b[31mred\\x1b[0m \\x1b]0;title\\x07 \\| \\u{9b} fdp.\\u{202e}exe |\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("| - (cannot read a\\|b … (the rest is in the log)) | - |"), std::string::npos) << report;
    // The cast matters where `char` is signed: the bytes of "…" would be negative there and fail
    // the comparison.
    for (char c : report) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << static_cast<int>(c);
}

// A failed row's cell holds one line of its error: git's whole output (every file of a
// temporary checkout) made one cell of hundreds of kilobytes.
TEST(HistoryReport, AFailedRowShowsOneLineOfItsError) {
    std::string many = "fatal: could not check out\n";
    for (int i = 0; i < 5000; ++i) many += "error: /tmp/qm-worktree-1/src/file" + std::to_string(i) + ".rs\n";
    // The two-byte character takes up bytes 199 and 200, so a limit of 200 bytes falls in its
    // middle and the cut must go back to 199.
    const std::string long_line = std::string(199, 'x') + "\xC3\xA9" + std::string(50, 'y');
    struct Case {
        std::string error;
        std::string cell;
        bool exceeds;
    };
    const std::vector<Case> cases = {
        {"git error: boom", "git error: boom", false},
        {"\n  \r\nfatal: bad object\r\n\n", "fatal: bad object", false},
        {many, "fatal: could not check out … (the rest is in the log)", true},
        {long_line, std::string(199, 'x') + " … (the rest is in the log)", true},  // never half a character
        {"", "unknown error", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_cell_line(c.error), c.cell) << c.error.substr(0, 40);
        EXPECT_EQ(error_exceeds_cell(c.error), c.exceeds) << c.error.substr(0, 40);
    }
    const std::string report =
        render_history_report({row("aaaaaaaaaa", 1, 10), failed("bbbbbbbbbb", many)}, "x", false, true);
    // The error has 5001 lines, so this small bound fails if more than a short piece of it reaches
    // the table.
    EXPECT_LT(report.size(), 1000u);
    EXPECT_NE(report.find("| - (fatal: could not check out … (the rest is in the log)) | - | broken |\n"),
              std::string::npos)
        << report;
}

// The empty report also covers the two other wordings of the summary line, for a skipped window
// and for a full listing. With one row, the first and last measured rows are the same element and
// there is no difference to state.
TEST(HistoryReport, EmptyAndSingleRowsHaveNoNetChange) {
    EXPECT_EQ(render_history_report({}, "2024-01-01", true, true),
              "# Circular-dependency history\n\n"
              "Since: 2024-01-01. 0 source-touching commits scanned (the window the server already has is "
              "skipped); all listed.\n\n"
              "| Date | Commit | Circles | LOC | Subject |\n"
              "|---|---|---:|---:|---|\n");
    const std::string one = render_history_report({row("abc", 1, 2)}, "x", false, false);
    EXPECT_NE(one.find("| 2024-05-06 | abc | 1 | 2 | s |\n"), std::string::npos);
    EXPECT_EQ(one.find("Net change"), std::string::npos);
}

// Each case gives the rows, the count the server already has, whether the last row must be sent,
// and the commit ids expected in order.
TEST(HistoryUpload, PointsToUpload) {
    struct Case {
        std::vector<MetricPoint> rows;
        std::optional<std::int64_t> previous;
        bool keep_last;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {{row("1", 3, 1), row("2", 3, 1), row("3", 5, 1), row("4", 5, 1)}, std::nullopt, true, {"1", "3", "4"}},
        {{row("1", 3, 1), row("2", 3, 1), row("3", 5, 1), row("4", 5, 1)}, std::nullopt, false, {"1", "3"}},
        // The first new commit equal to the server's newest count is not sent...
        {{row("1", 7, 1), row("2", 8, 1)}, 7, true, {"2"}},
        // ...unless it is the last row.
        {{row("1", 7, 1)}, 7, true, {"1"}},
        // A failed last row: the last measured one is sent only when its count changed.
        {{row("1", 2, 1), row("2", 2, 1), failed("3", "x")}, std::nullopt, true, {"1"}},
        {{failed("1", "x"), row("2", 4, 1)}, std::nullopt, false, {"2"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> sent;
        for (const auto& point : points_to_upload(c.rows, c.previous, c.keep_last)) sent.push_back(point.sha);
        EXPECT_EQ(sent, c.sent);
    }
}

TEST(HistoryUpload, CountsBeyond32BitsSaturate) {
    // The second number is 2^32 + 1, which a plain cast to 32 bits would turn into 1. Both must
    // instead stop at the largest signed 32-bit value.
    auto points = points_to_upload({row("1", 5'000'000'000ULL, 4'294'967'297ULL)}, std::nullopt, true);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].circular_count, 2147483647);
    EXPECT_EQ(points[0].loc, 2147483647);
}

TEST(HistoryReport, ShortIds) {
    EXPECT_EQ(short_id("0123456789abcdef"), "0123456");
    // An id shorter than seven characters comes back whole.
    EXPECT_EQ(short_id("abc"), "abc");
}

}  // namespace
}  // namespace quillmesh::cli::history
