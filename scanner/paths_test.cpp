/*
 * Checks how paths are split into components, stripped of a leading path and turned into text, and
 * how a folder's reported name is overridden. The first three tests compare literal strings; the
 * last builds real folders and a symlink, because its spellings must lead to one folder on disk.
 * Overrides last as long as their scope objects, so block nesting decides which name holds.
 */
#include "scanner/paths.hpp"

#include <gtest/gtest.h>

#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner {
namespace {

using Parts = std::vector<std::string>;

TEST(PathComponents, NormalisedLikeTheWalkerSeesThem) {
    // A leading "." or "/" stays as a component, later "." pieces and repeated or trailing slashes
    // drop out, and ".." is kept unresolved.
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
    // An exact match gives an empty text, distinct from the nullopt of a path outside.
    EXPECT_EQ(strip_path_prefix("/w/proj", "/w/proj/"), "");
    // The text begins with "/w/proj", but the component "project" is not "proj".
    EXPECT_EQ(strip_path_prefix("/w/project/a", "/w/proj"), std::nullopt);
    EXPECT_EQ(strip_path_prefix("./src/a", "."), "src/a");
    EXPECT_EQ(strip_path_prefix("/abs/a", ""), "/abs/a");
}

TEST(PathText, InvalidUtf8ReplacedAndBackslashesTurned) {
    EXPECT_EQ(path_text(std::string_view("a\\b\xFF")), "a/b\xEF\xBF\xBD");
    // E2 82 begins a three-byte character that is cut short: both bytes become one U+FFFD, and the
    // backslash stays, unlike in path_text.
    EXPECT_EQ(path_display(std::filesystem::path("a\\b\xE2\x82")), "a\\b\xEF\xBF\xBD");
}

TEST(FolderNameScope, TheFolderAnswersWithTheGivenNameHoweverItIsSpelled) {
    const testing::TempTree tree;
    tree.write("qm-worktree-1-0/sub/");
    tree.write("other/");
    tree.symlink("qm-worktree-1-0", "link");
    const std::filesystem::path checkout = tree / "qm-worktree-1-0";
    {
        const FolderNameScope named(checkout, "shop");
        for (const std::filesystem::path& spelled :
             {checkout, checkout / "", checkout / ".", checkout / "sub" / "..", tree / "link"})
            EXPECT_EQ(directory_own_name(spelled), std::optional<std::string>("shop")) << spelled;
        // Only that folder: the ones below and beside it keep their own names.
        EXPECT_EQ(directory_own_name(checkout / "sub"), std::optional<std::string>("sub"));
        EXPECT_EQ(directory_own_name(tree / "other"), std::optional<std::string>("other"));
        {
            // A folder that stands for "/" has no name, as "/" has none.
            const FolderNameScope unnamed(checkout, std::nullopt);
            EXPECT_EQ(directory_own_name(checkout), std::nullopt);
        }
        // Ending the inner scope brings back the outer override, not the folder's own name.
        EXPECT_EQ(directory_own_name(checkout), std::optional<std::string>("shop"));
    }
    EXPECT_EQ(directory_own_name(checkout), std::optional<std::string>("qm-worktree-1-0"));
}

}  // namespace
}  // namespace quillmesh::scanner
