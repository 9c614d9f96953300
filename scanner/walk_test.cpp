#include "scanner/walk.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/paths.hpp"
#include "scanner/temp_tree_testing.hpp"

namespace quillmesh::scanner {
namespace {

TEST(WalkTree, FilesInNameOrderDepthFirstWithExclusions) {
    testing::TempTree tree;
    for (const char* file : {"b.rs", "a/z.rs", "a/m/x.rs", "a/.env", "target/t.rs", "gen/g.rs", "skip/s.rs", "B.rs"}) {
        tree.write(file);
    }
    tree.symlink("..", "a/m/up");  // back to a: entered once only
    std::vector<std::string> seen;
    Status walked = walk_tree(tree.root(), tree.root(), std::vector<std::string>{"gen"}, /*directories_only=*/false,
                              [&](const DirectoryEntry& entry) -> Result<WalkStep> {
                                  seen.push_back(*strip_path_prefix(entry.path, tree.root()) +
                                                 (entry.is_directory ? "/" : ""));
                                  return entry.path.filename() == "skip" ? WalkStep::Skip : WalkStep::Descend;
                              });
    ASSERT_TRUE(walked.ok());
    const std::vector<std::string> expected = {"B.rs", "a/", "a/m/", "a/m/x.rs", "a/z.rs", "b.rs", "skip/"};
    EXPECT_EQ(seen, expected);
}

TEST(WalkTree, VisitorErrorEndsTheWalk) {
    testing::TempTree tree;
    tree.write("a/x");
    tree.write("b/y");
    int visits = 0;
    Status walked = walk_tree(tree.root(), tree.root(), std::nullopt, false,
                              [&](const DirectoryEntry& entry) -> Result<WalkStep> {
                                  ++visits;
                                  if (entry.path.filename() == "x") return Error{"bad x"};
                                  return WalkStep::Descend;
                              });
    ASSERT_FALSE(walked.ok());
    EXPECT_EQ(walked.message(), "bad x");
    EXPECT_EQ(visits, 2);
}

}  // namespace
}  // namespace quillmesh::scanner
