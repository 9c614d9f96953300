/*
 * Checks the Java scanner at two levels. Two tests work on strings alone: parsing a source text
 * into package, imports and line count, then turning sorted import names into references to units.
 * The scanner tests write a small repository into a temporary folder, scan it, and compare the
 * resulting units, package trees and references. Expected lists are compared in full, so order and
 * duplicates count as well as content. The sources are kept tiny so that each line count can be
 * added up by hand.
 */
#include "scanner/java/java_scanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "scanner/java/module_scanner.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner::java {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using testing::TempTree;

// Searches the tree depth first with its own stack, starting with the given block itself. The last
// child is looked at first, so of two siblings with one path the later is returned. The pointer
// leads into the caller's tree and is valid only as long as that tree; nullptr means no block has
// the path.
const BuildingBlock* find(const BuildingBlock& block, const std::string& path) {
    std::vector<const BuildingBlock*> stack{&block};
    while (!stack.empty()) {
        const BuildingBlock* b = stack.back();
        stack.pop_back();
        if (b->path == path) return b;
        for (const BuildingBlock& c : b->children) stack.push_back(&c);
    }
    return nullptr;
}

// Keeps order and repeats, so comparing its result also shows that a unit is named once and in the
// expected place.
std::vector<std::string> packages_of(const std::vector<core::DependencyReference>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(r.package);
    return out;
}

TEST(JavaSource, PackageImportsAndStaticImports) {
    const SourceSummary parsed = parse_file(
        "package com . acme\n  .util;\npackage second.one;\nimport java.util.List;\nimport static a.b.C.m;\n"
        "import static x.y.Z.*;\nimport com.acme.core.*;\nimport Single;\nimport static q . r\n  .S.t;\n"
        "class A { int x; }\n");
    // Blanks and the line break inside the name are dropped, and the second package declaration
    // does not replace the first.
    EXPECT_EQ(parsed.package, "com.acme.util");
    // A static import gives its path and that path less its last segment, so x.y.Z.* yields x.y.Z
    // and x.y. Single has no dot and is left out. java.util.List is still here, because platform
    // names are dropped only when imports are resolved.
    EXPECT_EQ(parsed.imports, (std::vector<std::string>{"a.b.C", "a.b.C.m", "com.acme.core", "java.util.List", "q.r.S",
                                                        "q.r.S.t", "x.y", "x.y.Z"}));
    EXPECT_EQ(parsed.loc, 11u);
    EXPECT_EQ(parse_file("class A {}").package, "default");
    // Declarations on either side of an error region.
    const SourceSummary broken =
        parse_file("package a;\nimport b.C;\n}}}\nimport static d.E.f;\nclass A { void g() { ((( } }\n");
    EXPECT_EQ(broken.package, "a");
    // The static import stands after the stray braces and must still be found, each name once even
    // if both the tree and the text reading deliver it.
    EXPECT_EQ(broken.imports, (std::vector<std::string>{"b.C", "d.E", "d.E.f"}));
}

TEST(JavaSource, ImportsResolveThroughDeclaredPackagesThenUnitNames) {
    PackageOwners owners;
    owners.declare("com.acme.core", "core");
    owners.declare("com.acme.app", "app");
    // Two units end in core; the expected references below give org.libs.core.X to core, not to
    // libs/core.
    const std::vector<std::string> units{"core", "app", "libs/core"};
    const std::set<std::string> outside{"com.google.guava:guava"};
    // Ten names go in and seven references come out. ImmutableList, List and Node give none:
    // javafx.scene.Node does not match the platform prefix "java.", whose dot is part of it, but
    // no unit, package or coordinate claims it either.
    std::vector<std::string> imports{"com.acme.core.Strings",
                                     "com.acme.core.Strings.trim",
                                     "com.acme.core",
                                     "org.app.Main",
                                     "com.acme.core.app.Widget",
                                     "com.google.common.collect.ImmutableList",
                                     "com.google.guava.guava.Thing",
                                     "java.util.List",
                                     "javafx.scene.Node",
                                     "org.libs.core.X"};
    std::sort(imports.begin(), imports.end());  // as a file's imports are
    using core::DependencyReference;
    // The resolver stores the addresses of its three arguments, so they are named locals that
    // outlive the call.
    const std::vector<DependencyReference> refs = resolve_imports(imports, import_resolver(owners, units, outside));
    // The longest declared package decides before any unit name; a shared prefix
    // such as com claims nothing; a segment naming a unit claims what no package does.
    // Of the library imports only the one containing a declared coordinate gives a
    // reference, with an empty package; the platform's (java.) give none.
    EXPECT_EQ(refs, (std::vector<DependencyReference>{
                        DependencyReference::create("core", std::string("com::acme::core"), ""),
                        DependencyReference::create("core", std::string("com::acme::core::Strings"), "Strings"),
                        DependencyReference::create("core", std::string("com::acme::core::Strings::trim"), ""),
                        DependencyReference::create("core", std::string("com::acme::core::app::Widget"), "Widget"),
                        DependencyReference::create("", std::nullopt, "Thing"),
                        DependencyReference::create("app", std::string("org::app::Main"), "Main"),
                        DependencyReference::create("core", std::string("org::libs::core::X"), "X")}));
}

TEST(JavaScanner, GradleWorkspaceWithTreesAndUnitReferences) {
    TempTree t;
    t.write("settings.gradle", "rootProject.name = 'shop'\ninclude ':app', ':core'\n");
    t.write("build.gradle", "");
    t.write("src/main/java/com/shop/Main.java", "package com.shop;\nimport com.acme.app.App;\nclass Main {}\n");
    t.write("app/build.gradle",
            "dependencies { implementation project(':core')\n implementation 'com.google.guava:guava:1' }");
    t.write("app/src/main/java/com/acme/app/App.java",
            "package com.acme.app;\n\nimport com.acme.core.Strings;\nimport com.google.common.collect.Lists;\n"
            "import com.acme.app.util.Helper;\n// comment\nclass App {\n  /* block\n  */\n}\n");
    t.write("app/src/main/java/com/acme/app/util/Helper.java", "package com.acme.app.util;\nclass Helper {}\n");
    t.write("app/src/test/java/com/acme/app/App.java", "package com.acme.app;\nimport org.junit.Test;\nclass App {}\n");
    // This file sits in a build folder and the next has an upper-case extension; neither may add a
    // block or a line to app.
    t.write("app/src/main/java/com/acme/app/build/Ignored.java", "package x;\n");
    t.write("app/src/main/java/com/acme/app/Upper.JAVA", "package y;\n");
    t.write("core/build.gradle", "");
    t.write("core/src/main/java/com/acme/core/Strings.java", "package com.acme.core;\nclass Strings {}\n");

    Result<core::Workspace> ws = scan_java_workspace(t.root(), ScanConfig{});
    // An ASSERT ends the test here, since the lines below read the workspace.
    ASSERT_TRUE(ws.ok()) << ws.message();
    ASSERT_EQ(ws->roots.size(), 3u);
    const BuildingBlock& app = ws->roots[0];
    EXPECT_EQ(app.name, "app");
    EXPECT_EQ(app.kind, BuildingBlockKind::Module);
    // core is declared once; the library dependency is reported too (a scan drops it).
    EXPECT_EQ(packages_of(app.dependencies), (std::vector<std::string>{"core", "com.google.guava:guava"}));
    // 6 lines of the main App, 2 of Helper and 3 of the test App; blank and comment lines do not
    // count.
    EXPECT_EQ(app.loc, 11u);
    const BuildingBlock* pkg = find(app, "app/src/main/java/com/acme/app");
    ASSERT_NE(pkg, nullptr);
    // Main and test App stay two blocks, main first; the sub-package follows.
    ASSERT_EQ(pkg->children.size(), 3u);
    EXPECT_EQ(pkg->children[0].name, "App");
    EXPECT_EQ(pkg->children[0].loc, 6u);
    EXPECT_EQ(pkg->children[1].name, "App");
    EXPECT_EQ(pkg->children[1].loc, 3u);
    EXPECT_EQ(pkg->children[2].name, "util");
    const std::vector<core::DependencyReference>& refs = pkg->children[0].dependencies;
    ASSERT_EQ(refs.size(), 2u);  // Lists belongs to no unit: com is shared, not owned
    // The imports are sorted, so com.acme.app.util.Helper comes before com.acme.core.Strings. A
    // class keeps a reference into its own unit, while the unit's list above does not name app.
    EXPECT_EQ(refs[0].package, "app");
    EXPECT_EQ(refs[1], core::DependencyReference::create("core", std::string("com::acme::core::Strings"), "Strings"));
    EXPECT_EQ(find(app, "app/src/main/java/x"), nullptr);

    // The root unit named by rootProject.name gets its tree and its reference to app.
    const BuildingBlock& root = ws->roots[2];
    EXPECT_EQ(root.name, "shop");
    EXPECT_EQ(root.path, "");
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].path, "src/main/java/com");
    // The root build.gradle is empty, so this reference can come only from the import in
    // Main.java.
    EXPECT_EQ(packages_of(root.dependencies), (std::vector<std::string>{"app"}));
    EXPECT_NE(find(root, "src/main/java/com/shop/Main"), nullptr);

    ScanConfig no_tests;
    no_tests.include_tests = false;
    no_tests.packages = std::vector<std::string>{"app"};
    Result<core::Workspace> narrowed = scan_java_workspace(t.root(), no_tests);
    ASSERT_TRUE(narrowed.ok());
    ASSERT_EQ(narrowed->roots.size(), 1u);
    // Without tests the second App is gone, leaving the main App and util.
    EXPECT_EQ(find(narrowed->roots[0], "app/src/main/java/com/acme/app")->children.size(), 2u);
}

TEST(JavaScanner, MavenModulesAndTheIgnoreList) {
    TempTree t;
    t.write("pom.xml", "<project><artifactId>demo</artifactId><modules><module>lib</module></modules></project>");
    t.write("src/main/java/org/demo/App.java", "package org.demo;\nimport org.demo.lib.Util;\nclass App {}\n");
    t.write("lib/pom.xml", "<project><artifactId>lib</artifactId></project>");
    t.write("lib/src/main/java/org/demo/lib/Util.java", "package org.demo.lib;\nclass Util {}\n");
    t.write("lib/src/main/java/org/demo/lib/generated/Gen.java", "package org.demo.lib.generated;\nclass Gen {}\n");
    ScanConfig config;
    // The entry is not a path from the repository root: the folder it drops is
    // lib/src/main/java/org/demo/lib/generated.
    config.ignore_paths = std::vector<std::string>{"lib/generated"};
    Result<core::Workspace> ws = scan_java_workspace(t.root(), config);
    ASSERT_TRUE(ws.ok()) << ws.message();
    ASSERT_EQ(ws->roots.size(), 2u);
    EXPECT_EQ(ws->roots[0].name, "lib");
    // Only Util.java is counted; Gen.java would make it 4.
    EXPECT_EQ(ws->roots[0].loc, 2u);
    EXPECT_EQ(ws->roots[1].name, "demo");
    // Both org.demo and org.demo.lib are prefixes of the import org.demo.lib.Util; the longer one
    // decides, so the reference goes to lib.
    EXPECT_EQ(packages_of(ws->roots[1].dependencies), (std::vector<std::string>{"lib"}));
    // A Maven unit at the root is named by its artifactId, while its tree keeps the
    // paths of its folders, so a source-file path finds its block.
    EXPECT_EQ(ws->roots[1].path, "");
    EXPECT_NE(find(ws->roots[1], "src/main/java/org/demo/App"), nullptr);
}

TEST(JavaScanner, UnitWithoutSourcesAndFailures) {
    TempTree t;
    // An empty build script is enough to make a unit, even with no settings file or sources.
    t.write("build.gradle", "");
    Result<core::Workspace> ws = scan_java_workspace(t.root(), ScanConfig{});
    ASSERT_TRUE(ws.ok());
    ASSERT_EQ(ws->roots.size(), 1u);
    EXPECT_TRUE(ws->roots[0].children.empty());
    EXPECT_EQ(ws->roots[0].loc, 0u);

    TempTree empty;
    // A folder without any build file is a failure, not an empty workspace.
    EXPECT_FALSE(scan_java_workspace(empty.root(), ScanConfig{}).ok());
}

}  // namespace
}  // namespace quillmesh::scanner::java
