/*
 * Checks how a format name typed by the user is resolved and what the printing functions write and
 * return. Output is captured from both standard streams, so the tests compare exact bytes as well
 * as the exit status. The status passed in comes back after a successful print, while an unknown
 * format or a throwing writer gives 2.
 */
#include "apps/cli/format.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace quillmesh::cli {
namespace {

TEST(FormatOption, NamesAreMatchedByteForByte) {
    EXPECT_EQ(FormatOption("markdown").report_format(), Format::Markdown);
    EXPECT_EQ(FormatOption("json").report_format(), Format::Json);
    EXPECT_EQ(FormatOption("json-pretty").format(), Format::JsonPretty);
    // Only `scan` knows json-pretty; a report command reports it as unknown.
    EXPECT_EQ(FormatOption("json-pretty").report_format(), std::nullopt);
    // Wrong case, a leading space and an empty name all stay unknown, and the option still keeps
    // the text as typed so that an error can quote it.
    for (const char* unknown : {"JSON", "Markdown", " json", "yaml", ""}) {
        const FormatOption option(unknown);
        EXPECT_EQ(option.format(), std::nullopt) << unknown;
        EXPECT_EQ(option.text(), unknown);
    }
}

TEST(PrintReport, UnknownFormatIsReportedWithoutRendering) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    bool rendered = false;
    // The passed status is 1, so the 2 expected below can come only from the format error.
    const int status = print_report(FormatOption("yaml"), "unused", 1, [&](Format) {
        rendered = true;
        return std::string("report");
    });
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unknown format: 'yaml'. Expected 'markdown' or 'json'.\n");
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(rendered);
}

TEST(PrintJson, WriterFailureIsReportedOnStandardErrorAndNothingIsPrinted) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The status passed here is 0, which shows that a failed writer overrides the caller's success
    // status.
    const int status = print_rendered(Format::Json, "Error serializing circles to JSON", 0,
                                      [](Format) -> std::string { throw std::runtime_error("cannot encode"); });
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "Error serializing circles to JSON: cannot encode\n");
}

TEST(PrintJson, TextIsFollowedByOneLineFeed) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(print_rendered(Format::Json, "unused", 1, [](Format) { return std::string("{}"); }), 1);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{}\n");

    // Markdown is printed exactly as rendered.
    ::testing::internal::CaptureStdout();
    // The report already ends in a line feed, and a second one would show up in the comparison.
    EXPECT_EQ(print_report(FormatOption("markdown"), "unused", 0, [](Format) { return std::string("# A\n"); }), 0);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "# A\n");
}

}  // namespace
}  // namespace quillmesh::cli
