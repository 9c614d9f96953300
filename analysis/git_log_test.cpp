/*
 * Checks the reading of git's first-parent log at two levels. The parser gets hand-written text,
 * so its edge cases need no git, while the listing functions run against real repositories built
 * in temporary folders. Those tests build a small history with the shared helpers, list it, and
 * compare ids, trees, subjects and touched paths with known values or with git's own answers.
 */
#include "analysis/git.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/git_test_support.hpp"

namespace quillmesh::analysis {
namespace {

using testing_support::commit_all;
using testing_support::git_ok;
using testing_support::GitTest;
using testing_support::init_repo;
using testing_support::TempDir;
using testing_support::write_file;

// Compares whole vectors, so an extra commit or a missing path fails as surely as a wrong field.
// The parser fills in the commit and its files and nothing else, hence the empty last braces of
// each expected entry.
TEST(ParseFirstParentLog, ReadsCommitsAndTheirFiles) {
    struct Case {
        const char* name;
        std::string output;
        std::vector<CommitWithFiles> expected;
    };
    // The literals are split after some separators because a hex escape swallows all hex digits
    // that follow: "\x1fd1" would be read as one oversized escape, while "\x1fone" ends by itself
    // at the o.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"one commit, final line break",
         "a\x1f"
         "2024-01-02T03:04:05+01:00\x1fSubject\n",
         {{{"a", "2024-01-02T03:04:05+01:00", "Subject"}, {}, {}}}},
        {"files follow their commit, blank lines skipped",
         "a\x1f"
         "d1\x1fone\nsrc/x.rs\nsrc/y.rs\n\nb\x1f"
         "d2\x1ftwo\nz.txt",
         {{{"a", "d1", "one"}, {"src/x.rs", "src/y.rs"}, {}}, {{"b", "d2", "two"}, {"z.txt"}, {}}}},
        {"a separator in the subject stays in the subject",
         "a\x1f"
         "d\x1fsub\x1fject\x1f\n",
         {{{"a", "d", "sub\x1fject\x1f"}, {}, {}}}},
        {"one separator only is a file path",
         "a\x1f"
         "d\x1fs\nodd\x1fname\n",
         {{{"a", "d", "s"}, {"odd\x1fname"}, {}}}},
        {"carriage returns dropped, paths untrimmed",
         "a\x1f"
         "d\x1fs\r\n  spaced.txt \r\n",
         {{{"a", "d", "s"}, {"  spaced.txt "}, {}}}},
        {"lines before the first commit ignored",
         "stray\n\na\x1f"
         "d\x1fs\n",
         {{{"a", "d", "s"}, {}, {}}}},
        {"empty subject",
         "a\x1f"
         "d\x1f\n",
         {{{"a", "d", ""}, {}, {}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_first_parent_log(c.output), c.expected) << c.name;
    }
}

// The first-parent line is merge topic, second, first. "side work" can be reached only through the
// merge's second parent, so four commits exist but three are listed.
TEST_F(GitTest, FirstParentLogFollowsTheFirstParentNewestFirst) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "1");
    commit_all(repo.path(), "first");
    // The branch starts at "first" and main moves on afterwards, so the two lines really diverge
    // before the merge.
    git_ok(repo.path(), {"checkout", "-q", "-b", "topic"});
    write_file(repo.path() / "side.txt", "s");
    commit_all(repo.path(), "side work");
    git_ok(repo.path(), {"checkout", "-q", "main"});
    write_file(repo.path() / "dir/b.txt", "2");
    // The parser cuts at the first two separators of a line, so this third one must come back
    // inside the subject.
    commit_all(repo.path(), "second\x1fwith separator");
    git_ok(repo.path(), {"merge", "-q", "--no-ff", "-m", "merge topic", "topic"});

    const auto commits = first_parent_commits_with_files(repo.path(), 10, std::nullopt, std::nullopt);
    ASSERT_TRUE(commits.ok()) << git_error_text(commits.error());
    ASSERT_EQ(commits->size(), 3u);
    EXPECT_EQ((*commits)[0].commit.subject, "merge topic");
    // The first 40 characters are the hex id; the cut drops the line break git prints after it.
    EXPECT_EQ((*commits)[0].commit.sha, git_ok(repo.path(), {"rev-parse", "HEAD"}).substr(0, 40));
    EXPECT_EQ((*commits)[1].commit.subject, "second\x1fwith separator");
    EXPECT_EQ((*commits)[1].files, std::vector<std::string>{"dir/b.txt"});
    EXPECT_EQ((*commits)[2].commit.subject, "first");
    EXPECT_EQ((*commits)[2].files, std::vector<std::string>{"a.txt"});
    EXPECT_EQ((*commits)[2].commit.date, "2024-05-06T07:08:09+02:00");

    const auto newest = first_parent_commits(repo.path(), 1, std::nullopt);
    ASSERT_TRUE(newest.ok());
    ASSERT_EQ(newest->size(), 1u);
    EXPECT_EQ((*newest)[0], (*commits)[0].commit);

    // Bounds that leave out all commits are no error: nothing is chosen, and the function returns
    // an empty list before its second git log.
    const auto bounded = first_parent_commits_with_files(repo.path(), 10, std::string("2030-01-01"), std::nullopt);
    ASSERT_TRUE(bounded.ok());
    EXPECT_TRUE(bounded->empty());
    const auto until = first_parent_commits_with_files(repo.path(), 10, std::nullopt, std::string("2000-01-01"));
    ASSERT_TRUE(until.ok());
    EXPECT_TRUE(until->empty());
    // The limit counts the commits within the bounds, newest first.
    const auto newest_in_bounds =
        first_parent_commits_with_files(repo.path(), 1, std::string("2000-01-01"), std::string("2030-01-01"));
    ASSERT_TRUE(newest_in_bounds.ok());
    ASSERT_EQ(newest_in_bounds->size(), 1u);
    EXPECT_EQ((*newest_in_bounds)[0].commit, (*commits)[0].commit);
    // The tree does not come from the parsed log with files but from the earlier listing of ids,
    // and is copied over once the ids match.
    EXPECT_EQ((*newest_in_bounds)[0].tree, git_ok(repo.path(), {"rev-parse", "HEAD^{tree}"}).substr(0, 40));
}

// Without bounds no rev-parse runs, so the failure is that of git log itself on a branch with no
// commit. Its standard error must reach the caller as the message.
TEST_F(GitTest, LogOfARepositoryWithoutCommitsIsGitsOwnError) {
    TempDir repo;
    init_repo(repo.path());
    const auto commits = first_parent_commits(repo.path(), 5, std::nullopt);
    ASSERT_FALSE(commits.ok());
    EXPECT_EQ(commits.error().kind, GitError::Kind::Failed);
    EXPECT_NE(commits.error().message.find("does not have any commits"), std::string::npos) << commits.error().message;
}

}  // namespace
}  // namespace quillmesh::analysis
