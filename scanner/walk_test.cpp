/*
 * Builds small temporary trees on disk and checks what walk_tree visits and what sorted_entries
 * lists. The walk tests pass a visitor that records or counts the entries it gets, so the compared
 * result shows order, exclusion and descent at once. The last test skips the walk and reads one
 * folder's entries directly, for the type flags a walk relies on. Each test makes its own
 * TempTree, so no state passes between them.
 */
#include "scanner/walk.hpp"

#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "scanner/paths.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner {
namespace {

TEST(WalkTree, FilesInNameOrderDepthFirstWithExclusions) {
    testing::TempTree tree;
    // B.rs comes first in the result because byte order puts 'B' (0x42) before 'a' (0x61). The
    // ignore list names just gen, yet target and a/.env are missing from the result too: the fixed
    // exclusion rules hold beside a given list.
    for (const char* file : {"b.rs", "a/z.rs", "a/m/x.rs", "a/.env", "target/t.rs", "gen/g.rs", "skip/s.rs", "B.rs"}) {
        tree.write(file);
    }
    tree.symlink("..", "a/m/up");  // back to a: entered once only
    std::vector<std::string> seen;
    Status walked =
        walk_tree(tree.root(), tree.root(), std::vector<std::string>{"gen"}, /*directories_only=*/false,
                  [&](const DirectoryEntry& entry) -> Result<WalkStep> {
                      seen.push_back(*strip_path_prefix(entry.path, tree.root()) + (entry.is_directory ? "/" : ""));
                      // Skip still leaves the folder itself among the visited entries: the result
                      // has skip/ but not skip/s.rs.
                      return entry.path.filename() == "skip" ? WalkStep::Skip : WalkStep::Descend;
                  });
    ASSERT_TRUE(walked.ok());
    const std::vector<std::string> expected = {"B.rs", "a/", "a/m/", "a/m/x.rs", "a/z.rs", "b.rs", "skip/"};
    EXPECT_EQ(seen, expected);
}

// Without ignore entries each entry's own name decides, and a start inside an
// excluded folder (below the root) excludes everything under it; above the root
// nothing counts.
TEST(WalkTree, FixedRulesOnEveryLevelAndOnTheStart) {
    testing::TempTree tree;
    // Target is spelled with a capital on purpose: d.rs is missing from the result, so that folder
    // name is matched without regard to case.
    for (const char* file : {"ws/src/a.rs", "ws/src/build/b.rs", "ws/src/.hidden/c.rs", "ws/src/x/Target/d.rs",
                             "ws/src/x/e.rs", "ws/node_modules/p/f.rs", "ws/.cache/g.rs"}) {
        tree.write(file);
    }
    const auto walk = [&](const std::filesystem::path& start, const std::filesystem::path& root) {
        std::vector<std::string> seen;
        Status walked = walk_tree(start, root, std::nullopt, /*directories_only=*/false,
                                  [&](const DirectoryEntry& entry) -> Result<WalkStep> {
                                      if (!entry.is_directory) seen.push_back(*strip_path_prefix(entry.path, start));
                                      return WalkStep::Descend;
                                  });
        EXPECT_TRUE(walked.ok());
        return seen;
    };
    EXPECT_EQ(walk(tree / "ws/src", tree / "ws"), (std::vector<std::string>{"a.rs", "x/e.rs"}));
    EXPECT_EQ(walk(tree / "ws/node_modules", tree / "ws"), std::vector<std::string>{});
    EXPECT_EQ(walk(tree / "ws/.cache", tree / "ws/.cache"), std::vector<std::string>{"g.rs"});
}

TEST(WalkTree, VisitorErrorEndsTheWalk) {
    testing::TempTree tree;
    tree.write("a/x");
    tree.write("b/y");
    int visits = 0;
    Status walked =
        walk_tree(tree.root(), tree.root(), std::nullopt, false, [&](const DirectoryEntry& entry) -> Result<WalkStep> {
            ++visits;
            if (entry.path.filename() == "x") return Error{"bad x"};
            return WalkStep::Descend;
        });
    ASSERT_FALSE(walked.ok());
    EXPECT_EQ(walked.message(), "bad x");
    // The two visits are the folder a and then a/x, whose error stops the walk before b is
    // offered.
    EXPECT_EQ(visits, 2);
}

// The listing's own types serve entries that are no links; links are followed, and a
// dangling one is left out.
TEST(SortedEntries, TypesOfEntriesWithLinksFollowed) {
    testing::TempTree tree;
    tree.write("dir/");
    tree.write("file.go", "package x\n");
    tree.symlink("dir", "link-to-dir");
    // The relative target is resolved from the folder that holds the link, so this one reaches
    // file.go in the tree root.
    std::filesystem::create_symlink("file.go", tree / "link-to-file");
    std::filesystem::create_symlink("missing", tree / "dangling");
    // A FIFO is neither a folder nor a regular file, so it must be listed with both flags false
    // instead of being dropped like the dangling link.
    ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);

    struct Expected {
        std::string name;
        bool directory;
        bool regular;
    };
    const std::vector<Expected> expected = {
        {"dir", true, false},          {"file.go", false, true}, {"link-to-dir", true, false},
        {"link-to-file", false, true}, {"pipe", false, false},
    };
    const std::vector<DirectoryEntry> entries = sorted_entries(tree.root());
    // Fatal on purpose: the loop indexes both vectors by the expected size and would read past a
    // shorter listing.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entries[i].path.filename().native(), expected[i].name);
        EXPECT_EQ(entries[i].is_directory, expected[i].directory);
        EXPECT_EQ(entries[i].is_regular_file, expected[i].regular);
    }
}

}  // namespace
}  // namespace quillmesh::scanner
