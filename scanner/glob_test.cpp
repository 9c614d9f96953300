#include "scanner/glob.hpp"

#include <gtest/gtest.h>

namespace quillmesh::scanner {
namespace {

TEST(ExpandBraces, AlternativesNestedAndSeveralGroupsInWrittenOrder) {
    struct Case {
        const char* pattern;
        std::vector<std::string> expanded;
    };
    const std::vector<Case> cases = {
        {"packages/*", {"packages/*"}},
        {"packages/{a,b}", {"packages/a", "packages/b"}},
        {"{apps,libs}/*/{web,api}", {"apps/*/web", "apps/*/api", "libs/*/web", "libs/*/api"}},
        {"x/{a,{b,c}d}", {"x/a", "x/bd", "x/cd"}},
        {"x/{a,}", {"x/a", "x/"}},
        {"x/{a}", {"x/{a}"}},    // no comma: plain text
        {"x/{a,b", {"x/{a,b"}},  // never closed: plain text
        {"x/{{a,b}", {"x/{a", "x/{b"}},
    };
    for (const Case& c : cases) {
        const BraceExpansion expansion = expand_braces(c.pattern);
        EXPECT_EQ(expansion.patterns, c.expanded) << c.pattern;
        EXPECT_TRUE(expansion.complete) << c.pattern;
    }
}

TEST(ExpandBraces, GroupsMultiplyingPastTheLimitStopThere) {
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "{a,b}";  // 2^40 patterns
    const BraceExpansion expansion = expand_braces(pattern, 100);
    EXPECT_FALSE(expansion.complete);
    ASSERT_EQ(expansion.patterns.size(), 100u);
    EXPECT_EQ(expansion.patterns.front(), std::string(40, 'a'));

    std::string wide = "{";
    for (int i = 0; i < 100000; ++i) wide += "a,";
    wide += "b}";
    EXPECT_EQ(expand_braces(wide, 10).patterns.size(), 10u);
}

}  // namespace
}  // namespace quillmesh::scanner
