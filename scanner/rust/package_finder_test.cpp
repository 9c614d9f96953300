/*
 * Builds small Cargo trees in temporary directories, runs read_rust_workspace over them and
 * compares the crate names, paths and logged warnings that come out. package_toml writes the
 * manifests and names_of flattens a result into a list of names, so a whole read can be checked
 * with one matcher. The name lists are compared in order, so a change in the order in which
 * members are met fails here as much as a lost crate does. Where warnings are checked, the
 * LogCapture is created before the read that logs them. The last three tests cover workspace root
 * detection, glob matching of one path component and the rewriting of block paths relative to a
 * root; the final two of these need no files.
 */
#include "scanner/rust/package_finder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "log/log_test_support.hpp"
#include "scanner/rust/rust_scanner.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner::rust {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The extra text lands right after the [package] keys, so it has to open with its own table
// header; a bare key there would become part of [package].
std::string package_toml(std::string_view name, std::string_view extra = "") {
    return "[package]\nname = \"" + std::string(name) + "\"\nversion = \"0.1.0\"\n" + std::string(extra);
}

// A failed read becomes a single "error: ..." entry, so it cannot pass for a workspace with no
// members, which gives an empty list.
std::vector<std::string> names_of(const Result<std::vector<core::BuildingBlock>>& blocks) {
    std::vector<std::string> out;
    if (!blocks) {
        out.push_back("error: " + blocks.message());
        return out;
    }
    for (const auto& b : blocks.value()) out.push_back(b.name);
    return out;
}

// Dependencies come out table by table, in key order within each: alpha, renamed, zeta from
// [dependencies], then alpha again from [dev-dependencies], then cc. The same name in two tables
// is not merged, and libc, which stands only in a target table, is not listed.
TEST(PackageFinder, PlainPackageWithManifestDependencies) {
    testing::TempTree tree;
    tree.write("Cargo.toml", package_toml("solo",
                                          "[dependencies]\nzeta = \"1\"\nalpha = { version = \"1\" }\n"
                                          "renamed = { package = \"real-name\", version = \"1\" }\n"
                                          "[dev-dependencies]\nalpha = \"1\"\n"
                                          "[build-dependencies]\ncc = \"1\"\n"
                                          "[target.'cfg(unix)'.dependencies]\nlibc = \"1\"\n"));
    auto blocks = read_rust_workspace(tree.root(), nullptr);
    ASSERT_TRUE(blocks) << blocks.message();
    ASSERT_EQ(blocks->size(), 1u);
    const core::BuildingBlock& solo = blocks->front();
    EXPECT_EQ(solo.name, "solo");
    EXPECT_EQ(solo.kind, core::BuildingBlockKind::Package);
    EXPECT_EQ(solo.path, tree.root().native());
    std::vector<std::string> deps;
    for (const auto& d : solo.dependencies) {
        // A manifest dependency names a whole crate, so package and item agree and there is no
        // module path. For the renamed entry both hold the key "renamed", not "real-name", since
        // the key is the name the crate's code uses.
        EXPECT_EQ(d.package, d.item);
        EXPECT_FALSE(d.module_path);
        deps.push_back(d.package);
    }
    EXPECT_THAT(deps, ElementsAre("alpha", "renamed", "zeta", "alpha", "cc"));
}

// The tree holds crates at three depths below crates/, plus a target folder and a hidden one that
// the scan's exclusions must drop although both contain valid manifests.
TEST(PackageFinder, MemberPatternsMatchTheLastComponent) {
    testing::TempTree tree;
    tree.write("crates/a/Cargo.toml", package_toml("a"));
    tree.write("crates/b/Cargo.toml", package_toml("b"));
    tree.write("crates/foo-x/Cargo.toml", package_toml("foo-x"));
    tree.write("crates/foo-y/Cargo.toml", package_toml("foo-y"));
    tree.write("crates/group/c/Cargo.toml", package_toml("c"));
    tree.write("crates/group/c/d/Cargo.toml", package_toml("d"));
    tree.write("crates/target/t/Cargo.toml", package_toml("t"));
    tree.write("crates/.hidden/Cargo.toml", package_toml("hidden"));
    struct C {
        // Pasted between the brackets of the members array, so each entry carries its own quotes
        // and several entries are separated by commas.
        const char* members;
        std::vector<std::string> expected;
    };
    const std::vector<C> cases = {
        {"\"crates/*\"", {"a", "b", "foo-x", "foo-y"}},
        {"\"crates/foo-*\"", {"foo-x", "foo-y"}},
        {"\"crates/[ab]\"", {}},  // no '*': a plain path that does not exist
        {"\"crates/?-*\", \"crates/[ab]*\"", {"a", "b"}},
        {"\"crates/**\"", {"a", "b", "foo-x", "foo-y", "c"}},
        {"\"crates/*/src\"", {}},
        {"\"crates/b\", \"crates/*\"", {"b", "a", "foo-x", "foo-y"}},
        {"\"vendor/x\", \"crates/target/t\"", {}},
    };
    for (const C& c : cases) {
        tree.write("Cargo.toml", std::string("[workspace]\nmembers = [") + c.members + "]\n");
        EXPECT_THAT(names_of(read_rust_workspace(tree.root(), nullptr)), ::testing::ElementsAreArray(c.expected))
            << c.members;
    }
}

// The root crate is added from the [package] table before any entry is read. "*" lists only the
// folders below the root and so gives one, while "." normalises to the root directory itself,
// which is already held and is dropped.
TEST(PackageFinder, StarAtTheRootTakesTheRootCrateOnce) {
    testing::TempTree tree;
    tree.write("Cargo.toml", "[workspace]\nmembers = [\"*\", \".\"]\n[package]\nname = \"root\"\n");
    tree.write("one/Cargo.toml", package_toml("one"));
    EXPECT_THAT(names_of(read_rust_workspace(tree.root(), nullptr)), ElementsAre("root", "one"));
}

// Cargo's own membership: the root package beside [workspace], and path
// dependencies inside the root (followed from crate to crate) unless excluded.
TEST(PackageFinder, RootPackageAndPathDependenciesAreMembers) {
    testing::TempTree outside;
    outside.write("far/Cargo.toml", package_toml("far"));
    testing::TempTree tree;
    // Reaches the other tree only if both temporary trees share a parent directory. The path is
    // written relative to this tree's root, as a manifest would have it.
    const std::string far = "../" + outside.root().filename().native() + "/far";
    tree.write("Cargo.toml",
               package_toml("app",
                            "[dependencies]\ncore-lib = { path = \"crates/core\" }\n"
                            "far = { path = \"" +
                                far +
                                "\" }\nserde = \"1\"\n"
                                "[target.'cfg(unix)'.dev-dependencies]\nunixy = { path = \"./unixy/\" }\n"
                                "[workspace]\nmembers = [\"crates/cli\"]\nexclude = [\"crates/skip\"]\n"));
    // Both dependencies here must add nothing: ../.. leads back to the root crate, which is
    // already a member, and ../skip lies under an exclude entry.
    tree.write("crates/cli/Cargo.toml",
               package_toml("cli", "[dependencies]\napp = { path = \"../..\" }\nskip = { path = \"../skip\" }\n"));
    tree.write("crates/core/Cargo.toml",
               package_toml("core-lib", "[dev-dependencies]\nhelper = { path = \"../helper\" }\n"));
    tree.write("crates/helper/Cargo.toml", package_toml("helper"));
    tree.write("crates/skip/Cargo.toml", package_toml("skip"));
    tree.write("unixy/Cargo.toml", package_toml("unixy"));
    // Has a valid manifest, but neither the members list nor a path dependency leads to it, so it
    // must not appear.
    tree.write("crates/unlisted/Cargo.toml", package_toml("unlisted"));
    auto blocks = read_rust_workspace(tree.root(), nullptr);
    // The root package comes first, then the listed cli, then path dependencies round by round.
    // The first round takes core-lib and unixy from app's manifest; helper is named only by
    // core-lib's manifest, so it waits for the second round and comes last. The target-specific
    // dev-dependency unixy counts for membership too.
    EXPECT_THAT(names_of(blocks), ElementsAre("app", "cli", "core-lib", "unixy", "helper"));
    EXPECT_EQ(blocks->at(2).path, (tree / "crates/core").native());

    ScanConfig config;
    // Ignoring crates/core also loses helper, since the only manifest that leads to it is no
    // longer read.
    config.ignore_paths = std::vector<std::string>{"crates/core"};
    EXPECT_THAT(names_of(read_rust_workspace(tree.root(), &config)), ElementsAre("app", "cli", "unixy"));
}

// A member that takes a dependency from the workspace (`workspace = true`) takes
// its path too: the path is the root's, and the crate there is a member, as the
// member's own path dependencies are.
TEST(PackageFinder, PathDependenciesInheritedFromTheWorkspaceAreMembers) {
    testing::TempTree outside;
    outside.write("far/Cargo.toml", package_toml("far"));
    testing::TempTree tree;
    const std::string far = "../" + outside.root().filename().native() + "/far";
    tree.write("Cargo.toml",
               "[workspace]\nmembers = [\"app\"]\n"
               "[workspace.dependencies]\n"
               "engine = { path = \"crates/engine\", version = \"1\" }\n"
               "far = { path = \"" +
                   far +
                   "\" }\n"
                   "serde = \"1\"\n"
                   "unused = { path = \"crates/unused\" }\n"
                   "shim = { path = \"crates/shim\" }\n");
    // The three inherited paths are resolved against the workspace root, so engine is
    // crates/engine and not app/crates/engine.
    tree.write("app/Cargo.toml", package_toml("app",
                                              "[dependencies]\nengine = { workspace = true, features = [\"x\"] }\n"
                                              "far.workspace = true\nserde = { workspace = true }\n"
                                              "[target.'cfg(windows)'.dependencies]\nshim.workspace = true\n"));
    // Inherited entries are followed from implicit members too.
    tree.write("crates/engine/Cargo.toml",
               package_toml("engine", "[dev-dependencies]\nhelper = { path = \"../helper\" }\n"));
    tree.write("crates/helper/Cargo.toml", package_toml("helper"));
    tree.write("crates/shim/Cargo.toml", package_toml("shim"));
    tree.write("crates/unused/Cargo.toml", package_toml("unused"));
    auto blocks = read_rust_workspace(tree.root(), nullptr);
    // engine and shim come from app's manifest in the first round and helper from engine's in the
    // second. far lies outside the root, serde has no path, and unused is declared for the
    // workspace but taken by no member, so none of them appears.
    EXPECT_THAT(names_of(blocks), ElementsAre("app", "engine", "shim", "helper"));
    EXPECT_EQ(blocks->at(1).path, (tree / "crates/engine").native());
}

// Implicit members are read side by side, one round of path dependencies at a
// time, yet come out in the order they are met, with their warnings in that order;
// a crate met twice in one round is taken once.
TEST(PackageFinder, ImplicitMembersKeepTheirOrderAndWarnings) {
    testing::TempTree tree;
    std::string dependencies = "[dependencies]\n";
    // Indices 1, 4, 7 and 10 get an unclosed table header and must each give a warning. The other
    // eight all name the same shared crate, so the second round meets it repeatedly and must keep
    // it once.
    for (int i = 0; i < 12; ++i) {
        const std::string name = fmt::format("dep{:02}", i);
        dependencies += name + " = { path = \"crates/" + name + "\" }\n";
        tree.write(
            "crates/" + name + "/Cargo.toml",
            i % 3 == 1 ? "[package\n" : package_toml(name, "[dependencies]\nshared = { path = \"../shared\" }\n"));
    }
    // A second spelling of dep00's directory in the same table. Membership is keyed by the
    // resolved directory, not by the dependency's name or text, so this adds no further crate.
    dependencies += "again = { path = \"./crates/dep00/\" }\n";
    tree.write("Cargo.toml", package_toml("app", dependencies + "[workspace]\n"));
    tree.write("crates/shared/Cargo.toml", package_toml("shared"));
    testing::LogCapture log;
    EXPECT_THAT(names_of(read_rust_workspace(tree.root(), nullptr)),
                ElementsAre("app", "dep00", "dep02", "dep03", "dep05", "dep06", "dep08", "dep09", "dep11", "shared"));
    const auto warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 4u) << ::testing::PrintToString(warnings);
    // The k-th warning belongs to the k-th broken crate: k = 0 gives dep01 and k = 3 gives dep10.
    for (std::size_t k = 0; k < warnings.size(); ++k) {
        EXPECT_THAT(warnings[k], HasSubstr(fmt::format("crates/dep{:02}/Cargo.toml", 1 + 3 * k)));
    }
}

// Member entries are paths below the root however they are spelled.
TEST(PackageFinder, MemberEntriesAreNormalised) {
    testing::TempTree tree;
    tree.write("crates/a/Cargo.toml", package_toml("a"));
    tree.write("crates/b/Cargo.toml", package_toml("b"));
    tree.write("Cargo.toml",
               "[workspace]\nmembers = [\".\", \"./crates/a/\", \"crates/x/../b\", \"./crates/*\"]\n"
               "[package]\nname = \"top\"\n");
    // The second root has a trailing separator; it must not change which directories count as the
    // same, nor the relative paths.
    for (const fs::path& root : {tree.root(), fs::path(tree.root().native() + "/")}) {
        auto blocks = read_rust_workspace(root, nullptr);
        ASSERT_TRUE(blocks) << blocks.message();
        std::vector<std::string> paths;
        // The blocks are edited in place, hence the mutable reference. Before this step their
        // paths still carry the root.
        for (core::BuildingBlock& b : blocks.value()) {
            relativize_block_paths(b, root);
            paths.push_back(b.path);
        }
        EXPECT_THAT(paths, ElementsAre("", "crates/a", "crates/b")) << root;
    }
    EXPECT_EQ(normalize_member_path("./"), fs::path());
    EXPECT_EQ(normalize_member_path("./crates//a/"), fs::path("crates/a"));
}

TEST(PackageFinder, ExcludeEntriesAreHonouredForPatterns) {
    testing::TempTree tree;
    tree.write("crates/a/Cargo.toml", package_toml("a"));
    tree.write("crates/b/Cargo.toml", package_toml("b"));
    tree.write("crates/c/Cargo.toml", package_toml("c"));
    // One entry has a trailing separator, which must not stop it from covering crates/c.
    tree.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\nexclude = [\"crates/b\", \"crates/c/\"]\n");
    EXPECT_THAT(names_of(read_rust_workspace(tree.root(), nullptr)), ElementsAre("a"));
    // A member named explicitly is taken even when an exclude entry covers it.
    tree.write("Cargo.toml", "[workspace]\nmembers = [\"crates/b\"]\nexclude = [\"crates\"]\n");
    EXPECT_THAT(names_of(read_rust_workspace(tree.root(), nullptr)), ElementsAre("b"));
}

// The workspace sits in ws/, one level below the tree's root, so that a real sibling crate can
// exist just outside it. The crates outside all have valid manifests, so only their location can
// keep them out.
TEST(PackageFinder, MembersOutsideTheRootAreSkippedWithAWarning) {
    testing::TempTree outside;
    outside.write("evil/Cargo.toml", package_toml("evil"));
    outside.write("many/x/Cargo.toml", package_toml("x"));
    testing::TempTree tree;
    tree.write("ws/inside/Cargo.toml", package_toml("inside"));
    // The three links are spelled as paths inside the root and are found to lead outside only once
    // resolved. They cover a plain member, the parent folder of a pattern and a folder found by a
    // pattern.
    tree.symlink((outside / "evil").native(), "ws/linked");
    tree.symlink((outside / "many").native(), "ws/globbed");
    tree.symlink((outside / "evil").native(), "ws/crates/evil");
    // Two steps up are needed: the first leaves ws, the second leaves the temporary tree.
    const std::string rel_outside = "../../" + outside.root().filename().native() + "/evil";
    tree.write("ws/Cargo.toml", "[workspace]\nmembers = [\"inside\", \"../sibling\", \"" + rel_outside +
                                    "\", \"linked\", \"globbed/*\", \"crates/*\"]\n");
    tree.write("sibling/Cargo.toml", package_toml("sibling"));
    testing::LogCapture log;
    EXPECT_THAT(names_of(read_rust_workspace(tree / "ws", nullptr)), ElementsAre("inside"));
    const auto warnings = log.warnings();
    EXPECT_EQ(warnings.size(), 5u) << ::testing::PrintToString(warnings);
    for (const auto& w : warnings) EXPECT_THAT(w, HasSubstr("lies outside the scan root"));
}

TEST(PackageFinder, BrokenMemberManifestsAreSkippedWithAWarningNamingTheFile) {
    testing::TempTree tree;
    tree.write("crates/good/Cargo.toml", package_toml("good"));
    tree.write("crates/broken/Cargo.toml", "[package\nname = ");
    // Parses well but has no package name, so it is passed over without a warning, as a nested
    // virtual manifest would be.
    tree.write("crates/virtual/Cargo.toml", "[workspace]\n");
    tree.write("crates/bad-utf8/Cargo.toml", std::string("[package]\nname = \"\xFF\"\n"));
    tree.write("crates/empty/");  // no manifest: not a crate
    // The missing folder and the number 7 are skipped without a warning; only manifests that exist
    // but cannot be read or parsed are reported.
    tree.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\", \"crates/missing\", 7]\n");
    testing::LogCapture log;
    EXPECT_THAT(names_of(read_rust_workspace(tree.root(), nullptr)), ElementsAre("good"));
    const auto warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 2u);
    // Warnings follow the folder names, so bad-utf8 comes before broken whichever was read first.
    EXPECT_THAT(warnings[0], HasSubstr("crates/bad-utf8/Cargo.toml: stream did not contain valid UTF-8"));
    EXPECT_THAT(warnings[1], HasSubstr("crates/broken/Cargo.toml: TOML parse error at line 1"));
}

// Member manifests are read side by side; crates and warnings still come in
// name order, whichever manifest is read first.
TEST(PackageFinder, ManyPatternMembersKeepNameOrderInCratesAndWarnings) {
    testing::TempTree tree;
    std::vector<std::string> expected_names;
    std::vector<std::string> expected_warnings;
    for (int i = 0; i < 40; ++i) {
        // Starting at 100 keeps all the numbers three digits long, c100 to c139, so text order and
        // numeric order agree.
        const std::string manifest = fmt::format("crates/c{}/Cargo.toml", 100 + i);
        if (i % 3 == 1) {
            tree.write(manifest, "[package\n");
            expected_warnings.push_back(manifest);
        } else {
            // Package names count down, from n200 for c100 to n161 for c139, so sorting by package
            // name instead of by folder would fail the test.
            const std::string name = fmt::format("n{}", 200 - i);
            tree.write(manifest, package_toml(name));
            expected_names.push_back(name);
        }
    }
    tree.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    testing::LogCapture log;
    EXPECT_THAT(names_of(read_rust_workspace(tree.root(), nullptr)), ElementsAreArray(expected_names));
    const auto warnings = log.warnings();
    ASSERT_EQ(warnings.size(), expected_warnings.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) EXPECT_THAT(warnings[i], HasSubstr(expected_warnings[i]));
}

// Crates are told apart by directory: "one/" is the same directory as "one" and is dropped before
// names are compared, so it does not add a second clash warning.
TEST(PackageFinder, DuplicateNamesKeepBothWithAWarningAndEmptyMembersFallBackToTheRoot) {
    testing::TempTree tree;
    tree.write("one/Cargo.toml", package_toml("same"));
    tree.write("two/Cargo.toml", package_toml("same"));
    tree.write("Cargo.toml", "[workspace]\nmembers = [\"one\", \"two\", \"one/\"]\n");
    testing::LogCapture log;
    auto blocks = read_rust_workspace(tree.root(), nullptr);
    ASSERT_EQ(blocks->size(), 2u);
    EXPECT_EQ(blocks->at(0).path, (tree / "one").native());
    EXPECT_EQ(blocks->at(1).path, (tree / "two").native());
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_THAT(log.warnings()[0], HasSubstr("Two workspace members are named \"same\""));

    tree.write("Cargo.toml", "[workspace]\nmembers = []\n[package]\nname = \"rooted\"\n");
    EXPECT_THAT(names_of(read_rust_workspace(tree.root(), nullptr)), ElementsAre("rooted"));
    tree.write("Cargo.toml", "[workspace]\n");
    // A workspace without members or a root package is a valid, empty result, not an error.
    EXPECT_THAT(names_of(read_rust_workspace(tree.root(), nullptr)), ElementsAre());
    // The workspace key is not a table here, yet its presence alone selects the workspace path.
    // There are then no member or exclude lists to read, and the root package is still taken.
    tree.write("Cargo.toml", "workspace = true\n[package]\nname = \"flag\"\n");
    EXPECT_THAT(names_of(read_rust_workspace(tree.root(), nullptr)), ElementsAre("flag"));
}

TEST(PackageFinder, IgnoredMembersAreNotRead) {
    testing::TempTree tree;
    tree.write("crates/a/Cargo.toml", package_toml("a"));
    tree.write("crates/gen/Cargo.toml", package_toml("gen"));
    // crates/gen is reachable twice, through the pattern and by name, so both routes have to
    // honour the ignore list.
    tree.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\", \"crates/gen\"]\n");
    ScanConfig config;
    // Entries of one or several components alike name folders below the scan root,
    // also inside the pattern's own folder.
    for (const char* entry : {"gen", "crates/gen", "./crates/gen"}) {
        config.ignore_paths = std::vector<std::string>{entry};
        EXPECT_THAT(names_of(read_rust_workspace(tree.root(), &config)), ElementsAre("a")) << entry;
    }
    // The folder name matches but its parent does not, so gen stays; an entry of several
    // components must match as a whole.
    config.ignore_paths = std::vector<std::string>{"other/gen"};
    EXPECT_THAT(names_of(read_rust_workspace(tree.root(), &config)), ElementsAre("a", "gen"));
}

// The cases cover, in turn, no manifest, one that does not parse, one with neither section and one
// whose package name is not a string. Each fails the whole read, unlike a broken member manifest,
// which is only skipped.
TEST(PackageFinder, RootManifestErrorsNameTheFile) {
    testing::TempTree tree;
    EXPECT_EQ(names_of(read_rust_workspace(tree.root(), nullptr)).front(),
              "error: Cargo.toml not found at " + (tree / "Cargo.toml").native());
    tree.write("Cargo.toml", "[package]\nname = \"x\"\nname = \"y\"\n");
    EXPECT_THAT(names_of(read_rust_workspace(tree.root(), nullptr)).front(),
                HasSubstr("error: Failed to parse " + (tree / "Cargo.toml").native() + ": TOML parse error at line 3"));
    tree.write("Cargo.toml", "[lib]\nname = \"x\"\n");
    EXPECT_EQ(names_of(read_rust_workspace(tree.root(), nullptr)).front(),
              "error: Invalid Cargo.toml: no [workspace] or [package] section found");
    // This error surfaces only for a plain package; beside [workspace], a root package that cannot
    // be read is left out and the read goes on.
    tree.write("Cargo.toml", "[package]\nname = 3\n");
    EXPECT_EQ(names_of(read_rust_workspace(tree.root(), nullptr)).front(),
              "error: Package name not found or not a string");
}

TEST(PackageFinder, IsWorkspaceRoot) {
    testing::TempTree tree;
    const RustScanner scanner;
    // What counts is that the workspace key is present, whatever its type. A manifest that does
    // not parse, like a missing directory, answers false rather than raising an error.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"[workspace]\nmembers = []\n", true},
        {"workspace = true\n", true},
        {"[package]\nname = \"p\"\n", false},
        {"[workspace\n", false},
    };
    for (const auto& [text, expected] : cases) {
        tree.write("Cargo.toml", text);
        EXPECT_EQ(scanner.is_workspace_root(tree.root()), expected) << text;
    }
    EXPECT_FALSE(scanner.is_workspace_root(tree / "missing"));
}

TEST(PackageFinder, GlobComponentMatches) {
    struct C {
        const char* pattern;
        const char* name;
        bool match;
    };
    // The whole name must match, so "*-x" rejects "a-xy". A star may match nothing, as both do in
    // "f*o*o" against "foo", while "?" needs exactly one character. A "[" that is never closed
    // stands for itself. The last case is two two-byte UTF-8 characters, so "?" must take a whole
    // character and not a single byte.
    const std::vector<C> cases = {
        {"*", "anything", true},     {"foo-*", "foo-bar", true},
        {"foo-*", "bar-foo", false}, {"*-x", "a-x", true},
        {"*-x", "a-xy", false},      {"a?c", "abc", true},
        {"a?c", "ac", false},        {"[ab]*", "bob", true},
        {"[!ab]*", "bob", false},    {"[a-c]x", "cx", true},
        {"*a*b", "xaxxb", true},     {"[", "[", true},
        {"f*o*o", "foo", true},      {"\xC3\xA9?", "\xC3\xA9\xC3\xA9", true},
    };
    for (const C& c : cases)
        EXPECT_EQ(glob_component_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Paths become relative to the root whether or not the root's text, or the path's,
// has doubled or trailing separators or "." components; paths elsewhere are left
// alone.
TEST(PackageFinder, RelativizeBlockPaths) {
    struct C {
        const char* root;
        const char* path;
        const char* expected;
    };
    // The prefix is compared by whole components, so /ws does not cover /wsx/y. Doubled and
    // trailing separators are dropped from the remainder, but "." and ".." in it stay as written:
    // /ws/./a/../b gives ./a/../b.
    const std::vector<C> cases = {
        {"/ws", "/ws/crates/a/src/lib.rs", "crates/a/src/lib.rs"},
        {"/ws", "/ws", ""},
        {"/ws", "/ws/", ""},
        {"/ws/", "/ws/crates/a", "crates/a"},
        {"/ws//", "/ws/crates/a", "crates/a"},
        {"/ws", "/ws//crates//a/", "crates/a"},
        {"/ws", "/ws/./a/../b", "./a/../b"},
        {"/a//ws", "/a/ws/x", "x"},
        {"/a/ws", "/a//ws/x", "x"},
        {"ws", "ws/x.rs", "x.rs"},
        {"/", "/ws/x", "ws/x"},
        {"/ws", "/wsx/y", "/wsx/y"},
        {"/ws", "/other/ws/y", "/other/ws/y"},
        {"/ws/deep", "/ws", "/ws"},
        {"/ws", "src/lib.rs", "src/lib.rs"},
        // Paths built in normal form (a manifest's `path` entries) below a root
        // spelled otherwise.
        {"./ws", "ws/src/lib.rs", "src/lib.rs"},
        {"ws/.", "ws/x.rs", "x.rs"},
        {".", "crates/a/lib.rs", "crates/a/lib.rs"},
        {".", "../x.rs", "../x.rs"},
        {".", "/abs/x.rs", "/abs/x.rs"},
        {"./ws", "other/x.rs", "other/x.rs"},
    };
    for (const C& c : cases) {
        core::BuildingBlock block =
            core::BuildingBlock::with_path("m", c.path, core::BuildingBlockKind::Module, core::Language::Rust);
        block.dependencies.push_back(core::DependencyReference::with_location(
            core::DependencyReference::create("p", std::nullopt, "x"), core::SourceLocation{c.path, 1, "use p::x;"}));
        // Added after the dependency, so the child carries a source location as well and the
        // checks below cover nested blocks at both places a path is stored.
        block.children.push_back(block);
        relativize_block_paths(block, c.root);
        EXPECT_EQ(block.path, c.expected) << c.root << " " << c.path;
        EXPECT_EQ(block.dependencies[0].location->file, c.expected) << c.root << " " << c.path;
        EXPECT_EQ(block.children[0].path, c.expected) << c.root << " " << c.path;
        EXPECT_EQ(block.children[0].dependencies[0].location->file, c.expected) << c.root << " " << c.path;
    }
}

}  // namespace
}  // namespace quillmesh::scanner::rust
