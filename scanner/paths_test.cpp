#include "scanner/paths.hpp"

#include <gtest/gtest.h>

namespace quillmesh::scanner {
namespace {

using Parts = std::vector<std::string>;

TEST(PathComponents, NormalisedLikeTheWalkerSeesThem) {
    const std::pair<std::string, Parts> cases[] = {
        {"", {}},
        {".", {"."}},
        {"./a//b/./c/", {".", "a", "b", "c"}},
        {"/x", {"/", "x"}},
        {"//x/../y", {"/", "x", "..", "y"}},
        {"a/.", {"a"}},
        {"../proj", {"..", "proj"}},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(path_components(std::string_view(path)), expected) << path;
    }
}

TEST(StripPathPrefix, ComponentWise) {
    EXPECT_EQ(strip_path_prefix("/w/proj/src/a.rs", "/w/proj"), "src/a.rs");
    EXPECT_EQ(strip_path_prefix("/w/proj", "/w/proj/"), "");
    EXPECT_EQ(strip_path_prefix("/w/project/a", "/w/proj"), std::nullopt);
    EXPECT_EQ(strip_path_prefix("./src/a", "."), "src/a");
    EXPECT_EQ(strip_path_prefix("/abs/a", ""), "/abs/a");
}

TEST(PathText, InvalidUtf8ReplacedAndBackslashesTurned) {
    EXPECT_EQ(path_text(std::string_view("a\\b\xFF")), "a/b\xEF\xBF\xBD");
    EXPECT_EQ(path_display(std::filesystem::path("a\\b\xE2\x82")), "a\\b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillmesh::scanner
