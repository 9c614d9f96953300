/*
 * Tests the Kotlin scanner at three levels: reading one source text, resolving imports against
 * declared packages and unit names, and scanning whole temporary repositories. The scan tests
 * write build scripts and sources into a TempTree, scan its root, and compare names, paths, line
 * counts and dependencies. Many expectations address roots and children by index, so they fix the
 * order of the blocks as well as their content.
 */
#include "scanner/kotlin/kotlin_scanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "scanner/kotlin/module_scanner.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner::kotlin {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using testing::TempTree;

// Looks at direct children only and gives null when none has the name. The pointer leads into the
// given block, so it is valid only as long as that tree is.
const BuildingBlock* child(const BuildingBlock& block, const std::string& name) {
    for (const BuildingBlock& c : block.children) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// Keeps order and repeats, so a comparison with its result checks both.
std::vector<std::string> packages_of(const std::vector<core::DependencyReference>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(r.package);
    return out;
}

TEST(KotlinSource, PackageImportsAndLines) {
    // The imports cover a wildcard, an alias, blanks around dots and a name split over two lines.
    // com.example.ui is written three times, twice with a wildcard, and must come out once.
    const SourceSummary parsed = parse_file(
        "package com.\n  example\n\nimport com.example.ui.*\nimport kotlinx.coroutines.flow.Flow as F\n"
        "import com.example.ui\nimport a.B\nimport z . y\nimport com . example\n  .ui.*\n"
        "// note\n  /* counted */\nclass A\n");
    EXPECT_EQ(parsed.package, "com.example");
    // Sorted, without blanks, a repeat once.
    EXPECT_EQ(parsed.imports,
              (std::vector<std::string>{"a.B", "com.example.ui", "kotlinx.coroutines.flow.Flow", "z.y"}));
    // Of the 13 lines, the empty one and the "//" one are not counted. A block comment on its own
    // line is, and so is each half of a split declaration.
    EXPECT_EQ(parsed.loc, 11u);
    // A file without a package header gets the name "default".
    EXPECT_EQ(parse_file("fun main() {}").package, "default");
    EXPECT_EQ(*extract_package_name("package a.b\n"), "a.b");
    // A name written on the line after its keyword is the grammar's to read.
    EXPECT_EQ(parse_file("package p\nimport\n  q.X\n").imports, std::vector<std::string>{"q.X"});
    // Declarations before and after an error region: it hides none.
    const SourceSummary broken = parse_file("package a.b\nimport c.D\nfun f( {\nimport e.F\n");
    EXPECT_EQ(broken.package, "a.b");
    EXPECT_EQ(broken.imports, (std::vector<std::string>{"c.D", "e.F"}));
}

TEST(KotlinSource, ImportsResolveThroughDeclaredPackagesThenUnitNames) {
    PackageOwners owners;
    // Only the parent package is declared: com.example.ui and com.example.util reach app through
    // their prefix com.example.
    owners.declare("com.example", "app");
    owners.declare("org.acme.core", "core");
    const std::vector<std::string> units{"app", "core"};
    // Matched with its "-" and ":" read as dots: org.acme.tools.net.lib is a prefix of the Client
    // import, while org.acme.tools.Net stops short of it and gives nothing.
    const std::set<std::string> outside{"org.acme-tools:net-lib"};
    std::vector<std::string> imports{"com.example.ui.MainActivity",   "com.example.util.format",
                                     "org.other.core.Thing",  // no package claims it: the unit core does
                                     "kotlin.collections.List",       "android.os.Bundle",       "javax.inject.Inject",
                                     "org.acme.tools.net.lib.Client", "org.acme.tools.Net"};
    std::sort(imports.begin(), imports.end());  // as a file's imports are
    // Platform imports give nothing, nor a library import without a declared coordinate.
    const auto refs = resolve_imports(imports, import_resolver(owners, units, outside));
    // The references follow the sorted imports. The lowercase format leaves the last field empty
    // though its path is kept, and the outside library's reference has neither a unit nor a path.
    EXPECT_EQ(
        refs,
        (std::vector<core::DependencyReference>{
            core::DependencyReference::create("app", std::string("com::example::ui::MainActivity"), "MainActivity"),
            core::DependencyReference::create("app", std::string("com::example::util::format"), ""),
            core::DependencyReference::create("", std::nullopt, "Client"),
            core::DependencyReference::create("core", std::string("org::other::core::Thing"), "Thing")}));
}

TEST(KotlinScanner, GradleKotlinMultiProjectWithTests) {
    TempTree t;
    // Two units are included here; the root has a script and sources of its own and becomes the
    // third.
    t.write("settings.gradle.kts", "rootProject.name = \"demo\"\ninclude(\":app\", \":libs:core\")\n");
    t.write("build.gradle.kts", "");
    t.write("app/build.gradle.kts",
            "dependencies {\n  implementation(project(\":libs:core\"))\n  "
            "implementation(\"com.squareup.okio:okio:3.0\")\n}\n");
    t.write("app/src/main/kotlin/com/example/Main.kt",
            "package com.example\nimport com.example.core.Strings\nimport com.google.common.collect.Lists\nfun main() "
            "{}\n");
    t.write("app/src/main/kotlin/com/example/ui/Screen.kt", "package com.example.ui\nclass Screen\n");
    t.write("app/src/test/kotlin/com/example/MainTest.kt",
            "package com.example\nimport com.example.ui.Screen\nclass MainTest\n");
    // Has the same package and file name as the main source, to show that the two do not mix, and
    // lies in the Java test folder, which feeds the same group as the Kotlin one.
    t.write("app/src/test/java/com/example/Main.kt", "package com.example\nclass Main\n");
    t.write("libs/core/build.gradle.kts", "");
    t.write("libs/core/src/main/kotlin/com/example/core/Strings.kt", "package com.example.core\nobject Strings\n");
    // Has no package header, so it belongs under "default" in its unit.
    t.write("libs/core/src/main/kotlin/Loose.kt", "fun loose() = 1\n");
    t.write("src/main/kotlin/Root.kt", "import com.example.ui.Screen\nval x = 1\n");

    Result<core::Workspace> ws = scan_kotlin_workspace(t.root(), ScanConfig{});
    ASSERT_TRUE(ws.ok()) << ws.message();
    // Included units come first, in the order of the settings script, and the root unit last.
    ASSERT_EQ(ws->roots.size(), 3u);
    const BuildingBlock& app = ws->roots[0];
    EXPECT_EQ(app.language, core::Language::Kotlin);
    // Declared dependencies are all kept; the import of libs/core adds nothing new.
    EXPECT_EQ(packages_of(app.dependencies), (std::vector<std::string>{"libs/core", "com.squareup.okio:okio"}));
    // The package com and the group test; androidTest has no files and so no block.
    ASSERT_EQ(app.children.size(), 2u);
    const BuildingBlock& com = app.children[0];
    EXPECT_EQ(com.path, "app/com");
    const BuildingBlock* example = child(com, "example");
    ASSERT_NE(example, nullptr);
    const BuildingBlock* main = child(*example, "Main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->kind, BuildingBlockKind::File);
    EXPECT_EQ(main->path, "app/com/example/Main");
    EXPECT_EQ(main->loc, 4u);
    // com.example.core belongs to libs/core, though app declares com.example; Lists to nobody.
    ASSERT_EQ(main->dependencies.size(), 1u);
    EXPECT_EQ(main->dependencies[0].package, "libs/core");

    const BuildingBlock& test = app.children[1];
    EXPECT_EQ(test.name, "test");
    EXPECT_EQ(test.kind, BuildingBlockKind::Directory);
    EXPECT_EQ(test.path, "app/test");
    // Three lines of MainTest.kt and two of the test Main.kt.
    EXPECT_EQ(test.loc, 5u);
    // Package paths inside the group leave out "test", unlike the path of the group itself.
    EXPECT_EQ(test.children[0].children[0].path, "app/com/example");
    // The Kotlin and Java test folders are merged into one package holding both files.
    EXPECT_EQ(test.children[0].children[0].children.size(), 2u);
    // Tests count towards the unit: 4 + 2 lines of main sources and 5 of tests.
    EXPECT_EQ(app.loc, 11u);

    const BuildingBlock& core_unit = ws->roots[1];
    EXPECT_EQ(core_unit.name, "libs/core");
    ASSERT_NE(child(core_unit, "default"), nullptr);
    EXPECT_EQ(child(core_unit, "default")->path, "libs/core/default");

    const BuildingBlock& root = ws->roots[2];
    EXPECT_EQ(root.name, "demo");
    // The root unit's path is empty, so its blocks carry no prefix and no leading slash.
    EXPECT_EQ(root.children[0].path, "default");
    EXPECT_EQ(root.children[0].children[0].path, "default/Root");
    // The root script declares nothing; this dependency comes from the import in Root.kt, whose
    // package com.example.ui is declared in app.
    EXPECT_EQ(packages_of(root.dependencies), (std::vector<std::string>{"app"}));

    ScanConfig no_tests;
    no_tests.include_tests = false;
    Result<core::Workspace> without = scan_kotlin_workspace(t.root(), no_tests);
    ASSERT_TRUE(without.ok());
    // Only the package com is left once the test group is gone.
    EXPECT_EQ(without->roots[0].children.size(), 1u);
}

TEST(KotlinScanner, KotlinFilesUnderSrcMainJavaAndSrc) {
    TempTree t;
    // A Groovy script, read by the text reader; the version is dropped from the coordinate.
    t.write("build.gradle", "dependencies { implementation 'g:a:1' }");
    t.write("src/main/java/a/A.kt", "package a\nclass A\n");
    t.write("src/main/java/a/B.kts", "val b = 1\n");
    t.write("src/test/kotlin/a/ATest.kt", "package a\nclass ATest\n");
    Result<core::Workspace> ws = scan_kotlin_workspace(t.root(), ScanConfig{});
    ASSERT_TRUE(ws.ok()) << ws.message();
    ASSERT_EQ(ws->roots.size(), 1u);
    const BuildingBlock& unit = ws->roots[0];
    EXPECT_EQ(packages_of(unit.dependencies), (std::vector<std::string>{"g:a"}));
    // The package a and the test group. B.kts has no package header, so reading it would have
    // added a third child, "default".
    ASSERT_EQ(unit.children.size(), 2u);
    EXPECT_EQ(unit.children[0].children.size(), 1u);
    EXPECT_EQ(unit.children[1].name, "test");

    // Sources directly under src: the tests below it are read once, as tests.
    TempTree flat;
    flat.write("build.gradle", "");
    flat.write("src/a/A.kt", "package a\nclass A\n");
    flat.write("src/test/kotlin/a/ATest.kt", "package a\nclass ATest\n");
    Result<core::Workspace> flat_ws = scan_kotlin_workspace(flat.root(), ScanConfig{});
    ASSERT_TRUE(flat_ws.ok());
    ASSERT_EQ(flat_ws->roots[0].children.size(), 2u);
    // ATest.kt also declares package a and lies below src; had it been read as a main source too,
    // a would hold two files.
    EXPECT_EQ(flat_ws->roots[0].children[0].children.size(), 1u);
}

}  // namespace
}  // namespace quillmesh::scanner::kotlin
