/*
 * Checks how Gradle scripts are read from text: settings scripts for the modules they include and
 * the root project name, build scripts for dependency declarations. Build scripts go through two
 * readers, one using regular expressions in the java namespace and one using a grammar in the
 * kotlin namespace, and the two may answer differently for the same notation, as they do for
 * platform calls. The table tests print a row's name on a mismatch and go on, so one failing row
 * does not hide the next. Results are compared as whole vectors, so order and repeats count as
 * much as content.
 */
#include "scanner/gradle_script.hpp"

#include <gtest/gtest.h>

#include "log/log_test_support.hpp"
#include "scanner/java/gradle_parser.hpp"
#include "scanner/kotlin/gradle_parser.hpp"

namespace quillmesh::scanner {
namespace {

using Kind = DependencyScope::Kind;
using Dep = GradleDependency::Kind;

// Flattens modules to strings so that a whole result compares in one step. The prefix keeps the
// two kinds apart: a flat module shared becomes "flat:shared" and cannot pass for an ordinary
// include of shared.
std::vector<std::string> paths_of(const std::vector<GradleModule>& modules) {
    std::vector<std::string> out;
    for (const GradleModule& module : modules) out.push_back(module.flat ? "flat:" + module.path : module.path);
    return out;
}

// `other` carries the configuration's own name for Kind::Other, as with provided or
// testCompileOnly; the rows leave it empty for the other kinds.
GradleDeclaration decl(Kind kind, Dep dep, std::string text, std::string other = {}) {
    return GradleDeclaration{DependencyScope{kind, std::move(other)}, GradleDependency{dep, std::move(text)}};
}

TEST(GradleSettings, IncludesInBothNotations) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> expected;
    };
    // Expected paths lose their leading colon but keep the inner ones: ':a:b' gives a:b, while ':'
    // alone names the root and gives nothing. A module included twice is listed once, at its first
    // place. An interpolated path is dropped without losing the include that follows it.
    const Case cases[] = {
        {"groovy list", "include ':app', ':lib'\n", {"app", "lib"}},
        {"nested path", "include ':a:b'", {"a:b"}},
        {"kotlin call", "include(\":app\")\ninclude(\":app\", \":lib\")", {"app", "lib"}},
        {"multi-line call", "include(\n    // Core\n    \":core:a\",\n    \":core:b\",\n)\n", {"core:a", "core:b"}},
        {"groovy continuation", "include ':a',\n        ':b'\ninclude 'c'", {"a", "b", "c"}},
        {"line comment", "// include ':old'\ninclude ':new' // include ':x'", {"new"}},
        {"block comment", "/* include ':old'\n include ':older' */ include(':new')", {"new"}},
        {"includeBuild is another build",
         "includeBuild 'build-logic'\npluginManagement { includeBuild(\"conv\") }",
         {}},
        {"includeFlat", "includeFlat 'shared'", {"flat:shared"}},
        {"root only", "include ':'", {}},
        {"interpolated", "include(\":${name}\")\ninclude(\":ok\")", {"ok"}},
        {"listOf", "include(listOf(\":a\", \":b\"))", {"a", "b"}},
        {"no match", "rootProject.name = 'x'\n", {}},
        {"member call is no include", "foo.include(':x')\nincludeX(':y')", {}},
        {"url string is no comment", "val u = \"http://x\"\ninclude(\":a\")", {"a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths_of(read_settings_includes(c.text)), c.expected) << c.name;
    }
}

// A missing name reads as an empty string. In the third case the commented-out assignment stands
// first, so a reader that took the first match without dropping comments would answer old instead
// of new.
TEST(GradleSettings, RootProjectNameIgnoresComments) {
    EXPECT_EQ(read_root_project_name("rootProject.name = 'demo'\n"), "demo");
    EXPECT_EQ(read_root_project_name("rootProject.name=\"okhttp-parent\""), "okhttp-parent");
    EXPECT_EQ(read_root_project_name("// rootProject.name = 'old'\nrootProject.name = 'new'"), "new");
    EXPECT_EQ(read_root_project_name("include ':a'"), "");
}

TEST(GradleScripts, RegularExpressionReaderPasses) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<GradleDeclaration> expected;
    };
    // Versions are cut off, so the two api lines for g:a:1 collapse into one while implementation
    // of g:a:2 stays, its scope being different. Project paths join their segments with slashes:
    // ':libs:core' gives libs/core. A configuration argument after the path defeats the match,
    // because the expression wants the closing parenthesis right after the quoted path. In the
    // platform row the call form does match platform('g:a:1'), but with platform as the scope,
    // which is not a configuration.
    const Case cases[] = {
        {"groovy coordinates and test scope",
         "implementation 'com.google.guava:guava:31.1-jre'\ntestImplementation 'junit:junit:4.13.2'",
         {decl(Kind::Implementation, Dep::External, "com.google.guava:guava"),
          decl(Kind::TestImplementation, Dep::External, "junit:junit")}},
        {"groovy project, one and two segments",
         "implementation project(':core')\napi project(':libs:core')",
         {decl(Kind::Implementation, Dep::Project, "core"), decl(Kind::Api, Dep::Project, "libs/core")}},
        {"groovy project by path", "implementation project(path: ':libs:core', configuration: 'x')", {}},
        {"groovy project by path only",
         "implementation project(path: ':libs:core')",
         {decl(Kind::Implementation, Dep::Project, "libs/core")}},
        {"kotlin project call",
         "implementation(project(\":libs:core\"))",
         {decl(Kind::Implementation, Dep::Project, "libs/core")}},
        {"kotlin coordinates",
         "implementation(\"org.jetbrains.kotlin:kotlin-stdlib:1.9.0\")",
         {decl(Kind::Implementation, Dep::External, "org.jetbrains.kotlin:kotlin-stdlib")}},
        {"platform call", "implementation(platform('g:a:1'))", {}},
        {"not configurations", "classpath 'com.android.tools.build:gradle:8.1.0'\nkapt 'g:a:1'", {}},
        {"other and compile",
         "provided 'g:a:1'\ncompile 'g:b:1'",
         {decl(Kind::Other, Dep::External, "g:a", "provided"), decl(Kind::Compile, Dep::External, "g:b")}},
        {"repeats removed, scopes kept apart",
         "api 'g:a:1'\napi 'g:a:1'\nimplementation 'g:a:2'",
         {decl(Kind::Api, Dep::External, "g:a"), decl(Kind::Implementation, Dep::External, "g:a")}},
        {"commented out",
         "// implementation 'g:old:1'\n/* api project(':x') */\nimplementation 'g:a:1'",
         {decl(Kind::Implementation, Dep::External, "g:a")}},
        {"version catalog", "implementation(libs.guava)", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(java::parse_build_gradle(c.text), c.expected) << c.name;
    }
}

TEST(GradleScripts, GrammarReaderReadsKotlinNotation) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<GradleDeclaration> expected;
    };
    // Several rows pin where this reader parts from the regular-expression one: a platform call
    // yields the coordinates inside it, and compile and testCompile yield nothing. An interpolated
    // version does no harm, since the version is cut off anyway: "g:a:$v" gives g:a. A quoted
    // ":core" outside project() is not taken for a dependency.
    const Case cases[] = {
        {"coordinates and project",
         "dependencies {\n  implementation(\"g:a:1.0\")\n  api(project(\":libs:core\"))\n}",
         {decl(Kind::Implementation, Dep::External, "g:a"), decl(Kind::Api, Dep::Project, "libs/core")}},
        {"platform call",
         "dependencies { implementation(platform(\"g:a:1.0\")) }",
         {decl(Kind::Implementation, Dep::External, "g:a")}},
        {"kotlin() without colon", "dependencies { implementation(kotlin(\"stdlib\")) }", {}},
        {"interpolated version",
         "dependencies { implementation(\"g:a:$v\") }",
         {decl(Kind::Implementation, Dep::External, "g:a")}},
        {"files and catalogs", "dependencies { implementation(files(\"libs/a.jar\"))\n implementation(libs.x) }", {}},
        {"old configurations", "dependencies { compile(\"g:a:1\")\n testCompile(\"g:b:1\") }", {}},
        {"test compile only",
         "dependencies { testCompileOnly(\"g:a:1\") }",
         {decl(Kind::Other, Dep::External, "g:a", "testCompileOnly")}},
        {"path without project call", "dependencies { implementation(\":core\") }", {}},
        {"commented out",
         "dependencies {\n // implementation(\"g:old:1\")\n implementation(\"g:a:1\")\n}",
         {decl(Kind::Implementation, Dep::External, "g:a")}},
        {"multi-line project call",
         "dependencies {\n implementation(\n  project(\n   \":core\"\n  )\n )\n}",
         {decl(Kind::Implementation, Dep::Project, "core")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kotlin::parse_build_gradle(c.text), c.expected) << c.name;
    }
}

// A build script on which the Kotlin grammar's error recovery stalls (one opening
// brace and 75,000 closing ones) is read by the text reader after its parse
// budget, with a WARN naming it, instead of never finishing.
TEST(GradleScripts, ScriptsThatStallTheGrammarAreReadAsText) {
    using Kind = DependencyScope::Kind;
    using Dep = GradleDependency::Kind;
    // The one real declaration stands before the run of braces, so an empty result would mean that
    // the fallback did not read the text.
    std::string stalling = "dependencies {\n  implementation(\"g:a:1\")\n";
    stalling.append(75000, '}');
    // Set up before the parse so that the warning logged during it is captured.
    testing::LogCapture log;
    EXPECT_EQ(kotlin::parse_build_gradle(stalling, "app/build.gradle.kts"),
              (std::vector<GradleDeclaration>{decl(Kind::Implementation, Dep::External, "g:a")}));
    // ASSERT rather than EXPECT: the next check reads warnings()[0], which does not exist when
    // nothing was logged.
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_NE(log.warnings()[0].find("\"app/build.gradle.kts\""), std::string::npos) << log.warnings()[0];
}

// The test flag follows from the configuration's name. In androidTestImplementation the word
// stands in the middle, so looking only at how the name starts would miss it; debugImplementation
// is also a variant's configuration but not a test one.
TEST(GradleScripts, TestScopes) {
    EXPECT_TRUE(DependencyScope::parse("testImplementation").is_test());
    EXPECT_TRUE(DependencyScope::parse("testCompile").is_test());
    EXPECT_TRUE(DependencyScope::parse("androidTestImplementation").is_test());
    EXPECT_TRUE(DependencyScope::parse("testRuntimeOnly").is_test());
    EXPECT_FALSE(DependencyScope::parse("debugImplementation").is_test());
    EXPECT_FALSE(DependencyScope::parse("api").is_test());
}

}  // namespace
}  // namespace quillmesh::scanner
