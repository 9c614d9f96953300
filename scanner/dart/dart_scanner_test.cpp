/*
 * Checks the Dart scanner from single directives up to whole workspace scans. The directive tests
 * run a reader based on the syntax tree and, in several cases, a second one that works from the
 * text alone, and hold both to the same result. Classification tests feed hand-built import maps
 * to the conversion step, without files on disk. Discovery and scan tests write temporary trees
 * and compare the resulting blocks, capturing the log where a warning is part of the outcome.
 * References and import entries are flattened to strings, so that one comparison covers content,
 * order and line.
 */
#include "scanner/dart/dart_scanner.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/log_test_support.hpp"
#include "scanner/block_test_support.hpp"
#include "scanner/dart/module_scanner.hpp"
#include "scanner/dart/package_finder.hpp"
#include "scanner/temp_tree_test_support.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/parse_test_support.hpp"

namespace quillmesh::scanner::dart {
namespace {

using core::BuildingBlock;
using testing::LogCapture;
using testing::TempTree;

// The form is package|module path|item@line, for example "app|lib::c|c@1". A missing module path
// shows as "-", and a reference without a location has no @ part, which tells package-level
// references such as "b|-|b" from those of a file.
std::string describe(const core::DependencyReference& reference) {
    std::string out = reference.package + "|" + reference.module_path.value_or("-") + "|" + reference.item;
    if (reference.location) out += "@" + std::to_string(reference.location->line);
    return out;
}

std::vector<std::string> describe_all(const std::vector<core::DependencyReference>& references) {
    std::vector<std::string> out;
    for (const auto& reference : references) out.push_back(describe(reference));
    return out;
}

// Follows source order and shows the line of the first occurrence, so a failed comparison reveals
// a wrong order or line as well as a wrong target.
std::vector<std::string> targets(const ImportMap& map) {
    std::vector<std::string> out;
    for (const ImportMap::Entry* entry : map.in_source_order()) {
        out.push_back(std::string(entry->target) + "@" + std::to_string(entry->first.line));
    }
    return out;
}

TEST(DartUris, DirectivesOfEveryKind) {
    const std::string source =
        "library app;\n"
        "import 'dart:async';\n"
        "import \"package:app/src/x.dart\" as x show X;\n"
        "export 'src/y.dart' hide Y;\n"
        "import 'io_impl.dart'\n"
        "    if (dart.library.html) 'web_impl.dart';\n"
        "part 'a.g.dart';\n"
        "part of 'other.dart';\n"
        "import 'deferred.dart' deferred as d;\n"
        "void main() {}\n";
    EXPECT_EQ(targets(extract_uris(source)),
              (std::vector<std::string>{"dart:async@2", "package:app/src/x.dart@3", "src/y.dart@4", "io_impl.dart@5",
                                        "web_impl.dart@6", "a.g.dart@7", "deferred.dart@9"}));
    EXPECT_EQ(targets(fallback_extract_uris(source)), targets(extract_uris(source)));
}

// Read from the text alone, a file gives what its tree gives: every directive's URIs
// on their lines, with their statements, and nothing from comments and strings.
TEST(DartUris, TheTextAloneReadsWhatTheTreeReads) {
    struct Case {
        const char* label;
        std::string source;
        std::vector<std::string> uris;  // uri@line:statement
    };
    const std::vector<Case> cases = {
        {"every directive form, over lines",
         "library app;\nimport 'a.dart' as a show A, B hide C;\nexport\n  \"b.dart\";\n"
         "import 'c.dart'\n    if (dart.library.io) 'c_io.dart'\n    if (dart.library.html == 'true') "
         "'c_web.dart';\npart 'd.dart';\npart of 'e.dart';\nimport 'f.dart' deferred as f;\n",
         {"a.dart@2:import 'a.dart' as a show A, B hide C;", "b.dart@4:\"b.dart\";", "c.dart@5:import 'c.dart'",
          "c_io.dart@6:if (dart.library.io) 'c_io.dart'", "c_web.dart@7:if (dart.library.html == 'true') 'c_web.dart';",
          "d.dart@8:part 'd.dart';", "f.dart@10:import 'f.dart' deferred as f;"}},
        {"nested comments, multi-line and raw strings, interpolation",
         "/* a /* nested */\nimport 'c1.dart';\n*/\nimport 'a.dart'; // import 'c2.dart';\n"
         "var s = '''\nimport 's1.dart';\n''';\nvar t = \"\"\"\nexport 's2.dart';\n\"\"\";\n"
         "var u = r'''\\\nimport 's3.dart';\n''';\nvar v = r'\\';\nvar w = '${f('x')}';\n"
         "var x = \"${\"'\"}\";\nimport 'b.dart';\n",
         {"a.dart@4:import 'a.dart'; // import 'c2.dart';", "b.dart@17:import 'b.dart';"}},
    };
    for (const Case& c : cases) {
        // Both readers are held to the same expected list, so a difference between them fails the
        // case even if one of them is right.
        for (const ImportMap& uris : {extract_uris(c.source), fallback_extract_uris(c.source)}) {
            std::vector<std::string> found;
            for (const ImportMap::Entry* entry : uris.in_source_order()) {
                found.push_back(std::string(entry->target) + "@" + std::to_string(entry->first.line) + ":" +
                                std::string(entry->first.statement));
            }
            EXPECT_EQ(found, c.uris) << c.label;
        }
    }
}

// A tree with an error region keeps the directives it holds; the reader of the text adds
// only those on lines an error region touches, never ones in a comment or a
// string elsewhere in the file.
TEST(DartUris, ErrorRegionsAreReadLineByLineAndNothingElse) {
    struct Case {
        const char* label;
        std::string source;
        std::vector<std::string> uris;
    };
    // Put at the end of a source, this gives the file an error region on a line of its own, away
    // from the comment or string that holds the decoy directive. The reader of the text must then
    // leave the decoy alone.
    const std::string broken = "void f() { ((( }\n";
    const std::vector<Case> cases = {
        {"a directive in a block comment", "import 'a.dart';\n/*\nimport 'c.dart';\n*/\n" + broken, {"a.dart@1"}},
        {"a directive in a raw string",
         "import 'a.dart';\nvar s = r\"\"\"\nimport 'd.dart';\n\"\"\";\n" + broken,
         {"a.dart@1"}},
        {"a directive over lines the tree could not place", "void f() {\nimport\n  'a.dart';\n", {"a.dart@3"}},
        {"a directive in a multi-line string",
         "import 'a.dart';\nvar s = '''\nexport 'e.dart';\n''';\n" + broken,
         {"a.dart@1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(targets(extract_uris(c.source)), c.uris) << c.label;
}

TEST(DartUris, EveryDirectiveOfACleanTree) {
    // A string that merely looks like a URI, inside a body, is no directive. The
    // import of line 5 has more conditions and names than a node's few children.
    std::string many = "import 'base.dart'";
    std::vector<std::string> expected = {"io_impl.dart@2",  "web_impl.dart@2",          "src/y.dart@3",
                                         "src/y_io.dart@3", "package:app/src/x.dart@4", "base.dart@5"};
    for (int i = 0; i < 12; ++i) {
        many += " if (dart.library.c" + std::to_string(i) + ") 'c" + std::to_string(i) + ".dart'";
        expected.push_back("c" + std::to_string(i) + ".dart@5");
    }
    expected.push_back("a.part.dart@6");
    // The names A0 to A11 lengthen the same directive but are no URIs, so they add nothing to
    // `expected`.
    many += " show A0";
    for (int i = 1; i < 12; ++i) many += ", A" + std::to_string(i);
    const std::string source =
        "library app;\n"
        "import 'io_impl.dart' if (dart.library.html) 'web_impl.dart';\n"
        "export 'src/y.dart' if (dart.library.io) 'src/y_io.dart' hide Y;\n"
        "import 'package:app/src/x.dart' as x;\n" +
        many + ";\n" +
        "part 'a.part.dart';\n"
        "class C {\n"
        "  String f() => 'not/a/directive.dart';\n"
        "}\n";
    // The reader of the text must not be what finds them.
    ASSERT_TRUE(treesitter::testing::parses_cleanly(treesitter::dart_language(), source));
    EXPECT_EQ(targets(extract_uris(source)), expected);
}

TEST(DartUris, AnOverlongLineGivesEachDirectiveItsOwnText) {
    // The filler alone holds kStatementBound zeros plus its declaration, so the first line is sure
    // to exceed the bound. Its directives must then be cut out one by one, where a shorter line
    // would be given whole.
    const std::string filler = "var pad = [" + std::string(kStatementBound, '0') + "];";
    const std::string source =
        "import 'a.dart' if (dart.library.io) 'a_io.dart'; export 'b.dart' show B; part 'c.dart'; " + filler +
        "\nimport 'd.dart';\n";
    std::vector<std::string> seen;
    const ImportMap imports = extract_uris(source);
    for (const ImportMap::Entry* entry : imports.in_source_order()) {
        seen.push_back(std::string(entry->target) + ":" + std::string(entry->first.statement));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "a.dart:import 'a.dart' if (dart.library.io) 'a_io.dart';",
                        "a_io.dart:if (dart.library.io) 'a_io.dart'",
                        "b.dart:export 'b.dart' show B;",
                        "c.dart:part 'c.dart';",
                        "d.dart:import 'd.dart';",
                    }));
    // So does the reader of the text alone.
    const ImportMap fallback = fallback_extract_uris(source);
    std::vector<std::string> alone;
    for (const ImportMap::Entry* entry : fallback.in_source_order()) {
        alone.push_back(std::string(entry->target) + ":" + std::string(entry->first.statement));
    }
    EXPECT_EQ(alone, seen);
}

TEST(DartUris, Classification) {
    // These stand for the packages of the workspace. A package outside the set, such as
    // collection, gives a reference without a module path.
    const std::unordered_set<std::string> names = {"app", "b"};
    struct Case {
        std::string file;
        std::string uri;
        std::vector<std::string> expected;
    };
    // Relative URIs resolve against the folder of the file: ../c.dart from lib/src/a.dart becomes
    // lib/c.dart and then lib::c. Package URIs gain the lib folder, so package:app/a.dart is
    // lib::a even when imported from test. No reference comes from dart: libraries, generated
    // files, a package URI without a path, or a path that climbs above the package.
    const Case cases[] = {
        {"lib/src/a.dart", "b.dart", {"app|lib::src::b|b@1"}},
        {"lib/src/a.dart", "../c.dart", {"app|lib::c|c@1"}},
        {"lib/src/a.dart", "../../../x.dart", {}},
        {"test/a_test.dart", "package:app/a.dart", {"app|lib::a|a@1"}},
        {"lib/a.dart", "package:b/src/models/user.dart", {"b|lib::src::models::user|user@1"}},
        {"lib/a.dart", "dart:async", {}},
        {"lib/a.dart", "a.g.dart", {}},
        {"lib/a.dart", "package:collection/collection.dart", {"collection|-|collection@1"}},
        {"lib/a.dart", "package:app", {}},
        {"lib/a.dart", "./src/x.dart", {"app|lib::src::x|x@1"}},
    };
    for (const Case& c : cases) {
        ImportMap uris;
        uris.add(c.uri, 1, "import '" + c.uri + "';");
        EXPECT_EQ(describe_all(convert_uris_to_dependencies(uris, "app", names, c.file, c.file)), c.expected)
            << c.file << " -> " << c.uri;
    }
    // Two URIs of one outside package give one reference; the same module through
    // both a package and a relative URI gives one of each kind.
    ImportMap uris;
    uris.add("package:collection/a.dart", 1, "s");
    uris.add("package:collection/b.dart", 2, "s");
    uris.add("package:app/src/x.dart", 3, "s");
    uris.add("src/x.dart", 4, "s");
    uris.add("./src/../src/x.dart", 5, "s");
    EXPECT_EQ(describe_all(convert_uris_to_dependencies(uris, "app", names, "lib/a.dart", "lib/a.dart")),
              (std::vector<std::string>{"collection|-|a@1", "app|lib::src::x|x@3", "app|lib::src::x|x@4"}));

    LogCapture log;
    ImportMap escaping;
    // The folder lib/src allows two steps up, so the third leaves the package. Resolution uses the
    // path within the package, while the warning shows the last argument, which also carries the
    // package folder p.
    escaping.add("../../../x.dart", 1, "s");
    EXPECT_TRUE(convert_uris_to_dependencies(escaping, "app", names, "lib/src/a.dart", "p/lib/src/a.dart").empty());
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{
                  "Relative import escapes package root, skipping: ../../../x.dart in p/lib/src/a.dart"});
}

TEST(DartUris, HelpersTables) {
    // Empty and "." components vanish from the file path as well as from the URI, and a leading
    // slash adds no level. A climb past the top gives nullopt and is not clamped to the root.
    EXPECT_EQ(resolve_relative("lib/src/a.dart", "../b/./c.dart"), "lib/b/c.dart");
    EXPECT_EQ(resolve_relative("a.dart", "x//y.dart"), "x/y.dart");
    EXPECT_EQ(resolve_relative("a.dart", "../x.dart"), std::nullopt);
    EXPECT_EQ(resolve_relative("lib//./src/a.dart", "b.dart"), "lib/src/b.dart");
    EXPECT_EQ(resolve_relative("/lib/src/a.dart", "../../b.dart"), "b.dart");
    // Every trailing .dart is removed, not just the last one.
    EXPECT_EQ(file_stem_of("src/models/user.dart.dart"), "user");
    EXPECT_EQ(file_stem_of("user"), "user");
    EXPECT_TRUE(is_generated("lib/a.freezed.dart"));
    EXPECT_TRUE(is_generated("lib/a.pbgrpc.dart"));
    // The suffix test is case-sensitive.
    EXPECT_FALSE(is_generated("lib/a.G.dart"));
}

TEST(Pubspec, ReaderTable) {
    struct Case {
        std::string text;
        bool ok;
        std::optional<std::string> name;
        std::vector<std::string> dependencies;
    };
    // Dependency names are expected in alphabetical order, not in file order, and those under
    // dev_dependencies are left out. A dependency without a value, like collection, still counts.
    // An explicit null document is accepted and has no name, whereas empty text, a second
    // document, a repeated key, or a name or dependency section of the wrong shape is an error.
    const Case cases[] = {
        {"name: app\ndependencies:\n  path: ^1.0.0\n  collection:\n  my_lib:\n    path: ../my_lib\n"
         "dev_dependencies:\n  test: any\n",
         true,
         "app",
         {"collection", "my_lib", "path"}},
        {"name: app\n", true, "app", {}},
        {"~\n", true, std::nullopt, {}},
        {"name: app\ndependencies:\n  - a\n", false, std::nullopt, {}},
        {"name:\n  nested: x\n", false, std::nullopt, {}},
        {"", false, std::nullopt, {}},
        {"name: a\n---\nname: b\n", false, std::nullopt, {}},
        {"name: a\nname: b\n", false, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        Result<Pubspec> pubspec = parse_pubspec(c.text);
        // The fatal form is needed because the lines below read the parsed value, which exists
        // only on success. The message is asked for only when parsing failed.
        ASSERT_EQ(pubspec.ok(), c.ok) << c.text << (pubspec.ok() ? "" : pubspec.message());
        if (!c.ok) continue;
        EXPECT_EQ(pubspec->name, c.name) << c.text;
        EXPECT_EQ(pubspec->dependencies.value_or(std::vector<std::string>{}), c.dependencies) << c.text;
    }
}

TEST(DartDiscovery, EveryPubspecBelowTheRootInWalkOrder) {
    TempTree tree;
    tree.write("pubspec.yaml", "name: root_pkg\n");
    tree.write("packages/core/pubspec.yaml", "name: core\n");
    tree.write("tool/deep/er/pubspec.yaml", "name: deep\n");
    tree.write(".dart_tool/x/pubspec.yaml", "name: cached\n");
    tree.write("build/y/pubspec.yaml", "name: built\n");
    // An empty name is a problem of this one package: it is logged and left out, and the others
    // are still returned.
    tree.write("nameless/pubspec.yaml", "name:\n");
    LogCapture log;
    Result<std::vector<BuildingBlock>> packages = read_dart_workspace(tree.root());
    ASSERT_TRUE(packages.ok()) << packages.message();
    std::vector<std::string> found;
    for (const BuildingBlock& p : *packages) found.push_back(p.name + "@" + p.path);
    // Entries are met in name order, so packages/ comes before the root's own pubspec.yaml and
    // tool/ after it. The root package has an empty path. Nothing under .dart_tool or build
    // appears, either as a package or as a warning.
    EXPECT_EQ(found, (std::vector<std::string>{"core@packages/core", "root_pkg@", "deep@tool/deep/er"}));
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{
                  "Failed to read Dart package at " + (tree.root() / "nameless").string() +
                  ": pubspec.yaml has no `name` field: " + (tree.root() / "nameless/pubspec.yaml").string()});

    // Dart sources alone make no package, and finding none is an error rather than an empty list.
    TempTree empty;
    empty.write("lib/a.dart", "");
    Result<std::vector<BuildingBlock>> none = read_dart_workspace(empty.root());
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "No Dart package (pubspec.yaml) found in: " + empty.root().string());
}

TEST(DartScan, PackageTreeNestedPackagesAndCrossReferences) {
    TempTree tree;
    tree.write("app/pubspec.yaml", "name: app\ndependencies:\n  flutter:\n    sdk: flutter\n");
    tree.write("app/main.dart", "import 'package:b/b.dart';\n\nvoid main() {}\n");
    tree.write("app/lib/src/a.dart", "import '../c.dart';\nimport 'package:b/b.dart';\n");
    tree.write("app/lib/src/a.g.dart", "part of 'a.dart';\n");
    tree.write("app/lib/c.dart", "class C {}\n");
    tree.write("app/test/a_test.dart", "import 'package:app/src/a.dart';\n");
    tree.write("app/.dart_tool/gen.dart", "x\n");
    tree.write("app/example/pubspec.yaml", "name: app_example\n");
    tree.write("app/example/lib/e.dart", "import 'package:app/c.dart';\n");
    tree.write("b/pubspec.yaml", "name: b\n");
    tree.write("b/lib/b.dart", "class B {}\n");
    Result<core::Workspace> scanned = scan_dart_workspace(tree.root(), ScanConfig{});
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    ASSERT_EQ(scanned->roots.size(), 3u);
    // Walk order: app/example/pubspec.yaml is met before app/pubspec.yaml.
    EXPECT_EQ(scanned->roots[0].name, "app_example");
    // The pubspec of this package declares no dependencies, so the reference to app comes from the
    // import in e.dart, reduced to package level.
    EXPECT_EQ(describe_all(scanned->roots[0].dependencies), std::vector<std::string>{"app|-|app"});
    const BuildingBlock& app = scanned->roots[1];
    EXPECT_EQ(app.name, "app");
    // Two lines from main.dart, whose blank line is not counted, two from lib/src/a.dart, and one
    // each from lib/c.dart and the test. The generated file, .dart_tool and the nested example
    // package add nothing.
    EXPECT_EQ(app.loc, 2u + 2u + 1u + 1u);
    // The declared dependency comes first, then the one known only from imports. Two files import
    // b, yet it is listed once, and the test's import of app itself does not show up here.
    EXPECT_EQ(describe_all(app.dependencies), (std::vector<std::string>{"flutter|-|flutter", "b|-|b"}));
    std::vector<std::string> children;
    for (const BuildingBlock& c : app.children) children.push_back(c.name + ":" + std::string(core::kind_name(c.kind)));
    // There is no folder app/app: the first child, named after the package, holds the loose
    // main.dart. The example folder is missing because it is a package of its own.
    EXPECT_EQ(children, (std::vector<std::string>{"app:Module", "lib:Module", "test:Module"}));
    const BuildingBlock& lib = app.children[1];
    ASSERT_EQ(lib.children.size(), 2u);
    EXPECT_EQ(lib.children[0].name, "c");
    const BuildingBlock& src = lib.children[1];
    EXPECT_EQ(src.path, "app/lib/src");
    ASSERT_EQ(src.children.size(), 1u);  // the generated file is left out
    EXPECT_EQ(describe_all(src.children[0].dependencies), (std::vector<std::string>{"app|lib::c|c@1", "b|lib::b|b@2"}));
    ASSERT_TRUE(src.children[0].dependencies[0].location.has_value());
    // The location is relative to the scan root, not to the package, so it starts with the package
    // folder.
    EXPECT_EQ(src.children[0].dependencies[0].location->file, "app/lib/src/a.dart");
    EXPECT_EQ(scanned->roots[2].name, "b");
}

TEST(DartScan, TestsLeftOutWhenNotIncluded) {
    // A folder that holds only test files disappears with them.
    TempTree tree;
    tree.write("pubspec.yaml", "name: app\n");
    tree.write("lib/a.dart", "class A {}\n");
    tree.write("lib/a_test.dart", "void main() {}\n");
    tree.write("lib/checks/b_test.dart", "void main() {}\n");
    tree.write("lib/checks/deep/c_test.dart", "void main() {}\n");
    tree.write("test/t.dart", "void main() {}\n");
    ScanConfig config;
    config.include_tests = false;
    Result<core::Workspace> scanned = scan_dart_workspace(tree.root(), config);
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    ASSERT_EQ(scanned->roots.size(), 1u);
    // Three different rules are at work: a_test.dart goes because of its suffix, checks and
    // checks/deep because nothing is left in them, and t.dart because it lies under test, as its
    // own name has no suffix.
    EXPECT_EQ(testing::outline(scanned->roots[0]), "app(1)[lib(1)[a(1)]]");

    config.include_tests = true;
    scanned = scan_dart_workspace(tree.root(), config);
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    // With one line per file, the counts show how totals add up: checks has 1 + 1 = 2, lib has 1 +
    // 1 + 2 = 4, and test brings app to 5.
    EXPECT_EQ(testing::outline(scanned->roots[0]),
              "app(5)[lib(4)[a(1) a_test(1) checks(2)[b_test(1) deep(1)[c_test(1)]]] test(1)[t(1)]]");
}

}  // namespace
}  // namespace quillmesh::scanner::dart
