// What a scan keeps of the references the Java, Kotlin, C#, Go and Dart scanners
// report: the scanners report outside references too, and the scan of a workspace
// drops the ones its language does not keep.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/workspace.hpp"
#include "scanner/factory.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner {
namespace {

// Every reference of the tree, in walk order, as "holder path: package", with the
// module path after a "|" when there is one.
void collect_references(const core::BuildingBlock& block, std::vector<std::string>& out) {
    for (const core::DependencyReference& reference : block.dependencies) {
        out.push_back(block.path + ": " + reference.package +
                      (reference.module_path ? "|" + *reference.module_path : std::string()));
    }
    for (const core::BuildingBlock& child : block.children) collect_references(child, out);
}

TEST(ScanReferences, OutsideReferencesLeaveTheScanPerLanguage) {
    struct Case {
        core::Language language;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // A library dependency and the import of a library that contains its
        // coordinate both leave; the reference to the other unit stays.
        {core::Language::Java,
         {{"settings.gradle", "include ':app', ':core'\n"},
          {"app/build.gradle",
           "dependencies {\n implementation project(':core')\n implementation 'org.acme:tools:1'\n}\n"},
          {"app/src/main/java/com/shop/app/App.java",
           "package com.shop.app;\nimport com.shop.core.Strings;\nimport org.acme.tools.Net;\nimport java.util.List;\n"
           "class App {}\n"},
          {"core/build.gradle", ""},
          {"core/src/main/java/com/shop/core/Strings.java", "package com.shop.core;\nclass Strings {}\n"}},
         {"app: core", "app/src/main/java/com/shop/app/App: core|com::shop::core::Strings"}},
        // A library the build script declares stays; the import of that library
        // (which carries no location) leaves, like any other outside import.
        {core::Language::Kotlin,
         {{"settings.gradle.kts", "include(\":app\", \":core\")\n"},
          {"app/build.gradle.kts",
           "dependencies {\n  implementation(project(\":core\"))\n  implementation(\"org.acme:tools:1\")\n}\n"},
          {"app/src/main/kotlin/com/shop/app/App.kt",
           "package com.shop.app\nimport com.shop.core.Strings\nimport com.google.common.collect.Lists\n"
           "import org.acme.tools.Net\nclass App\n"},
          {"core/build.gradle.kts", ""},
          {"core/src/main/kotlin/com/shop/core/Strings.kt", "package com.shop.core\nclass Strings\n"}},
         {"app: core", "app: org.acme:tools", "app/com/shop/app/App: core|com::shop::core::Strings"}},
        // Package references and the usings of namespaces no project owns leave.
        {core::Language::CSharp,
         {{"Shop.sln",
           "Project(\"{X}\") = \"App\", \"App\\App.csproj\", \"{1}\"\n"
           "Project(\"{X}\") = \"Core\", \"Core\\Core.csproj\", \"{2}\"\n"},
          {"App/App.csproj",
           "<Project><ItemGroup><PackageReference Include=\"Newtonsoft.Json\" />"
           "<ProjectReference Include=\"..\\Core\\Core.csproj\" /></ItemGroup></Project>"},
          {"App/Program.cs",
           "using Shop.Core;\nusing Newtonsoft.Json;\nusing System;\nnamespace Shop.App;\nclass P {}\n"},
          {"Core/Core.csproj", "<Project/>"},
          {"Core/Strings.cs", "namespace Shop.Core;\nclass Strings {}\n"}},
         {"App: Core", "App/Shop/App/Program: Core|Shop::Core"}},
        // A required module stays; the import of a package outside every module leaves.
        {core::Language::Go,
         {{"go.mod", "module example.org/shop\nrequire github.com/acme/tools v1.0.0\n"},
          {"main.go",
           "package main\nimport (\n\t\"fmt\"\n\t\"example.org/shop/db\"\n\t\"github.com/acme/tools/net\"\n)\n"},
          {"db/db.go", "package db\n"}},
         {": tools", "main.go: shop|db"}},
        // A declared package stays; the import of an outside package leaves.
        {core::Language::Dart,
         {{"pubspec.yaml", "name: app\ndependencies:\n  collection: ^1.0.0\n"},
          {"lib/a.dart",
           "import 'dart:async';\nimport 'package:collection/collection.dart';\nimport 'package:app/b.dart';\n"},
          {"lib/b.dart", "class B {}\n"}},
         {": collection", "lib/a.dart: app|lib::b"}},
    };
    const ScannerFactory factory(default_scanner_table());
    for (const Case& c : cases) {
        testing::TempTree tree;
        for (const auto& [path, text] : c.files) tree.write(path, text);
        Result<core::Workspace> scanned = factory.scan_workspace_with_language(tree.root(), c.language, ScanConfig{});
        ASSERT_TRUE(scanned.ok()) << core::language_display_name(c.language) << ": " << scanned.message();
        std::vector<std::string> references;
        for (const core::BuildingBlock& root : scanned->roots) collect_references(root, references);
        EXPECT_EQ(references, c.expected) << core::language_display_name(c.language);
    }
}

}  // namespace
}  // namespace quillmesh::scanner
