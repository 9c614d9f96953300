/*
 * Writes small project trees to disk and scans them from the outside, so package discovery and
 * module scanning are tested together. Most checks compare an outline, which writes a block as
 * name(lines) with its children in brackets, or look up one block and its references. Tests that
 * expect warnings capture the log before scanning.
 */
#include "scanner/python/module_scanner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log/log_test_support.hpp"
#include "scanner/block_test_support.hpp"
#include "scanner/python/python_scanner.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner::python {
namespace {

using testing::find_block;
using ::testing::HasSubstr;
using testing::outline;

// Uses EXPECT because ASSERT can't be used in a function that returns a value. On failure the
// caller gets an empty workspace, so tests check the number of roots or use at(), which throws
// instead of reading past the end.
core::Workspace scan(const testing::TempTree& tree) {
    auto result = scan_python_workspace(tree.root(), ScanConfig{});
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.message());
    return result.ok() ? std::move(result).value() : core::Workspace{};
}

TEST(PythonModuleTree, SrcLayoutWithTheProjectDirectoryAsTreeRoot) {
    testing::TempTree tree;
    tree.write("pyproject.toml", "[project]\nname = \"my-lib\"\n");
    tree.write("src/my_lib/__init__.py", "from .core import run\n");
    // Counts 2: the comment and the blank line are left out.
    tree.write("src/my_lib/core.py", "# comment\n\nimport my_lib.util.helpers\nx = 1\n");
    tree.write("src/my_lib/util/helpers.py", "\"\"\"doc\"\"\"\nimport os\n");
    tree.write("src/my_lib/util/notes.txt", "not python\n");
    tree.write("src/my_lib/empty/", "");
    tree.write("src/my_lib/types.pyi", "x: int\n");
    tree.write("src/my_lib/types.py", "x = 1\n");
    tree.write("src/my_lib/__pycache__/core.py", "x = 1\n");
    // Lies outside src/my_lib, the chosen tree root, and so is missing from the outline.
    tree.write("tests/test_core.py", "import my_lib\n");
    const core::Workspace workspace = scan(tree);
    ASSERT_EQ(workspace.roots.size(), 1U);
    const core::BuildingBlock& package = workspace.roots[0];
    // The total is 1 + 2 + 1 + 1 + 2; the two lines of helpers also show on util but are counted
    // once. The text file, the empty folder and the cache folder leave no block.
    EXPECT_EQ(outline(package), "my-lib(7)[__init__(1) core(2) types(1) types.pyi(1) util(2)[helpers(2)]]");
    EXPECT_EQ(package.path, "");
    EXPECT_EQ(find_block(package, {"util", "helpers"})->path, "");
    const auto& core_refs = find_block(package, {"core"})->dependencies;
    ASSERT_EQ(core_refs.size(), 1U);
    EXPECT_EQ(core_refs[0].package, "my-lib");
    // my_lib.util.helpers is first renamed to my-lib.util.helpers; the package name then falls
    // away and util::helpers remains.
    EXPECT_EQ(core_refs[0].module_path, "util::helpers");
    EXPECT_EQ(find_block(package, {"__init__"})->dependencies[0].module_path, "core");
}

TEST(PythonModuleTree, SecondDirectoryBesideTheProjectMakesSrcTheTreeRoot) {
    testing::TempTree tree;
    tree.write("setup.py", "setup(\n    name='acme',\n)\n");
    tree.write("src/acme/x/deep.py", "from .. import y\n");
    tree.write("src/acme/y.py", "import acme.x.deep\n");
    tree.write("src/tools/run.py", "import acme\n");
    const core::Workspace workspace = scan(tree);
    const core::BuildingBlock& package = workspace.roots.at(0);
    // acme shows 1 for y.py alone, since deep.py is counted on x. The package adds up all three
    // files.
    EXPECT_EQ(outline(package), "acme(3)[acme(1)[x(1)[deep(1)] y(1)] tools(1)[run(1)]]");
    const auto& deep = find_block(package, {"acme", "x", "deep"})->dependencies;
    // From acme/x/deep.py one dot is acme/x and two are acme, so y is found at acme::y.
    EXPECT_EQ(deep.at(0).module_path, "acme::y");
    EXPECT_EQ(find_block(package, {"acme", "y"})->dependencies.at(0).module_path, "acme::x::deep");
    // With src as the tree root, a bare "import acme" names the module acme, not the top of the
    // package.
    EXPECT_EQ(find_block(package, {"tools", "run"})->dependencies.at(0).module_path, "acme");
}

// A project whose own folder sits beside documentation examples: a relative import
// in either names the block of the module it reaches.
TEST(PythonModuleTree, RelativeImportsBesideTheOwnFolderNameTheirBlocks) {
    testing::TempTree tree;
    tree.write("pyproject.toml", "[project]\nname = \"app\"\n");
    tree.write("app/__init__.py", "");
    tree.write("app/main.py", "x = 1\n");
    tree.write("app/routing.py", "from .main import x\n");
    tree.write("docs/ex/main.py", "x = 1\n");
    // A name like this is dropped when tests are left out, so the lookup below relies on the
    // default configuration including them.
    tree.write("docs/ex/test_main.py", "from .main import x\nfrom ..ex import main\n");
    const core::Workspace workspace = scan(tree);
    const core::BuildingBlock& package = workspace.roots.at(0);
    const auto target = [&](const core::DependencyReference& reference) {
        return reference.package + "::" + reference.module_path.value_or("");
    };
    const auto& test_main = find_block(package, {"docs", "ex", "test_main"})->dependencies;
    ASSERT_EQ(test_main.size(), 2U);
    EXPECT_EQ(target(test_main[0]), "app::docs::ex::main");
    // Two dots reach docs and ex is added to them; the imported name main isn't part of the module
    // path.
    EXPECT_EQ(target(test_main[1]), "app::docs::ex");
    // Shows that the path named by the reference belongs to a block that exists.
    EXPECT_NE(find_block(package, {"docs", "ex", "main"}), nullptr);
    EXPECT_EQ(target(find_block(package, {"app", "routing"})->dependencies.at(0)), "app::app::main");
    EXPECT_NE(find_block(package, {"app", "main"}), nullptr);
}

TEST(PythonModuleTree, SiblingPackagesGetTheirDirectoriesAsPaths) {
    testing::TempTree tree;
    // There is no manifest here: the two folders with Python become packages, even though shipping
    // has no __init__.py, while notes has no Python and doesn't.
    tree.write("billing/__init__.py", "import shipping.api\n");
    tree.write("shipping/api.py", "import billing\n");
    tree.write("notes/readme.md", "");
    const core::Workspace workspace = scan(tree);
    ASSERT_EQ(workspace.roots.size(), 2U);
    EXPECT_EQ(workspace.roots[0].path, "billing");
    EXPECT_EQ(workspace.roots[1].path, "shipping");
    EXPECT_EQ(outline(workspace.roots[1]), "shipping(1)[api(1)]");
    const auto& refs = workspace.roots[0].children.at(0).dependencies;
    EXPECT_EQ(refs.at(0).package, "shipping");
    EXPECT_EQ(refs.at(0).module_path, "api");
}

TEST(PythonModuleTree, OwnDirectoryMapsFirstAndLaterManifestsOfTheSameNameAreKeptOut) {
    testing::LogCapture log;
    testing::TempTree tree;
    tree.write("requirements.txt", "flask\n");
    tree.write("app.py", "import flask\n");
    // With only a requirements.txt, the project is named after its directory, which here is the
    // temporary one, so the fixture has to be given that name at run time.
    const std::string name = tree.root().filename().string();
    // A test fixture that carries the project's own name must not take its place.
    tree.write("tests/fixtures/pkg/setup.py", "setup(name='" + name + "')\n");
    tree.write("tests/fixtures/pkg/" + name + "/mod.py", "x = 1\n");
    tree.write("tests/fixtures/broken/pyproject.toml", "");
    std::filesystem::permissions(tree / "tests/fixtures/broken/pyproject.toml", std::filesystem::perms::none);
    // A privileged user can read the file in spite of its permissions; the warning is then not
    // expected.
    const bool can_lock = ::access((tree / "tests/fixtures/broken/pyproject.toml").c_str(), R_OK) != 0;
    const core::Workspace workspace = scan(tree);
    const core::BuildingBlock& package = workspace.roots.at(0);
    // Finding app proves that the root was scanned, not the fixture of the same name, whose files
    // appear only as nested modules.
    EXPECT_NE(find_block(package, {"app"}), nullptr);
    EXPECT_NE(find_block(package, {"tests", "fixtures", "pkg", name, "mod"}), nullptr);
    if (can_lock) {
        // The unreadable manifest costs one warning and doesn't fail the scan.
        ASSERT_EQ(log.warnings().size(), 1U);
        EXPECT_THAT(log.warnings()[0], HasSubstr("broken/pyproject.toml"));
    }
}

TEST(PythonModuleTree, LinkCyclesEndAndLinksOutOfTheRootAreSkipped) {
    testing::LogCapture log;
    testing::TempTree outside;
    outside.write("secret.py", "x = 1\n");
    testing::TempTree tree;
    tree.write("setup.cfg", "[metadata]\nname = loop\n");
    tree.write("loop/a/mod.py", "x = 1\n");
    // Resolved from loop/a, this points back to loop and closes a cycle.
    tree.symlink("..", "loop/a/back");
    tree.symlink(outside.root().string(), "loop/out");
    const core::Workspace workspace = scan(tree);
    EXPECT_EQ(outline(workspace.roots.at(0)), "loop(1)[a(1)[mod(1)]]");
    // The single warning is for the link that leaves the root; the cycle ends without one.
    ASSERT_EQ(log.warnings().size(), 1U);
    EXPECT_THAT(log.warnings()[0], HasSubstr("outside the scan root"));
}

TEST(PythonModuleTree, IgnorePathsMatchBelowTheScanRoot) {
    testing::TempTree tree;
    tree.write("setup.cfg", "[metadata]\nname = app\n");
    tree.write("app/keep.py", "x = 1\n");
    tree.write("app/legacy/old.py", "x = 1\n");
    ScanConfig config;
    // Written from the scan root, although the package's tree root is app itself.
    config.ignore_paths = std::vector<std::string>{"app/legacy"};
    auto result = scan_python_workspace(tree.root(), config);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(outline(result->roots.at(0)), "app(1)[keep(1)]");
}

TEST(PythonModuleTree, LineCounts) {
    EXPECT_EQ(count_python_lines(""), 0U);
    EXPECT_EQ(count_python_lines("# only\n   \n\t# comments\r\n"), 0U);
    // Of five lines only the blank one is left out. The docstring, the line with a trailing
    // comment, the indented line and the last line without a newline all count.
    EXPECT_EQ(count_python_lines("'''doc'''\nx = 1  # trailing\n\n  y\nlast"), 4U);
}

}  // namespace
}  // namespace quillmesh::scanner::python
