/*
 * Lays out small Gradle and Maven repositories in temporary directories, runs the Java and Kotlin
 * workspace readers over them and checks which build units come back, in which order and with
 * which dependencies. Each result passes through `seen`, which flattens the units into `Seen`
 * records that compare and print as a whole. Where a unit has to be skipped or a file is only
 * partly readable, a log capture set up before the read also checks the warnings.
 */
#include "scanner/build_units.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "log/log_test_support.hpp"
#include "scanner/java/java_scanner.hpp"
#include "scanner/kotlin/kotlin_scanner.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner {
namespace {

using testing::TempTree;

// The comparable part of a BuildUnit. Its directory is left out, so these tests pin names, paths
// and dependencies only.
struct Seen {
    std::string name;
    std::string path;
    std::vector<std::string> dependencies;
    bool operator==(const Seen&) const = default;
};

// GoogleTest prints a failed comparison through this operator. The quotes around the path keep the
// root unit's empty path visible.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    out << seen.name << " @'" << seen.path << "' [";
    for (const std::string& d : seen.dependencies) out << d << ' ';
    return out << ']';
}

// A failed read is recorded as a test failure with its message and gives an empty list, so the
// calling test goes on to its own comparison.
std::vector<Seen> seen(const Result<std::vector<BuildUnit>>& units) {
    std::vector<Seen> out;
    if (!units.ok()) {
        ADD_FAILURE() << units.message();
        return out;
    }
    for (const BuildUnit& unit : *units) {
        Seen s{unit.block.name, unit.block.path, {}};
        // Only the package is kept: a unit's name for a dependency inside the workspace,
        // "group:artifact" for one outside it.
        for (const core::DependencyReference& d : unit.block.dependencies) s.dependencies.push_back(d.package);
        out.push_back(s);
    }
    return out;
}

// Covers what does not become a unit: a commented-out include, an included project without a
// directory (":missing") and an `includeBuild`. Colons in a project path turn into slashes, so
// ":libs:core" is named "libs/core".
TEST(BuildUnits, GradleKotlinMultiProject) {
    TempTree t;
    t.write("settings.gradle.kts",
            "rootProject.name = \"shop\"\n// include(\":retired\")\ninclude(\n  \":app\",\n  \":libs:core\",\n  "
            "\":libs:bare\",\n  \":missing\"\n)\nincludeBuild(\"build-logic\")\n");
    t.write("build.gradle.kts", "subprojects { }\n");
    t.write("build-logic/build.gradle.kts", "");
    // The two guava entries differ only in version; with the version dropped both read
    // "com.google.guava:guava" and appear once. The `testImplementation` entry is not expected at
    // all.
    t.write("app/build.gradle.kts",
            "dependencies {\n  implementation(project(\":libs:core\"))\n  api(\"com.google.guava:guava:33.0\")\n"
            "  implementation(\"com.google.guava:guava:33.1\")\n  testImplementation(\"junit:junit:4.13\")\n}\n");
    t.write("libs/core/build.gradle.kts", "");
    t.write("libs/bare/src/main/kotlin/");  // no build script: configured from the root

    EXPECT_EQ(seen(kotlin::read_kotlin_workspace(t.root())),
              (std::vector<Seen>{{"app", "app", {"libs/core", "com.google.guava:guava"}},
                                 {"libs/core", "libs/core", {}},
                                 {"libs/bare", "libs/bare", {}},
                                 {"shop", "", {}}}));
    // The Java finder wants sources at the root before the root is a unit.
    EXPECT_EQ(seen(java::read_java_workspace(t.root())).size(), 3u);
}

TEST(BuildUnits, GradleGroovyProject) {
    TempTree t;
    t.write("settings.gradle", "include ':app', ':core'\ninclude 'shared'\n");
    t.write("build.gradle", "");
    // Sources at the root are what let the Java finder report the root beside its subprojects.
    t.write("src/main/java/");
    // 'com.x:core:1.0' shares its last name with the unit "core" but must stay the outside
    // dependency "com.x:core". Of the variant configurations, `debugImplementation` counts while
    // the two test ones do not.
    t.write("app/build.gradle",
            "dependencies {\n  implementation project(':core')\n  implementation 'com.x:core:1.0'\n"
            "  testImplementation project(':shared')\n  androidTestImplementation 'g:a:1'\n  debugImplementation "
            "'g:d:1'\n}\n");
    t.write("core/core.gradle", "dependencies { api project(':shared') }\n");
    t.write("shared/");
    // The settings script sets no `rootProject.name`, so the root unit takes the directory's name,
    // which is known only at run time.
    const std::string root_name = t.root().filename().string();
    EXPECT_EQ(seen(java::read_java_workspace(t.root())),
              (std::vector<Seen>{{"app", "app", {"core", "com.x:core", "g:d"}},
                                 {"core", "core", {"shared"}},
                                 {"shared", "shared", {}},
                                 {root_name, "", {}}}));
    // The Kotlin finder reads Groovy scripts too, but knows no core.gradle.
    EXPECT_EQ(seen(kotlin::read_kotlin_workspace(t.root()))[0].dependencies,
              (std::vector<std::string>{"core", "com.x:core", "g:d"}));
}

// Uses the Kotlin finder because it accepts a root without sources, which leaves the name clash as
// the reason for dropping the root.
TEST(BuildUnits, RootUnitNameTakenBySubprojectIsLeftOut) {
    TempTree t;
    t.write("settings.gradle", "rootProject.name = 'app'\ninclude 'app'\n");
    t.write("build.gradle", "");
    t.write("app/build.gradle", "");
    EXPECT_EQ(seen(kotlin::read_kotlin_workspace(t.root())), (std::vector<Seen>{{"app", "app", {}}}));
}

// "services" only groups modules, so it is replaced by its children, whose paths are joined to its
// own: "api" becomes "services/api". "impl" has no sources and is left out, and "core", listed
// twice, gives one unit. The single warning belongs to "../outside".
TEST(BuildUnits, MavenAggregatorWithParentReadRecursively) {
    TempTree t;
    t.write("pom.xml", R"(<project>
  <parent><groupId>org.springframework.boot</groupId><artifactId>spring-boot-starter-parent</artifactId></parent>
  <artifactId>shop</artifactId>
  <modules><module>core</module><module>services</module><module>core</module>
    <!-- <module>old</module> --><module>../outside</module></modules>
</project>)");
    t.write("core/pom.xml", R"(<project><parent><artifactId>shop</artifactId></parent><artifactId>core</artifactId>
  <dependencies><dependency><groupId>org.springframework.boot</groupId><artifactId>spring-boot-starter-parent</artifactId></dependency>
  <dependency><groupId>com.google.guava</groupId><artifactId>guava</artifactId></dependency>
  <dependency><groupId>com.google.guava</groupId><artifactId>guava</artifactId></dependency></dependencies></project>)");
    t.write("core/src/main/java/");
    t.write("services/pom.xml",
            "<project><artifactId>services</artifactId><modules><module>api</module><module>impl</module></modules></"
            "project>");
    t.write("services/api/pom.xml", "<project><artifactId>api</artifactId></project>");
    t.write("services/api/src/main/java/");
    t.write("services/impl/pom.xml", "<project><artifactId>impl</artifactId></project>");  // no sources
    t.write("old/pom.xml", "<project/>");
    t.write("old/src/");

    testing::LogCapture log;
    EXPECT_EQ(seen(java::read_java_workspace(t.root())),
              (std::vector<Seen>{{"core", "core", {"com.google.guava:guava"}}, {"services/api", "services/api", {}}}));
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_NE(log.warnings()[0].find("outside the scan root"), std::string::npos);

    // With sources at the root, the root unit comes last, named by its own artifactId.
    t.write("src/main/java/");
    // Read again only after the warnings were counted, so the count of one covers the first read
    // alone.
    const std::vector<Seen> units = seen(java::read_java_workspace(t.root()));
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[2], (Seen{"shop", "", {}}));
}

TEST(BuildUnits, LayoutChoiceAndErrors) {
    TempTree t;
    t.write("gradlew", "");
    const Result<std::vector<BuildUnit>> none = java::read_java_workspace(t.root());
    // A lone `gradlew` does not mark a build. Searching with `rfind` at position 0 tests for a
    // prefix, since the text that follows depends on the temporary directory.
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(
        none.message().rfind("No settings.gradle.kts, settings.gradle, build.gradle.kts, or pom.xml found at ", 0), 0u);

    // settings.gradle.kts wins over settings.gradle and pom.xml.
    t.write("settings.gradle.kts", "include(\":a\")");
    t.write("settings.gradle", "include ':b'");
    t.write("pom.xml", "<project><modules><module>c</module></modules></project>");
    t.write("a/build.gradle.kts", "");
    // Gives "b" a build script of its own, so its absence below shows that settings.gradle was not
    // followed.
    t.write("b/build.gradle", "");
    EXPECT_EQ(seen(kotlin::read_kotlin_workspace(t.root())), (std::vector<Seen>{{"a", "a", {}}}));

    // With no `include`, the root is the only unit: it needs no sources even for Java, and it is
    // named after its directory rather than by `rootProject.name`.
    TempTree single;
    single.write("build.gradle", "dependencies { implementation 'g:a:1' }");
    single.write("settings.gradle", "rootProject.name = 'named'\n");
    const std::vector<Seen> units = seen(java::read_java_workspace(single.root()));
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].name, single.root().filename().string());
    EXPECT_EQ(units[0].dependencies, (std::vector<std::string>{"g:a"}));
}

// A pom.xml that is not well-formed XML costs a WARN naming it, never the scan:
// its units are kept as far as the file can be read.
TEST(BuildUnits, MalformedPomIsReadAsFarAsItCanBe) {
    // Each pom.xml breaks at a different point: the root after its modules, "core" after its
    // dependencies, "web" inside a closing tag. What stands before the break must survive, such as
    // the dependency "g:a" of "core".
    TempTree t;
    t.write("pom.xml",
            "<project><artifactId>shop</artifactId>\n<modules><module>core</module><module>web</module></modules>\n"
            "<description>fast & <b>cheap</description>\n<dependencies>");
    t.write("src/main/java/");
    t.write("core/pom.xml",
            "<project><artifactId>core</artifactId><dependencies><dependency><groupId>g</groupId>"
            "<artifactId>a</artifactId></dependency></dependencies>\n<build><plugins></build>");
    t.write("core/src/main/java/");
    t.write("web/pom.xml", "<project><artifactId>web</");
    t.write("web/src/main/java/");
    testing::LogCapture log;
    EXPECT_EQ(seen(java::read_java_workspace(t.root())),
              (std::vector<Seen>{{"core", "core", {"g:a"}}, {"web", "web", {}}, {"shop", "", {}}}));
    std::vector<std::string> warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 3u);
    // Sorted so that the check does not depend on the order in which the files were read; the
    // paths then come as core, the root's pom.xml, web.
    std::sort(warnings.begin(), warnings.end());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        const std::string file = i == 0 ? "core/pom.xml" : i == 1 ? "pom.xml" : "web/pom.xml";
        EXPECT_NE(warnings[i].find(file + "\" is not well-formed XML"), std::string::npos) << warnings[i];
    }
}

// Both ways out of the root are tried: '..:elsewhere' leads to "../elsewhere", and `includeFlat`
// names a sibling of the root directory. Each costs one warning, and the include after them is
// still read.
TEST(BuildUnits, GradleProjectOutsideTheRootIsSkippedWithAWarning) {
    TempTree t;
    t.write("settings.gradle", "include '..:elsewhere'\nincludeFlat 'sibling'\ninclude 'ok'\n");
    t.write("ok/build.gradle", "");
    testing::LogCapture log;
    EXPECT_EQ(seen(java::read_java_workspace(t.root())), (std::vector<Seen>{{"ok", "ok", {}}}));
    EXPECT_EQ(log.warnings().size(), 2u);
}

}  // namespace
}  // namespace quillmesh::scanner
