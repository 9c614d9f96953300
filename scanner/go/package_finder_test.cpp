/*
 * Tests the Go text parsers on in-memory strings and module discovery on temporary directory
 * trees. The parser tests run tables of cases, comparing whole lists so that order and repeats
 * count. The discovery tests write a tree, run find_go_modules and compare the modules as
 * "name@path" strings. Where a LogCapture is set up they also check the warnings, since a skipped
 * module leaves no other trace in a successful result.
 */
#include "scanner/go/package_finder.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/log_test_support.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner::go {
namespace {

using testing::LogCapture;
using testing::TempTree;

// Lists are compared with their repeats, because parse_go_work_uses leaves it to find_go_modules
// to drop a directory named twice.
TEST(GoWorkReader, UseEntries) {
    struct Case {
        std::string text;
        std::vector<std::string> uses;
    };
    // `use .` has to give one empty string, which stands for the root, and not an empty list. The
    // `use` line inside the replace block has to stay an entry of replace, and "users" must not
    // pass for "use".
    const Case cases[] = {
        {"go 1.22\nuse ./a\nuse (\n  ./b // the b module\n)\n", {"a", "b"}},
        {"use .\n", {""}},
        {"use (./a)\nuse ./c\n", {"a", "c"}},
        // A comment or a first entry on the opening line still opens the block.
        {"use ( // modules\n\t./a\n\t./b\n)\n", {"a", "b"}},
        {"use ( ./a\n  ./b\n)\n", {"a", "b"}},
        {"use\t./tabbed\n", {"tabbed"}},
        {"use \"./quoted\"\n", {"quoted"}},
        {"use ./a\nuse ./a\n", {"a", "a"}},
        {"// use ./commented\nusers ./x\nreplace (\n  use ./not-a-use\n)\n", {}},
        {"use (\r\n\t./crlf\r\n)\r\n", {"crlf"}},
        {"use (\n)\n", {}},
        {"toolchain go1.22.1\nuse ../outside\n", {"../outside"}},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the streamed text shows which
    // input failed.
    for (const Case& c : cases) {
        EXPECT_EQ(parse_go_work_uses(c.text), c.uses) << c.text;
    }
}

TEST(GoModReader, ModulePathAndRequirements) {
    struct Case {
        std::string text;
        std::string module_path;
        std::vector<std::string> requirements;
    };
    // The `module` line may follow the requirements, a second one wins over the first, and a text
    // without one gives an empty path, which read_go_module_from_path later turns into a failure.
    const Case cases[] = {
        {"module example.org/shop\n\ngo 1.21\n\nrequire (\n\texample.org/pkg/errors v0.9.1\n"
         "\texample.org/x/tools v0.1.0 // indirect\n)\n",
         "example.org/shop",
         {"example.org/pkg/errors", "example.org/x/tools"}},
        {"module shop // local only\nrequire example.org/a v1.0.0\n", "shop", {"example.org/a"}},
        {"require ( // direct\n  example.org/a v1\n)\nmodule m\n", "m", {"example.org/a"}},
        {"module m\nrequire ( example.org/a v1\n  example.org/b v2\n)\n", "m", {"example.org/a", "example.org/b"}},
        {"module first\nmodule second\n", "second", {}},
        // Entries of other blocks are not requirements.
        {"module m\nreplace (\n  example.org/a => ../a\n)\nexclude example.org/c v1\n", "m", {}},
        {"module \"example.org/quoted\"\n", "example.org/quoted", {}},
        {"go 1.21\n", "", {}},
    };
    for (const Case& c : cases) {
        const GoModFile file = parse_go_mod(c.text);
        EXPECT_EQ(file.module_path, c.module_path) << c.text;
        EXPECT_EQ(file.requirements, c.requirements) << c.text;
    }
}

// Checks the name rule on its own and then through push_dep, where two paths can collapse into one
// name.
TEST(GoModuleNames, MajorVersionSuffixNamesTheSegmentBefore) {
    struct Case {
        std::string path;
        std::string name;
    };
    // Near misses keep their last segment: "yaml.v3" does not start with 'v', "v1x" has a letter
    // after the digit, "v" has no digit, and a lone "v2" has no segment before it to fall back on.
    const Case cases[] = {
        {"example.org/shop/api", "api"}, {"example.org/x/v2", "x"},     {"shop", "shop"},
        {"gopkg.in/yaml.v3", "yaml.v3"}, {"example.org/v1x", "v1x"},    {"v2", "v2"},
        {"example.org/jwt/v5", "jwt"},   {"example.org/vendor/v", "v"},
    };
    for (const Case& c : cases) EXPECT_EQ(module_name(c.path), c.name) << c.path;

    std::set<std::string> seen;
    std::vector<std::string> names;
    push_dep("example.org/a/log", seen, names);
    // Another path with the same short name as the first, so the list must not grow.
    push_dep("example.org/b/log", seen, names);
    push_dep("example.org/c/v2", seen, names);
    EXPECT_EQ(names, (std::vector<std::string>{"log", "c"}));
}

// Joins name and path as "b@a/b". The root module has an empty path, so it ends in a bare "@", as
// in "root@".
std::vector<std::string> names_and_paths(const std::vector<GoModule>& modules) {
    std::vector<std::string> out;
    for (const GoModule& module : modules) out.push_back(module.block.name + "@" + module.block.path);
    return out;
}

// Covers a full discovery run: go.work order first, then modules found only by the walk, with the
// skipped entries seen through their warnings.
TEST(GoModuleDiscovery, GoWorkEntriesThenEveryNestedModule) {
    TempTree tree;
    // ./b stands before ./a, so the expected b, a proves file order over path order. The second
    // ./b must add neither a module nor a warning.
    tree.write("go.work", "go 1.22\nuse ./b\nuse (\n  ./a // first\n  ./missing\n  ./b\n  ../outside\n)\n");
    tree.write("a/go.mod", "module example.org/a\n");
    tree.write("b/go.mod", "module example.org/b/v3\nrequire example.org/a v0.0.0\n");
    tree.write("c/deep/go.mod", "module example.org/c\n");            // not listed: still a module
    tree.write("c/testdata/go.mod", "module example.org/fixture\n");  // test data, not a module
    // Neither this folder nor .hidden is named in the finder's callback, yet neither is expected
    // below: the tree walk itself leaves them out.
    tree.write("vendor/v/go.mod", "module example.org/vendored\n");
    tree.write(".hidden/go.mod", "module example.org/hidden\n");
    // Not listed in go.work, so only the walk meets it. Without a `module` line it has to cost a
    // warning and nothing more.
    tree.write("broken/go.mod", "go 1.21\n");
    LogCapture log;
    Result<std::vector<GoModule>> modules = find_go_modules(tree.root());
    ASSERT_TRUE(modules.ok()) << modules.message();
    EXPECT_EQ(names_and_paths(*modules), (std::vector<std::string>{"b@b", "a@a", "c@c/deep"}));
    // module_path keeps the declared path with its "/v3", while the block's name drops the suffix
    // and is just "b".
    EXPECT_EQ((*modules)[0].module_path, "example.org/b/v3");
    ASSERT_EQ((*modules)[0].block.dependencies.size(), 1u);
    // The requirement "example.org/a" is shortened to "a", and that one name fills both the
    // package and the item.
    EXPECT_EQ((*modules)[0].block.dependencies[0].package, "a");
    EXPECT_EQ((*modules)[0].block.dependencies[0].item, "a");

    const std::vector<std::string> warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "go.work references directory that does not exist: " + (tree.root() / "missing").string());
    // Nothing exists at this path, so the existence check answers before the check against the
    // scan root. The path is printed as joined, with its ".." left in.
    EXPECT_EQ(warnings[1],
              "go.work references directory that does not exist: " + (tree.root() / "../outside").string());
    EXPECT_EQ(warnings[2], "Failed to read Go module at " + (tree.root() / "broken").string() +
                               ": Could not extract module path from " + (tree.root() / "broken/go.mod").string());
}

// Here the outside directory does exist, so the check against the scan root has to reject it.
TEST(GoModuleDiscovery, UseEntriesOutsideTheRootAreSkipped) {
    TempTree outer;
    outer.write("shared/go.mod", "module example.org/shared\n");
    // One outside directory written in two ways, relative and absolute. The absolute form replaces
    // the root when the paths are joined, so both reach the shared folder and both have to be
    // refused, while `use .` still works.
    outer.write("repo/go.work", "use ../shared\nuse " + (outer.root() / "shared").string() + "\nuse .\n");
    outer.write("repo/go.mod", "module example.org/repo\n");
    LogCapture log;
    Result<std::vector<GoModule>> modules = find_go_modules(outer / "repo");
    ASSERT_TRUE(modules.ok()) << modules.message();
    EXPECT_EQ(names_and_paths(*modules), (std::vector<std::string>{"repo@"}));
    ASSERT_EQ(log.warnings().size(), 2u);
    EXPECT_NE(log.warnings()[0].find("outside the scan root, skipping"), std::string::npos);
}

// Without a go.work the root module comes first and nested ones follow in path order: z is written
// before a/b, but is expected after it.
TEST(GoModuleDiscovery, RootModuleWithNestedModulesWithoutGoWork) {
    TempTree tree;
    tree.write("go.mod", "module example.org/root\n");
    tree.write("z/go.mod", "module example.org/root/z\n");
    tree.write("a/b/go.mod", "module example.org/root/a/b\n");
    Result<std::vector<GoModule>> modules = find_go_modules(tree.root());
    ASSERT_TRUE(modules.ok()) << modules.message();
    EXPECT_EQ(names_and_paths(*modules), (std::vector<std::string>{"root@", "b@a/b", "z@z"}));
}

// A go.mod that cannot be read takes out its own module alone, with a WARN naming it;
// when no module is left, that file is the reason given.
TEST(GoModuleDiscovery, Failures) {
    {
        TempTree tree;
        // The root's go.mod has no `module` line. The module in sub has to survive, and the single
        // warning shows that the walk does not try the root again.
        tree.write("go.mod", "go 1.21\n");
        tree.write("sub/go.mod", "module example.org/sub\n");
        LogCapture log;
        Result<std::vector<GoModule>> modules = find_go_modules(tree.root());
        ASSERT_TRUE(modules.ok()) << modules.message();
        EXPECT_EQ(names_and_paths(*modules), (std::vector<std::string>{"sub@sub"}));
        EXPECT_EQ(log.warnings(), std::vector<std::string>{"Failed to read Go module at " + tree.root().string() +
                                                           ": Could not extract module path from " +
                                                           (tree.root() / "go.mod").string()});
    }
    {
        TempTree tree;
        // The line starts with an escape character and not with "module", so no keyword matches
        // and the module path stays empty.
        tree.write("only/go.mod", "\x1b[38;2;249;38;114mmodule\x1b[0m x\n");
        LogCapture log;
        Result<std::vector<GoModule>> modules = find_go_modules(tree.root());
        ASSERT_FALSE(modules.ok());
        // The stored error comes back as it was, without the "Failed to read Go module at" prefix
        // that the warning adds.
        EXPECT_EQ(modules.message(), "Could not extract module path from " + (tree.root() / "only/go.mod").string());
        EXPECT_EQ(log.warnings().size(), 1u);
    }
    {
        // An empty go.work is a workspace without modules, not an error.
        TempTree tree;
        tree.write("go.work", "go 1.22\n");
        // A valid module that is left out on purpose: go.work exists but does not list the root,
        // so the fallback to the root's go.mod is off.
        tree.write("go.mod", "module example.org/root\n");
        LogCapture log;
        Result<std::vector<GoModule>> modules = find_go_modules(tree.root());
        ASSERT_TRUE(modules.ok());
        EXPECT_TRUE(modules->empty());
        EXPECT_EQ(log.warnings(), std::vector<std::string>{"go.work file at " + (tree.root() / "go.work").string() +
                                                           " has no `use` directives"});
    }
}

}  // namespace
}  // namespace quillmesh::scanner::go
