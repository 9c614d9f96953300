/*
 * Checks the manifest cascade on temporary directory trees and the text readers on plain strings.
 * The cascade tests write files into a tree, run read_python_workspace on its root, mostly through
 * discover, and compare names and dependencies in order. The reader tests call the extractors
 * directly, which keeps line-level edge cases free of the file system.
 */
#include "scanner/python/package_finder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log/log_test_support.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner::python {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Reduces references to their package strings, so that a mismatch prints as a readable list and
// the order is compared as well.
std::vector<std::string> dependency_names(const std::vector<core::DependencyReference>& references) {
    std::vector<std::string> names;
    for (const auto& reference : references) names.push_back(reference.package);
    return names;
}

std::vector<std::string> dependency_names(const core::BuildingBlock& block) {
    return dependency_names(block.dependencies);
}

// Holds the names of all blocks but the dependencies of the first one only, so a case with several
// packages says nothing about the dependencies of the later ones.
struct Found {
    std::vector<std::string> names;
    std::vector<std::string> first_dependencies;
};

// Uses a new PythonDirectories for each call, so no state from one tree can reach the next.
Found discover(const testing::TempTree& tree) {
    PythonDirectories directories;
    auto packages = read_python_workspace(tree.root(), directories);
    // ASSERT_TRUE works only in functions returning void, so the failure is recorded here and the
    // early return below keeps the failed result from being dereferenced.
    EXPECT_TRUE(packages.ok()) << (packages.ok() ? "" : packages.message());
    Found found;
    if (!packages.ok()) return found;
    for (const auto& block : *packages) found.names.push_back(block.name);
    if (!packages->empty()) found.first_dependencies = dependency_names(packages->front());
    return found;
}

// Each case lists the files to write, the expected package names and the expected dependencies of
// the first package. Several cases add a lower-ranked manifest with different content, so a change
// in the order of the cascade shows up as a wrong name.
TEST(PythonManifestCascade, TheFirstManifestThatNamesThePackageDecides) {
    struct Case {
        const char* label;
        std::vector<std::pair<const char*, const char*>> files;
        // An empty string stands for the name of the temporary root, which is known only at run
        // time.
        std::vector<std::string> names;
        std::vector<std::string> dependencies;
    };
    // Expected dependencies follow the readers' order, not always the file's. In the first case aa
    // sorts before zz, so alpha precedes zeta, and ">=1.0" leaves an empty name that stays in the
    // list. In the Poetry case Alpha sorts before flask because capitals have lower byte values.
    const std::vector<Case> cases = {
        {"pyproject wins over setup.py and requirements",
         {{"pyproject.toml",
           "[project]\nname = \"acme\"\ndependencies = [\"requests>=2\", \"rich[jupyter]~=13.0\", "
           "\"git+https://x/y.git\", \">=1.0\"]\n[project.optional-dependencies]\nzz = [\"zeta\"]\naa = [\"alpha\"]\n"},
          {"setup.py", "setup(name='other')\n"},
          {"requirements.txt", "flask\n"}},
         {"acme"},
         {"requests", "rich", "git-dependency", "", "alpha", "zeta"}},
        {"poetry names and dependencies, key python skipped",
         {{"pyproject.toml",
           "[tool.poetry]\nname = \"poet\"\n[tool.poetry.dependencies]\npython = \"^3.9\"\nflask = \"*\"\nAlpha = "
           "\"1\"\n[tool.poetry.dev-dependencies]\npytest = \"*\"\n"}},
         {"poet"},
         {"Alpha", "flask", "pytest"}},
        {"project without name takes poetry's name after its own dependencies",
         {{"pyproject.toml",
           "[project]\ndependencies = [\"a\"]\n[tool.poetry]\nname = \"p\"\n[tool.poetry.dependencies]\nb = \"1\"\n"}},
         {"p"},
         {"a", "b"}},
        {"build-system only: setup.py decides",
         {{"pyproject.toml", "[build-system]\nrequires = [\"setuptools\"]\n"},
          {"setup.py",
           "from setuptools import setup\nsetup(\n    name=get_name(),\n    name='legacy',\n    install_requires=[\n"
           "        'six>=1.0',\n        \"attrs\",\n    ],\n    extras_require={'x': ['nope']},\n)\n"}},
         {"legacy"},
         {"six", "attrs"}},
        {"setup.py whose quoted name is unterminated: setup.cfg decides",
         {{"setup.py", "setup(\n  name='broken\n)\n"},
          {"setup.cfg", "[options]\nname = outside\n[metadata]\nname = cfgname\n"}},
         {"cfgname"},
         {}},
        {"several packages side by side, hidden ones left out",
         {{"b/mod.py", "x = 1\n"}, {"a/__init__.py", ""}, {".hidden/mod.py", ""}, {"requirements.txt", "flask\n"}},
         {"a", "b"},
         {}},
        {"requirements scan",
         {{"requirements.txt",
           "-r base.txt\n# comment\n./local/pkg\ngit+https://x/y.git\nhttps://x/y.whl\nrequests  # http\n"
           "django>=4.2\nbrotli; python_version < '3'\nhttpx\nhttplib2>=0.2\nhttp://x\n"}},
         {""},
         {"requests", "django", "brotli", "httpx", "httplib2"}},
        {"Pipfile packages then dev-packages, each in key order",
         {{"Pipfile", "[packages]\nzeta = \"*\"\nalpha = \"*\"\n[dev-packages]\npytest = \"*\"\n"}},
         {""},
         {"alpha", "zeta", "pytest"}},
        {"plain sources", {{"tool.py", "print(1)\n"}}, {""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Created inside the loop, so files from one case cannot serve as manifests for the next.
        testing::TempTree tree;
        for (const auto& [path, content] : c.files) tree.write(path, content);
        Found found = discover(tree);
        std::vector<std::string> expected_names = c.names;
        for (std::string& name : expected_names) {
            if (name.empty()) name = tree.root().filename().string();
        }
        EXPECT_EQ(found.names, expected_names);
        EXPECT_EQ(found.first_dependencies, c.dependencies);
    }
}

// One importable directory is below the minimum of two siblings, so requirements.txt decides and
// the package takes the root's name instead of "only".
TEST(PythonManifestCascade, SinglePackageDirectoryIsNoWorkspace) {
    testing::TempTree tree;
    tree.write("only/__init__.py", "");
    tree.write("requirements.txt", "flask\n");
    EXPECT_THAT(discover(tree).names, ElementsAre(tree.root().filename().string()));
}

// Covers three outcomes: nothing found, a broken Pipfile that ends the scan, and a broken
// pyproject.toml that does not.
TEST(PythonManifestCascade, FailuresAndTheEmptyRoot) {
    {
        testing::TempTree tree;
        tree.write("README.md", "nothing here\n");
        PythonDirectories directories;
        auto result = read_python_workspace(tree.root(), directories);
        ASSERT_FALSE(result.ok());
        // Compares the whole message, so adding a manifest to the cascade's error text means
        // changing this string too.
        EXPECT_EQ(result.message(), "No Python package found at " + tree.root().string() +
                                        ". Expected pyproject.toml, setup.py, setup.cfg, requirements.txt, Pipfile, "
                                        "or Python source files");
    }
    {
        testing::TempTree tree;
        // The table header is never closed, so parsing fails. The error is returned, not logged,
        // and names the file because parse_toml puts the path into its message.
        tree.write("Pipfile", "[packages\n");
        PythonDirectories directories;
        auto result = read_python_workspace(tree.root(), directories);
        ASSERT_FALSE(result.ok());
        EXPECT_THAT(result.message(), HasSubstr("Pipfile"));
    }
    {
        // An unparsable pyproject.toml is reported and the next manifest decides.
        testing::LogCapture log;
        testing::TempTree tree;
        tree.write("pyproject.toml", "[project\nname=");
        tree.write("setup.cfg", "[metadata]\nname = fallback\n");
        EXPECT_THAT(discover(tree).names, ElementsAre("fallback"));
        // ASSERT stops the test here if the count is wrong, so the index below cannot run past the
        // end.
        ASSERT_EQ(log.warnings().size(), 1U);
        EXPECT_THAT(log.warnings()[0], HasSubstr("pyproject.toml"));
    }
}

TEST(PythonManifestCascade, RootGivenAsDotIsNamedAfterItsRealDirectory) {
    EXPECT_EQ(get_directory_name("."), std::filesystem::current_path().filename().string());
    // The trailing separator matters: filename() of "/a/b/" is empty, yet the last named component
    // is wanted.
    EXPECT_EQ(get_directory_name("/a/b/"), "b");
}

TEST(PythonManifestReaders, SetupPyAndSetupCfgNames) {
    EXPECT_EQ(extract_name_from_setup_py("setup(\n  name = \"x-y\",\n)"), "x-y");
    EXPECT_EQ(extract_name_from_setup_py("namespace_packages=['a']\nname='b'"), "a");
    // The first line has no quote and is skipped, so the second gives the name.
    EXPECT_EQ(extract_name_from_setup_py("name=compute()\nname='late'"), "late");
    // Here the first line opens a quote without closing it, which stops the search before 'late'
    // is seen.
    EXPECT_EQ(extract_name_from_setup_py("name='open\nname='late'"), std::nullopt);
    EXPECT_EQ(extract_name_from_setup_cfg("[metadata]\nname\nname =  spaced  \n"), "spaced");
    // One name stands before [metadata] and the other after [options] has ended it, so neither
    // counts.
    EXPECT_EQ(extract_name_from_setup_cfg("name = x\n[metadata]\n\n[options]\nname = y\n"), std::nullopt);
}

TEST(PythonManifestReaders, InstallRequiresReadsTheListWrittenOutAndNothingElse) {
    struct Case {
        const char* setup_py;
        std::vector<std::string> names;
    };
    // In the fourth case the value starts with a call, so the list joined to it on the next line
    // is not read. In the sixth the value starts on a later line: 'x>=1,<2' is cut to x, the
    // commented string is skipped, and tests_require comes after the closing bracket. The last
    // case uses a dict's colon and has a bracket inside a string, which must not count as nesting.
    const std::vector<Case> cases = {
        {"install_requires=['a>=1', \"b\"], x=['no']\nother=['c']\n", {"a", "b"}},
        {"setup(name='pkg', version='1.0', install_requires=['only'])\n", {"only"}},
        {"setup(\n    install_requires=read_requirements(),\n    classifiers=[\n"
         "        'Programming Language :: Python',\n        'License :: OSI Approved',\n    ],\n)\n",
         {}},
        {"install_requires=get_requirements()\n    + ['late'],\nafter=['no']\n", {}},
        {"install_requires = REQUIREMENTS,\nextras_require={'x': ['no']}\n", {}},
        {"install_requires=\n    [\n        'x>=1,<2',\n        # 'commented',\n        \"y\",  # trailing\n    ],\n"
         "tests_require=['no']\n",
         {"x", "y"}},
        {"meta = {\"install_requires\": [\"d1\", \"d2[extra]>=2\"], \"name\": \"n\"}\n", {"d1", "d2"}},
    };
    for (const Case& c : cases) {
        // The cases have no label, so the input itself is printed on failure.
        EXPECT_EQ(dependency_names(parse_install_requires(c.setup_py)), c.names) << c.setup_py;
    }
}

}  // namespace
}  // namespace quillmesh::scanner::python
