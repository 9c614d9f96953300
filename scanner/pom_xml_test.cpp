/*
 * Runs `parse_pom` on literal texts and compares the gathered fields and the fault. One test uses
 * a well-formed pom full of look-alike entries that must be ignored; the other runs a table of
 * short texts, nearly all of them broken.
 */
#include "scanner/pom_xml.hpp"

#include <gtest/gtest.h>

namespace quillmesh::scanner {
namespace {

// Names such as "acme-parent", "retired", "managed" and "maven-plugin" are decoys: they sit in a
// comment or under a parent that does not count. An unexpected name in the results shows which
// rule gave way.
TEST(PomXml, ReadsOwnArtifactModulesAndDependencies) {
    const char* text = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE project>
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <parent>
    <groupId>org.acme</groupId>
    <artifactId>acme-parent</artifactId>
  </parent>
  <artifactId> demo </artifactId>
  <modules>
    <module>core</module>
    <!-- <module>retired</module> -->
    <module><![CDATA[web]]></module>
  </modules>
  <profiles><profile><modules><module>extra</module></modules></profile></profiles>
  <dependencyManagement><dependencies><dependency>
    <groupId>managed</groupId><artifactId>only</artifactId>
  </dependency></dependencies></dependencyManagement>
  <dependencies>
    <dependency><groupId>org.acme</groupId><artifactId>core</artifactId></dependency>
    <!-- <dependency><groupId>old</groupId><artifactId>gone</artifactId></dependency> -->
    <dependency><artifactId>no-group</artifactId></dependency>
    <dependency><groupId>a&amp;b</groupId><artifactId>x</artifactId><description>1 &lt; 2</description></dependency>
  </dependencies>
  <build><plugins><plugin><artifactId>maven-plugin</artifactId></plugin></plugins></build>
</project>
)";
    const PomFile pom = parse_pom(text);
    EXPECT_EQ(pom.problem, "");
    // The text has blanks around the id, so this also covers the trimming.
    EXPECT_EQ(pom.artifact_id, "demo");
    // "web" comes from a CDATA section and "extra" from a profile, since a module is judged by its
    // direct parent alone.
    EXPECT_EQ(pom.modules, (std::vector<std::string>{"core", "web", "extra"}));
    // Stops the test on a wrong count, because the lines below index into the vector. Two remain
    // of the written entries: the managed one, the commented-out one and the one without a group
    // are left out.
    ASSERT_EQ(pom.dependencies.size(), 2u);
    EXPECT_EQ(pom.dependencies[0].group_id, "org.acme");
    EXPECT_EQ(pom.dependencies[0].artifact_id, "core");
    EXPECT_EQ(pom.dependencies[1].group_id, "a&b");
}

// A pom that is not well-formed keeps what can be read and names its first fault.
TEST(PomXml, MalformedTextIsReadAsFarAsItCanBe) {
    struct Case {
        std::string text;
        std::string artifact;
        std::vector<std::string> modules;
        std::size_t dependencies;
        std::string problem;  // a part of the fault's text
    };
    const std::string dependency = "<dependency><groupId>g</groupId><artifactId>a</artifactId></dependency>";
    std::string deep = "<project><artifactId>deep</artifactId>";
    // With `<project>` on the stack, 127 of these fill it to 128 and the next one ends the
    // reading. The artifactId was closed before, so it is still reported.
    for (int i = 0; i < 1000; ++i) deep += "<a>";
    const std::vector<Case> cases = {
        {"<project/>", "", {}, 0, ""},
        // A forgotten end tag: the closing tag further out closes it.
        {"<project><artifactId>x</project>", "x", {}, 0, "unexpected closing tag </project>"},
        {"<project><artifactId>x</artifactId><modules><module>m</module></modules>",
         "x",
         {"m"},
         0,
         "element <project> is not closed"},
        // A stray closing tag is passed over; what follows is still read.
        {"<project><artifactId>x</artifactId></build><dependencies>" + dependency + "</dependencies></project>",
         "x",
         {},
         1,
         "unexpected closing tag </build>"},
        {"<project><dependencies>" + dependency + "</dependencies><modules><module>m</mod",
         "",
         {},
         1,
         "unterminated tag"},
        {"<project><artifactId>x</artifactId><!-- never closed", "x", {}, 0, "unterminated comment"},
        {deep, "deep", {}, 0, "128"},
    };
    for (const Case& c : cases) {
        const PomFile pom = parse_pom(c.text);
        EXPECT_EQ(pom.artifact_id, c.artifact) << c.text;
        EXPECT_EQ(pom.modules, c.modules) << c.text;
        EXPECT_EQ(pom.dependencies.size(), c.dependencies) << c.text;
        // An empty string is found in every text, so a case that expects no fault needs the exact
        // comparison.
        if (c.problem.empty()) {
            EXPECT_EQ(pom.problem, "") << c.text;
        } else {
            EXPECT_NE(pom.problem.find(c.problem), std::string::npos) << c.text << " -> " << pom.problem;
        }
    }
}

}  // namespace
}  // namespace quillmesh::scanner
