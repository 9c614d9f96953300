#include "core/json_reader.hpp"

#include <string>

#include <gtest/gtest.h>

// The reader's rules are tested on the smallest record of the model.
#include "core/workspace_reader.hpp"

namespace quillmesh::core {
namespace {

struct ErrorCase {
    const char* text;
    const char* message;
};

TEST(JsonReaderTest, ReadsSourceLocationObjectsAndArrays) {
    const char* texts[] = {
        R"({"file":"a.rs","line":3,"statement":"use x;"})",
        R"({"line":3,"statement":"use x;","file":"a.rs"})",
        R"({"file":"a.rs","extra":[1,{"z":null}],"line":3,"statement":"use x;","extra":2})",
        R"(["a.rs",3,"use x;"])",
        " \n {\"file\" : \"a.rs\" ,\n \"line\":3, \"statement\":\"use x;\"}\n\t ",
    };
    for (const char* text : texts) {
        Result<SourceLocation> location = read_json<SourceLocation>(text);
        ASSERT_TRUE(location.ok()) << text << ": " << location.message();
        EXPECT_EQ(*location, (SourceLocation{"a.rs", 3, "use x;"})) << text;
    }
}

TEST(JsonReaderTest, SourceLocationErrors) {
    const ErrorCase cases[] = {
        {R"({"file":"a","line":1})", "missing field `statement` at line 1 column 21"},
        {R"({})", "missing field `file` at line 1 column 2"},
        {R"({"file":"a","file":"b","line":1,"statement":"s"})", "duplicate field `file` at line 1 column 18"},
        {R"({"file":"a","file":"b"})", "duplicate field `file` at line 1 column 18"},
        {R"({"file":"a","line":"x","statement":"s"})", "invalid type: string \"x\", expected u64 at line 1 column 22"},
        {R"({"file":"a","line":-1,"statement":"s"})", "invalid value: integer `-1`, expected u64 at line 1 column 21"},
        {R"({"file":"a","line":1.5,"statement":"s"})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 22"},
        {R"({"file":["a"],"line":1,"statement":"s"})", "invalid type: sequence, expected a string at line 1 column 8"},
        {R"({"file":null,"line":1,"statement":"s"})", "invalid type: null, expected a string at line 1 column 12"},
        {R"(["a",1])", "invalid length 2, expected struct SourceLocation with 3 elements at line 1 column 7"},
        {R"([])", "invalid length 0, expected struct SourceLocation with 3 elements at line 1 column 2"},
        {R"(["a",1,"s",4])", "trailing characters at line 1 column 12"},
        {R"("a")", "invalid type: string \"a\", expected struct SourceLocation at line 1 column 3"},
        {R"(null)", "invalid type: null, expected struct SourceLocation at line 1 column 4"},
        {R"(true)", "invalid type: boolean `true`, expected struct SourceLocation at line 1 column 4"},
        {"{\n  \"file\": \"a\",\n  \"line\": 1\n}", "missing field `statement` at line 4 column 1"},
        {"{\"file\":\"a\",\"line\":1,\"statement\":\"s\"}\n", nullptr},
    };
    for (const ErrorCase& c : cases) {
        Result<SourceLocation> location = read_json<SourceLocation>(c.text);
        if (c.message == nullptr) {
            EXPECT_TRUE(location.ok()) << c.text;
            continue;
        }
        ASSERT_FALSE(location.ok()) << c.text;
        EXPECT_EQ(location.message(), c.message) << c.text;
    }
}

TEST(JsonReaderTest, ScalarsAndTheirDescriptions) {
    Result<TextDocument> document = parse_json(R"(["\u00e9\ud83d\ude00\n", 18446744073709551615, 18446744073709551616,
        -9223372036854775808, 1e20, -0.25, false])");
    ASSERT_TRUE(document.ok()) << document.message();
    const auto& items = document->root.items;
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].text, "\xC3\xA9\xF0\x9F\x98\x80\n");
    EXPECT_EQ(describe_found(items[0]), "string \"\xC3\xA9\xF0\x9F\x98\x80\\n\"");
    EXPECT_EQ(describe_found(items[1]), "integer `18446744073709551615`");
    EXPECT_EQ(describe_found(items[2]), "floating point `18446744073709552000.0`");
    EXPECT_EQ(describe_found(items[3]), "integer `-9223372036854775808`");
    EXPECT_EQ(describe_found(items[4]), "floating point `100000000000000000000.0`");
    EXPECT_EQ(describe_found(items[5]), "floating point `-0.25`");
    EXPECT_EQ(describe_found(items[6]), "boolean `false`");
}

TEST(JsonReaderTest, LongStringsAreQuotedAsAShortExcerpt) {
    // Error messages reach CI logs: they quote no more of a file than its first
    // characters, cut at a character boundary.
    const std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAE";
    TextNode node;
    node.kind = TextNode::Kind::String;
    node.text = key;
    EXPECT_EQ(describe_found(node), "string \"-----BEGIN OPENSSH PRIVATE KEY-----\\nb3Bl\"\xE2\x80\xA6");
    node.text = std::string(39, 'x') + "\xC3\xA9\xC3\xA9";
    EXPECT_EQ(describe_found(node), "string \"" + std::string(39, 'x') + "\xC3\xA9\"\xE2\x80\xA6");
    node.text = std::string(40, 'x');
    EXPECT_EQ(describe_found(node), "string \"" + std::string(40, 'x') + "\"");
}

TEST(JsonReaderTest, IntegerRanges) {
    const ErrorCase cases[] = {
        {"2147483647", nullptr},
        {"-2147483648", nullptr},
        {"2147483648", "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
        {"-2147483649", "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
        {"1.0", "invalid type: floating point `1.0`, expected i32 at line 1 column 3"},
        {"\"1\"", "invalid type: string \"1\", expected i32 at line 1 column 3"},
    };
    for (const ErrorCase& c : cases) {
        Result<std::int32_t> value = read_json<std::int32_t>(c.text);
        if (c.message == nullptr) {
            EXPECT_TRUE(value.ok()) << c.text;
        } else {
            ASSERT_FALSE(value.ok()) << c.text;
            EXPECT_EQ(value.message(), c.message);
        }
    }
    Result<std::uint32_t> too_big = read_json<std::uint32_t>("4294967296");
    ASSERT_FALSE(too_big.ok());
    EXPECT_EQ(too_big.message(), "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
}

TEST(JsonReaderTest, ContainersAndOptionals) {
    Result<std::vector<std::optional<std::string>>> list =
        read_json<std::vector<std::optional<std::string>>>(R"(["a", null, "b"])");
    ASSERT_TRUE(list.ok()) << list.message();
    EXPECT_EQ(*list, (std::vector<std::optional<std::string>>{"a", std::nullopt, "b"}));

    Result<std::map<std::string, int>> map = read_json<std::map<std::string, int>>(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(map.ok()) << map.message();
    EXPECT_EQ(*map, (std::map<std::string, int>{{"a", 2}, {"b", 3}}));

    Result<std::vector<std::string>> not_list = read_json<std::vector<std::string>>(R"({"a":1})");
    ASSERT_FALSE(not_list.ok());
    EXPECT_EQ(not_list.message(), "invalid type: map, expected a sequence at line 1 column 0");

    Result<std::vector<std::string>> null_list = read_json<std::vector<std::string>>("null");
    ASSERT_FALSE(null_list.ok());
    EXPECT_EQ(null_list.message(), "invalid type: null, expected a sequence at line 1 column 4");

    Result<std::vector<std::string>> bad_item = read_json<std::vector<std::string>>("[\"a\",\n 1]");
    ASSERT_FALSE(bad_item.ok());
    EXPECT_EQ(bad_item.message(), "invalid type: integer `1`, expected a string at line 2 column 2");
}

}  // namespace
}  // namespace quillmesh::core
