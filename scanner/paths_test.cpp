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

TEST(LossyUtf8, ReplacesEachMaximalIllFormedSubpart) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xE2\x82", fffd},                  // truncated three-byte sequence: one replacement
        {"\xE2\x82" "A", fffd + "A"},
        {"\xED\xA0\x80", fffd + fffd + fffd},  // surrogate: every byte replaced
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xC0\xAF", fffd + fffd},           // overlong
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(lossy_utf8(input), expected);
        EXPECT_EQ(is_valid_utf8(input), input == expected);
    }
    EXPECT_EQ(path_text(std::string_view("a\\b\xFF")), "a/b" + fffd);
}

}  // namespace
}  // namespace quillmesh::scanner
