/*
 * Checks the way from a workspace directory to its scan and rule set. The first tests use small
 * hand-made inputs: error values, configurations built in memory, and test scanners that read a
 * `graph.txt` and record the ignore lists they were given. The later ones commit real source trees
 * to temporary git repositories and run the default scanners over them. There a plain scan, a
 * comparison with HEAD, a structural diff and a history must agree on block names and loops,
 * although some of them scan a checkout in another folder.
 */
#include "analysis/scan.hpp"

#include <cctype>
#include <map>
#include <ostream>

#include <gtest/gtest.h>

#include "analysis/error.hpp"
#include "analysis/git_test_support.hpp"
#include "analysis/history.hpp"
#include "analysis/scan_test_support.hpp"
#include "analysis/since.hpp"
#include "analysis/structural_diff.hpp"
#include "config_io/read.hpp"
#include "core/validation/circles.hpp"

namespace quillmesh::analysis {
namespace {

using testing_support::GraphScanners;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

using Ignores = std::optional<std::vector<std::string>>;

// Pins the exact wording and the exit code of each way to make an error: 3 for a configuration or
// a view that is not found, 2 for a scan or a plain message. The last row fixes the text for an
// empty list of views, which ends in a space after the colon.
TEST(AnalysisErrorTest, TextsAndExitCodes) {
    struct Case {
        AnalysisError error;
        std::string text;
        int code;
    };
    const std::vector<Case> cases = {
        {AnalysisError::config("bad yaml at line 3"), "Failed to load configuration: bad yaml at line 3", 3},
        {AnalysisError::scan("git error: fatal: x"), "Failed to scan workspace: git error: fatal: x", 2},
        {AnalysisError::plain("No block matches 'x'."), "No block matches 'x'.", 2},
        {AnalysisError::view_not_found("Mine", {"Between packages", "Within packages"}),
         "No view named \"Mine\". Available views: Between packages, Within packages", 3},
        {AnalysisError::view_not_found("Mine", {}), "No view named \"Mine\". Available views: ", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(exit_code(c.error), c.code) << c.text;
    }
}

// A directory that is detected as Rust by its empty `Cargo.toml`, with a graph whose two edges
// form a loop between `app` and `core`. GoogleTest builds a new fixture for each test, so files
// and recorded ignore lists do not carry over from one test to the next.
class LoadAndScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir_.path() / "Cargo.toml", "");
        write_file(dir_.path() / "graph.txt", "app::main -> core::api\ncore::api -> app::main\n");
    }
    TempDir dir_;
    GraphScanners scanners_;
};

TEST_F(LoadAndScanTest, WithoutConfigurationScansWithTheCommandLineList) {
    // The braces fill `ScanOptions` in field order: no language, so it is detected, then the
    // command line's ignore list.
    const auto context = load_and_scan(dir_.path(), {std::nullopt, Ignores({"target"})}, scanners_.factory());
    ASSERT_TRUE(context.ok()) << context.error().text();
    EXPECT_FALSE(context->config.has_value());
    ASSERT_EQ(context->workspace.roots.size(), 2u);
    EXPECT_EQ(context->workspace.roots[0].name, "app");
    // Compares the whole record, so it checks two things: the list arrived unchanged, and the Rust
    // scanner ran exactly once.
    EXPECT_EQ(scanners_.rust.seen(), std::vector<Ignores>{Ignores({"target"})});
}

TEST_F(LoadAndScanTest, IgnoreListsMergeCommandLineFirst) {
    struct Case {
        Ignores command_line;
        const char* file;
        Ignores expected;
    };
    // In the first row the file's `a` is already on the command line, so `b, a` plus `a, c` gives
    // `b, a, c`. The last two rows show that no list on either side, and an empty list on both,
    // give the scanner no list at all instead of an empty one.
    const std::vector<Case> cases = {
        {Ignores({"b", "a"}), R"({"ignore_paths":["a","c"]})", Ignores({"b", "a", "c"})},
        {std::nullopt, R"({"ignore_paths":["c"]})", Ignores({"c"})},
        {std::nullopt, R"({})", std::nullopt},
        {Ignores({}), R"({"ignore_paths":[]})", std::nullopt},
    };
    for (const auto& c : cases) {
        // Overwrites the previous row's file, so the directory holds one configuration at a time.
        write_file(dir_.path() / "quillmesh.json", c.file);
        // New scanners for each row, because the record grows with every scan; shared ones would
        // still hold the lists of the rows before.
        GraphScanners scanners;
        const auto context = load_and_scan(dir_.path(), {std::nullopt, c.command_line}, scanners.factory());
        ASSERT_TRUE(context.ok()) << context.error().text();
        // Even the file that holds just `{}` counts as a configuration, unlike a missing file.
        EXPECT_TRUE(context->config.has_value());
        EXPECT_EQ(scanners.rust.seen(), std::vector<Ignores>{c.expected}) << c.file;
    }
}

TEST_F(LoadAndScanTest, BrokenConfigurationStopsBeforeScanning) {
    // The array and the object are left open, so the text cannot be parsed as JSON.
    write_file(dir_.path() / "quillmesh.json", "{\"layers\": [");
    // The expected message is taken from the reader itself, which keeps this test independent of
    // the parser's wording.
    const auto expected = config_io::load_config(dir_.path());
    ASSERT_FALSE(expected.ok());
    const auto context = load_and_scan(dir_.path(), {}, scanners_.factory());
    ASSERT_FALSE(context.ok());
    EXPECT_EQ(context.error(), AnalysisError::config(expected.message()));
    // No recorded list means the scanner never started: the error came from the settings step.
    EXPECT_TRUE(scanners_.rust.seen().empty());
}

TEST_F(LoadAndScanTest, ScanFailuresCarryTheFactoryText) {
    TempDir empty;
    // Uses the default factory on a directory with no manifest, so the failure comes before a
    // language is found. The same call made directly on the factory below supplies the expected
    // text.
    const auto unknown = load_and_scan(empty.path(), {});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().kind, AnalysisError::Kind::Scan);
    const auto direct = scanner::ScannerFactory().scan_workspace(empty.path(), scanner::ScanConfig{});
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(unknown.error().text(), "Failed to scan workspace: " + direct.message());

    // `Cargo.toml` stays, so Rust is still detected and this time the failure comes from the
    // scanner, not from detection. Its message must come through with nothing added but the error
    // kind.
    std::filesystem::remove(dir_.path() / "graph.txt");
    const auto failing = load_and_scan(dir_.path(), {}, scanners_.factory());
    ASSERT_FALSE(failing.ok());
    EXPECT_EQ(failing.error(), AnalysisError::scan("no graph.txt in " + dir_.path().string()));
}

TEST_F(LoadAndScanTest, AGivenLanguageScansThatLanguageOnly) {
    // With `Cargo.toml` from the fixture this makes two languages detectable, so a scan of only
    // one must be the effect of the option.
    write_file(dir_.path() / "package.json", "{}");
    const auto js = scan_with_ignores(dir_.path(), {core::Language::JavaScript, std::nullopt}, scanners_.factory());
    ASSERT_TRUE(js.ok()) << js.error().text();
    EXPECT_EQ(scanners_.javascript.seen().size(), 1u);
    // Has to be checked before the second scan below, which runs the Rust scanner too and would
    // fill its record.
    EXPECT_TRUE(scanners_.rust.seen().empty());
    // With one language the roots are the blocks themselves, `app` and `core`. The detected scan
    // below also has two roots, but those are the language groups.
    EXPECT_EQ(js->roots.size(), 2u);

    // Detected: two languages give one group per language.
    const auto both = scan_with_ignores(dir_.path(), {}, scanners_.factory());
    ASSERT_TRUE(both.ok()) << both.error().text();
    ASSERT_TRUE(both->groups().has_value());
    EXPECT_EQ(both->roots[0].name, "rust");
    EXPECT_EQ(both->roots[1].name, "javascript");
}

TEST(FlatRuleConfigTest, TopLevelThenTheLanguageSection) {
    const core::Layer top_layer{"top", std::nullopt, {{"app"}}};
    const core::Layer python_layer{"py", std::nullopt, {{"lib"}}};
    core::EditorLayout layout;
    layout.nodes["top"] = core::NodeLayout{1, 2, std::nullopt, std::nullopt};

    // The three configurations build on each other: a `python` section alone, the same with a
    // layout at the top level, and the same with a layer and a layout there. Each adds just what
    // should change the choice.
    config_io::ConfigFile with_sections;
    with_sections.workspaces["python"].layers = {python_layer};
    config_io::ConfigFile only_layout = with_sections;
    only_layout.layout = layout;
    config_io::ConfigFile top = with_sections;
    top.layers = {top_layer};
    top.layout = layout;

    struct Case {
        const char* name;
        const config_io::ConfigFile* config;
        std::optional<core::Language> language;
        core::RuleConfig expected;
    };
    // The layout shows which level was taken. It stays when the top level wins or when no language
    // is given, and goes when the Python section is used, since that section has none. A language
    // without a section gives an empty rule set, not the section of another language.
    const std::vector<Case> cases = {
        {"top level wins", &top, core::Language::Python, core::RuleConfig{{top_layer}, {}, layout}},
        {"language section", &with_sections, core::Language::Python,
         core::RuleConfig{{python_layer}, {}, std::nullopt}},
        {"layout alone falls back, layout dropped", &only_layout, core::Language::Python,
         core::RuleConfig{{python_layer}, {}, std::nullopt}},
        {"no section of that language", &with_sections, core::Language::Rust, core::RuleConfig{}},
        {"no language: the empty top level", &only_layout, std::nullopt, core::RuleConfig{{}, {}, layout}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flat_rule_config(*c.config, c.language), c.expected) << c.name;
    }
}

// A temporary checkout lies in a folder named "qm-worktree-...": a package or unit that
// a scanner names after its folder must still be named after the workspace folder,
// or an unchanged tree holds a loop "new" on one side and "removed" on the other.
// Each tree, committed unchanged at the top of its repository, holds one loop; the
// rows without a name of their own take the folder's ("store"). Each row is a test of
// its own: each makes and reads a repository several times over, and the rows side by
// side take a fraction of the time they took one after another.
using Files = std::map<std::string, std::string>;
struct CheckoutCase {
    std::string name;
    Files files;
    // Must be written in sorted order, because the test sorts the scanned names before it compares
    // them: `core` before `store`.
    std::vector<std::string> packages;  // as a scan of the workspace folder names them
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `CheckoutCase`. It makes a failing row print its name.
void PrintTo(const CheckoutCase& c, std::ostream* out) { *out << c.name; }

// Each row must contain exactly one loop, since the test expects one unchanged loop for every
// language. The shared trees are two files, or two packages, that import each other, and the rows
// differ mainly in the manifest beside them.
std::vector<CheckoutCase> checkout_cases() {
    const Files js_loop = {{"src/a.js", "import { b } from './b.js';\n"},
                           {"src/b.js", "import { a } from './a.js';\n"}};
    const Files py_loop = {
        {"app/__init__.py", ""}, {"app/a.py", "from app.b import x\n"}, {"app/b.py", "from app.a import y\n"}};
    const Files java_loop = {
        {"src/main/java/com/acme/a/A.java", "package com.acme.a;\nimport com.acme.b.B;\nclass A {}\n"},
        {"src/main/java/com/acme/b/B.java", "package com.acme.b;\nimport com.acme.a.A;\nclass B {}\n"}};
    const Files kotlin_loop = {
        {"src/main/kotlin/com/acme/a/A.kt", "package com.acme.a\nimport com.acme.b.B\nclass A\n"},
        {"src/main/kotlin/com/acme/b/B.kt", "package com.acme.b\nimport com.acme.a.A\nclass B\n"}};
    const Files cs_loop = {{"A/A.cs", "using Acme.B;\nnamespace Acme.A;\nclass A {}\n"},
                           {"B/B.cs", "using Acme.A;\nnamespace Acme.B;\nclass B {}\n"}};
    const Files php_loop = {{"src/Cart.php", "<?php\nnamespace Shop;\nuse Shop\\Order;\n"},
                            {"src/Order.php", "<?php\nnamespace Shop;\nuse Shop\\Cart;\n"}};
    // Takes the tree by value, so the shared loop stays as it is for the next row. `insert` keeps
    // an entry that already exists, so an added file cannot replace a source file with the same
    // path.
    const auto with = [](Files files, const Files& more) {
        files.insert(more.begin(), more.end());
        return files;
    };
    // Not every row without a name expects the folder's: the PHP one gives `unknown`, and C# takes
    // `App` from the project file's name. Go takes `svc`, the last part of the module path. In the
    // Gradle multi-project row, `R` imports `A` but nothing imports `R`, so the loop between
    // packages `a` and `b` remains the only one.
    return {
        {"JavaScript, package.json without a name",
         with(js_loop, {{"package.json", "{\"private\": true}\n"}}),
         {"store"}},
        {"JavaScript, named", with(js_loop, {{"package.json", "{\"name\": \"web\"}\n"}}), {"web"}},
        {"Python, no manifest", py_loop, {"store"}},
        {"Python, requirements.txt", with(py_loop, {{"requirements.txt", "requests\n"}}), {"store"}},
        {"Python, Pipfile", with(py_loop, {{"Pipfile", "[packages]\nrequests = \"*\"\n"}}), {"store"}},
        {"Python, pyproject.toml without a name", with(py_loop, {{"pyproject.toml", "[build-system]\n"}}), {"store"}},
        {"Python, setup.py without a name", with(py_loop, {{"setup.py", "setup()\n"}}), {"store"}},
        {"Python, named", with(py_loop, {{"pyproject.toml", "[project]\nname = \"app\"\n"}}), {"app"}},
        {"Java, pom.xml without an artifactId", with(java_loop, {{"pom.xml", "<project></project>\n"}}), {"store"}},
        {"Java, pom.xml named",
         with(java_loop, {{"pom.xml", "<project><artifactId>billing</artifactId></project>\n"}}),
         {"billing"}},
        {"Java, Gradle build alone", with(java_loop, {{"build.gradle", "apply plugin: 'java'\n"}}), {"store"}},
        {"Java, Gradle multi-project without a root name",
         {{"settings.gradle", "include 'core'\n"},
          {"build.gradle", ""},
          {"core/build.gradle", ""},
          {"core/src/main/java/com/acme/a/A.java", "package com.acme.a;\nimport com.acme.b.B;\nclass A {}\n"},
          {"core/src/main/java/com/acme/b/B.java", "package com.acme.b;\nimport com.acme.a.A;\nclass B {}\n"},
          {"src/main/java/com/acme/r/R.java", "package com.acme.r;\nimport com.acme.a.A;\nclass R {}\n"}},
         {"core", "store"}},
        {"Kotlin, Gradle build alone",
         with(kotlin_loop, {{"build.gradle.kts", "plugins { kotlin(\"jvm\") }\n"}}),
         {"store"}},
        {"Kotlin, Gradle build named in settings",
         with(kotlin_loop, {{"build.gradle.kts", ""}, {"settings.gradle.kts", "rootProject.name = \"mobile\"\n"}}),
         {"store"}},
        {"Go",
         {{"go.mod", "module example.org/svc\n"},
          {"a/a.go", "package a\nimport \"example.org/svc/b\"\n"},
          {"b/b.go", "package b\nimport \"example.org/svc/a\"\n"}},
         {"svc"}},
        {"C#", with(cs_loop, {{"App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\" />\n"}}), {"App"}},
        {"PHP, named",
         with(php_loop, {{"composer.json", R"({"name": "acme/shop", "autoload": {"psr-4": {"Shop\\": "src/"}}})"}}),
         {"shop"}},
        {"PHP, composer.json without a name",
         with(php_loop, {{"composer.json", R"({"autoload": {"psr-4": {"Shop\\": "src/"}}})"}}),
         {"unknown"}},
        {"Dart",
         {{"pubspec.yaml", "name: ui\n"}, {"lib/a.dart", "import 'b.dart';\n"}, {"lib/b.dart", "import 'a.dart';\n"}},
         {"ui"}},
        {"Rust",
         {{"Cargo.toml", "[package]\nname = \"engine\"\nversion = \"0.1.0\"\n"},
          {"src/lib.rs", "mod a;\nmod b;\n"},
          {"src/a.rs", "use crate::b;\n"},
          {"src/b.rs", "use crate::a;\n"}},
         {"engine"}},
    };
}

class CheckoutNamesTable : public ::testing::TestWithParam<CheckoutCase> {};

TEST_P(CheckoutNamesTable, AnUnchangedTreeReportsNothing) {
    const CheckoutCase& c = GetParam();
    // Comes before the commit below, as git refuses to commit without an author identity.
    testing_support::set_test_git_identity();
    TempDir tmp;
    // Sends temporary checkouts into a folder that belongs to this test, so the last check can
    // look there for leftovers without seeing those of tests that run beside it.
    const ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
    TempDir holder;
    // The repository sits one level below the temporary folder so that its own name is fixed; the
    // rows expect `store`.
    const std::filesystem::path repo = holder.path() / "store";
    std::filesystem::create_directories(repo);
    testing_support::init_repo(repo);
    for (const auto& [file, text] : c.files) write_file(repo / file, text);
    const std::string head = testing_support::commit_all(repo, "base");

    // The plain scan of the folder is the yardstick: its names are checked against the row, and
    // its loop count is compared with the history's below.
    const AnalysisResult<core::Workspace> scanned = scan_with_ignores(repo, {});
    ASSERT_TRUE(scanned.ok()) << scanned.error().text();
    std::vector<std::string> packages;
    for (const core::BuildingBlock* package : scanned->packages()) packages.push_back(package->name);
    std::sort(packages.begin(), packages.end());
    EXPECT_EQ(packages, c.packages);

    const auto since = validate_since(repo, "HEAD", {});
    ASSERT_TRUE(since.ok()) << since.error().text();
    EXPECT_TRUE(since->diff.circles_added.empty());
    EXPECT_TRUE(since->diff.circles_removed.empty());
    // Keeps the two checks above from passing for nothing: if neither side had found a loop, they
    // would hold as well.
    EXPECT_EQ(since->diff.circles_unchanged.size(), 1u);

    const auto changes = structural_diff(repo, "HEAD", std::nullopt, {});
    ASSERT_TRUE(changes.ok()) << changes.error().text();
    // Walks the node and the edge statuses with one loop, which works only while both maps have
    // the same type. A block named differently on the two sides would show up here as added and
    // removed.
    for (const auto* statuses : {&changes->node_status, &changes->edge_status})
        for (const auto& [key, status] : *statuses) EXPECT_EQ(status, core::DiffStatus::Unchanged) << key;

    const auto measured = metrics_history(repo, std::nullopt, std::nullopt, std::nullopt, 1, {});
    ASSERT_TRUE(measured) << measured.error().text();
    // The repository has a single commit, so there must be one entry, and it must be that commit.
    ASSERT_EQ(measured->size(), 1u);
    EXPECT_EQ((*measured)[0].sha, head);
    // Stops the test if the commit could not be measured, because the next line reads the value.
    ASSERT_TRUE((*measured)[0].measured()) << (*measured)[0].error();
    // Compares with the count from the plain scan instead of a fixed number, which ties the
    // history to what the folder itself gives.
    EXPECT_EQ((*measured)[0].value().circular_count, core::count_circular_deps(*scanned));
    // Stands last so that it covers the comparison, the diff and the history together.
    testing_support::expect_no_worktree_left(repo, tmp.path());
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, CheckoutNamesTable, ::testing::ValuesIn(checkout_cases()),
                         [](const ::testing::TestParamInfo<CheckoutCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs each to be unique. `C#` becomes `CSharp`, and `PHP,
                             // named` becomes `PHP__named`.
                             std::string name;
                             // `std::isalnum` is undefined for negative values other than EOF, and
                             // a plain `char` can be negative, hence the cast below.
                             for (const char ch : info.param.name) {
                                 if (ch == '#')
                                     name += "Sharp";
                                 else
                                     name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// A history measures each commit as a scan of the workspace folder does: a Python
// package without a manifest at the top, importing itself by the folder's name.
TEST(CheckoutNamesTest, AHistoryCountsTheLoopsAScanOfTheFolderFinds) {
    testing_support::set_test_git_identity();
    TempDir holder;
    // Must be the name used in the imports below; with another folder name the sources would refer
    // to a package that isn't there.
    const std::filesystem::path repo = holder.path() / "myproj";
    std::filesystem::create_directories(repo);
    testing_support::init_repo(repo);
    write_file(repo / "requirements.txt", "requests\n");
    // Makes the top folder itself the Python package, so that package has no name except the
    // folder's.
    write_file(repo / "__init__.py", "");
    // The two modules reach each other only through `myproj`. If a checkout were scanned under its
    // own folder's name, these imports would point outside the package and the loop would be lost.
    write_file(repo / "a.py", "from myproj.b import x\n");
    write_file(repo / "b.py", "from myproj.a import y\n");
    const std::string head = testing_support::commit_all(repo, "loop");
    const auto measured = metrics_history(repo, std::nullopt, std::nullopt, std::nullopt, 1, {});
    ASSERT_TRUE(measured) << measured.error().text();
    ASSERT_EQ(measured->size(), 1u);
    EXPECT_EQ((*measured)[0].sha, head);
    ASSERT_TRUE((*measured)[0].measured()) << (*measured)[0].error();
    // `a` imports `b` and `b` imports `a`, which makes one loop; a count of 0 would mean the
    // folder's name did not reach the scan of the commit.
    EXPECT_EQ((*measured)[0].value().circular_count, 1u);
}

}  // namespace
}  // namespace quillmesh::analysis
