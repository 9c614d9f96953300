#include "scanner/pom_xml.hpp"

#include <gtest/gtest.h>

namespace quillmesh::scanner {
namespace {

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
    Result<PomFile> pom = parse_pom(text);
    ASSERT_TRUE(pom.ok()) << pom.message();
    EXPECT_EQ(pom->artifact_id, "demo");
    EXPECT_EQ(pom->modules, (std::vector<std::string>{"core", "web", "extra"}));
    ASSERT_EQ(pom->dependencies.size(), 2u);
    EXPECT_EQ(pom->dependencies[0].group_id, "org.acme");
    EXPECT_EQ(pom->dependencies[0].artifact_id, "core");
    EXPECT_EQ(pom->dependencies[1].group_id, "a&b");
}

TEST(PomXml, MalformedOrHostileTextIsAnError) {
    EXPECT_FALSE(parse_pom("<project><artifactId>x</project>").ok());
    EXPECT_FALSE(parse_pom("<project><!-- never closed").ok());
    EXPECT_FALSE(parse_pom("<project>").ok());
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "<a>";
    const Result<PomFile> result = parse_pom(deep);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.message().find("128"), std::string::npos);
    EXPECT_TRUE(parse_pom("<project/>").ok());
}

}  // namespace
}  // namespace quillmesh::scanner
