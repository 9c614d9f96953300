/*
 * Builds small Cargo workspaces in temporary folders, scans them and compares the resulting
 * blocks, references and warnings with written-out expectations. Whole scans go through scan(),
 * which reads the manifests and passes the packages on to the module scan; Scanned::tree() then
 * flattens the blocks into indented lines and refs() the references of one block. The manifest
 * walk, the file filter and the declaration reader are also called directly. Warnings are seen
 * through a LogCapture, which has to exist before the scan that writes them. Expected line counts
 * are sums: a parent's loc covers its own file and the children below it.
 */
#include "scanner/rust/module_scanner.hpp"
#include "scanner/treesitter/syntax.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log/log_test_support.hpp"
#include "scanner/rust/manifest_walk.hpp"
#include "scanner/rust/package_finder.hpp"
#include "scanner/temp_tree_test_support.hpp"
#include "scanner/text_memo.hpp"

namespace quillmesh::scanner::rust {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The package folders the scan finds below `root`, with the WARN lines of the walk
// written as the scan writes them.
PackageDirectoryMap find_package_directories(const std::filesystem::path& root, const ScanConfig& config,
                                             const std::filesystem::path& canonical_root) {
    // The walk hands its warnings back together with the folders, so it is the caller who decides
    // when they reach the log.
    FoundPackageDirectories found = find_package_directories_quietly(root, config, canonical_root);
    // Without this write a test's LogCapture would stay empty, even for a manifest that does not
    // parse.
    found.log.write();
    // A member of a local variable is not moved implicitly on return, so without std::move the map
    // would be copied.
    return std::move(found.directories);
}

// One line per block, indented by depth: "name loc=N" (loc=- when absent), plus
// "path=..." when asked.
void render(const core::BuildingBlock& block, std::vector<std::string>& out, int depth, bool paths,
            const std::string& root) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    // An absent loc prints as "-" and a counted zero as "0"; the tests rely on telling the two
    // apart.
    line += block.name + " loc=" + (block.loc ? std::to_string(*block.loc) : "-");
    if (paths) {
        std::string p = block.path;
        // Cutting the root leaves the leading slash, so a package in the root itself shows an
        // empty path and its library "/src/lib.rs". A path that does not start with the root is
        // printed as it stands, which is how the relative path of a loop's placeholder becomes
        // visible. With the default empty root nothing is cut.
        if (p.starts_with(root)) p = p.substr(root.size());
        line += " path=" + p;
    }
    out.push_back(line);
    // A block is written before its children and siblings keep their stored order, so a flat list
    // of lines pins down both the nesting and the order of the scan.
    for (const auto& child : block.children) render(child, out, depth + 1, paths, root);
}

// Keeps the Result whole rather than just the packages, so that a test can check for failure and
// print the message first. tree() takes the value without such a check and is meant for scans that
// succeeded.
struct Scanned {
    Result<std::vector<core::BuildingBlock>> packages;
    std::vector<std::string> tree(bool paths = false, const std::string& root = "") const {
        std::vector<std::string> out;
        for (const auto& p : packages.value()) render(p, out, 0, paths, root);
        return out;
    }
};

// Runs the two stages in the order they depend on each other: the workspace reader finds the
// packages, and the module scan fills them with blocks. The same config and root go to both. A
// failure of the second stage is not reported here but stays in the returned Result.
Scanned scan(const testing::TempTree& tree, const ScanConfig& config = {}) {
    auto packages = read_rust_workspace(tree.root(), &config);
    EXPECT_TRUE(packages) << packages.message();
    return Scanned{scan_workspace_modules(std::move(packages).value(), tree.root(), config)};
}

// A block's references as "package|module path|item" ("~" for no module path).
std::vector<std::string> refs(const core::BuildingBlock& block) {
    // The order of the dependencies is kept, so the expectations also check that references follow
    // the `use` lines of the file.
    std::vector<std::string> out;
    for (const auto& r : block.dependencies)
        out.push_back(r.package + "|" + r.module_path.value_or("~") + "|" + r.item);
    return out;
}

// Names no targets, so the modules come from src/. The hyphen matters: Rust code has to write this
// crate as my_app, which lets a test tell a reference through `crate` from one through the crate's
// own name.
constexpr const char* kManifest = "[package]\nname = \"my-app\"\n";

// Shows which files become blocks. Files directly in src/ and folders holding a mod.rs are root
// modules whether or not lib.rs declares them: quiet is listed without a `mod` line. The declared
// but absent `missing`, the text file and src/bin/tool.rs give no block. Files come before
// folders, each group by name.
TEST(ModuleScanner, RootModulesAndDeclaredChildren) {
    testing::TempTree tree;
    tree.write("Cargo.toml", kManifest);
    tree.write("src/lib.rs", "mod a;\nmod net;\nmod missing;\nfn lib() {}\n");
    tree.write("src/a.rs", "fn a() {}\n");
    tree.write("src/a/mod.rs", "fn never_scanned() {}\n");  // a is covered by a.rs
    // Blank lines are not counted, so this file has 2 lines; with the 2 of tcp.rs the net block
    // shows 4. The package sums up a 1, lib 4, net 4 and quiet 0 to 9.
    tree.write("src/net/mod.rs", "mod tcp;\n\nfn net() {}\n");
    tree.write("src/net/tcp.rs", "use super::Thing;\nfn tcp() {}\n");
    // Comments and blank lines count as nothing, so the file's own `mod` entry has loc 0, while
    // the folder block above it has no loc at all.
    tree.write("src/quiet/mod.rs", "// only a comment\n\n");
    tree.write("src/bin/tool.rs", "fn main() {}\n");
    tree.write("src/notes.txt", "not rust");
    EXPECT_THAT(scan(tree).tree(true, tree.root().native()),
                ElementsAre("my-app loc=9 path=", "  a loc=1 path=/src/a.rs", "  lib loc=4 path=/src/lib.rs",
                            "  net loc=4 path=/src/net/mod.rs", "    mod loc=2 path=/src/net/mod.rs",
                            "    tcp loc=2 path=/src/net/tcp.rs", "  quiet loc=- path=/src/quiet/mod.rs",
                            "    mod loc=0 path=/src/quiet/mod.rs"));
}

TEST(ModuleScanner, ReferencesUseTheModulePathAndFixUps) {
    testing::TempTree tree;
    tree.write("Cargo.toml", kManifest);
    tree.write("src/lib.rs", "mod util;\nuse crate::net;\nuse crate::util;\nuse my_app::Config;\n");
    tree.write("src/util.rs", "pub fn f() {}\n");
    tree.write("src/net/mod.rs", "mod tcp;\nuse super::util::f;\n");
    tree.write("src/net/tcp.rs", "use super::Thing;\nuse crate::net::tcp::Stream;\n");
    // The scan result is kept in a local because the references below are taken out of it by
    // reference.
    const Scanned s = scan(tree);
    const auto& children = s.packages->front().children;
    ASSERT_EQ(children.size(), 3u);  // lib, util, then the directory module net
    // A folder module lists its mod.rs as a first child called mod, followed by the declared
    // children; here that gives mod and tcp.
    ASSERT_EQ(children[2].children.size(), 2u);
    // `crate::net` names a folder module, so its path ends in ::mod, while the file module util
    // stands under its plain name. A path through `crate` gets the package name from the manifest;
    // `my_app::Config` keeps the spelling of the source and has no module path.
    EXPECT_THAT(refs(children[0]), ElementsAre("my-app|net::mod|net", "my-app|util|util", "my_app|~|Config"));
    EXPECT_THAT(refs(children[2].children[0]), ElementsAre("my-app|util|f"));  // net/mod.rs: super is the root
    // Inside net/tcp.rs `super` is the net module, whose code lies in net/mod.rs, hence net::mod.
    // In net/mod.rs itself the same word leads one level higher, to the crate root.
    EXPECT_THAT(refs(children[2].children[1]), ElementsAre("my-app|net::mod|Thing", "my-app|net::tcp|Stream"));
    // The location holds the full path of the file, not one relative to the root.
    EXPECT_EQ(children[2].children[1].dependencies[0].location->file, (tree / "src/net/tcp.rs").native());
}

// Module files are read ahead of the descent in one package's context. A file that
// also lies in another package's source folder (a member nested in another's
// sources) is read in the context of the package that scans it: its `crate`, its
// module path, its children.
TEST(ModuleScanner, FilesReadAheadBelongToThePackageThatScansThem) {
    testing::TempTree tree;
    // The second member lies inside the source folder of the first, so both packages can reach the
    // same files.
    tree.write("Cargo.toml", "[workspace]\nmembers = [\"outer\", \"outer/src/inner\"]\n");
    tree.write("outer/Cargo.toml", "[package]\nname = \"a-outer\"\n");
    // The comment names `lib` after `mod`, so the outer package reads the inner
    // crate's lib.rs ahead too.
    tree.write("outer/src/lib.rs", "// not a mod lib here\npub fn outer() {}\n");
    tree.write("outer/src/inner/Cargo.toml", "[package]\nname = \"b-inner\"\n");
    tree.write("outer/src/inner/src/lib.rs", "mod x;\nuse crate::x::Y;\n");
    tree.write("outer/src/inner/src/x.rs", "pub struct Y;\nuse super::Z;\n");
    const Scanned s = scan(tree);
    ASSERT_TRUE(s.packages) << s.packages.message();
    // The inner files count for b-inner alone: 2 lines of lib.rs and 2 of x.rs make 4. The outer
    // package stays at 1, since its comment line is not counted and the inner crate adds nothing
    // to it.
    EXPECT_THAT(s.tree(), ElementsAre("a-outer loc=1", "  lib loc=1", "b-inner loc=4", "  lib loc=2", "  x loc=2"));
    const auto& inner = s.packages->at(1);
    EXPECT_THAT(refs(inner.children[0]), ElementsAre("b-inner|x|Y"));
    // `super` in x.rs is the inner crate's root, which has no module path. Read in the outer
    // package's context, the reference would carry that package's name instead.
    EXPECT_THAT(refs(inner.children[1]), ElementsAre("b-inner|~|Z"));
}

// Two members of one name: each block keeps its own directory and its own modules.
TEST(ModuleScanner, MembersOfOneNameKeepTheirOwnModules) {
    testing::TempTree tree;
    // "old/core" stands before "new/core", and the expected blocks keep this order of the member
    // list instead of sorting by path. As the names are equal, the path is what tells the blocks
    // apart.
    tree.write("Cargo.toml", "[workspace]\nmembers = [\"old/core\", \"new/core\"]\n");
    tree.write("old/core/Cargo.toml", "[package]\nname = \"core\"\n");
    tree.write("old/core/src/lib.rs", "mod legacy;\n");
    tree.write("old/core/src/legacy.rs", "fn l() {}\n");
    tree.write("new/core/Cargo.toml", "[package]\nname = \"core\"\n");
    tree.write("new/core/src/main.rs", "mod fresh;\nfn main() {}\n");
    tree.write("new/core/src/fresh.rs", "fn f() {}\n");
    testing::LogCapture log;
    EXPECT_THAT(scan(tree).tree(true, tree.root().native()),
                ElementsAre("core loc=2 path=/old/core", "  legacy loc=1 path=/old/core/src/legacy.rs",
                            "  lib loc=1 path=/old/core/src/lib.rs", "core loc=3 path=/new/core",
                            "  fresh loc=1 path=/new/core/src/fresh.rs", "  main loc=2 path=/new/core/src/main.rs"));
    // The shared name is reported in exactly one warning, and both packages are still scanned.
    EXPECT_THAT(log.warnings(), ElementsAre(HasSubstr("Two workspace members are named \"core\"")));
}

// A root package without src/ whose binary lives elsewhere in the tree: its
// modules come from the file the manifest names.
TEST(ModuleScanner, TargetPathsOfAPackageWithoutSourceDirectory) {
    testing::TempTree tree;
    tree.write(
        "Cargo.toml",
        "[workspace]\nmembers = [\"crates/*\"]\n[package]\nname = \"rg\"\n"
        "[[bin]]\nname = \"rg\"\npath = \"crates/core/main.rs\"\n[[bin]]\nname = \"gone\"\npath = \"x/none.rs\"\n");
    tree.write("crates/core/main.rs", "mod flags;\nfn main() {}\n");
    tree.write("crates/core/flags/mod.rs", "mod parse;\n");
    tree.write("crates/core/flags/parse.rs", "use crate::flags::Thing;\n");
    // Declared nowhere, yet expected as a root module of rg: the folder of the file named by the
    // manifest is treated like a source folder. The package sums to 5: main 2, unrelated 1 and
    // flags 2.
    tree.write("crates/core/unrelated.rs", "fn u() {}\n");
    tree.write("crates/grep/Cargo.toml", "[package]\nname = \"grep\"\n");
    tree.write("crates/grep/src/lib.rs", "fn g() {}\n");
    // A library file in the package folder itself is scanned alone: the build
    // script beside it is no module.
    tree.write("crates/internals/Cargo.toml", "[package]\nname = \"internals\"\n[lib]\npath = \"lib.rs\"\n");
    tree.write("crates/internals/lib.rs", "mod x;\n");
    // Because lib.rs is scanned alone here, x is not a root module and appears below lib as a
    // declared child. The lib block therefore shows 2, its own line plus the one of x.rs.
    tree.write("crates/internals/x.rs", "fn x() {}\n");
    tree.write("crates/internals/build.rs", "fn main() {}\n");
    EXPECT_THAT(
        scan(tree).tree(true, tree.root().native()),
        ElementsAre("rg loc=5 path=", "  main loc=2 path=/crates/core/main.rs",
                    "  unrelated loc=1 path=/crates/core/unrelated.rs", "  flags loc=2 path=/crates/core/flags/mod.rs",
                    "    mod loc=1 path=/crates/core/flags/mod.rs", "    parse loc=1 path=/crates/core/flags/parse.rs",
                    "grep loc=1 path=/crates/grep", "  lib loc=1 path=/crates/grep/src/lib.rs",
                    "internals loc=2 path=/crates/internals", "  lib loc=2 path=/crates/internals/lib.rs",
                    "    mod loc=1 path=/crates/internals/lib.rs", "    x loc=1 path=/crates/internals/x.rs"));
}

// Packages, root modules and files are scanned side by side, yet the warnings come
// out as a descent one file at a time writes them: package by package, and in each
// file the plan of its children, then what opening each child found.
TEST(ModuleScanner, WarningsComeOutInDescentOrderOnEveryRun) {
    testing::TempTree tree;
    tree.write("Cargo.toml", "[workspace]\nmembers = [\"a\", \"b\", \"c\"]\n");
    // The three packages have the same layout, so a warning that slips from one package's group
    // into another's shows up as a changed path in the expected list.
    for (const std::string name : {"a", "b", "c"}) {
        tree.write(name + "/Cargo.toml", "[package]\nname = \"" + name + "\"\n");
        tree.write(name + "/src/lib.rs", "mod m;\n");
        tree.write(name + "/src/m.rs", "mod x;\nmod y;\n");
        tree.write(name + "/src/m/x.rs", "mod back;\nfn broken( {}\n");
        // x.rs declares `back`, and this link makes that child the same file as x.rs itself, the
        // shortest possible loop.
        tree.symlink((tree / name / "src/m/x.rs").native(), name + "/src/m/x/back.rs");
        tree.write(name + "/src/m/y.rs", "fn broken( {}\n");
        tree.write(name + "/src/z.rs", "fn broken( {}\n");
    }
    std::vector<std::string> expected;
    for (const std::string name : {"a", "b", "c"}) {
        // Builds the message for one file of the current package; the text has to match exactly,
        // since whole warnings are compared below.
        const auto syntax = [&](const std::string& file) {
            return "Syntax errors in \"" + (tree / name / "src" / file).native() +
                   "\": the regions in error are read line by line";
        };
        // Opening the children of m reports x.rs and then y.rs. Only then does the descent enter
        // x.rs and meet the loop at back.rs, so the circular warning follows both. z.rs comes last
        // because it is a root module after m.
        expected.push_back(syntax("m/x.rs"));
        expected.push_back(syntax("m/y.rs"));
        expected.push_back("Circular module reference detected at \"" + (tree / name / "src/m/x/back.rs").native() +
                           "\". Returning incomplete module to prevent stack overflow. This module will have no "
                           "dependencies or submodules in the output.");
        expected.push_back(syntax("z.rs"));
    }
    // One run in the right order could be chance when work is done in parallel, so the scan is
    // repeated, each time with a fresh capture.
    for (int run = 0; run < 5; ++run) {
        testing::LogCapture log;
        (void)scan(tree);
        EXPECT_THAT(log.warnings(), ElementsAreArray(expected)) << "run " << run;
    }
}

// The loop here runs through two files: a.rs declares b, and b's child x is a link back to a.rs.
// The placeholder for x keeps its name but has no loc, so a sums to 3, 1 line of its own and 2 of
// b.rs. Its path is relative to the source folder, which is why no root is cut from it.
TEST(ModuleScanner, CircularModuleDeclarationsEndWithAPlaceholder) {
    testing::TempTree tree;
    tree.write("Cargo.toml", kManifest);
    tree.write("src/a.rs", "mod b;\n");
    tree.write("src/a/b.rs", "mod x;\nfn b() {}\n");
    tree.symlink((tree / "src/a.rs").native(), "src/a/b/x.rs");
    testing::LogCapture log;
    EXPECT_THAT(
        scan(tree).tree(true, tree.root().native()),
        ElementsAre("my-app loc=3 path=", "  a loc=3 path=/src/a.rs", "    mod loc=1 path=/src/a.rs",
                    "    b loc=2 path=/src/a/b.rs", "      mod loc=2 path=/src/a/b.rs", "      x loc=- path=a/b/x.rs"));
    EXPECT_THAT(log.warnings(),
                ElementsAre("Circular module reference detected at \"" + (tree / "src/a/b/x.rs").native() +
                            "\". Returning incomplete module to prevent stack overflow. This module "
                            "will have no dependencies or submodules in the output."));
}

TEST(ModuleScanner, BadFilesAreReportedAndSkipped) {
    testing::TempTree outside;
    outside.write("secret.rs", "fn secret() {}\n");
    testing::TempTree tree;
    tree.write("Cargo.toml", kManifest);
    tree.write("src/lib.rs", "mod bad;\nmod away;\nfn ok() {}\n");
    // The length is passed because the text contains a zero byte, at which a string built from the
    // literal alone would end. The byte 0xFF cannot occur in UTF-8, which is what the file is
    // rejected for.
    tree.write("src/bad.rs", std::string("fn f() { \"\xFF\0\" }\n", 15));  // a root module too
    // The link itself lies in src/, but its target is in another temporary tree. The check follows
    // the link, so `secret` must not show up in the blocks.
    tree.symlink((outside / "secret.rs").native(), "src/away.rs");
    // The error stands below the `use`, so the warning expected here is the general one about
    // syntax errors, and hidden is still followed. The package sums to 7: broken 3, hidden 1 and
    // lib 3.
    tree.write("src/broken.rs", "mod hidden;\nuse crate::x::Y;\nfn (\n");
    tree.write("src/broken/hidden.rs", "fn h() {}\n");
    testing::LogCapture log;
    // The region in error does not hide the declaration above it.
    EXPECT_THAT(scan(tree).tree(),
                ElementsAre("my-app loc=7", "  broken loc=4", "    mod loc=3", "    hidden loc=1", "  lib loc=3"));
    // Root modules are scanned in parallel, so their warnings arrive in any order.
    const auto warnings = log.warnings();
    // bad and away are declared in lib.rs and are also root modules by their place in src/, yet
    // each is reported once. A second report from the declaration would raise the count above
    // three.
    ASSERT_EQ(warnings.size(), 3u) << ::testing::PrintToString(warnings);
    EXPECT_THAT(warnings,
                ::testing::UnorderedElementsAre(
                    ::testing::AllOf(HasSubstr("src/away.rs\": "), HasSubstr("resolves outside the scan root")),
                    HasSubstr("src/bad.rs\": stream did not contain valid UTF-8"),
                    HasSubstr("Syntax errors in \"" + (tree / "src/broken.rs").native())));
}

// Error recovery once took the `use` below the line in error into a region without
// its ';': a file whose errors stand before or around its use declarations is read
// from its text, its modules and references whole, and the WARN says so.
TEST(ModuleScanner, AFileWithAnErrorAboveItsUsesIsReadFromItsText) {
    testing::TempTree tree;
    tree.write("Cargo.toml", kManifest);
    tree.write("src/lib.rs", "mod a;\nmod b;\n");
    // The five lines that are not blank, the broken one included, give loc 5; with the 1 of
    // inner.rs the block shows 6.
    tree.write("src/a.rs", "mod inner;\nuse std::fmt;\n<<<\nuse crate::b::B;\n\npub(crate) fn f() {}\n");
    tree.write("src/a/inner.rs", "pub fn g() {}\n");
    tree.write("src/b.rs", "pub struct B;\n");
    testing::LogCapture log;
    const Scanned scanned = scan(tree);
    EXPECT_THAT(scanned.tree(), ElementsAre("my-app loc=9", "  a loc=6", "    mod loc=5", "    inner loc=1",
                                            "  b loc=1", "  lib loc=2"));
    // The path leads to the package's first child a and to its own `mod` entry. Both references
    // are expected, the one above the broken line and the one below it.
    EXPECT_THAT(refs(scanned.packages.value()[0].children[0].children[0]), ElementsAre("std|~|fmt", "my-app|b|B"));
    EXPECT_THAT(log.warnings(),
                ElementsAre("Syntax errors in \"" + (tree / "src/a.rs").native() +
                            "\" stand before or around its use declarations: it is read from its text"));
}

TEST(ModuleScanner, PathAttributesOutsideTheRootAreNotRead) {
    testing::TempTree outside;
    outside.write("far.rs", "fn far() {}\n");
    testing::TempTree tree;
    tree.write("Cargo.toml", kManifest);
    // `far` is an absolute path outside the tree. `near` points to src/link.rs, which does not
    // exist: it gives neither a block nor a warning, so just two warnings are expected.
    tree.write("src/lib.rs",
               "#[path = \"" + (outside / "far.rs").native() + "\"]\nmod far;\n#[path = \"link.rs\"]\nmod near;\n");
    // This path lies inside the root and fails only once the link is resolved, so looking at the
    // written path alone would not be enough.
    tree.symlink((outside / "far.rs").native(), "src/sys/link.rs");
    tree.write("src/sys/mod.rs", "#[path = \"link.rs\"]\nmod near;\n");
    testing::LogCapture log;
    EXPECT_THAT(scan(tree).tree(), ElementsAre("my-app loc=6", "  lib loc=4", "  sys loc=2", "    mod loc=2"));
    EXPECT_THAT(log.warnings(),
                ::testing::UnorderedElementsAre(
                    ::testing::AllOf(HasSubstr("far.rs\": "), HasSubstr("resolves outside the scan root")),
                    ::testing::AllOf(HasSubstr("src/sys/link.rs\": "), HasSubstr("resolves outside the scan root"))));
}

TEST(ModuleScanner, UnreadableSubmoduleIsReportedAndTheParentKept) {
    testing::TempTree tree;
    tree.write("Cargo.toml", kManifest);
    tree.write("src/lib.rs", "mod a;\n");
    tree.write("src/a/mod.rs", "mod b;\nfn a() {}\n");
    // Invalid UTF-8 again, but in a declared child rather than a root module, so the message
    // speaks of a submodule. The parent keeps its own 2 lines, and the child leaves no block
    // behind.
    tree.write("src/a/b.rs", std::string("\xFF\0", 2));
    testing::LogCapture log;
    EXPECT_THAT(scan(tree).tree(), ElementsAre("my-app loc=3", "  lib loc=1", "  a loc=2", "    mod loc=2"));
    EXPECT_THAT(log.warnings(), ElementsAre("Failed to scan submodule at \"" + (tree / "src/a/b.rs").native() +
                                            "\": stream did not contain valid UTF-8"));
}

// Each m.rs declares the next one a folder deeper, 250 files in a row. A scan that used a large
// stack frame per level could run out of stack on such a chain.
TEST(ModuleScanner, DeepModuleChainsNeedNoDeepStack) {
    testing::TempTree tree;
    tree.write("Cargo.toml", kManifest);
    std::string dir = "src";
    tree.write("src/lib.rs", "mod m;\n");
    constexpr int kDepth = 250;
    for (int i = 0; i < kDepth; ++i) {
        tree.write(dir + "/m.rs", i + 1 < kDepth ? "mod m;\n" : "fn leaf() {}\n");
        dir += "/m";
    }
    const Scanned s = scan(tree);
    // The last root module is m, after lib. From here on the last child is the next m, since `mod`
    // stands before it.
    const core::BuildingBlock* block = &s.packages->front().children.back();
    int depth = 1;
    // The chain is followed with a loop rather than through tree(), whose render calls itself once
    // per level. The first m already counts as 1, so the leaf is reached at 250.
    while (!block->children.empty()) {
        block = &block->children.back();
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    // One line from each of the 250 files and one from lib.rs make 251.
    EXPECT_EQ(s.packages->front().loc, kDepth + 1);
}

// Files below a module are read ahead of the descent for a number of levels and
// then as the descent reaches them; a loop back to an ancestor ends the same way on
// either side of that boundary, and in both a sibling sharing a file is no loop.
TEST(ModuleScanner, LoopsEndAtTheSameFileAtAnyDepth) {
    // With depth 3 the real files are src/m.rs, src/m/m.rs and src/m/m/m.rs, and the link
    // src/m/m/m/m.rs leads back to the second of them. The levels are then three real modules and
    // the placeholder, 4 in all.
    for (const int depth : {3, 23, 24, 25, 40}) {
        testing::TempTree tree;
        tree.write("Cargo.toml", kManifest);
        tree.write("src/lib.rs", "mod m;\nmod twin;\n");
        tree.write("src/twin.rs", "fn twin() {}\n");
        std::string dir = "src";
        for (int i = 0; i < depth; ++i) {
            tree.write(dir + "/m.rs", "mod m;\nmod twin;\n");
            // Every level's twin is a link to the same file. It is not an ancestor of the module
            // that declares it, so it has to be read in full each time instead of being taken for
            // a loop.
            tree.symlink((tree / "src/twin.rs").native(), dir + "/m/twin.rs");
            dir += "/m";
        }
        tree.symlink((tree / "src/m/m.rs").native(), dir + "/m.rs");  // back to the second level
        testing::LogCapture log;
        const Scanned s = scan(tree);
        const core::BuildingBlock* block = nullptr;
        for (const auto& child : s.packages->front().children) {
            if (child.name == "m") block = &child;
        }
        ASSERT_NE(block, nullptr) << depth;
        int levels = 1;
        // A module that was read has three children and the placeholder has none, so the walk
        // stops at the block that closes the loop.
        while (block->children.size() == 3) {  // mod, m, twin
            EXPECT_EQ(block->children[2].name, "twin") << depth;
            EXPECT_EQ(block->children[2].loc, 1u) << depth;
            block = &block->children[1];
            ++levels;
        }
        EXPECT_EQ(levels, depth + 1) << depth;
        EXPECT_FALSE(block->loc.has_value()) << depth;  // the placeholder closing the loop
        // Exactly one warning is accepted, and it must name the link at the bottom; a loop noticed
        // one round late, or a twin taken for a loop, would fail here.
        EXPECT_THAT(log.warnings(), ElementsAre(HasSubstr("Circular module reference detected at \"" +
                                                          (tree / (dir + "/m.rs")).native())))
            << depth;
    }
}

// The links lead from the sources to the folder of all members, from the sources to themselves,
// and from the package to its parent. Following them without end would hang the scan; following
// them once too often would list a or lib again under a longer path.
TEST(ModuleScanner, LinkCyclesInTheTreeEnd) {
    testing::TempTree tree;
    tree.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    tree.write("crates/a/Cargo.toml", "[package]\nname = \"a\"\n");
    tree.write("crates/a/src/lib.rs", "pub use inner::Thing;\n");
    tree.symlink((tree / "crates").native(), "crates/a/src/up");
    tree.symlink((tree / "crates/a/src").native(), "crates/a/src/again");
    tree.symlink((tree / "crates").native(), "crates/a/loop");
    EXPECT_THAT(scan(tree).tree(), ElementsAre("a loc=1", "  lib loc=1"));
}

TEST(ModuleScanner, FindPackageDirectories) {
    testing::TempTree tree;
    // The root manifest has no [package] table, so the root adds no name to the map.
    tree.write("Cargo.toml", "[workspace]\n");
    tree.write("x/Cargo.toml", "[package]\nname = \"x\"\n");
    tree.write("target/t/Cargo.toml", "[package]\nname = \"t\"\n");
    tree.write("gen/g/Cargo.toml", "[package]\nname = \"g\"\n");
    tree.write("bad/Cargo.toml", "[package");
    tree.write("dup1/Cargo.toml", "[package]\nname = \"dup\"\n");
    tree.write("dup2/Cargo.toml", "[package]\nname = \"dup\"\n");
    std::string deep;
    for (int i = 0; i < 14; ++i) deep += "d/";
    // Fourteen folders put this manifest at the fifteenth level, the last one expected to be
    // found. The next manifest lies one folder deeper and has to be left out.
    tree.write(deep + "Cargo.toml", "[package]\nname = \"depth15\"\n");
    tree.write(deep + "d/Cargo.toml", "[package]\nname = \"depth16\"\n");
    ScanConfig config;
    // gen is left out through the config, whereas target is skipped without being named there.
    config.ignore_paths = std::vector<std::string>{"gen"};
    testing::LogCapture log;
    const PackageDirectoryMap map = find_package_directories(tree.root(), config, tree.root());
    std::vector<std::string> names;
    for (const auto& [name, dir] : map) names.push_back(name);
    EXPECT_THAT(names, ElementsAre("depth15", "dup", "x"));
    // Of two folders with one package name the later in walk order stays in the map, here dup2
    // after dup1. This walk writes no warning about it: the one below belongs to the manifest that
    // does not parse.
    EXPECT_EQ(map.at("dup"), tree / "dup2");
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_THAT(log.warnings()[0], HasSubstr("bad/Cargo.toml\": TOML parse error"));
}

// A folder the walk for manifests cannot list is named in a warning, where the walk
// meets it, and the walk goes on without it.
TEST(ModuleScanner, FindPackageDirectoriesNamesFoldersItCannotList) {
    // Permission bits do not stop root from listing a folder, so the expected warning could not
    // occur for that user.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    testing::TempTree tree;
    tree.write("Cargo.toml", "[workspace]\n");
    tree.write("a/Cargo.toml", "[package\n");
    tree.write("b/locked/Cargo.toml", "[package]\nname = \"hidden\"\n");
    tree.write("c/Cargo.toml", "[package]\nname = \"c\"\n");
    // Mode 0 takes even from the owner the right to list the folder. The mode is restored straight
    // after the walk, ahead of the checks, because a failing ASSERT leaves the test at once and
    // would leave the folder locked.
    ASSERT_EQ(::chmod((tree / "b/locked").c_str(), 0), 0);
    testing::LogCapture log;
    const PackageDirectoryMap map = find_package_directories(tree.root(), ScanConfig{}, tree.root());
    ::chmod((tree / "b/locked").c_str(), 0700);
    std::vector<std::string> names;
    for (const auto& [name, dir] : map) names.push_back(name);
    EXPECT_THAT(names, ElementsAre("c"));
    ASSERT_EQ(log.warnings().size(), 2u);
    // The order matters: a is met before b, so the parse error comes before the folder that cannot
    // be listed.
    EXPECT_THAT(log.warnings()[0], HasSubstr("a/Cargo.toml\": TOML parse error"));
    EXPECT_EQ(log.warnings()[1],
              "Skipping \"" + (tree / "b/locked").native() + "\": the directory cannot be read: Permission denied");
}

// A directory reached both through a link and under its own name is walked under
// the name met first in walk order; a linked manifest counts where the link is.
TEST(ModuleScanner, FindPackageDirectoriesThroughLinks) {
    testing::TempTree tree;
    testing::TempTree elsewhere;
    elsewhere.write("Cargo.toml", "[package]\nname = \"outside\"\n");
    tree.write("Cargo.toml", "[workspace]\n");
    tree.write("crates/b/Cargo.toml", "[package]\nname = \"b\"\n");
    tree.write("d/Cargo.toml", "[package]\nname = \"d\"\n");
    // The folder has to exist before the link is made in it, since std::filesystem::create_symlink
    // does not create parent folders.
    tree.write("e/");
    tree.symlink((tree / "crates/b").native(), "aaa");
    tree.symlink(elsewhere.root().native(), "zzz");
    std::filesystem::create_symlink(tree / "d/Cargo.toml", tree / "e/Cargo.toml");
    const PackageDirectoryMap map = find_package_directories(tree.root(), ScanConfig{}, tree.root());
    std::vector<std::string> names;
    for (const auto& [name, dir] : map) names.push_back(name);
    // The package behind zzz lies outside the root and is missing from the names.
    EXPECT_THAT(names, ElementsAre("b", "d"));
    // aaa sorts before crates, so the walk meets the package under the link first and does not
    // enter it again as crates/b.
    EXPECT_EQ(map.at("b"), tree / "aaa");
    // The manifests in d and e are one file with one name, but a linked manifest does not count as
    // already seen: e, met later, replaces d just as dup2 replaces dup1.
    EXPECT_EQ(map.at("d"), tree / "e");
}

// Without tests included, a file is dropped for a name starting with test_, ending in _test or
// equal to tests, and for lying in a folder called tests. Test_x.rs shows that case does not
// matter for the prefix, and testing.rs that a mere "test" at the start is not enough. With the
// flag set, each of the paths is kept.
TEST(ModuleScanner, ShouldIncludeFile) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"src/lib.rs", true},      {"src/test_util.rs", false}, {"src/Test_x.rs", false},
        {"src/db_test.rs", false}, {"src/tests.rs", false},     {"src/tests/a.rs", false},
        {"src/testing.rs", true},  {"src/test_", false},        {"src/_test.rs", false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(should_include_file(path, false), expected) << path;
        EXPECT_TRUE(should_include_file(path, true)) << path;
    }
}

TEST(ModuleScanner, ExtractModDeclarations) {
    // Writes a declaration as "folder/name=path": the folder comes from enclosing inline modules
    // and the part after "=" from a #[path]. For `mod inner { #[path = "o.rs"] mod x; }` this
    // gives "inner/x=o.rs".
    const auto text = [](std::string_view source) {
        std::vector<std::string> out;
        for (const ModDeclaration& d : extract_mod_declarations(source)) {
            std::string text = d.directory.empty() ? d.name : d.directory + "/" + d.name;
            if (!d.path.empty()) text += "=" + d.path;
            out.push_back(text);
        }
        return out;
    };
    // Among the rules shown: an inline module is not listed itself but prefixes what it holds; a
    // macro with braces is looked into at item level, but not one with parentheses or one inside a
    // function; r# is dropped from names. Repeated declarations of one name merge when they name
    // the same file, and stay apart when their paths differ. A path that is not a plain string, as
    // with concat!, leaves just the name.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"mod a;\nmod b {}\n#[path = \"x.rs\"]\npub mod c;\nfn f() { mod d; }\n", {"a", "c=x.rs"}},
        // #[path]: alternatives naming different files are kept apart; doc comments,
        // other attributes and conditions may stand around it.
        {"#[cfg(unix)]\n#[path = \"unix/sys.rs\"]\nmod imp;\n#[cfg(windows)]\n#[path = \"win.rs\"]\nmod imp;\n"
         "#[path = \"a.rs\"]\n/// doc\n#[allow(dead_code)]\npub(crate) mod x;\n#[doc = \"y\"]\nmod y;\n",
         {"imp=unix/sys.rs", "imp=win.rs", "x=a.rs", "y"}},
        {"#[cfg_attr(a, path = \"../g/mod.rs\")]\n#[cfg_attr(not(a), path = \"src/mod.rs\")]\nmod internals;\n"
         "#[cfg_attr(test, allow(unused))]\nmod plain;\n#[path = concat!(\"a\", \".rs\")]\nmod made;\n",
         {"internals=../g/mod.rs", "internals=src/mod.rs", "plain", "made"}},
        {"cfg_x! {\n    #[path = \"n.rs\"]\n    pub(crate) mod imp;\n    #[cfg(unix)]\n    mod other;\n}\n"
         "mod inner {\n    #[path = \"o.rs\"]\n    mod x;\n}\n",
         {"imp=n.rs", "other", "inner/x=o.rs"}},
        {"mod handlers {\n    pub mod users;\n    mod deep { mod x; }\n}\nmod after;\n",
         {"handlers/users", "handlers/deep/x", "after"}},
        {"cfg_rt! {\n    pub mod runtime;\n    #[cfg(unix)] pub(crate) mod signal;\n}\n"
         "cfg_net! { cfg_unix! { mod uds; } mod inner { mod tcp; } }\n"
         "m!(mod not_an_item);\nfn f() { g! { mod in_body; } }\n",
         {"runtime", "signal", "uds", "inner/tcp"}},
        {"pub mod r#type;\nmod r#async { mod r#match; }\n", {"type", "async/match"}},
        {"#[cfg(unix)]\nmod imp;\n#[cfg(windows)]\nmod imp;\nmod other { mod imp; }\n", {"imp", "other/imp"}},
        // The region the grammar cannot read keeps its plain declarations; the rest
        // of the tree is read as usual.
        {"mod before;\nunsafe extern \"C\" {\n    pub safe fn f();\n}\nmod after;\n", {"before", "after"}},
        {"mod a;\nfn (\npub(crate) mod b;\n", {"a", "b"}},
        // Comments and strings declare nothing.
        {"macro_rules! m { () => { mod in_macro; } }\n/* /* */ mod c1; */\nconst S: &str = \"\nmod s1;\n\";\nconst R: "
         "&str = r#\"\nmod s2;\n\"#;\nmod real;\n",
         {"real"}},
    };
    for (const auto& [source, expected] : cases) EXPECT_THAT(text(source), ElementsAreArray(expected)) << source;
    // A file the parser gives up on is read from its text alone, as its tree is.
    testing::LogCapture log;
    // A budget of zero makes the parser give up on each source, so the loop below sends the same
    // cases through the reading from text and expects identical lists. The object has a name so
    // that it lives until the end of the test; as a temporary it would be gone before the loop
    // starts.
    const treesitter::BudgetInEffect none(treesitter::ParseBudget{0, treesitter::kMaxParseMemory});
    for (const auto& [source, expected] : cases) EXPECT_THAT(text(source), ElementsAreArray(expected)) << source;
}

// Child modules are looked for where the compiler looks for them.
TEST(ModuleScanner, ChildModulesOfRealLayouts) {
    // One small package per case: its files, without the shared manifest, and the blocks expected
    // from them. The name is printed on failure, since the cases share one check.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;  // below the package
        std::vector<std::string> tree;
    };
    // A child loaded through #[path] is named after its file, not after the declaration: `mod imp`
    // with "linux.rs" gives linux. The counts show that a file is taken once: with the two cfg
    // alternatives, 4 lines of sys.rs and 2 of imp.rs make 6, where counting imp twice would give
    // 8. A file module gets a `mod` entry as soon as one child is found.
    const std::vector<Case> cases = {
        {"inline module in the crate root",
         {{"src/lib.rs", "mod handlers {\n    pub mod users;\n}\n"}, {"src/handlers/users.rs", "fn list() {}\n"}},
         {"my-app loc=4", "  lib loc=4", "    mod loc=3", "    users loc=1"}},
        {"inline module in a file module",
         {{"src/net.rs", "mod sys { mod unix; }\n"}, {"src/net/sys/unix.rs", "fn u() {}\n"}},
         {"my-app loc=2", "  net loc=2", "    mod loc=1", "    unix loc=1"}},
        {"macro-wrapped mod items follow existing files only",
         {{"src/rt.rs", "cfg_rt! {\n    pub mod blocking;\n    mod missing;\n}\n"},
          {"src/rt/blocking.rs", "fn b() {}\n"}},
         {"my-app loc=5", "  rt loc=5", "    mod loc=4", "    blocking loc=1"}},
        {"raw identifier",
         {{"src/ast.rs", "pub mod r#type;\n"}, {"src/ast/type.rs", "fn t() {}\n"}},
         {"my-app loc=2", "  ast loc=2", "    mod loc=1", "    type loc=1"}},
        {"alternatives behind cfg give one child counted once",
         {{"src/sys.rs", "#[cfg(unix)]\nmod imp;\n#[cfg(windows)]\nmod imp;\n"},
          {"src/sys/imp.rs", "fn a() {}\nfn b() {}\n"}},
         {"my-app loc=6", "  sys loc=6", "    mod loc=4", "    imp loc=2"}},
        {"#[path] is relative to the folder of the file holding it",
         {{"src/net.rs", "mod tcp;\n"},
          {"src/net/tcp.rs",
           "#[cfg(unix)]\n#[path = \"tcp_unix.rs\"]\nmod imp;\n"
           "#[cfg(windows)]\n#[path = \"sys/tcp_windows.rs\"]\nmod imp;\n"},
          {"src/net/tcp_unix.rs", "fn u() {}\n"},
          {"src/net/sys/tcp_windows.rs", "fn w() {}\n"}},
         {"my-app loc=9", "  net loc=9", "    mod loc=1", "    tcp loc=8", "      mod loc=6", "      tcp_unix loc=1",
          "      tcp_windows loc=1"}},
        {"#[path] inside an inline module is relative to that module's folder",
         {{"src/lib.rs", "mod os {\n    #[path = \"linux.rs\"]\n    mod imp;\n}\n"},
          {"src/os/linux.rs", "fn l() {}\n"}},
         {"my-app loc=5", "  lib loc=5", "    mod loc=4", "    linux loc=1"}},
        {"children of a file loaded through #[path] live beside it",
         {{"src/lib.rs", "#[path = \"platform/unix.rs\"]\nmod sys;\n"},
          {"src/platform/unix.rs", "mod fd;\n"},
          {"src/platform/fd.rs", "fn fd() {}\n"}},
         {"my-app loc=4", "  lib loc=4", "    mod loc=2", "    unix loc=2", "      mod loc=1", "      fd loc=1"}},
        {"conditional paths: a file outside the source folder is left, the same file twice is taken once",
         {{"src/lib.rs",
           "#[cfg_attr(a, path = \"../internal/gen.rs\")]\n"
           "#[cfg_attr(not(a), path = \"internal/gen.rs\")]\n"
           "mod gen;\ncfg_x! { #[path = \"internal/gen.rs\"] mod again; }\n"},
          {"internal/gen.rs", "fn outside() {}\n"},
          {"src/internal/gen.rs", "fn g() {}\n"}},
         {"my-app loc=5", "  lib loc=5", "    mod loc=4", "    gen loc=1"}},
        {"newer syntax keeps the declarations around it",
         {{"src/ffi.rs", "mod raw;\nunsafe extern \"C\" {\n    pub safe fn f();\n}\n"},
          {"src/ffi/raw.rs", "fn r() {}\n"}},
         {"my-app loc=5", "  ffi loc=5", "    mod loc=4", "    raw loc=1"}},
    };
    for (const Case& c : cases) {
        // A new tree for each case keeps the files of one layout from turning up as modules in the
        // next.
        testing::TempTree tree;
        tree.write("Cargo.toml", kManifest);
        for (const auto& [path, text] : c.files) tree.write(path, text);
        EXPECT_THAT(scan(tree).tree(), ElementsAreArray(c.tree)) << c.name;
    }
}

// Every block with its place, size and references (with their files and lines), for
// comparing two scans whole.
void dump(const core::BuildingBlock& block, const std::string& root, std::vector<std::string>& out) {
    // The root is cut so that the dump shows places within the tree. Unlike render, this also
    // prints references with file, line and statement, so that two dumps are equal only if those
    // agree too.
    const std::string path = block.path.starts_with(root) ? block.path.substr(root.size()) : block.path;
    out.push_back(block.name + " " + path + " loc=" + (block.loc ? std::to_string(*block.loc) : "-"));
    for (const auto& r : block.dependencies) {
        std::string line = "  -> " + r.package + "|" + r.module_path.value_or("~") + "|" + r.item;
        // The location is optional; a reference without one is written without a place.
        if (r.location) {
            const std::string file =
                r.location->file.starts_with(root) ? r.location->file.substr(root.size()) : r.location->file;
            line += " @" + file + ":" + std::to_string(r.location->line) + " " + r.location->statement;
        }
        out.push_back(line);
    }
    for (const auto& child : block.children) dump(child, root, out);
}

// Scanning the commits of a history keeps what was read from each text; a text met again
// in another place, under another package name or beside other packages must read as a
// fresh scan reads it.
TEST(ModuleScanner, KeptReadingsOfTextsGiveTheFreshScan) {
    testing::TempTree tree;
    // Each `use` depends on something outside the text: `super` on the file's place, `b` on the
    // packages around it, and `crate` on the package's name. A kept reading that had stored the
    // resolved form would go wrong once one of these changes.
    const std::string uses = "use super::n::x;\nuse b::g;\nuse crate::m::y;\npub fn y() {}\n";
    const std::string plain = "pub fn x() {}\n";
    struct Layout {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
    };
    const auto manifest = [](const std::string& name, const std::string& extra = "") {
        return "[package]\nname = \"" + name + "\"\n" + extra;
    };
    // Each layout changes one such circumstance while the texts stay largely the same: the file's
    // place, its depth, a package name, a declared dependency, or whether b exists at all.
    const std::vector<Layout> layouts = {
        {"first",
         {{"crates/a/Cargo.toml", manifest("a")},
          {"crates/a/src/lib.rs", "mod m;\nmod n;\n"},
          {"crates/a/src/m.rs", uses},
          {"crates/a/src/n.rs", plain},
          {"crates/b/Cargo.toml", manifest("b")},
          {"crates/b/src/lib.rs", "pub fn g() {}\n"}}},
        {"texts swapped",
         {{"crates/a/Cargo.toml", manifest("a")},
          {"crates/a/src/lib.rs", "mod m;\nmod n;\n"},
          {"crates/a/src/m.rs", plain},
          {"crates/a/src/n.rs", uses},
          {"crates/b/Cargo.toml", manifest("b")},
          {"crates/b/src/lib.rs", "pub fn g() {}\n"}}},
        {"a module folder",
         {{"crates/a/Cargo.toml", manifest("a")},
          {"crates/a/src/lib.rs", "mod m;\nmod n;\n"},
          {"crates/a/src/m/mod.rs", uses},
          {"crates/a/src/n.rs", plain},
          {"crates/b/Cargo.toml", manifest("b")},
          {"crates/b/src/lib.rs", "pub fn g() {}\n"}}},
        {"one level deeper",
         {{"crates/a/Cargo.toml", manifest("a")},
          {"crates/a/src/lib.rs", "mod m;\nmod n;\n"},
          {"crates/a/src/m/mod.rs", "pub mod k;\n"},
          {"crates/a/src/m/k.rs", uses},
          {"crates/a/src/n.rs", plain},
          {"crates/b/Cargo.toml", manifest("b")},
          {"crates/b/src/lib.rs", "pub fn g() {}\n"}}},
        {"b renamed",
         {{"crates/a/Cargo.toml", manifest("a")},
          {"crates/a/src/lib.rs", "mod m;\nmod n;\n"},
          {"crates/a/src/m.rs", uses},
          {"crates/a/src/n.rs", plain},
          {"crates/b/Cargo.toml", manifest("bee")},
          {"crates/b/src/lib.rs", "pub fn g() {}\n"}}},
        {"a renamed, b a dependency",
         {{"crates/a/Cargo.toml", manifest("ay", "[dependencies]\nb = { path = \"../b\" }\n")},
          {"crates/a/src/lib.rs", "mod m;\nmod n;\n"},
          {"crates/a/src/m.rs", uses},
          {"crates/a/src/n.rs", plain},
          {"crates/b/Cargo.toml", manifest("b")},
          {"crates/b/src/lib.rs", "pub fn g() {}\n"}}},
        {"b gone",
         {{"crates/a/Cargo.toml", manifest("a")},
          {"crates/a/src/lib.rs", "mod m;\nmod n;\n"},
          {"crates/a/src/m.rs", uses},
          {"crates/a/src/n.rs", plain}}},
    };
    const auto scan_now = [&] {
        std::vector<std::string> out;
        const Scanned scanned = scan(tree);
        // A failed scan is turned into its message, so that it appears as a difference between the
        // two lists instead of being read for a value it does not have.
        if (!scanned.packages) return std::vector<std::string>{scanned.packages.message()};
        for (const auto& package : scanned.packages.value()) dump(package, tree.root().string(), out);
        return out;
    };
    // One memo serves all layouts and both rounds, so readings kept from one layout are on offer
    // to the next. It is declared outside the loops and thus outlives each scope that refers to
    // it.
    TextMemo memo(TextMemo::default_budget());
    std::set<std::vector<std::string>> seen;
    // In the first round a layout can meet only readings from those before it. In the second it
    // also meets those of the layouts after it, and its own.
    for (int round = 0; round < 2; ++round) {
        for (const Layout& layout : layouts) {
            // Files of the previous layout would otherwise remain and be scanned as modules, for
            // instance m.rs beside m/mod.rs.
            std::filesystem::remove_all(tree / "crates");
            tree.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
            for (const auto& [file, text] : layout.files) tree.write(file, text);
            // This scan has to come before the scope below is opened, so that it reads without the
            // memo. The scope ends with the loop body, which leaves the next layout's fresh scan
            // without it as well.
            const std::vector<std::string> fresh = scan_now();
            const TextMemoScope scope(memo);
            EXPECT_EQ(scan_now(), fresh) << layout.name << ", round " << round;
            seen.insert(fresh);
        }
    }
    // If two layouts gave the same dump, a reading wrongly carried from one to the other would go
    // unnoticed. The second round adds nothing to the set, because its fresh scans repeat those of
    // the first.
    EXPECT_EQ(seen.size(), layouts.size());  // each layout reads differently
}

}  // namespace
}  // namespace quillmesh::scanner::rust
