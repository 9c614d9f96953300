/*
 * Tests how the factory detects languages, scans a tree, merges nested roots and languages, prunes
 * references and rewrites locations. Two scripted scanners replace the first two slots of the
 * default table, so a test writes into manifest files what a scan returns or how it fails, then
 * checks the resulting blocks, the error and the captured log lines. The log goes to a list shared
 * by the whole process, which the fixture empties before a test starts; a test that compares
 * complete warning lists over several cases empties it again for each. The tests outside the
 * fixture run the real scanners behind the default table, or call the merge helpers directly.
 */
#include "scanner/factory.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/chunked_text.hpp"
#include "log/log.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner {
namespace {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;
using core::Workspace;
using testing::TempTree;

// A scanner for tests, driven by its manifest file (the language's marker, e.g.
// Cargo.toml), one instruction per line:
//   package <name> <path relative to the scanned root or "."> <loc or -> [dependency...]
//   workspace          (is_workspace_root answers true)
//   fail <message>     (the scan fails)
// Each dependency gets a location in "src/lib.rs" below the package, written
// relative to the scanned root, unless it is written "=name": a dependency the
// manifest declares, without a location. Each package also gets one module with a
// reference at an absolute location.
class FakeScanner final : public Scanner {
public:
    // `manifest` is a file name, joined to whatever directory is scanned or asked about, so one
    // fake serves the scan root and nested roots alike.
    FakeScanner(Language language, std::string manifest) : language_(language), manifest_(std::move(manifest)) {}

    Result<Workspace> scan_workspace(const fs::path& root, const ScanConfig& config) const override {
        {
            // The call is recorded before the manifest is opened, so a scan that then fails is
            // counted too. The lock is confined to this block and is not held while files are
            // read.
            std::lock_guard lock(mutex_);
            calls_.emplace_back(root, config.keep_external_references);
        }
        // A root without the manifest is a failed scan, not an empty workspace. The factory picks
        // roots by the language's real markers, so the fake's manifest name has to be such a
        // marker for a scan to get this far.
        std::ifstream in(root / manifest_);
        if (!in) {
            return Result<Workspace>::failure("cannot read " + (root / manifest_).string());
        }
        Workspace workspace;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string verb;
            words >> verb;
            if (verb == "fail") {
                std::string message;
                std::getline(words, message);
                // Reading the verb stops before the space that follows it, so the rest of the line
                // starts with that space and the first character is cut: "fail b is broken" gives
                // "b is broken". The instruction needs a text after the verb. Packages listed on
                // earlier lines are discarded with the failure.
                return Result<Workspace>::failure(message.substr(1));
            }
            // The "workspace" line means nothing to the scan itself; is_workspace_root reads it
            // from the same file. Blank lines end here too, since their verb stays empty.
            if (verb != "package") {
                continue;
            }
            std::string name, path, loc, dependency;
            words >> name >> path >> loc;
            // "." stands for the scanned root and becomes the empty path. That is the case where
            // prefixing must give the bare prefix: scanned at services/b, the package ends up with
            // the path "services/b" and no trailing slash.
            BuildingBlock block =
                BuildingBlock::with_path(name, path == "." ? "" : path, BuildingBlockKind::Package, language_);
            // With "-" the count stays absent, which differs from 0: a group block adds such a
            // child as 0, and the child itself keeps no count.
            if (loc != "-") {
                block.loc = std::stoull(loc);
            }
            // The directory carries its own trailing slash, or is empty for the root package, so
            // that file names can be appended as they are: "crates/core/" gives
            // "crates/core/src/lib.rs", and "" gives "src/lib.rs".
            const std::string dir = path == "." ? "" : path + "/";
            while (words >> dependency) {
                if (dependency.starts_with('=')) {
                    // A package name with no location is the form that pruning takes for a
                    // manifest's declared dependency. For a language that keeps declared ones it
                    // survives even when no scanned package has that name.
                    block.dependencies.push_back(
                        DependencyReference::create(dependency.substr(1), std::nullopt, "Item"));
                    continue;
                }
                // The location marks this reference as read from a source, so it is pruned by its
                // target unless the language keeps all outside references.
                DependencyReference reference = DependencyReference::create(dependency, std::nullopt, "Item");
                block.dependencies.push_back(
                    DependencyReference::with_location(reference, {dir + "src/lib.rs", 3, "use " + dependency}));
            }
            // The module gets no line count, which matters to the tests that compare source files
            // found with source files read.
            BuildingBlock module =
                BuildingBlock::with_path("inner", dir + "src/inner.rs", BuildingBlockKind::Module, language_);
            // The reference names the module's own package, so pruning leaves it in place and its
            // location can be checked after any scan. The absolute file takes the other path
            // through the rewriting: prefixing skips it, and only the final step makes it relative
            // to the parent of the scan root.
            module.dependencies.push_back(
                DependencyReference::with_location(DependencyReference::create(name, std::string("x"), "Y"),
                                                   {(root / dir / "src/inner.rs").string(), 1, "use x"}));
            block.children.push_back(std::move(module));
            workspace.roots.push_back(std::move(block));
        }
        return workspace;
    }

    // The whole line must equal "workspace"; a package of that name does not match. A missing
    // manifest yields no lines and therefore false, not an error. The answer decides whether a
    // nested root's packages are wrapped in a group block or become roots themselves.
    bool is_workspace_root(const fs::path& dir) const override {
        std::ifstream in(dir / manifest_);
        std::string line;
        while (std::getline(in, line)) {
            if (line == "workspace") return true;
        }
        return false;
    }

    // Returns a copy taken under the lock, oldest call first. The flag in each pair is the
    // keep_external_references value the scanner was given, which can differ from the one in the
    // test's own config.
    std::vector<std::pair<fs::path, bool>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    Language language_;
    std::string manifest_;
    // Mutable, like the list it guards, because scanning is a const operation of the Scanner
    // interface and still has to leave a record.
    mutable std::mutex mutex_;
    mutable std::vector<std::pair<fs::path, bool>> calls_;
};

// Gives each test an empty tree, a factory whose first two scanners are scripted, and a log that
// starts empty.
class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starting from the default table keeps the slots of the other languages filled, as the
        // factory requires. The slot number is the Language code, so 0 and 1 must remain the codes
        // of Rust and JavaScript.
        table_ = default_scanner_table();
        table_[0] = &rust_;
        table_[1] = &javascript_;
        {
            std::lock_guard lock(log_mutex());
            // The list outlives the fixture object, so lines from an earlier test would otherwise
            // be counted here. It is emptied before the sink goes in.
            log_lines().clear();
        }
        set_log_sink(&capture);
    }
    // Takes the capture out again, so that tests without this fixture do not add to the shared
    // list.
    void TearDown() override { set_log_sink(nullptr); }

    // The mutex and the list are function-local statics because the sink is a static function with
    // no fixture object to reach. Both are created on first use and shared by all tests in the
    // process.
    static std::mutex& log_mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<LogLevel, std::string>>& log_lines() {
        static std::vector<std::pair<LogLevel, std::string>> lines;
        return lines;
    }
    static void capture(LogLevel level, std::string_view message) {
        std::lock_guard lock(log_mutex());
        log_lines().emplace_back(level, std::string(message));
    }
    // Keeps the order of logging and copies the texts, so assertions run without holding the lock.
    // Filtering by level matters because a scan mixes Info lines with the warnings under test.
    static std::vector<std::string> lines_at(LogLevel level) {
        std::lock_guard lock(log_mutex());
        std::vector<std::string> out;
        for (const auto& [l, text] : log_lines()) {
            if (l == level) out.push_back(text);
        }
        return out;
    }

    // The factory copies the table but not the scanners it points at, so a factory made here must
    // not be used after the fixture is gone. Different factories from one test share the two fakes
    // and their call records.
    ScannerFactory factory() const { return ScannerFactory(table_); }

    FakeScanner rust_{Language::Rust, "Cargo.toml"};
    FakeScanner javascript_{Language::JavaScript, "package.json"};
    ScannerTable table_{};
    TempTree tree_;
};

// Lists the targets of the block's own references in their stored order, so comparing the result
// also checks that pruning keeps the order. References of child blocks are not included.
std::vector<std::string> dependency_packages(const BuildingBlock& block) {
    std::vector<std::string> out;
    for (const DependencyReference& reference : block.dependencies) out.push_back(reference.package);
    return out;
}

TEST_F(FactoryTest, SingleRootLanguageIsReturnedWithLocationsRelativeToTheRootsParent) {
    // The package depends on itself, which makes the reference internal; any other name would be
    // dropped under the default config and leave no location to check.
    tree_.write("Cargo.toml", "package app . 12 app\n");
    Result<Workspace> scanned = factory().scan_workspace(tree_.root(), ScanConfig{});
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    ASSERT_EQ(scanned->roots.size(), 1u);
    const BuildingBlock& app = scanned->roots[0];
    EXPECT_EQ(app.name, "app");
    EXPECT_EQ(app.path, "");
    EXPECT_EQ(dependency_packages(app), std::vector<std::string>{"app"});
    EXPECT_EQ(app.dependencies[0].location->file, "src/lib.rs");  // already relative: untouched
    EXPECT_EQ(app.children[0].dependencies[0].location->file,
              tree_.root().filename().string() + "/src/inner.rs");  // absolute: below the root's parent
    EXPECT_EQ(rust_.calls().size(), 1u);
    const auto info = lines_at(LogLevel::Info);
    // One line comes from detection and one from the end of the scan. The elapsed time in the
    // second varies from run to run, so only the text before and after it is compared.
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0], "Detected languages: [Rust]");
    EXPECT_EQ(info[1].rfind("Workspace scan completed in ", 0), 0u);
    EXPECT_EQ(info[1].substr(info[1].size() - 6), " total");
}

// The scanner reports every reference; what a scan that keeps no outside references
// drops comes after it, as the language keeps them: Rust its manifest's declared
// dependencies, JavaScript its imports too.
TEST_F(FactoryTest, OutsideReferencesAreDroppedAfterTheScanAsTheLanguageKeepsThem) {
    // The three names cover the three outcomes. "lib" is a package of this scan and stays; "serde"
    // has a location and no package here, so Rust drops it; "tokio" has no location and counts as
    // declared, so Rust keeps it.
    const std::string manifest = "package app . 12 serde lib =tokio\npackage lib lib 3\n";
    struct Case {
        const char* file;
        Language language;
        bool keep;
        std::vector<std::string> app_dependencies;
    };
    const Case cases[] = {
        {"Cargo.toml", Language::Rust, false, {"lib", "tokio"}},
        {"Cargo.toml", Language::Rust, true, {"serde", "lib", "tokio"}},
        {"package.json", Language::JavaScript, false, {"serde", "lib", "tokio"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.keep ? " keeping outside references" : ""));
        TempTree tree;
        tree.write(c.file, manifest);
        ScanConfig config;
        config.keep_external_references = c.keep;
        Result<Workspace> scanned = factory().scan_workspace_with_language(tree.root(), c.language, config);
        ASSERT_TRUE(scanned.ok()) << scanned.message();
        ASSERT_EQ(scanned->roots.size(), 2u);
        EXPECT_EQ(dependency_packages(scanned->roots[0]), c.app_dependencies);
        // The module's reference to its own package stays in every case.
        EXPECT_EQ(dependency_packages(scanned->roots[0].children[0]), std::vector<std::string>{"app"});
        // Two cases share the Rust fake, so the last recorded call is the one that belongs to the
        // current case. It must show true even where the config says false, because dropping is
        // left to the step after the scan.
        const FakeScanner& fake = c.language == Language::Rust ? rust_ : javascript_;
        ASSERT_FALSE(fake.calls().empty());
        EXPECT_TRUE(fake.calls().back().second) << "the scanner is asked for every reference";
    }
}

// Covers the merge of three nested roots, two that become groups and one that does not. Roots come
// in path order: a, c, services/b. References between them, such as api to core, can be judged
// only after all three are merged, since none of the scans sees the others' packages.
TEST_F(FactoryTest, NestedWorkspacesAreGroupedPrefixedAndPruned) {
    tree_.write("a/Cargo.toml", "workspace\npackage core crates/core 10 util serde\npackage util crates/util - core\n");
    tree_.write("services/b/Cargo.toml", "workspace\npackage api . - core other_crate\n");
    tree_.write("c/Cargo.toml", "package single . 7 util tokio\n");
    tree_.write("target/d/Cargo.toml", "package ghost . 1\n");    // excluded folder
    tree_.write("ignored/e/Cargo.toml", "package ghost2 . 1\n");  // configured ignore entry
    ScanConfig config;
    config.ignore_paths = std::vector<std::string>{"ignored"};

    Result<Workspace> scanned = factory().scan_workspace_with_language(tree_.root(), Language::Rust, config);
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    const Workspace& ws = *scanned;
    ASSERT_EQ(ws.roots.size(), 3u);

    const BuildingBlock& a = ws.roots[0];
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.path, "a");
    EXPECT_EQ(a.kind, BuildingBlockKind::Workspace);
    EXPECT_EQ(a.language, Language::Rust);
    // The group's count is the sum over its packages, with util's absent count taken as 0.
    EXPECT_EQ(a.loc, 10u);  // 10 + absent
    ASSERT_EQ(a.children.size(), 2u);
    EXPECT_EQ(a.children[0].path, "a/crates/core");
    EXPECT_EQ(a.children[0].children[0].path, "a/crates/core/src/inner.rs");
    // util survives (a package of this scan); serde is outside every nested root.
    EXPECT_EQ(dependency_packages(a.children[0]), std::vector<std::string>{"util"});
    // The scanner wrote "crates/core/src/lib.rs" relative to the nested root, and the merge put
    // "a/" in front.
    EXPECT_EQ(a.children[0].dependencies[0].location->file, "a/crates/core/src/lib.rs");
    // This location was absolute, so no prefix was added. The final step cut off the parent of the
    // scan root, which leaves the root's own folder name at the front, unlike in the relative
    // location above.
    EXPECT_EQ(a.children[0].children[0].dependencies[0].location->file,
              tree_.root().filename().string() + "/a/crates/core/src/inner.rs");

    const BuildingBlock& single = ws.roots[1];  // c: no workspace key, its package is a root itself
    EXPECT_EQ(single.name, "single");
    EXPECT_EQ(single.kind, BuildingBlockKind::Package);
    EXPECT_EQ(single.path, "c");
    EXPECT_EQ(dependency_packages(single), std::vector<std::string>{"util"});

    const BuildingBlock& b = ws.roots[2];
    // The name is the last component of the relative path "services/b", while the path keeps all
    // of it.
    EXPECT_EQ(b.name, "b");
    EXPECT_EQ(b.path, "services/b");
    EXPECT_EQ(b.loc, 0u);  // present and 0 when no child has a count
    EXPECT_EQ(b.children[0].path, "services/b");
    EXPECT_EQ(dependency_packages(b.children[0]), std::vector<std::string>{"core"});

    // Every nested scan kept outside references for the merge to prune.
    const auto calls = rust_.calls();
    // Three calls also prove that the excluded folder and the ignored one were not scanned at all,
    // rather than scanned and thrown away.
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& [root, keep] : calls) EXPECT_TRUE(keep) << root;
    // This line can be the first because a scan for a named language skips detection, which would
    // otherwise log before it.
    EXPECT_EQ(lines_at(LogLevel::Info).front(), "Found 3 nested Rust workspaces under " + tree_.root().string());
}

// A nested root that cannot be scanned (its manifest cannot be read) takes out its own
// blocks alone, with a WARN; when none scans, the first failure is the scan's.
TEST_F(FactoryTest, NestedRootFailureSkipsThatRootAlone) {
    tree_.write("a/Cargo.toml", "package a . 1\n");
    tree_.write("b/Cargo.toml", "fail b is broken\n");
    tree_.write("c/Cargo.toml", "fail c is broken\n");
    Result<Workspace> scanned = factory().scan_workspace_with_language(tree_.root(), Language::Rust, ScanConfig{});
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    ASSERT_EQ(scanned->roots.size(), 1u);
    EXPECT_EQ(scanned->roots[0].path, "a");
    const std::string root = tree_.root().string();
    EXPECT_EQ(lines_at(LogLevel::Warn), (std::vector<std::string>{
                                            "Skipping the Rust workspace at " + root + "/b: b is broken",
                                            "Skipping the Rust workspace at " + root + "/c: c is broken",
                                        }));

    // Now none of the three roots scans. The first failure becomes the error and is not logged;
    // the other two get a warning each, so the shared list grows from 2 to 4.
    tree_.write("a/Cargo.toml", "fail a is broken\n");
    Result<Workspace> none = factory().scan_workspace_with_language(tree_.root(), Language::Rust, ScanConfig{});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "a is broken");
    EXPECT_EQ(lines_at(LogLevel::Warn).size(), 4u);  // b and c again; a is the failure
}

// Rust starts at the root itself while JavaScript is found one folder down, so both ways of
// starting a scan feed one merged result.
TEST_F(FactoryTest, TwoLanguagesGiveOneGroupPerLanguage) {
    tree_.write("Cargo.toml", "package server . 5\n");
    tree_.write("web/package.json", "package web . 3\n");
    Result<Workspace> scanned = factory().scan_workspace(tree_.root(), ScanConfig{});
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    ASSERT_EQ(scanned->roots.size(), 2u);
    const std::pair<std::string, Language> groups[] = {{"rust", Language::Rust}, {"javascript", Language::JavaScript}};
    for (std::size_t i = 0; i < 2; ++i) {
        const BuildingBlock& group = scanned->roots[i];
        EXPECT_EQ(group.name, groups[i].first);
        EXPECT_EQ(group.language, groups[i].second);
        EXPECT_EQ(group.kind, BuildingBlockKind::Workspace);
        // A language group stands for no folder and has no count, unlike the group of a nested
        // root, which has its path and a sum. That is why the child below it still carries the
        // full path "web".
        EXPECT_EQ(group.path, "");
        EXPECT_FALSE(group.loc.has_value());
        ASSERT_EQ(group.children.size(), 1u);
    }
    EXPECT_EQ(scanned->roots[1].children[0].path, "web");
    EXPECT_TRUE(scanned->groups().has_value());
    EXPECT_EQ(lines_at(LogLevel::Info)[0], "Detected languages: [Rust, JavaScript]");
    const auto info = lines_at(LogLevel::Info);
    // Searched for rather than indexed, because this line comes after the Rust scan's own lines
    // and its position is not what the test is about.
    EXPECT_NE(
        std::find(info.begin(), info.end(), "Found 1 nested JavaScript workspaces under " + tree_.root().string()),
        info.end());
}

TEST_F(FactoryTest, FailingLanguagesAreSkippedWithAWarning) {
    struct Case {
        std::string rust_manifest;
        bool ok;
        std::string expected;  // the remaining group's first package, or the error
    };
    const Case cases[] = {
        {"fail rust broke\n", true, "web"},
        {"package server . 1\n", true, "server"},
    };
    for (const Case& c : cases) {
        TempTree tree;
        tree.write("Cargo.toml", c.rust_manifest);
        // Exactly one of the two languages fails in each case, and the manifest text of the Rust
        // side decides which.
        tree.write("web/package.json",
                   c.rust_manifest == "package server . 1\n" ? "fail js broke\n" : "package web . 3\n");
        Result<Workspace> scanned = factory().scan_workspace(tree.root(), ScanConfig{});
        ASSERT_TRUE(scanned.ok());
        // One success: its Workspace as it is, no group block.
        ASSERT_EQ(scanned->roots.size(), 1u);
        EXPECT_EQ(scanned->roots[0].name, c.expected);
    }
    const auto warnings = lines_at(LogLevel::Warn);
    // One warning per case, gathered over both. The JavaScript failure comes from a single nested
    // root, so it is handed up as the language's error and is not also logged as a skipped nested
    // workspace.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].rfind("Skipping Rust in mixed-language scan of ", 0), 0u);
    EXPECT_EQ(warnings[0].substr(warnings[0].size() - 12), ": rust broke");
    EXPECT_EQ(warnings[1].substr(warnings[1].size() - 10), ": js broke");
}

TEST_F(FactoryTest, AllLanguagesFailingGivesTheFirstError) {
    tree_.write("Cargo.toml", "fail rust broke\n");
    tree_.write("package.json", "fail js broke\n");
    Result<Workspace> scanned = factory().scan_workspace(tree_.root(), ScanConfig{});
    ASSERT_FALSE(scanned.ok());
    // Languages run in code order, so the first error is Rust's. Both failures are still logged as
    // skipped languages, which keeps the second one from getting lost.
    EXPECT_EQ(scanned.message(), "rust broke");
    EXPECT_EQ(lines_at(LogLevel::Warn).size(), 2u);
}

TEST_F(FactoryTest, UnsupportedWorkspaces) {
    const std::string root = tree_.root().string();
    Result<Workspace> empty = factory().scan_workspace(tree_.root(), ScanConfig{});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.message(), "No supported language detected in workspace: " + root);

    // A marker only inside an ignored folder: detected, but no nested root is found.
    tree_.write("gen/Cargo.toml", "package g . 1\n");
    ScanConfig config;
    // Detection is given the root alone and not the config, so it still finds Rust here. The walk
    // for nested roots does apply the ignore entry, finds none, and gives the same error as an
    // empty tree, without any scanner being run.
    config.ignore_paths = std::vector<std::string>{"gen"};
    Result<Workspace> ignored = factory().scan_workspace(tree_.root(), config);
    ASSERT_FALSE(ignored.ok());
    EXPECT_EQ(ignored.message(), "No supported language detected in workspace: " + root);
    EXPECT_TRUE(rust_.calls().empty());

    // A lock file makes the language detected but is no place to start.
    tree_.write("package-lock.json", "{}");
    Result<Workspace> lock_only =
        factory().scan_workspace_with_language(tree_.root(), Language::JavaScript, ScanConfig{});
    ASSERT_FALSE(lock_only.ok());
    EXPECT_EQ(lock_only.message(), "No supported language detected in workspace: " + root);
}

TEST_F(FactoryTest, TwoScansGiveIdenticalJson) {
    tree_.write("Cargo.toml", "package server . 5 web shared\n");
    tree_.write("web/package.json", "package web . 3 server\n");
    tree_.write("libs/x/package.json", "workspace\npackage shared packages/shared 2 web left-pad\n");
    // The link leads from libs/x back up to libs, so a walk that followed it freely would meet
    // libs/x again through its own subfolder.
    tree_.symlink("..", "libs/x/loop");
    Result<Workspace> first = factory().scan_workspace(tree_.root(), ScanConfig{});
    Result<Workspace> second = factory().scan_workspace(tree_.root(), ScanConfig{});
    ASSERT_TRUE(first.ok() && second.ok());
    // Compares the complete serialized result, so a change in the order of roots, packages or
    // references between two runs shows up, not just a change in their number.
    EXPECT_EQ(core::to_json_text(*first, true).str(), core::to_json_text(*second, true).str());
    // Two nested JavaScript roots (libs/x, web), each once despite the link back up.
    ASSERT_EQ(first->roots.size(), 2u);
    EXPECT_EQ(first->roots[1].children.size(), 2u);
}

// Source files of a scanned language that its scan did not read: the fake Rust
// scanner reads none (its module has no line count), the fake JavaScript scanner
// one per package. Below a tenth is named in a WARN; nothing read of any language,
// with files there to read, fails the scan.
TEST_F(FactoryTest, SourcesFoundButNotReadAreNamedOrFailTheScan) {
    // One row of the table: the files to create, how the scan is asked for, and the exact warnings
    // or error. The fields with defaults come last so that rows can leave them out; a row that
    // sets one must also write those before it.
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::optional<Language> language;
        std::optional<std::vector<std::string>> packages;
        std::vector<std::string> warnings;
        std::string failure;  // empty: the scan succeeds
        bool gate = false;    // a factory failing on unread sources (--ci)
        std::string rust_manifest = "package app . 1\n";
        int javascript_packages = 1;  // each holds one file read
    };
    // Makes numbered names: many("core/src", "rs", 2) gives core/src/f0.rs and core/src/f1.rs.
    const auto many = [](const std::string& folder, const std::string& extension, int count) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) out.push_back(folder + "/f" + std::to_string(i) + "." + extension);
        return out;
    };
    const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string rust_folders =
        "the modules that the files at the top of each Cargo package's src folder (or its manifest's target paths) "
        "declare";
    // Two Rust files unread among 21 found: ten times 2 is 20, which is below 21, so they fall
    // under a tenth. They lie in separate folders a and b, so the folder named in the tip has to
    // be their common parent, samples/rust.
    const std::vector<std::string> samples =
        with(with(many("samples/rust/a", "rs", 1), many("samples/rust/b", "rs", 1)), many("web/src", "js", 19));
    const std::vector<std::string> sample_warnings = {
        "The Rust scan read none of the 2 Rust files below {root}: the Rust scanner reads only " + rust_folders,
        "Tip: to leave them out, scan JavaScript alone (`-l javascript`) or add samples/rust to `ignore_paths`"};
    // The counts sit on both sides of the two limits. One file read of 10 is not under a tenth and
    // gives no warning, while one of 11 is. Likewise 2 unread of 20 found still fail a gate, and 2
    // of 21 do not. In the texts, {root} stands for the case's temporary directory.
    const std::vector<Case> cases = {
        {"no Rust file at all", {}, std::nullopt, std::nullopt, {}, ""},
        {"Rust files and nothing read",
         many("core/src", "rs", 2),
         std::nullopt,
         std::nullopt,
         {},
         "No source file was read: 2 Rust files lie below {root}, but the Rust scanner reads only " + rust_folders},
        {"the same for the language asked for",
         many("core/src", "rs", 1),
         Language::Rust,
         std::nullopt,
         {},
         "No source file was read: 1 Rust file lies below {root}, but the Rust scanner reads only " + rust_folders},
        {"only packages asked for", many("core/src", "rs", 2), std::nullopt, std::vector<std::string>{"app"}, {}, ""},
        {"files in folders no scan enters",
         with(many("target/x", "rs", 3), many("node_modules/m", "rs", 3)),
         std::nullopt,
         std::nullopt,
         {},
         ""},
        {"another language read",
         with(many("core/src", "rs", 2), many("web/src", "js", 10)),
         std::nullopt,
         std::nullopt,
         {"The Rust scan read none of the 2 Rust files below {root}: the Rust scanner reads only " + rust_folders},
         ""},
        {"another language read, less than a tenth",
         with(many("core/src", "rs", 2), many("web/src", "ts", 11)),
         std::nullopt,
         std::nullopt,
         {"The Rust scan read none of the 2 Rust files below {root}: the Rust scanner reads only " + rust_folders,
          "The JavaScript scan read 1 of the 11 JavaScript files below {root}: the JavaScript scanner reads only the "
          "folder of each package.json"},
         ""},
        // Under a gate the same lines are the scan's failure, one line for all.
        {"a gate, another language read",
         with(many("core/src", "rs", 2), many("web/src", "js", 10)),
         std::nullopt,
         std::nullopt,
         {},
         "The Rust scan read none of the 2 Rust files below {root}: the Rust scanner reads only " + rust_folders,
         true},
        {"a gate, less than a tenth",
         with(many("core/src", "rs", 2), many("web/src", "ts", 11)),
         std::nullopt,
         std::nullopt,
         {},
         "The Rust scan read none of the 2 Rust files below {root}: the Rust scanner reads only " + rust_folders +
             "; The JavaScript scan read 1 of the 11 JavaScript files below {root}: the JavaScript scanner reads "
             "only the folder of each package.json",
         true},
        {"a gate, all read", many("web/src", "js", 1), std::nullopt, std::nullopt, {}, "", true},
        {"a language whose scan failed, beside one read",
         with(many("core/src", "rs", 2), many("web/src", "js", 1)),
         std::nullopt,
         std::nullopt,
         {"Skipping Rust in mixed-language scan of {root}: broken"},
         "",
         false,
         "fail broken\n"},
        {"the same under a gate: it read none, and why",
         with(many("core/src", "rs", 2), many("web/src", "js", 1)),
         std::nullopt,
         std::nullopt,
         {"Skipping Rust in mixed-language scan of {root}: broken"},
         "The Rust scan read none of the 2 Rust files below {root}: the Rust scan failed: broken",
         true,
         "fail broken\n"},
        // Files left unread under a tenth of all found (2 of 21): a WARN and a Tip, under
        // a gate too, naming the deepest folder that holds them.
        {"a few files unread beside many read", samples, std::nullopt, std::nullopt, sample_warnings, "", true,
         "package app . 1\n", 19},
        {"the same without a gate", samples, std::nullopt, std::nullopt, sample_warnings, "", false,
         "package app . 1\n", 19},
        {"a few files unread, spread from the root",
         with(with(many("samples", "rs", 1), many("a", "rs", 1)), many("web/src", "js", 19)),
         std::nullopt,
         std::nullopt,
         {"The Rust scan read none of the 2 Rust files below {root}: the Rust scanner reads only " + rust_folders,
          "Tip: to leave them out, scan JavaScript alone (`-l javascript`)"},
         "",
         true,
         "package app . 1\n",
         19},
        // A tenth or more (2 of 20) still fails a gate.
        {"a tenth unread fails a gate",
         with(many("samples/rust", "rs", 2), many("web/src", "js", 18)),
         std::nullopt,
         std::nullopt,
         {},
         "The Rust scan read none of the 2 Rust files below {root}: the Rust scanner reads only " + rust_folders,
         true,
         "package app . 1\n",
         18},
        {"a language whose scan failed, few files beside those read",
         with(many("core/src", "rs", 1), many("web/src", "js", 19)),
         std::nullopt,
         std::nullopt,
         {"Skipping Rust in mixed-language scan of {root}: broken",
          "The Rust scan read none of the 1 Rust file below {root}: the Rust scan failed: broken",
          "Tip: to leave them out, scan JavaScript alone (`-l javascript`) or add core/src to `ignore_paths`"},
         "",
         true,
         "fail broken\n",
         19},
    };
    for (const Case& c : cases) {
        TempTree tree;
        tree.write("Cargo.toml", c.rust_manifest);
        // A JavaScript package beside the crate where the case has its sources.
        const bool javascript = std::any_of(c.files.begin(), c.files.end(),
                                            [](const std::string& file) { return file.starts_with("web/"); });
        std::string packages;
        // The packages need distinct names but may share the folder "web", since it is their
        // number that sets how many files count as read. With 19 of them, 19 script files count as
        // read in full.
        for (int i = 0; i < c.javascript_packages; ++i) packages += "package web" + std::to_string(i) + " web 1\n";
        if (javascript) tree.write("package.json", packages);
        // Empty files are enough: the fakes look at manifests alone, and the check compares how
        // many source files exist with how many were read.
        for (const std::string& file : c.files) tree.write(file, "");
        {
            std::lock_guard lock(log_mutex());
            // Warnings are compared as a complete list below, so lines from the previous case must
            // be gone.
            log_lines().clear();
        }
        ScanConfig config;
        config.packages = c.packages;
        const ScannerFactory scanners = c.gate ? factory().failing_on_unread_sources() : factory();
        const Result<Workspace> scanned = c.language
                                              ? scanners.scan_workspace_with_language(tree.root(), *c.language, config)
                                              : scanners.scan_workspace(tree.root(), config);
        const auto with_root = [&](std::string text) {
            // Replaces every placeholder in the text; 6 is the length of "{root}". The expected
            // texts can be completed only here, since each case has a directory of its own.
            for (std::size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}", at))
                text.replace(at, 6, tree.root().string());
            return text;
        };
        std::vector<std::string> warnings;
        for (const std::string& w : c.warnings) warnings.push_back(with_root(w));
        EXPECT_EQ(scanned.ok(), c.failure.empty()) << c.name;
        if (!scanned.ok()) {
            EXPECT_EQ(scanned.message(), with_root(c.failure)) << c.name;
        }
        // Equality of the whole list also catches surplus warnings and a wrong order, for instance
        // a tip printed before the line it belongs to. It is checked for failing scans too, where
        // a gate must report in the error and not in the log as well.
        EXPECT_EQ(lines_at(LogLevel::Warn), warnings) << c.name;
    }
}

TEST(ScannerTable, EveryLanguageHasItsScannerWhichAnswersRootTests) {
    const ScannerTable& table = default_scanner_table();
    TempTree tree;
    for (Language language : core::kAllLanguages) {
        // A language added without a scanner in its description would leave a null slot here, and
        // the factory would later dereference it.
        ASSERT_NE(table[static_cast<std::size_t>(language)], nullptr) << core::language_id(language);
    }

    struct RootCase {
        Language language;
        std::vector<std::pair<std::string, std::string>> files;
        bool expected;
    };
    // These run the real scanners. For JavaScript the key "workspaces" counts only at the top
    // level of a JSON object: nested deeper, in an array, or in text that does not parse, it gives
    // false, and so does input nested 5000 levels deep. For C#, the solution file's extension is
    // matched with its case, so App.SLN does not count.
    const RootCase cases[] = {
        {Language::JavaScript, {{"pnpm-workspace.yaml", ""}}, true},
        {Language::JavaScript, {{"package.json", R"({"name":"x","workspaces":["a/*"]})"}}, true},
        {Language::JavaScript, {{"package.json", R"({"name":"x","nested":{"workspaces":[]}})"}}, false},
        {Language::JavaScript, {{"package.json", R"({"workspaces":[)"}}, false},
        {Language::JavaScript, {{"package.json", R"(["workspaces"])"}}, false},
        {Language::JavaScript, {{"package.json", std::string(5000, '[') + std::string(5000, ']')}}, false},
        {Language::JavaScript, {{"package.json/", ""}}, false},
        {Language::Go, {{"go.work", ""}}, true},
        {Language::Go, {{"go.mod", ""}}, false},
        {Language::CSharp, {{"App.sln", ""}}, true},
        {Language::CSharp, {{"App.slnx", ""}}, true},
        {Language::CSharp, {{"App.SLN", ""}, {"App.csproj", ""}}, false},
        {Language::Python, {{"pyproject.toml", ""}}, false},
        {Language::Kotlin, {{"settings.gradle", ""}}, false},
        {Language::Dart, {{"pubspec.yaml", ""}}, false},
    };
    for (const RootCase& c : cases) {
        TempTree dir;
        for (const auto& [name, content] : c.files) dir.write(name, content);
        // The failure text reads the first file of the case, so each case needs at least one.
        // Cutting the content to 40 characters keeps the 10,000 brackets out of the output.
        EXPECT_EQ(table[static_cast<std::size_t>(c.language)]->is_workspace_root(dir.root()), c.expected)
            << core::language_id(c.language) << " " << c.files[0].first << " " << c.files[0].second.substr(0, 40);
    }
    // A directory that does not exist is answered with false, not with an exception.
    EXPECT_FALSE(table[1]->is_workspace_root(tree / "missing"));
}

TEST(FactoryHelpers, RelativizeAndElapsed) {
    struct Case {
        std::string file;
        std::string base;
        std::string expected;
    };
    // "/w2" starts with the text "/w" but is another folder, so prefixes have to be matched by
    // whole components. The empty base is what a scan of "." or "proj" produces; every relative
    // path lies below it, so there the separators are normalized, whereas below an absolute base a
    // relative text is left alone.
    const Case cases[] = {
        {"/w/proj/src/a.rs", "/w", "proj/src/a.rs"},
        {"/w2/proj/src/a.rs", "/w", "/w2/proj/src/a.rs"},
        {"src/a.rs", "/w", "src/a.rs"},
        // A relative text is never below an absolute base: left exactly as written.
        {"src\\win\\a.rs", "/w", "src\\win\\a.rs"},
        {"./src//a.rs", "/w", "./src//a.rs"},
        {"src\\win\\a.rs", "", "src/win/a.rs"},
        {"proj/src/a.rs", "", "proj/src/a.rs"},
    };
    for (const Case& c : cases) {
        BuildingBlock block = BuildingBlock::create("p", BuildingBlockKind::Package, Language::Rust);
        block.children.push_back(BuildingBlock::create("m", BuildingBlockKind::Module, Language::Rust));
        // The reference sits on the child, not on the block passed in, so the check also covers
        // the walk into descendants.
        block.children[0].dependencies.push_back(
            DependencyReference::with_location(DependencyReference::external("x", "x"), {c.file, 1, "use x"}));
        relativize_block(block, c.base);
        EXPECT_EQ(block.children[0].dependencies[0].location->file, c.expected) << c.file;
    }
    using std::chrono::nanoseconds;
    // One value for each unit. The largest unit that fits at least once is chosen, so 3,500 ns is
    // shown in microseconds and 800 ns stays in nanoseconds.
    EXPECT_EQ(format_elapsed(nanoseconds(1'250'000'000)), "1.25s");
    EXPECT_EQ(format_elapsed(nanoseconds(12'000'000)), "12.00ms");
    EXPECT_EQ(format_elapsed(nanoseconds(3'500)), "3.50µs");
    EXPECT_EQ(format_elapsed(nanoseconds(800)), "800.00ns");
}

}  // namespace
}  // namespace quillmesh::scanner

namespace quillmesh::scanner {
namespace {

// The real Rust scanner behind the default table: two nested roots, one a Cargo
// workspace (grouped) and one a single crate (its package is a root itself).
TEST(ScannerFactoryWithRust, NestedCargoRootsMergeWithPrefixedLocations) {
    testing::TempTree tree;
    tree.write("a/Cargo.toml", "[workspace]\nmembers = [\"core\"]\n");
    tree.write("a/core/Cargo.toml", "[package]\nname = \"core-lib\"\nversion = \"0.1.0\"\n");
    // One import leads to the other nested root and one to a crate outside the tree. The first
    // must survive the merge and the second must not.
    tree.write("a/core/src/lib.rs", "use b_api::Thing;\nuse serde::Serialize;\npub fn f() {}\n");
    tree.write("b/Cargo.toml", "[package]\nname = \"b-api\"\nversion = \"0.1.0\"\n");
    tree.write("b/src/lib.rs", "pub struct Thing;\n");

    Result<core::Workspace> scanned = ScannerFactory().scan_workspace(tree.root(), ScanConfig{});
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    ASSERT_EQ(scanned->roots.size(), 2u) << core::to_json_text(*scanned, true).str();
    const core::BuildingBlock& a = scanned->roots[0];
    EXPECT_EQ(a.kind, core::BuildingBlockKind::Workspace);
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.path, "a");
    ASSERT_EQ(a.children.size(), 1u);
    EXPECT_EQ(a.children[0].name, "core-lib");
    EXPECT_EQ(a.children[0].path, "a/core");
    EXPECT_EQ(scanned->roots[1].name, "b-api");
    EXPECT_EQ(scanned->roots[1].path, "b");

    // Every reference left points into the scan, and its file resolves from the root.
    std::vector<std::string> packages;
    // Walks core-lib and its descendants with an explicit stack, since references may sit on any
    // module below the package. The pointers stay valid because the scanned tree is not changed
    // meanwhile.
    std::vector<const core::BuildingBlock*> stack{&a.children[0]};
    while (!stack.empty()) {
        const core::BuildingBlock* block = stack.back();
        stack.pop_back();
        for (const core::DependencyReference& reference : block->dependencies) {
            packages.push_back(reference.package);
            if (reference.location) {
                EXPECT_EQ(reference.location->file.rfind("a/core/", 0), 0u) << reference.location->file;
                // The location must work as a path from the scan root, which holds only if the
                // prefix of the nested root was added exactly once.
                EXPECT_TRUE(std::filesystem::exists(tree.root() / reference.location->file))
                    << reference.location->file;
            }
        }
        for (const core::BuildingBlock& child : block->children) stack.push_back(&child);
    }
    // The source spells the crate b_api while its manifest says b-api. The reference is still
    // recognized as pointing at that package and keeps the spelling of the import.
    EXPECT_NE(std::find(packages.begin(), packages.end(), "b_api"), packages.end());
    EXPECT_EQ(std::find(packages.begin(), packages.end(), "serde"), packages.end());
}

}  // namespace
}  // namespace quillmesh::scanner
