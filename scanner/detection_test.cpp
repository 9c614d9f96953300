/*
 * Builds small throwaway directory trees and checks what detection and the root search report for
 * them. Table-driven cases create a fresh tree per row, run detection on it and compare the whole
 * language list, so order and duplicates count as much as membership. The remaining tests handle
 * links, the difference between detecting a language and starting its scanner, walk order, listing
 * errors, message texts and the extension helper. Link tests also hold a log capture during the
 * calls, because a rejected link shows up only as a warning and not as a failed result.
 */
#include "scanner/detection.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/log_test_support.hpp"
#include "scanner/detection_test_support.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner {
namespace {

using core::Language;
using testing::TempTree;
using Languages = std::vector<Language>;

// One row of the marker table: the tree to build and the exact result. The name goes into the
// failure trace, since the rows share the same assertions.
struct DetectionCase {
    std::string name;
    std::vector<std::string> files;  // "dir/" makes a folder
    // Compared as a sequence: {Rust, JavaScript} and {JavaScript, Rust} are different results.
    Languages expected;
};

TEST(DetectAvailableLanguages, MarkerRules) {
    // Several rows sit just on either side of a depth limit. With pom.xml at the root,
    // app/src/main/java is one level down and gives Java, but app/app2/src/main/java is not
    // reached from the root, and app has no build file of its own to make it a project. Dart has
    // no such gap: the root check reaches depth 2, and the nested pass picks up
    // a/b/c/pubspec.yaml.
    const DetectionCase cases[] = {
        {"empty", {"README.md"}, {}},
        {"rust and javascript at the root", {"Cargo.toml", "package.json"}, {Language::Rust, Language::JavaScript}},
        {"lock files count for detection", {"Cargo.lock", "yarn.lock"}, {Language::Rust, Language::JavaScript}},
        {"other javascript locks", {"pnpm-lock.yaml"}, {Language::JavaScript}},
        {"php", {"composer.lock"}, {Language::Php}},
        {"root languages in code order",
         {"pubspec.yaml", "go.mod", "Cargo.toml"},
         {Language::Rust, Language::Go, Language::Dart}},
        {"nested in walk order, not code order",
         {"b/Cargo.toml", "a/package.json"},
         {Language::JavaScript, Language::Rust}},
        {"root first, then nested", {"package.json", "svc/x/Cargo.toml"}, {Language::JavaScript, Language::Rust}},
        {"go found in an immediate subdirectory", {"svc/go.mod"}, {Language::Go}},
        {"go.work", {"go.work"}, {Language::Go}},
        {"rust once", {"Cargo.toml", "tools/Cargo.toml"}, {Language::Rust}},
        {"excluded folders are never seen",
         {"node_modules/x/package.json", ".git/package.json", "dist/package.json", "vendor/a/package.json"},
         {}},
        {"no depth limit, java by pom and src/main/java", {"x/y/z/pom.xml", "x/y/z/src/main/java/"}, {Language::Java}},
        {"multi-module gradle", {"settings.gradle", "app/src/main/kotlin/"}, {Language::Kotlin}},
        {"gradle with both source folders",
         {"build.gradle.kts", "src/main/kotlin/", "src/main/java/"},
         {Language::Kotlin, Language::Java}},
        {"source folder without build file is no jvm project", {"src/main/java/"}, {}},
        {"java source one level down", {"pom.xml", "app/src/main/java/"}, {Language::Java}},
        {"java source two levels down is not seen", {"pom.xml", "app/app2/src/main/java/"}, {}},
        {"python by manifest", {"requirements.txt"}, {Language::Python}},
        {"python by a package folder", {"pkg/__init__.py"}, {Language::Python}},
        {"c# by solution", {"MySolution.sln"}, {Language::CSharp}},
        {"c# extension is case-sensitive", {"MySolution.SLN"}, {}},
        {"c# dot file has no extension", {".sln"}, {}},
        {"an empty extension marks no language", {"notes.", "src/App."}, {}},
        {"c# project one level down", {"src/App.csproj"}, {Language::CSharp}},
        {"dart at depth 2", {"a/b/pubspec.yaml"}, {Language::Dart}},
        {"dart at depth 3 found by the nested pass", {"a/b/c/pubspec.yaml"}, {Language::Dart}},
    };
    for (const DetectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree per row, so markers from one row cannot leak into the next.
        TempTree tree;
        for (const std::string& file : c.files) {
            // Written without content: these rows depend on names and places alone.
            tree.write(file);
        }
        Result<Languages> languages = detect_available_languages(tree.root());
        // Must be fatal, as the next line dereferences the result. It ends the whole test, so
        // later rows do not run after a failure here.
        ASSERT_TRUE(languages.ok()) << languages.message();
        EXPECT_EQ(*languages, c.expected);
    }
}

TEST(DetectAvailableLanguages, IgnoredFoldersStillDetect) {
    // Detection takes no ignore list: a configured ignore entry does not hide a language.
    TempTree tree;
    tree.write("web/package.json");
    Result<Languages> languages = detect_available_languages(tree.root());
    ASSERT_TRUE(languages.ok());
    EXPECT_EQ(*languages, Languages{Language::JavaScript});
}

TEST(DetectAvailableLanguages, SymlinkCyclesEndAndLinkedFoldersAreFoundUnderTheirOwnNames) {
    TempTree tree;
    tree.write("a/b/");
    // A relative target resolves from the folder holding the link, so ".." in a/b is a. Following
    // it would give a/b/up/b/up and so on without end.
    tree.symlink("..", "a/b/up");  // a/b/up -> a
    tree.symlink(tree.root().string(), "a/root");
    // The name a/linked sorts ahead of real, so a walk that entered links would report the folder
    // as a/linked first.
    tree.symlink("../real", "a/linked");  // to a folder with markers
    tree.write("real/go.work");
    Result<Languages> languages = detect_available_languages(tree.root());
    ASSERT_TRUE(languages.ok());
    EXPECT_EQ(*languages, Languages{Language::Go});

    std::vector<std::filesystem::path> roots;
    walk_for_workspace_roots(tree.root(), tree.root(), Language::Go, std::nullopt, roots);
    // Links are not entered: the real folder is found under its own name, once.
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0], tree / "real");
}

// A marker reached through a link counts when the link resolves inside the scan
// root; one that a link places outside the root does not, and is named in a WARN.
TEST(DetectRootLanguages, MarkersBehindLinksCountOnlyInsideTheRoot) {
    // One row of the link table. Files and links are placed relative to the scan root, so a
    // leading "../" puts a file beside the root, outside the scan but still inside the temporary
    // tree.
    struct LinkCase {
        std::string name;
        std::vector<std::string> files;
        std::vector<std::pair<std::string, std::string>> links;  // target, link
        Languages expected;
        // Expected number of warnings: 0 for a dangling link or one resolving inside the root, 1
        // for a link leading out.
        std::size_t warnings;
    };
    const LinkCase cases[] = {
        {"a dangling manifest link is no marker", {}, {{"missing.toml", "Cargo.toml"}}, {}, 0},
        {"a manifest link to a file is a marker", {"real.mod"}, {{"real.mod", "go.mod"}}, {Language::Go}, 0},
        {"a linked subdirectory holding __init__.py",
         {"in/pkg/__init__.py"},
         {{"in/pkg", "pkg"}},
         {Language::Python},
         0},
        {"java sources in a linked subdirectory",
         {"pom.xml", "in/app/src/main/java/"},
         {{"in/app", "app"}},
         {Language::Java},
         0},
        {"dart two levels down through a link", {"in/d/b/pubspec.yaml"}, {{"in/d", "a"}}, {Language::Dart}, 0},
        {"a project file in a linked subdirectory", {"in/p/App.csproj"}, {{"in/p", "src"}}, {Language::CSharp}, 0},
        {"a manifest link out of the root", {"../real.mod"}, {{"../real.mod", "go.mod"}}, {}, 1},
        {"a linked subdirectory out of the root", {"../pkg/__init__.py"}, {{"../pkg", "pkg"}}, {}, 1},
        {"java sources out of the root", {"pom.xml", "../app/src/main/java/"}, {{"../app", "app"}}, {}, 1},
        {"dart two levels down out of the root", {"../d/b/pubspec.yaml"}, {{"../d", "a"}}, {}, 1},
        {"a project file link out of the root", {"../App.csproj"}, {{"../App.csproj", "App.csproj"}}, {}, 1},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to exist before detection runs to catch its warnings; one per row keeps the counts
        // separate.
        testing::LogCapture log;
        TempTree tree;
        // Created first because one row has no files at all, and because a path such as
        // root/../real.mod resolves only when root exists.
        tree.write("root/");
        for (const std::string& file : c.files) tree.write("root/" + file);
        for (const auto& [target, link] : c.links) tree.symlink(target, "root/" + link);
        // Calls the root check alone, since the nested pass would find some real folders under
        // their own names and hide the effect of the link. For example, in/d/b/pubspec.yaml is
        // three levels down, beyond the root check, while the link a makes it a/b/pubspec.yaml at
        // depth two.
        Result<Languages> languages = detect_root_languages(tree / "root");
        ASSERT_TRUE(languages.ok()) << languages.message();
        EXPECT_EQ(*languages, c.expected);
        EXPECT_EQ(log.warnings().size(), c.warnings);
    }
}

// A link to / inside a repository leads detection and the search for nested roots
// nowhere: neither walks the file system behind it.
TEST(DetectAvailableLanguages, LinksOutOfTheRootAreNotFollowed) {
    testing::LogCapture log;
    TempTree tree;
    tree.write("repo/package.json", "{}");
    // Go exists only out here, so a Go result below could come only from following a link.
    tree.write("outside/svc/go.mod", "module x\n");
    tree.symlink("/", "repo/web/rootfs");
    tree.symlink(tree.root().string() + "/outside", "repo/web/elsewhere");
    Result<Languages> languages = detect_available_languages(tree / "repo");
    ASSERT_TRUE(languages.ok());
    EXPECT_EQ(*languages, Languages{Language::JavaScript});
    std::vector<std::filesystem::path> roots;
    walk_for_workspace_roots(tree / "repo", tree / "repo", Language::Go, std::nullopt, roots);
    EXPECT_TRUE(roots.empty());
    std::vector<std::string> warnings = log.warnings();
    // The capture spans both calls above, so two is the total for detection and the root search
    // together.
    ASSERT_EQ(warnings.size(), 2u);  // each link named once
    // Makes the checks independent of the order of logging; "elsewhere" sorts before "rootfs".
    std::sort(warnings.begin(), warnings.end());
    EXPECT_NE(warnings[0].find("repo/web/elsewhere\": the link resolves outside the scan root"), std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[1].find("repo/web/rootfs\": the link resolves outside the scan root"), std::string::npos)
        << warnings[1];
}

TEST(HasScannableRoot, LockFilesDetectButDoNotMakeARoot) {
    TempTree tree;
    tree.write("Cargo.lock");
    tree.write("package-lock.json");
    tree.write("composer.lock");
    // These three languages are detected from a lock file, but a scanner needs the manifest itself
    // to start.
    for (Language language : {Language::Rust, Language::JavaScript, Language::Php}) {
        Result<bool> scannable = has_scannable_root(tree.root(), language);
        ASSERT_TRUE(scannable.ok());
        EXPECT_FALSE(*scannable) << core::language_id(language);
    }
    tree.write("Cargo.toml");
    // Dereferenced unchecked because this query can fail only for Kotlin and Java. The lock file
    // is still present, so the manifest alone changes the answer.
    EXPECT_TRUE(*has_scannable_root(tree.root(), Language::Rust));
}

TEST(WalkForWorkspaceRoots, WalkOrderExclusionsAndIgnoreList) {
    TempTree tree;
    tree.write("b/Cargo.toml");
    tree.write("b/inner/Cargo.toml");  // hidden by b
    tree.write("a/x/Cargo.toml");
    tree.write("a/target/y/Cargo.toml");
    tree.write("node_modules/z/Cargo.toml");
    tree.write(".hidden/Cargo.toml");
    tree.write("gen/w/Cargo.toml");
    std::vector<std::filesystem::path> roots;
    // Only gen is hidden by the ignore list; target, node_modules and .hidden fall to the fixed
    // exclusions.
    walk_for_workspace_roots(tree.root(), tree.root(), Language::Rust, std::vector<std::string>{"gen"}, roots);
    // Depth first by name: a is finished, giving a/x, before b is visited.
    const std::vector<std::filesystem::path> expected = {tree / "a/x", tree / "b"};
    EXPECT_EQ(roots, expected);
}

TEST(DetectAvailableLanguages, UnlistableJvmDirectoryIsAnIoError) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not restrict root";
    }
    TempTree tree;
    tree.write("svc/pom.xml");
    // Without read permission the folder cannot be listed, but execute permission still lets a
    // known name such as svc/pom.xml be looked up. The build file is therefore found, the source
    // directory is absent, and the listing that follows fails.
    std::filesystem::permissions(tree / "svc",
                                 std::filesystem::perms::owner_write | std::filesystem::perms::owner_exec);
    Result<Languages> languages = detect_available_languages(tree.root());
    // Restored before the assertions, because a failing ASSERT leaves the test at once and the
    // folder would stay unlistable.
    std::filesystem::permissions(tree / "svc", std::filesystem::perms::owner_all);
    ASSERT_FALSE(languages.ok());
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(languages.message().rfind("I/O error during detection: ", 0), 0u) << languages.message();
    EXPECT_NE(languages.message().find("svc"), std::string::npos);
}

TEST(ScannerFactoryError, Messages) {
    EXPECT_EQ(ScannerFactoryError::unsupported_workspace("/w").message(),
              "No supported language detected in workspace: /w");
    // Languages appear by display name, "C#" for CSharp, joined by a comma and a space in the
    // order given.
    EXPECT_EQ(ScannerFactoryError::ambiguous_workspace({Language::Rust, Language::CSharp}).message(),
              "Multiple languages detected in workspace: Rust, C#");
    const ScannerFactoryError io = ScannerFactoryError::io_error("/w/x: Permission denied");
    EXPECT_EQ(io.message(), "I/O error during detection: /w/x: Permission denied");
    // The source keeps the bare file-system text, without the prefix that the message adds.
    EXPECT_EQ(io.source(), "/w/x: Permission denied");
    EXPECT_EQ(io.kind(), ScannerFactoryError::Kind::IoError);
}

TEST(FileExtension, AfterTheLastDot) {
    EXPECT_EQ(file_extension("a.sln"), "sln");
    EXPECT_EQ(file_extension("a.b.slnx"), "slnx");
    // The last dot is at index 1, not the first character, so an extension exists despite the
    // leading dot.
    EXPECT_EQ(file_extension("..sln"), "sln");
    // A trailing dot gives an empty extension, which differs from having none.
    EXPECT_EQ(file_extension("a."), "");
    EXPECT_EQ(file_extension(".sln"), std::nullopt);
    EXPECT_EQ(file_extension("sln"), std::nullopt);
}

}  // namespace
}  // namespace quillmesh::scanner
