/*
 * Holds `parse_json` to its error wording, its positions and its nesting limit. The table of
 * malformed texts compares whole messages, so a reworded message or a shifted column fails the
 * test. A position describes the prefix read so far: the column is the number of bytes after the
 * prefix's last line feed, hence column 0 for empty input and right after a line feed.
 */
#include "core/json_parser.hpp"

#include <string>

#include <gtest/gtest.h>

namespace quillmesh::core {
namespace {

// Both members are C strings, so a text holding a NUL byte can't be a case: the parser would
// receive only what stands before it.
struct ErrorCase {
    const char* text;
    const char* message;
};

TEST(JsonParserTest, SyntaxErrorsCarryTheirPosition) {
    const ErrorCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n", "EOF while parsing a value at line 2 column 0"},
        {"{} x", "trailing characters at line 1 column 4"},
        {R"({"a":})", "expected value at line 1 column 6"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({1:2})", "key must be a string at line 1 column 2"},
        {R"([1,])", "trailing comma at line 1 column 4"},
        {R"([1 2])", "expected `,` or `]` at line 1 column 4"},
        {R"([1,2)", "EOF while parsing a list at line 1 column 4"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {R"("\q")", "invalid escape at line 1 column 3"},
        {R"(01)", "invalid number at line 1 column 2"},
        {R"(-)", "EOF while parsing a value at line 1 column 1"},
        {R"(1.)", "EOF while parsing a value at line 1 column 2"},
        {R"(1e400)", "number out of range at line 1 column 5"},
        {R"(nul)", "EOF while parsing a value at line 1 column 3"},
        {R"(nulx)", "expected ident at line 1 column 4"},
        {R"(x)", "expected value at line 1 column 1"},
    };
    // A text that parses ends the test at the ASSERT; a wrong message only marks its case, and the
    // loop goes on.
    for (const ErrorCase& c : cases) {
        Result<TextDocument> document = parse_json(c.text);
        ASSERT_FALSE(document.ok()) << c.text;
        EXPECT_EQ(document.message(), c.message) << c.text;
    }
}

TEST(JsonParserTest, LeadingByteOrderMarkIsSkippedAndPositionsCountFromAfterIt) {
    Result<TextDocument> document = parse_json("\xEF\xBB\xBF{\"name\": \"web\"}");
    ASSERT_TRUE(document.ok()) << document.message();
    EXPECT_EQ(document->root.members.at(0).value.text, "web");
    // The mark's three bytes are not counted: `x` is the second byte after them, so column 2, not
    // 5.
    EXPECT_EQ(parse_json("\xEF\xBB\xBF{x").message(), "key must be a string at line 1 column 2");
    // Only at the start: anywhere else the bytes are no white space.
    EXPECT_EQ(parse_json("[1]\xEF\xBB\xBF").message(), "trailing characters at line 1 column 4");
}

TEST(JsonParserTest, NestingIsBoundedWithoutOverflowingTheStack) {
    std::string ok = std::string(kMaxNestingDepth, '[') + std::string(kMaxNestingDepth, ']');
    EXPECT_TRUE(parse_json(ok).ok());

    std::string deep(10000, '[');
    Result<TextDocument> document = parse_json(deep);
    ASSERT_FALSE(document.ok());
    // The error falls on the first bracket past the limit, 128 + 1.
    EXPECT_EQ(document.message(), "recursion limit exceeded at line 1 column 129");

    std::string objects;
    // The same bound through member values, with only the wording checked.
    for (int i = 0; i < 10000; ++i) objects += "{\"a\":";
    document = parse_json(objects);
    ASSERT_FALSE(document.ok());
    EXPECT_NE(document.message().find("recursion limit exceeded"), std::string::npos);
}

}  // namespace
}  // namespace quillmesh::core
