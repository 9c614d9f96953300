/*
 * Checks print_json on its two paths, with both standard streams captured: text that cannot be
 * made, and text that can.
 */
#include "apps/cli/validation/common.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quillmesh::cli::validation {
namespace {

TEST(PrintJson, WriterFailureIsReportedOnStandardErrorAndNothingIsPrinted) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The return type is spelled out because a lambda that only throws would deduce void, which
    // print_json could not assign to its string.
    const bool written = print_json("Error serializing circles to JSON",
                                    []() -> std::string { throw std::runtime_error("cannot encode"); });
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(written);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "Error serializing circles to JSON: cannot encode\n");
}

TEST(PrintJson, TextIsFollowedByOneLineFeed) {
    ::testing::internal::CaptureStdout();
    // The prefix appears only in the catch branch, so a successful call never prints it.
    EXPECT_TRUE(print_json("unused", [] { return std::string("{}"); }));
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{}\n");
}

}  // namespace
}  // namespace quillmesh::cli::validation
