#include "scanner/toml_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace quillmesh::scanner {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(TomlText, NestingIsMeasuredTheWayTheGrammarNests) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"a = 1\n", 1},
        {"a.b.c = 1\n", 3},
        {"a . 'b.c' . \"d\" = 1\n", 3},  // dots inside quoted keys are no separators
        {"[a.b]\nc = 1\n", 3},
        {"[[a.b]]\nc = 1\n", 4},         // the array of tables holds its tables one level down
        {"[a.b.c.d]\n[e]\nf = 1\n", 4},  // each header starts from the root again
        {"a = [[1], 2]\n", 3},
        {"a = {b = {c.d = 1}}\n", 4},
        {"a = [{b.c = [1]}]\n", 5},
        {"a = [\n  # ]]] {{{\n  [1],\n]\n", 3},  // line breaks and comments inside an array
        {"a = \"[[[{{{\"\nb = 'x.y.z'\n", 1},
        {"a = \"q\\\"[[[\"\n", 1},  // an escaped quote does not end the string
        {"a = \"\"\"\n[[[\n\"\"\"\nb = '''\n{{{'''\n", 1},
        {"# [[[ a.b.c.d = 1\n", 0},
        {"a = 1.5\nb = 1979-05-27T07:32:00Z\n", 1},  // dots in values are no keys
    };
    for (const auto& [text, depth] : cases) EXPECT_EQ(toml_nesting_depth(text), depth) << text;
}

TEST(TomlText, TextsNestedBeyondTheBoundAreRefusedBeforeTheLibraryBuildsThem) {
    // 128 levels are read; one more is refused. A key of 100,000 segments once
    // overflowed the stack while the library freed its tables.
    Result<toml::table> deepest = parse_toml_text(repeated("a.", 127) + "b = 1\n", "Cargo.toml");
    ASSERT_TRUE(deepest.ok()) << deepest.message();
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"one level too deep", repeated("a.", 128) + "b = 1\n",
         "TOML parse error at line 1, column 257: keys and values nested deeper than 128 levels"},
        {"dotted key", "[package]\nname = \"e\"\n" + repeated("a.", 100000) + "b = 1\n",
         "TOML parse error at line 3, column 255: keys and values nested deeper than 128 levels"},
        {"header", "[" + repeated("a.", 100000) + "b]\n",
         "TOML parse error at line 1, column 258: keys and values nested deeper than 128 levels"},
        {"arrays", "a = " + repeated("[", 100000) + "\n",
         "TOML parse error at line 1, column 133: keys and values nested deeper than 128 levels"},
        {"inline tables", "a = " + repeated("{b = ", 100000) + "\n",
         "TOML parse error at line 1, column 645: keys and values nested deeper than 128 levels"},
    };
    for (const auto& c : cases) {
        Result<toml::table> document = parse_toml_text(c.text, "Cargo.toml");
        ASSERT_FALSE(document.ok()) << c.name;
        EXPECT_EQ(document.message(), c.message) << c.name;
    }
}

TEST(TomlText, LibraryMessagesQuoteOnlyAnExcerpt) {
    const std::string name = repeated("x", 5000);
    Result<toml::table> document = parse_toml_text("[" + name + "]\n[" + name + "]\n", "Cargo.toml");
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.message().rfind("TOML parse error at line 2, column ", 0), 0u) << document.message();
    EXPECT_LT(document.message().size(), 200u) << document.message();

    Result<toml::table> bom = parse_toml_text("\xEF\xBB\xBF[package]\nname = \"e\"\n", "Cargo.toml");
    ASSERT_TRUE(bom.ok()) << bom.message();
    EXPECT_EQ((*bom)["package"]["name"].value_or(std::string()), "e");
}

}  // namespace
}  // namespace quillmesh::scanner
