/*
 * Tests reading imports from Go source, turning them into references, and scanning whole directory
 * trees. The import tests pass source strings to extract_imports, some also to
 * fallback_extract_imports, and compare the map's entries as flat strings in source order. The
 * classification test fills an ImportMap by hand, so no parser takes part in it. The scan tests
 * write files into a TempTree, call scan_go_workspace on its root and check blocks, line counts,
 * references and logged warnings. Each test builds its own input, so they depend on no order among
 * themselves.
 */
#include "scanner/go/module_scanner.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/log_test_support.hpp"
#include "scanner/go/go_scanner.hpp"
#include "scanner/temp_tree_test_support.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/parse_test_support.hpp"

namespace quillmesh::scanner::go {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using testing::LogCapture;
using testing::TempTree;

// Flattens a reference to "package|module_path|item", with "-" for an absent module path. The line
// follows as "@3" only when there is a location, so an expected "lib|-|lib" also asserts that a
// package-level reference carries none.
std::string describe(const core::DependencyReference& reference) {
    std::string out = reference.package + "|" + reference.module_path.value_or("-") + "|" + reference.item;
    if (reference.location) out += "@" + std::to_string(reference.location->line);
    return out;
}

// Keeps the order of the references, so a comparison with an expected list checks their order and
// number as well as their content.
std::vector<std::string> describe_all(const std::vector<core::DependencyReference>& references) {
    std::vector<std::string> out;
    for (const auto& reference : references) out.push_back(describe(reference));
    return out;
}

// Each import as "path@line:statement", in source order.
std::vector<std::string> placed(const ImportMap& imports) {
    std::vector<std::string> out;
    for (const ImportMap::Entry* entry : imports.in_source_order()) {
        out.push_back(std::string(entry->target) + "@" + std::to_string(entry->first.line) + ":" +
                      std::string(entry->first.statement));
    }
    return out;
}

TEST(GoImports, GroupsAliasesAndRepeats) {
    const std::string source =
        "package api\n"
        "\n"
        "import \"fmt\"\n"
        "import (\n"
        "\tdb \"example.org/shop/internal/db\"\n"
        "\t_ \"example.org/lib/util\" // side effects\n"
        "\t`example.org/raw`\n"
        ")\n"
        "import \"fmt\"\n";
    const ImportMap imports = extract_imports(source);
    std::vector<std::string> seen;
    for (const ImportMap::Entry* entry : imports.in_source_order()) {
        seen.push_back(std::string(entry->target) + "@" + std::to_string(entry->first.line) + ":" +
                       std::string(entry->first.statement) + "#" + std::to_string(entry->count));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "fmt@3:import \"fmt\"#2",
                        "example.org/shop/internal/db@5:db \"example.org/shop/internal/db\"#1",
                        "example.org/lib/util@6:_ \"example.org/lib/util\" // side effects#1",
                    }));

    // The size counts distinct targets, not specs: five specs are written, fmt repeats, and
    // read_import_spec turns down the path that does not begin with a double quote, which leaves
    // three.
    const ImportMap fallback = fallback_extract_imports(source);
    EXPECT_EQ(fallback.size(), 3u);
    EXPECT_TRUE(fallback.contains("example.org/lib/util"));
}

TEST(GoImports, EveryImportDeclarationOfACleanTree) {
    // Declarations after a function and a quoted path inside a body: only import
    // declarations count, wherever they stand at the top level.
    const std::string source =
        "package a\n"
        "import \"example.org/a/first\"\n"
        "func f() string { return \"example.org/not/an/import\" }\n"
        "import (\n"
        "\t\"example.org/a/second\"\n"
        ")\n"
        "var v = 1\n"
        "import z \"example.org/a/third\"\n";
    // The reader of the text must not be what finds them.
    ASSERT_TRUE(treesitter::testing::parses_cleanly(treesitter::go_language(), source));
    const ImportMap imports = extract_imports(source);
    std::vector<std::string> seen;
    for (const ImportMap::Entry* entry : imports.in_source_order()) {
        seen.push_back(std::string(entry->target) + "@" + std::to_string(entry->first.line));
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"example.org/a/first@2", "example.org/a/second@5", "example.org/a/third@8"}));
}

// Read from the text alone, a file gives what its tree gives: every import form on
// its line, with its statement, and nothing from comments and strings.
TEST(GoImports, TheTextAloneReadsWhatTheTreeReads) {
    struct Case {
        const char* label;
        std::string source;
        std::vector<std::string> imports;  // path@line:statement
    };
    const std::vector<Case> cases = {
        {"single, named, dot and blank imports, and a group over lines",
         "package a\nimport \"fmt\"\nimport x \"example.org/a/x\"\nimport (\n\t. \"example.org/a/dot\"\n"
         "\t_ \"example.org/a/blank\" // side effects\n\n\t\"example.org/a/plain\"; \"example.org/a/same\"\n)\n"
         "import (\"example.org/a/one\")\nfunc f() {}\n",
         {"fmt@2:import \"fmt\"", "example.org/a/x@3:import x \"example.org/a/x\"",
          "example.org/a/dot@5:. \"example.org/a/dot\"",
          "example.org/a/blank@6:_ \"example.org/a/blank\" // side effects",
          "example.org/a/plain@8:\"example.org/a/plain\"; \"example.org/a/same\"",
          "example.org/a/same@8:\"example.org/a/plain\"; \"example.org/a/same\"",
          "example.org/a/one@10:import (\"example.org/a/one\")"}},
        {"comments, raw strings and runes hold no import",
         "package a\n/* import \"example.org/a/c1\"\n*/\n// import \"example.org/a/c2\"\n"
         "import \"example.org/a/x\" /* import \"example.org/a/c3\" */\n"
         "var s = `C:\\`\nvar t = `\nimport \"example.org/a/raw\"\n`\nvar q = '\"'\nvar u = \"import "
         "\\\"example.org/a/s\\\"\"\n",
         {"example.org/a/x@5:import \"example.org/a/x\" /* import \"example.org/a/c3\" */"}},
        {"a back-quoted path is no import the grammar reads",
         "package a\nimport `example.org/a/raw`\nimport \"example.org/a/y\"\n",
         {"example.org/a/y@3:import \"example.org/a/y\""}},
    };
    // Both readers are held to one expected list, so a change to either that makes them disagree
    // on lines, statements or targets fails here. The label names the case in the failure output.
    for (const Case& c : cases) {
        EXPECT_EQ(placed(extract_imports(c.source)), c.imports) << c.label;
        EXPECT_EQ(placed(fallback_extract_imports(c.source)), c.imports) << c.label;
    }
}

// The filler alone holds kStatementBound zeros, so the first line exceeds that bound whatever the
// imports before it add. A changed bound needs no change here.
TEST(GoImports, AnOverlongLineGivesEachImportItsOwnText) {
    // Generated code on one line: each spec carries its own text, not the line.
    const std::string filler = "var pad = []int{" + std::string(kStatementBound, '0') + "}; ";
    const std::string source =
        "package a; import \"example.org/a/x\"; import (y \"example.org/a/y\"; \"example.org/a/z\"); " + filler +
        "\nimport \"example.org/a/w\"\n";
    // On the overlong line a statement runs from the spec's name, or its path if it has none, to
    // the closing quote: y is kept, the import keyword is not. The last import stands on a short
    // line of its own and so keeps the whole line, keyword included.
    const std::vector<std::string> expected = {
        "example.org/a/x@1:\"example.org/a/x\"",
        "example.org/a/y@1:y \"example.org/a/y\"",
        "example.org/a/z@1:\"example.org/a/z\"",
        "example.org/a/w@2:import \"example.org/a/w\"",
    };
    EXPECT_EQ(placed(extract_imports(source)), expected);
    // So does the reader of the text alone.
    EXPECT_EQ(placed(fallback_extract_imports(source)), expected);
}

// A tree with an error region keeps the imports it holds; the reader of the text adds
// only directives on lines an error region touches, never ones written in a
// comment or a raw string elsewhere in the file.
TEST(GoImports, ErrorRegionsAreReadLineByLineAndNothingElse) {
    // Here the expected imports are bare paths in source order; lines and statements are not
    // compared.
    struct Case {
        const char* label;
        std::string source;
        std::vector<std::string> imports;
    };
    // The three parentheses are never closed, so a source ending in this line has a tree with
    // errors. That brings the reader of the text into play, while the comment or raw string under
    // test stands before the error.
    const std::string broken = "func f() { ((( }\n";
    // In the last case here the text reader counts the parentheses of f(): "(" raises depth to 1
    // and ")" lowers it to 0, so neither ends the group. The ")" on the final line, met at depth
    // 0, does. Until then b with its path is an ordinary named spec and the path ending in z an
    // unnamed one.
    std::vector<Case> cases = {
        {"a directive after syntax the grammar cannot place",
         "package a\nimport \"example.org/a/x\"\nfunc (((\nimport \"example.org/a/y\"\n",
         {"example.org/a/x", "example.org/a/y"}},
        {"a directive in a block comment",
         "package a\nimport \"example.org/a/x\"\n/*\nimport \"example.org/a/commented\"\n*/\n" + broken,
         {"example.org/a/x"}},
        {"a directive in a raw string",
         "package a\nimport \"example.org/a/x\"\nvar s = `\nimport \"example.org/a/raw\"\n`\n" + broken,
         {"example.org/a/x"}},
        {"the specs of a group the tree could not place",
         "package a\nfunc f() {\nimport (\n\t\"example.org/a/y\"\n)\n}\n",
         {"example.org/a/y"}},
        // Its parentheses once closed the group.
        {"the specs of a group after a line in error inside it",
         "package a\nimport (\n\t\"example.org/a/x\"\nfunc f() {\n\tb \"example.org/a/y\"\n\t\"example.org/a/z\"\n)\n",
         {"example.org/a/x", "example.org/a/y", "example.org/a/z"}},
    };
    // Blocks opened and never closed nest as deep as the file is long: the specs the
    // tree holds are found at every depth, in the order the file writes them.
    std::string nested;
    // Opens 2000 braces and closes none. A group follows the brace when i is 0, 500, 1000 or 1500,
    // so n0 stands one brace deep and n1500 stands 1501 deep.
    for (int i = 0; i < 2000; ++i)
        nested += i % 500 == 0 ? "{\nimport (\n\t\"example.org/a/n" + std::to_string(i) + "\"\n)\n" : "{\n";
    cases.push_back({"specs anywhere in a deeply nested error region",
                     "package a\nimport (\n\t\"example.org/a/x\"\n\tb \"example.org/a/y\"\n)\n" + nested,
                     {"example.org/a/x", "example.org/a/y", "example.org/a/n0", "example.org/a/n500",
                      "example.org/a/n1000", "example.org/a/n1500"}});
    for (const Case& c : cases) {
        const ImportMap imports = extract_imports(c.source);
        std::vector<std::string> found;
        for (const ImportMap::Entry* entry : imports.in_source_order()) found.push_back(std::string(entry->target));
        EXPECT_EQ(found, c.imports) << c.label;
    }
}

TEST(GoImports, Classification) {
    // The plugin module lies below shop's path, so both claim example.org/shop/plugin/hooks; the
    // longer path, 23 characters against 16, wins. The module tool has no dot in its path, which
    // would make tool/x look like the standard library if modules were not tried first.
    const std::vector<ModuleInfo> infos = {
        {"shop", "example.org/shop"},
        {"lib", "example.org/lib"},
        {"plugin", "example.org/shop/plugin"},
        {"tool", "tool"},
    };
    struct Case {
        std::string module_path;
        std::string dir_import_path;
        std::string import;
        std::vector<std::string> expected;
    };
    // An empty expected list means no reference at all: fmt has no dot in its first segment and no
    // module claims it, and the second case imports the file's own package. For shopping, the
    // character after the 16 of example.org/shop is "p" and not "/", so the import falls to the
    // outside branch, which keeps the first and last segments.
    const Case cases[] = {
        {"example.org/shop", "example.org/shop/internal/api", "fmt", {}},
        {"example.org/shop", "example.org/shop/internal/api", "example.org/shop/internal/api", {}},
        {"example.org/shop",
         "example.org/shop/internal/api",
         "example.org/shop/internal/db",
         {"shop|internal::db|db@1"}},
        {"example.org/shop", "example.org/shop/internal/api", "example.org/shop", {"shop|-|shop@1"}},
        {"example.org/shop", "example.org/shop/internal/api", "example.org/lib/util", {"lib|util|util@1"}},
        {"example.org/shop", "example.org/shop/internal/api", "example.org/lib", {"lib|-|lib@1"}},
        // Whole segments only: shop does not claim shopping.
        {"example.org/shop", "example.org/shop", "example.org/shopping/x", {"example.org|-|x@1"}},
        // The nested module is its own, also for the outer module's files.
        {"example.org/shop", "example.org/shop", "example.org/shop/plugin/hooks", {"plugin|hooks|hooks@1"}},
        // A module path without a dot keeps its internal and cross references.
        {"shop", "shop/cmd", "shop/internal/db", {"shop|internal::db|db@1"}},
        {"example.org/shop", "example.org/shop", "tool/x", {"tool|x|x@1"}},
        // A major-version module names its package after the segment before.
        {"example.org/api/v2", "example.org/api/v2", "example.org/api/v2/types", {"api|types|types@1"}},
        {"example.org/shop", "example.org/shop", "example.net/pkg/errors", {"example.net|-|errors@1"}},
    };
    for (const Case& c : cases) {
        ImportMap imports;
        // The line given here is what appears as "@1" in the expected references.
        imports.add(c.import, 1, "\"" + c.import + "\"");
        const auto references =
            convert_imports_to_dependencies(imports, c.dir_import_path, c.module_path, infos, "f.go");
        EXPECT_EQ(describe_all(references), c.expected) << c.module_path << " imports " << c.import;
        // The file name is not part of describe's text, so it is checked separately. Cases that
        // expect no reference pass through without entering the loop.
        for (const auto& reference : references) {
            ASSERT_TRUE(reference.location.has_value());
            EXPECT_EQ(reference.location->file, "f.go");
        }
    }
    // An empty module path claims nothing: the import lies outside.
    ImportMap imports;
    // claims refuses an empty module path, and the empty directory path does not equal the import,
    // so it is not skipped as the file's own package. Its first segment has a dot, which leaves
    // the outside branch.
    imports.add("example.org/anything", 1, "x");
    EXPECT_EQ(describe_all(convert_imports_to_dependencies(imports, "", "", {}, "f.go")),
              std::vector<std::string>{"example.org|-|anything@1"});
}

// Looks at direct children only and returns the first of that name, or nullptr. The pointer leads
// into the block's own children, so it must not outlive the scanned workspace.
const BuildingBlock* child(const BuildingBlock& block, const std::string& name) {
    for (const BuildingBlock& c : block.children) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

TEST(GoScan, PackageTreeOfAModule) {
    TempTree tree;
    tree.write("go.mod", "module example.org/shop\nrequire example.org/lib v1.0.0\n");
    tree.write("main.go", "package main\n\nimport \"example.org/shop/internal/db\"\n\nfunc main() {}\n");
    tree.write("internal/db/db.go", "package db\n// comment counts\n\nvar X = 1\n");
    tree.write("internal/db/db_test.go", "package db\n");
    tree.write("internal/db/B.go", "package db\n");
    tree.write("internal/db/notes.txt", "text\n");
    tree.write("docs/readme.md", "# docs\n");
    tree.write("vendor/x/x.go", "package x\n");
    tree.write(".git/h.go", "package h\n");
    tree.write("ignored/i.go", "package i\n");
    tree.write("plugin/go.mod", "module example.org/shop/plugin\n");
    tree.write("plugin/p.go", "package plugin\nimport \"example.org/shop/internal/db\"\n");
    ScanConfig config;
    config.ignore_paths = std::vector<std::string>{"ignored"};
    // The tree has no go.work; the two modules are found through their go.mod files alone.
    Result<core::Workspace> scanned = scan_go_workspace(tree.root(), config);
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    ASSERT_EQ(scanned->roots.size(), 2u);
    const BuildingBlock& shop = scanned->roots[0];
    EXPECT_EQ(shop.name, "shop");
    EXPECT_EQ(shop.path, "");
    // Blank lines do not count, comment lines do: 3 for main.go, 3 for db.go and 1 each for B.go
    // and db_test.go. The plugin's lines belong to its own root.
    EXPECT_EQ(shop.loc, 3u + 3u + 1u + 1u);
    // The two are the Module block for the sources in the root directory itself and the internal
    // directory. The docs, vendor, .git and ignored directories leave no block.
    ASSERT_EQ(shop.children.size(), 2u);
    const BuildingBlock& own = shop.children[0];
    EXPECT_EQ(own.name, "shop");
    EXPECT_EQ(own.kind, BuildingBlockKind::Module);
    ASSERT_EQ(own.children.size(), 1u);
    EXPECT_EQ(own.children[0].path, "main.go");
    EXPECT_EQ(describe_all(own.children[0].dependencies), std::vector<std::string>{"shop|internal::db|db@3"});
    const BuildingBlock& internal = shop.children[1];
    EXPECT_EQ(internal.kind, BuildingBlockKind::Directory);
    EXPECT_EQ(internal.path, "internal");
    ASSERT_EQ(internal.children.size(), 1u);
    const BuildingBlock& db = internal.children[0];
    EXPECT_EQ(db.kind, BuildingBlockKind::Module);
    EXPECT_EQ(db.path, "internal/db");
    std::vector<std::string> files;
    for (const BuildingBlock& f : db.children) files.push_back(f.name + ":" + std::to_string(*f.loc));
    // File blocks are named without their extension and come sorted, not in the order written
    // above; notes.txt gives none.
    EXPECT_EQ(files, (std::vector<std::string>{"B:1", "db:3", "db_test:1"}));
    EXPECT_EQ(db.loc, 5u);
    EXPECT_EQ(child(shop, "plugin"), nullptr);  // scanned once, as itself

    const BuildingBlock& plugin = scanned->roots[1];
    EXPECT_EQ(plugin.name, "plugin");
    EXPECT_EQ(plugin.path, "plugin");
    EXPECT_EQ(plugin.loc, 2u);
    // The plugin's import of the outer module becomes a package-level reference.
    EXPECT_EQ(describe_all(plugin.dependencies), std::vector<std::string>{"shop|-|shop"});
    // This reference comes from the require line in go.mod: no source in the tree imports lib.
    EXPECT_EQ(describe_all(shop.dependencies), std::vector<std::string>{"lib|-|lib"});
}

TEST(GoScan, CrossModuleReferencesOncePerModuleAfterRequirements) {
    TempTree tree;
    tree.write("go.work", "use (\n  ./a\n  ./b\n)\n");
    tree.write("a/go.mod", "module example.org/a\nrequire example.org/x/tools v1\n");
    tree.write("a/one.go", "package a\nimport \"example.org/b/util\"\n");
    tree.write("a/sub/two.go", "package sub\nimport \"example.org/b\"\n");
    tree.write("b/go.mod", "module example.org/b\n");
    tree.write("b/util/u.go", "package util\n");
    tree.write("b/docs/only.txt", "x\n");
    Result<core::Workspace> scanned = scan_go_workspace(tree.root(), ScanConfig{});
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    ASSERT_EQ(scanned->roots.size(), 2u);
    // The requirement comes first, named tools after the last segment of its path. The two files
    // of module a import b/util and b, yet b appears once, without module path or location.
    EXPECT_EQ(describe_all(scanned->roots[0].dependencies), (std::vector<std::string>{"tools|-|tools", "b|-|b"}));
    // A module whose directory holds only subdirectories has no leading Module block.
    const BuildingBlock& b = scanned->roots[1];
    // The docs directory holds no Go source and so adds no second child.
    ASSERT_EQ(b.children.size(), 1u);
    EXPECT_EQ(b.children[0].name, "util");

    ScanConfig only_b;
    only_b.packages = std::vector<std::string>{"b"};
    Result<core::Workspace> selected = scan_go_workspace(tree.root(), only_b);
    ASSERT_TRUE(selected.ok());
    ASSERT_EQ(selected->roots.size(), 1u);
    EXPECT_EQ(selected->roots[0].name, "b");
}

TEST(GoScan, UnreadableFileIsLeftOutWithAWarning) {
    TempTree tree;
    tree.write("go.mod", "module example.org/m\n");
    tree.write("ok.go", "package m\n");
    // The explicit length keeps the zero byte, at which a plain string literal would be cut: 10
    // characters of package line, two invalid bytes, the zero and a line break make 14.
    tree.write("bad.go", std::string("package m\n\xff\xfe\0\n", 14));
    // A FIFO where a nested module's go.mod would be: reading it must not wait for a writer.
    tree.write("sub/");
    ASSERT_EQ(::mkfifo((tree / "sub/go.mod").c_str(), 0600), 0);
    LogCapture log;
    Result<core::Workspace> scanned = scan_go_workspace(tree.root(), ScanConfig{});
    ASSERT_TRUE(scanned.ok());
    // The scan still succeeds, with ok.go as the single file block; neither bad.go nor the sub
    // directory leaves an empty one behind.
    ASSERT_EQ(scanned->roots[0].children.size(), 1u);
    ASSERT_EQ(scanned->roots[0].children[0].children.size(), 1u);
    EXPECT_EQ(scanned->roots[0].children[0].children[0].name, "ok");
    // Modules are found before their sources are read, so the warning about go.mod precedes the
    // one about bad.go.
    ASSERT_EQ(log.warnings().size(), 2u);
    EXPECT_EQ(log.warnings()[0], "Failed to read Go module at " + (tree.root() / "sub").string() + ": Failed to read " +
                                     (tree.root() / "sub/go.mod").string() + ": not a regular file");
    EXPECT_EQ(log.warnings()[1],
              "Failed to read " + (tree.root() / "bad.go").string() + ": stream did not contain valid UTF-8");
}

TEST(GoScan, UnreadableDirectoryIsNamedInAWarningAndTheScanGoesOn) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    TempTree tree;
    tree.write("go.mod", "module example.org/m\n");
    tree.write("ok.go", "package m\n");
    tree.write("locked/hidden.go", "package locked\n");
    // Mode 0 takes away the right to list the directory, so the scan can see that it exists but
    // not what it holds.
    ASSERT_EQ(::chmod((tree / "locked").c_str(), 0), 0);
    LogCapture log;
    // The mode is put back straight after the scan, before an ASSERT can leave the test early: a
    // directory that cannot be listed could not be emptied and removed either.
    Result<core::Workspace> scanned = scan_go_workspace(tree.root(), ScanConfig{});
    ::chmod((tree / "locked").c_str(), 0700);
    ASSERT_TRUE(scanned.ok());
    ASSERT_EQ(scanned->roots[0].children.size(), 1u);
    EXPECT_EQ(scanned->roots[0].children[0].children.size(), 1u);
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_EQ(log.warnings()[0], "Skipping \"" + (tree.root() / "locked").string() +
                                     "\": the directory cannot be read: Permission denied");
}

TEST(GoScanner, WorkspaceRootOnlyWithGoWork) {
    TempTree tree;
    tree.write("mod/go.mod", "module m\n");
    tree.write("work/go.work", "use .\n");
    const GoScanner scanner;
    // A go.mod by itself marks a module, not a workspace root.
    EXPECT_FALSE(scanner.is_workspace_root(tree / "mod"));
    EXPECT_TRUE(scanner.is_workspace_root(tree / "work"));
}

}  // namespace
}  // namespace quillmesh::scanner::go
