// Every scanner's walks follow one rule for symbolic links: a link that leads out
// of the folder a walk covers (out of the scan root, or from one unit into another
// unit's files) is neither entered nor read, and is named in a WARN.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/block_walk.hpp"
#include "log/log_test_support.hpp"
#include "scanner/factory.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner {
namespace {

using core::Language;
using testing::TempTree;

struct LinkCase {
    Language language;
    std::vector<std::pair<std::string, std::string>> files;  // path below the repository, content
    std::string sources_of_a;                                // unit a's source folder
    std::string sources_of_b;                                // unit b's source folder
    std::string outside_source;                              // a source file of the outside folder
    std::size_t links_named;                                 // the links that lead out of the walks that meet them
};

// Every block name of the scan, in pre-order.
std::vector<std::string> block_names(const core::Workspace& workspace) {
    std::vector<std::string> names;
    core::walk_blocks(std::span<const core::BuildingBlock>(workspace.roots),
                      [&](const core::BuildingBlock& block) { names.push_back(block.name); });
    return names;
}

TEST(LinkRule, LinksOutOfTheRootOrIntoAnotherUnitAreNotFollowed) {
    const std::vector<LinkCase> cases = {
        {Language::Java,
         {{"settings.gradle", "include 'a', 'b'\n"},
          {"a/build.gradle", ""},
          {"a/src/main/java/p/a/Alpha.java", "package p.a;\nclass Alpha {}\n"},
          {"b/build.gradle", ""},
          {"b/src/main/java/p/b/Beta.java", "package p.b;\nclass Beta {}\n"}},
         "a/src/main/java",
         "b/src/main/java",
         "p/s/Secret.java",
         3},
        {Language::Kotlin,
         {{"settings.gradle.kts", "include(\"a\", \"b\")\n"},
          {"a/build.gradle.kts", ""},
          {"a/src/main/kotlin/p/a/Alpha.kt", "package p.a\nclass Alpha\n"},
          {"b/build.gradle.kts", ""},
          {"b/src/main/kotlin/p/b/Beta.kt", "package p.b\nclass Beta\n"}},
         "a/src/main/kotlin",
         "b/src/main/kotlin",
         "p/s/Secret.kt",
         3},
        {Language::CSharp,
         {{"a/A.csproj", "<Project />\n"},
          {"a/Alpha.cs", "namespace P.A;\nclass Alpha {}\n"},
          {"b/B.csproj", "<Project />\n"},
          {"b/Beta.cs", "namespace P.B;\nclass Beta {}\n"}},
         "a",
         "b",
         "Secret.cs",
         4},
        {Language::Dart,
         {{"a/pubspec.yaml", "name: a\n"},
          {"a/lib/alpha.dart", "void alpha() {}\n"},
          {"b/pubspec.yaml", "name: b\n"},
          {"b/lib/beta.dart", "void beta() {}\n"}},
         "a/lib",
         "b/lib",
         "lib/secret.dart",
         4},
        {Language::Go,
         {{"go.work", "use (\n  ./a\n  ./b\n)\n"},
          {"a/go.mod", "module example.org/a\n"},
          {"a/alpha.go", "package a\n"},
          {"b/go.mod", "module example.org/b\n"},
          {"b/beta.go", "package b\n"}},
         "a",
         "b",
         "secret.go",
         3},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(core::language_id(c.language));
        testing::LogCapture log;
        TempTree tree;
        for (const auto& [path, content] : c.files) tree.write("repo/" + path, content);
        // Outside the root: sources, and a whole project of the language.
        tree.write("outside/" + c.outside_source, "");
        for (const auto& [path, content] : c.files) tree.write("outside/" + path, content);
        const std::string repo = (tree / "repo").string();
        tree.symlink((tree / "outside").string(), "repo/" + c.sources_of_a + "/out");
        tree.symlink((tree / "outside").string(), "repo/elsewhere");
        tree.symlink(repo, "repo/" + c.sources_of_a + "/up");
        tree.symlink(repo + "/" + c.sources_of_b, "repo/" + c.sources_of_a + "/into_b");

        const ScannerFactory factory;
        Result<core::Workspace> scanned = factory.scan_workspace_with_language(tree / "repo", c.language, ScanConfig{});
        ASSERT_TRUE(scanned.ok()) << scanned.message();
        const std::vector<std::string> names = block_names(*scanned);
        const auto count = [&](std::string_view name) { return std::count(names.begin(), names.end(), name); };
        EXPECT_EQ(count("Secret") + count("secret"), 0);
        EXPECT_EQ(count("Alpha") + count("alpha"), 1);
        EXPECT_EQ(count("Beta") + count("beta"), 1);
        // Each link named once, whichever walk met it first. The Gradle builds walk
        // no folder but their units' (repo/elsewhere is met by none); Go passes over
        // into_b silently as a folder holding a module of its own.
        std::size_t named = 0;
        for (const std::string& warning : log.warnings()) {
            if (warning.find("the link resolves outside") != std::string::npos) ++named;
        }
        EXPECT_EQ(named, c.links_named) << ::testing::PrintToString(log.warnings());
    }
}

}  // namespace
}  // namespace quillmesh::scanner
