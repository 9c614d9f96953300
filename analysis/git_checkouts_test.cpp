/*
 * Runs Worktree and PrivateCheckout against small repositories built in temporary folders, and
 * checks both what lands on disk and what is left once they are gone. The usual course is to
 * commit known contents, create the checkout inside an inner block, copy its path to a variable
 * outside, and let the end of the block run the destructor before looking at the disk again. A
 * Worktree is entered in git's own list, so worktree_list shows it while it lives; a
 * PrivateCheckout stays out of that list and can be moved from revision to revision with check_out
 * or filled by copy_working_tree. Some tests change TMPDIR or the current directory, which belong
 * to the whole process, so tests must not run side by side within one process.
 */
#include "analysis/git.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/git_test_support.hpp"

namespace quillmesh::analysis {
namespace {

// The repositories, folders and fake git of the tests (analysis/git_test_support.hpp).
using namespace testing_support;

// ---- Worktrees ------------------------------------------------------------------------

TEST_F(GitTest, WorktreeChecksOutTheRevisionInAPrivateFolderAndGoesAway) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "old");
    commit_all(repo.path(), "one");
    // The second commit makes HEAD and the working tree differ from HEAD~1, so reading "old" later
    // can only come from the requested revision.
    write_file(repo.path() / "a.txt", "new");
    commit_all(repo.path(), "two");

    std::filesystem::path path;
    std::filesystem::path folder;
    {
        auto worktree = Worktree::create(repo.path(), "HEAD~1");
        ASSERT_TRUE(worktree.ok()) << git_error_text(worktree.error());
        path = worktree->path();
        folder = path.parent_path();
        EXPECT_EQ(worktree->repo(), repo.path());
        std::ifstream in(path / "a.txt");
        std::string content;
        std::getline(in, content);
        EXPECT_EQ(content, "old");

        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // The mask drops the file type bits from st_mode. What remains must be exactly 0700: full
        // access for the owner, none for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::getuid());
        EXPECT_EQ(folder.parent_path(), std::filesystem::temp_directory_path());
        // rfind with start position 0 can match only at the very beginning, so a result of 0 means
        // "starts with". For process 4321 the name has to start with "qm-worktree-4321-".
        EXPECT_EQ(path.filename().string().rfind("qm-worktree-" + std::to_string(::getpid()) + "-", 0), 0u);
        // git counts the main working tree as well, so one added worktree makes two entries. After
        // the removal the repository's own path is the single entry left.
        EXPECT_EQ(worktree_list(repo.path()).size(), 2u);

        // Moving hands over the removal: only the last owner removes it.
        Worktree moved = std::move(worktree).value();
        // Both objects are still alive here. At the end of the block `moved` is destroyed first
        // and the emptied `worktree` after it, so the second destructor must cope with having
        // nothing to remove.
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
}

// Returns the whole file byte for byte, which also suits binary files such as git's index. A file
// that cannot be opened gives an empty string, so a comparison with non-empty text fails for a
// missing file too.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// A worktree holds the files of the submodules that the working tree holds, at the
// commits the revision records for them, nested ones included; a submodule the working
// tree does not hold stays empty, as it is there. The submodules' own checkouts are
// left as they were.
TEST_F(GitTest, WorktreeHoldsThePopulatedSubmodulesAtTheRecordedCommits) {
    TempDir sources;
    const auto inner = sources.path() / "inner";
    const auto lib = sources.path() / "lib";
    const auto unused = sources.path() / "unused";
    for (const auto& repo : {inner, lib, unused}) {
        std::filesystem::create_directories(repo);
        init_repo(repo);
    }
    // The order of the commits matters: `submodule add` clones its source and records the commit
    // found there, so inner needs its commit before lib adds it, and lib needs its own before app
    // does.
    write_file(inner / "deep.txt", "deep");
    commit_all(inner, "inner");
    write_file(unused / "u.txt", "u");
    commit_all(unused, "unused");
    write_file(lib / "lib.txt", "recorded");
    // Git by default refuses to clone a submodule from a local path. The setting is passed with -c
    // so that it holds for this one command and is not stored in the repository.
    git_ok(lib, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(), "nested"});
    commit_all(lib, "lib");

    TempDir app;
    init_repo(app.path());
    write_file(app.path() / "app.txt", "app");
    git_ok(app.path(), {"-c", "protocol.file.allow=always", "submodule", "add", "-q", lib.string(), "deps/lib"});
    git_ok(app.path(), {"-c", "protocol.file.allow=always", "submodule", "add", "-q", unused.string(), "deps/unused"});
    // `submodule add` fetches only the submodule itself. The recursive update is what fills
    // deps/lib/nested, and without it the working tree would not hold deep.txt.
    git_ok(app.path(), {"-c", "protocol.file.allow=always", "submodule", "update", "-q", "--init", "--recursive"});
    commit_all(app.path(), "app");
    // The working tree moves on: the submodule's checkout has another file now, and the
    // unused submodule is not populated at all.
    write_file(app.path() / "deps/lib/lib.txt", "edited");
    // deinit empties the folder but leaves the commit recorded in HEAD. The revision therefore
    // still names deps/unused while the working tree has no files for it, which is the case
    // checked with is_empty below.
    git_ok(app.path(), {"submodule", "deinit", "-q", "-f", "deps/unused"});

    auto worktree = Worktree::create(app.path(), "HEAD");
    ASSERT_TRUE(worktree.ok()) << git_error_text(worktree.error());
    EXPECT_EQ(file_text(worktree->path() / "app.txt"), "app");
    // "recorded" is the content in lib's commit, while the checkout in the working tree says
    // "edited" by now. The worktree must follow the commit and not copy the edited file.
    EXPECT_EQ(file_text(worktree->path() / "deps/lib/lib.txt"), "recorded");
    EXPECT_EQ(file_text(worktree->path() / "deps/lib/nested/deep.txt"), "deep");
    EXPECT_TRUE(std::filesystem::is_empty(worktree->path() / "deps/unused"));
    EXPECT_EQ(file_text(app.path() / "deps/lib/lib.txt"), "edited");
    // The first status column stands for the index and the second for the working tree. " M" thus
    // means the edit is still there and still unstaged, so filling the worktree neither reset nor
    // staged anything.
    EXPECT_EQ(git_ok(app.path() / "deps/lib", {"status", "--porcelain"}), " M lib.txt\n");
}

// A worktree of a subfolder of the repository fills the submodules all the same.
TEST_F(GitTest, WorktreeOfASubfolderFillsTheSubmodules) {
    TempDir sources;
    const auto lib = sources.path() / "lib";
    std::filesystem::create_directories(lib);
    init_repo(lib);
    write_file(lib / "lib.txt", "recorded");
    commit_all(lib, "lib");
    TempDir app;
    init_repo(app.path());
    write_file(app.path() / "apps/web/app.txt", "app");
    git_ok(app.path(), {"-c", "protocol.file.allow=always", "submodule", "add", "-q", lib.string(), "apps/web/lib"});
    commit_all(app.path(), "app");

    // Although create is given apps/web, path() is the top of a checkout of the whole repository.
    // The submodule's file is therefore expected below apps/web/lib and not directly below lib.
    auto worktree = Worktree::create(app.path() / "apps/web", "HEAD");
    ASSERT_TRUE(worktree.ok()) << git_error_text(worktree.error());
    EXPECT_EQ(file_text(worktree->path() / "apps/web/lib/lib.txt"), "recorded");
}

TEST_F(GitTest, LiveWorktreesAreNamedByTheirPlace) {
    TempDir repo;
    init_repo(repo.path());
    commit_all(repo.path(), "one");
    std::string a;
    {
        // The third argument is a label for messages. It is optional, and the second worktree goes
        // without one to cover both forms.
        auto named = Worktree::create(repo.path(), "HEAD", "revision main");
        ASSERT_TRUE(named.ok()) << git_error_text(named.error());
        auto unnamed = Worktree::create(repo.path(), "HEAD");
        ASSERT_TRUE(unnamed.ok()) << git_error_text(unnamed.error());
        // Neither src/a.rs nor src/b.rs exists in the checkouts, so the rewriting has to work on
        // the text of the path alone. `a` is declared outside the block because it is needed again
        // after the removal.
        a = (named->path() / "src/a.rs").string();
        const std::string b = (unnamed->path() / "src/b.rs").string();
        // The checkout's folder and the slash after it are cut out of the message, and the label
        // goes to the end of the whole text, after ": bad", not directly behind the path.
        EXPECT_EQ(relative_to_live_checkouts("Skipping " + a + ": bad"), "Skipping src/a.rs: bad (at revision main)");
        EXPECT_EQ(relative_to_live_checkouts("Skipping " + b + ": bad"), "Skipping src/b.rs: bad");
        EXPECT_EQ(relative_to_live_checkouts("nothing to name"), "nothing to name");
    }
    // Once removed, the folder is no checkout of this process any more.
    EXPECT_EQ(relative_to_live_checkouts("Skipping " + a), "Skipping " + a);
}

TEST_F(GitTest, WorktreesTakeConsecutiveSequenceNumbers) {
    TempDir repo;
    init_repo(repo.path());
    commit_all(repo.path(), "one");
    auto first = Worktree::create(repo.path(), "HEAD");
    ASSERT_TRUE(first.ok());
    auto second = Worktree::create(repo.path(), "HEAD");
    ASSERT_TRUE(second.ok());
    // Takes the digits after the last dash, so "qm-worktree-4321-7" gives 7; the dash before the
    // process id is passed over because rfind searches from the end. stoull throws if no digits
    // follow.
    const auto number = [](const Worktree& w) {
        const std::string name = w.path().filename().string();
        return std::stoull(name.substr(name.rfind('-') + 1));
    };
    // Only the difference is checked, since worktrees created earlier in the same process may have
    // used up numbers. No other worktree may be created between these two.
    EXPECT_EQ(number(*second), number(*first) + 1);
    EXPECT_NE(first->path().parent_path(), second->path().parent_path());
}

TEST_F(GitTest, WorktreesOfParallelThreadsAreAddedAndRemovedOneAtATime) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "1");
    commit_all(repo.path(), "one");
    constexpr int kThreads = 6;
    // Each thread writes only to its own element, and the vectors get their full size before the
    // threads start, so no element moves and no lock is needed.
    std::vector<std::string> paths(kThreads);
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // `i` is captured by value because the loop goes on changing it while the threads run. The
        // captured references stay valid because the threads are joined before the function
        // returns.
        threads.emplace_back([&, i] {
            // The worktree is destroyed when the lambda ends, so one thread's removal can coincide
            // with another thread's creation in the same repository.
            auto worktree = Worktree::create(repo.path(), "HEAD");
            if (!worktree.ok()) {
                errors[i] = git_error_text(worktree.error());
                return;
            }
            paths[i] = worktree->path().string();
            if (!std::filesystem::exists(worktree->path() / "a.txt")) errors[i] = "no checkout";
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(errors[i], "") << i;
    // std::unique compares neighbours only, so the paths are sorted first. It returns the end of
    // the range just when no two are equal, meaning that no folder was used twice.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
    for (const auto& p : paths) EXPECT_FALSE(std::filesystem::exists(p)) << p;
    EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
}

TEST_F(GitTest, UnknownRevisionLeavesNothingBehind) {
    TempDir repo;
    init_repo(repo.path());
    commit_all(repo.path(), "one");
    TempDir temp;
    // Pointing TMPDIR at a folder of this test keeps files of other programs out of the two counts
    // below.
    ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
    // Counts the direct entries of the folder by walking to the default-constructed end iterator.
    // temp_directory_path reads TMPDIR on each call, so both counts look at the folder set above.
    const auto before = std::distance(std::filesystem::directory_iterator(std::filesystem::temp_directory_path()),
                                      std::filesystem::directory_iterator());
    const auto worktree = Worktree::create(repo.path(), "no-such-rev");
    ASSERT_FALSE(worktree.ok());
    // The whole message is compared, including git's "fatal: " and the absence of a trailing
    // newline. A different wording or language of git would fail here.
    EXPECT_EQ(worktree.error(), GitError::failed("fatal: invalid reference: no-such-rev"));
    EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
    const auto after = std::distance(std::filesystem::directory_iterator(std::filesystem::temp_directory_path()),
                                     std::filesystem::directory_iterator());
    EXPECT_EQ(after, before);
}

TEST_F(GitTest, AWorktreeGitCannotRemoveIsDeletedAndPruned) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "1");
    commit_all(repo.path(), "one");
    std::filesystem::path path;
    {
        auto worktree = Worktree::create(repo.path(), "HEAD");
        ASSERT_TRUE(worktree.ok());
        path = worktree->path();
        // Without its .git file, `git worktree remove` refuses the folder.
        std::filesystem::remove(path / ".git");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
    // Deleting the folder is not enough: git keeps its own record of a worktree inside the
    // repository and would go on listing the path until that record is pruned.
    EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
}

// ---- Private checkouts ----------------------------------------------------------------------

// Every file below `root` (relative, sorted) with its content.
std::map<std::string, std::string> files_below(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // is_regular_file follows links, so a link to a file is listed under its own name with its
        // target's content. Folders are left out, and the iterator does not descend into linked
        // ones, so an empty leftover folder never shows in the result.
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        files[entry.path().lexically_relative(root).string()] = content.str();
    }
    return files;
}

TEST_F(GitTest, PrivateCheckoutFollowsRevisionsAndLeavesTheRepositoryAlone) {
    TempDir repo;
    init_repo(repo.path());
    // The two commits cover a changed file, an unchanged one, a deleted one in its own folder and
    // an added one in a new folder. Going from one to two and back runs each change in both
    // directions.
    write_file(repo.path() / "a.txt", "1");
    write_file(repo.path() / "keep.txt", "k");
    write_file(repo.path() / "gone" / "old.txt", "o");
    const std::string one = commit_all(repo.path(), "one");
    write_file(repo.path() / "a.txt", "2");
    std::filesystem::remove_all(repo.path() / "gone");
    write_file(repo.path() / "new" / "b.txt", "b");
    const std::string two = commit_all(repo.path(), "two");
    const std::string index_before = file_text(repo.path() / ".git" / "index");
    const std::map<std::string, std::string> at_one{{"a.txt", "1"}, {"gone/old.txt", "o"}, {"keep.txt", "k"}};
    const std::map<std::string, std::string> at_two{{"a.txt", "2"}, {"keep.txt", "k"}, {"new/b.txt", "b"}};

    std::filesystem::path path;
    {
        auto checkout = PrivateCheckout::create(repo.path());
        ASSERT_TRUE(checkout.ok()) << git_error_text(checkout.error());
        path = checkout->path();
        struct stat folder {};
        ASSERT_EQ(::stat(path.parent_path().c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        EXPECT_EQ(path.parent_path().parent_path(), std::filesystem::temp_directory_path());
        EXPECT_EQ(path.filename().string().rfind("qm-worktree-" + std::to_string(::getpid()) + "-", 0), 0u);

        ASSERT_EQ(checkout->check_out(one), std::nullopt);
        EXPECT_EQ(files_below(path), at_one);
        struct stat kept_before {};
        ASSERT_EQ(::stat((path / "keep.txt").c_str(), &kept_before), 0);

        ASSERT_EQ(checkout->check_out(two), std::nullopt);
        EXPECT_EQ(files_below(path), at_two);
        // Needs its own check because files_below does not report empty folders.
        EXPECT_FALSE(std::filesystem::exists(path / "gone"));
        // An unchanged file is left as it was, not written again.
        struct stat kept_after {};
        ASSERT_EQ(::stat((path / "keep.txt").c_str(), &kept_after), 0);
        // A file replaced by a new one would normally have another inode, and one rewritten in
        // place another modification time. The nanoseconds count because both check_out calls can
        // easily fall within the same second.
        EXPECT_EQ(kept_after.st_ino, kept_before.st_ino);
        EXPECT_EQ(kept_after.st_mtim.tv_sec, kept_before.st_mtim.tv_sec);
        EXPECT_EQ(kept_after.st_mtim.tv_nsec, kept_before.st_mtim.tv_nsec);

        ASSERT_EQ(checkout->check_out(one), std::nullopt);
        EXPECT_EQ(files_below(path), at_one);

        // git knows nothing of it: no worktree, the repository's own index untouched.
        EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
        // This comparison has to come before the `git status` below, because status may refresh
        // the index and write it back, which would change the bytes.
        EXPECT_EQ(file_text(repo.path() / ".git" / "index"), index_before);
        EXPECT_EQ(git_ok(repo.path(), {"status", "--porcelain"}), "");
    }
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

TEST_F(GitTest, RemovedCheckoutTakesItsFoldersAndLinksButNothingTheyLeadTo) {
    TempDir repo;
    TempDir outside;
    write_file(outside.path() / "precious" / "data.txt", "keep me");
    init_repo(repo.path());
    write_file(repo.path() / "a" / "b" / "c" / "deep.rs", "fn f() {}");
    write_file(repo.path() / "top.rs", "");
    // Git stores a link as its target text, so the checkout gets a link to the same outside
    // folder. A removal that followed it would delete data.txt; the relative link covers a target
    // inside the checkout, which may vanish before the link does.
    std::filesystem::create_directory_symlink(outside.path() / "precious", repo.path() / "a" / "to_folder");
    std::filesystem::create_symlink(outside.path() / "precious" / "data.txt", repo.path() / "to_file");
    std::filesystem::create_symlink("a/b", repo.path() / "relative");
    const std::string one = commit_all(repo.path(), "one");

    std::filesystem::path path;
    {
        auto checkout = PrivateCheckout::create(repo.path());
        ASSERT_TRUE(checkout.ok()) << git_error_text(checkout.error());
        path = checkout->path();
        ASSERT_EQ(checkout->check_out(one), std::nullopt);
        // Makes sure the link really is in the checkout. Otherwise the check that the outside file
        // survives would pass without testing anything.
        ASSERT_TRUE(std::filesystem::is_symlink(path / "a" / "to_folder"));
        ASSERT_TRUE(std::filesystem::exists(path / "a" / "b" / "c" / "deep.rs"));
    }
    // symlink_status looks at the path itself and not at a link's target, so even a dangling link
    // left in this place would count as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path.parent_path())));
    EXPECT_EQ(file_text(outside.path() / "precious" / "data.txt"), "keep me");
}

// The working tree as a commit of it would hold it: tracked files as they are now,
// untracked ones git does not ignore, never an ignored one; from a subdirectory, that
// subdirectory at its place. The working tree itself is left as it was.
TEST_F(GitTest, PrivateCheckoutCopiesTheWorkingTreeWithoutIgnoredFiles) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / ".gitignore", "gen/\n*.log\n");
    write_file(repo.path() / "a.txt", "1");
    write_file(repo.path() / "gone.txt", "g");
    write_file(repo.path() / "src" / "keep.rs", "k");
    write_file(repo.path() / "forced.log", "f");
    commit_all(repo.path(), "one");
    // commit_all leaves forced.log out because *.log ignores it, so it is added with -f and
    // committed separately. Once tracked, the ignore rule no longer applies to it and the copy
    // must contain it.
    git_ok(repo.path(), {"add", "-f", "forced.log"});
    git_ok(repo.path(), {"commit", "-q", "-m", "forced"});
    write_file(repo.path() / "a.txt", "2");
    std::filesystem::remove(repo.path() / "gone.txt");
    write_file(repo.path() / "src" / "new.rs", "n");
    write_file(repo.path() / "src" / "debug.log", "ignored");
    write_file(repo.path() / "gen" / "g.ts", "ignored");
    std::filesystem::create_symlink("src/keep.rs", repo.path() / "link");
    const std::string status_before = git_ok(repo.path(), {"status", "--porcelain", "--ignored"});

    // `prefix` is where `directory` lies below the top of the repository, with a trailing slash,
    // and is empty for the top itself. The keys of `files` include it, so src/new.rs keeps its
    // full place when only src is copied.
    struct Case {
        std::filesystem::path directory;
        std::string prefix;
        std::map<std::string, std::string> files;
    };
    const std::vector<Case> cases = {
        {repo.path(),
         "",
         {{".gitignore", "gen/\n*.log\n"},
          {"a.txt", "2"},
          {"forced.log", "f"},
          {"link", "k"},
          {"src/keep.rs", "k"},
          {"src/new.rs", "n"}}},
        {repo.path() / "src", "src/", {{"src/keep.rs", "k"}, {"src/new.rs", "n"}}},
    };
    for (const Case& c : cases) {
        std::filesystem::path path;
        {
            auto copy = PrivateCheckout::create(repo.path(), "the working tree");
            ASSERT_TRUE(copy.ok()) << git_error_text(copy.error());
            path = copy->path();
            ASSERT_EQ(copy->copy_working_tree(c.directory, c.prefix), std::nullopt) << c.prefix;
            EXPECT_EQ(files_below(path), c.files) << c.prefix;
            // files_below reads through the link and reports "k" whether it was copied as a link
            // or as a file, so the kind is checked separately. The link lies at the top, outside
            // what the src case copies.
            if (c.prefix.empty()) {
                EXPECT_TRUE(std::filesystem::is_symlink(path / "link"));
            }
            EXPECT_EQ(relative_to_live_checkouts((path / "src" / "new.rs").string()),
                      "src/new.rs (at the working tree)");
        }
        EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
    }
    EXPECT_EQ(git_ok(repo.path(), {"status", "--porcelain", "--ignored"}), status_before);
    EXPECT_EQ(file_text(repo.path() / "src" / "new.rs"), "n");
}

TEST_F(GitTest, PrivateCheckoutStartsAfreshAfterAFailure) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "1");
    commit_all(repo.path(), "one");
    auto checkout = PrivateCheckout::create(repo.path());
    ASSERT_TRUE(checkout.ok());
    ASSERT_EQ(checkout->check_out("HEAD"), std::nullopt);

    // Git would take a revision beginning with a dash for an option. The message shows that it is
    // turned down for its form, unlike the next name, which is well formed but unknown.
    const auto refused = checkout->check_out("--output=x");
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->message.find("must not begin with '-'"), std::string::npos) << refused->message;
    const auto unknown = checkout->check_out("no-such-rev");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->kind, GitError::Kind::Failed);
    EXPECT_NE(unknown->message.find("no-such-rev"), std::string::npos) << unknown->message;

    // Whatever a failed update left (here a stray file) is gone after the next one.
    write_file(checkout->path() / "stray.txt", "x");
    // HEAD is also the revision of the last successful check_out, so the stray file disappears
    // only if the update is really carried out again and not skipped as already done.
    ASSERT_EQ(checkout->check_out("HEAD"), std::nullopt);
    EXPECT_EQ(files_below(checkout->path()), (std::map<std::string, std::string>{{"a.txt", "1"}}));
}

// git runs with `-C <repository>`: a relative TMPDIR must still name the folder below
// our own working directory, never one inside the repository.
TEST_F(GitTest, ARelativeTemporaryDirectoryNamesTheSameFolderForGit) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "1");
    commit_all(repo.path(), "one");
    TempDir work;
    std::filesystem::create_directory(work.path() / "tmp");
    // The working directory belongs to the process, so it is remembered here and put back after
    // the block, before `work` is destroyed.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    {
        ScopedEnv tmpdir("TMPDIR", "tmp");
        auto worktree = Worktree::create(repo.path(), "HEAD");
        auto checkout = PrivateCheckout::create(repo.path());
        ASSERT_TRUE(worktree.ok()) << git_error_text(worktree.error());
        ASSERT_TRUE(checkout.ok()) << git_error_text(checkout.error());
        ASSERT_EQ(checkout->check_out("HEAD"), std::nullopt);
        for (const auto& path : {worktree->path(), checkout->path()}) {
            EXPECT_TRUE(path.is_absolute()) << path;
            // Going up two levels skips the checkout's folder and the private folder around it.
            // The paths are compared as text, so "tmp" must have been joined to the working
            // directory as work.path() spells it.
            EXPECT_EQ(path.parent_path().parent_path(), work.path() / "tmp");
            EXPECT_EQ(file_text(path / "a.txt"), "1") << path;
        }
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(work.path() / "tmp"));
    // This is where a relative "tmp" would have ended up if git had resolved it from the
    // repository.
    EXPECT_FALSE(std::filesystem::exists(repo.path() / "tmp"));
    EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
}

TEST_F(GitTest, PrivateCheckoutsOfParallelThreadsDoNotWaitForEachOther) {
    TempDir repo;
    init_repo(repo.path());
    write_file(repo.path() / "a.txt", "1");
    commit_all(repo.path(), "one");
    write_file(repo.path() / "a.txt", "2");
    commit_all(repo.path(), "two");
    constexpr int kThreads = 8;
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            auto checkout = PrivateCheckout::create(repo.path());
            if (!checkout.ok()) {
                errors[i] = git_error_text(checkout.error());
                return;
            }
            // The round ends on HEAD~1, whose a.txt holds "1", while HEAD and the working tree
            // hold "2". The final check therefore fails if the last switch was lost or mixed up
            // with another thread's.
            for (const char* revision : {"HEAD~1", "HEAD", "HEAD~1"}) {
                if (auto error = checkout->check_out(revision)) {
                    errors[i] = git_error_text(*error);
                    return;
                }
            }
            if (file_text(checkout->path() / "a.txt") != "1") errors[i] = "wrong content";
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(errors[i], "") << i;
    EXPECT_EQ(worktree_list(repo.path()), std::vector<std::string>{repo.path().string()});
}

}  // namespace
}  // namespace quillmesh::analysis
