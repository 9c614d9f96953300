/*
 * Feeds small JSON texts to the readers of the rule configuration records and pins both the
 * accepted input forms and the exact error texts. The table tests send each row through one helper
 * that reads a record and writes it back in declared order, or returns the error message. The
 * later tests cover what a single record cannot show: a bad element inside a list, a whole
 * configuration compared as an object, and the writer whose keys come out sorted.
 */
#include "core/validation/rules.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/workspace.hpp"

namespace quillmesh::core {
namespace {

// Both members point at string literals, which live as long as the program. Comparing them with
// the std::string from read_and_write compares contents, not addresses.
struct Case {
    const char* input;
    const char* expected;  // written form after reading, or the error message
};

// A failure comes back as text with the prefix "error: ", so one string comparison covers both
// outcomes. A record that reads is written as an object starting with a brace, so the two cannot
// be confused.
template <typename T>
std::string read_and_write(const char* text) {
    Result<T> value = read_json<T>(text);
    if (!value) return "error: " + value.message();
    return dump_json(to_ordered_json(*value));
}

TEST(RuleModelTest, LayersReadAndWriteBack) {
    // An empty workspace_paths and a null description are dropped on writing, and the unknown key
    // `other` is skipped. An array may stop after the name, but not before it. Columns count from
    // 1: in the duplicate row the second key spans columns 13 to 18 and the error names 18, its
    // closing quote, while a missing field is reported at the closing brace.
    const Case cases[] = {
        {R"({"name":"core"})", R"({"name":"core"})"},
        {R"({"name":"core","workspace_paths":[]})", R"({"name":"core"})"},
        {R"({"workspace_paths":[["a","b"],["c"]],"name":"n","description":"d","other":{"x":[1]}})",
         R"({"name":"n","description":"d","workspace_paths":[["a","b"],["c"]]})"},
        {R"({"name":"n","description":null})", R"({"name":"n"})"},
        {R"(["core", null, [["a", "b"]]])", R"({"name":"core","workspace_paths":[["a","b"]]})"},
        {R"(["core"])", R"({"name":"core"})"},
        {R"([])", "error: invalid length 0, expected struct Layer with 3 elements at line 1 column 2"},
        {R"(["a",null,[],1])", "error: trailing characters at line 1 column 14"},
        {R"({"description":"d"})", "error: missing field `name` at line 1 column 19"},
        {R"({"name":"a","name":"a"})", "error: duplicate field `name` at line 1 column 18"},
        {R"({"name":"a","workspace_paths":null})",
         "error: invalid type: null, expected a sequence at line 1 column 34"},
        {R"({"name":"a","workspace_paths":["core::api"]})",
         "error: invalid type: string \"core::api\", expected a sequence at line 1 column 42"},
        {R"("core")", "error: invalid type: string \"core\", expected struct Layer at line 1 column 6"},
        {R"({"name":5})", "error: invalid type: integer `5`, expected a string at line 1 column 9"},
    };
    // The input is streamed into the failure text because the rows have no labels, and EXPECT lets
    // the remaining rows run after a mismatch.
    for (const Case& c : cases) EXPECT_EQ(read_and_write<Layer>(c.input), c.expected) << c.input;
}

TEST(RuleModelTest, SelectorsKeepAllFourShapes) {
    // The shapes are neither key, the layer, the path, and both. An empty workspace_path must
    // survive, unlike the empty list of a Layer: as a rule selector it is a prefix of each path
    // and so matches everything, while an absent one matches nothing. Null means absent for both
    // keys, yet a repeated key is an error even when its second value is null.
    const Case cases[] = {
        {R"({})", R"({})"},
        {R"({"layer":"ui"})", R"({"layer":"ui"})"},
        {R"({"workspace_path":["core","api"]})", R"({"workspace_path":["core","api"]})"},
        {R"({"workspace_path":[],"layer":"ui"})", R"({"layer":"ui","workspace_path":[]})"},
        {R"({"layer":null,"workspace_path":null})", R"({})"},
        {R"({"workspace_path":"core::api"})",
         "error: invalid type: string \"core::api\", expected a sequence at line 1 column 29"},
        {R"({"layer":"a","layer":null})", "error: duplicate field `layer` at line 1 column 20"},
        {R"([])", R"({})"},
        {R"(5)", "error: invalid type: integer `5`, expected struct DependencySelector at line 1 column 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_and_write<DependencySelector>(c.input), c.expected) << c.input;
}

TEST(RuleModelTest, RulesReadAndWriteBack) {
    // Both selectors must be present, but either may be the empty object; null is refused. In
    // array form the description may be left off, so two elements read and one is too short.
    const Case cases[] = {
        {R"({"to":{"layer":"b"},"from":{"layer":"a"},"description":"d"})",
         R"({"from":{"layer":"a"},"to":{"layer":"b"},"description":"d"})"},
        {R"({"from":{},"to":{}})", R"({"from":{},"to":{}})"},
        {R"({})", "error: missing field `from` at line 1 column 2"},
        {R"({"from":{}})", "error: missing field `to` at line 1 column 11"},
        {R"([{"layer":"a"}])",
         "error: invalid length 1, expected struct DependencyRule with 3 elements at line 1 column 15"},
        {R"([{"layer":"a"},{}])", R"({"from":{"layer":"a"},"to":{}})"},
        {R"({"from":null,"to":{}})",
         "error: invalid type: null, expected struct DependencySelector at line 1 column 12"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_and_write<DependencyRule>(c.input), c.expected) << c.input;
}

TEST(RuleModelTest, NodeLayoutBoxes) {
    // The first row holds both ends of the 32-bit range, and 2147483648 is one past the upper end.
    // With x and y both missing, x is the one reported. Four elements are the most an array may
    // have: the fifth in [1,2,3,4,5] stands at column 10, where the error points.
    const Case cases[] = {
        {R"({"x":2147483647,"y":-2147483648})", R"({"x":2147483647,"y":-2147483648})"},
        {R"({"height":3,"y":2,"x":1,"width":4})", R"({"x":1,"y":2,"width":4,"height":3})"},
        {R"({"x":2147483648,"y":0})", "error: invalid value: integer `2147483648`, expected i32 at line 1 column 15"},
        {R"({"x":1.5,"y":0})", "error: invalid type: floating point `1.5`, expected i32 at line 1 column 8"},
        {R"({"x":1,"x":2,"y":0})", "error: duplicate field `x` at line 1 column 10"},
        {R"({"y":1})", "error: missing field `x` at line 1 column 7"},
        {R"({})", "error: missing field `x` at line 1 column 2"},
        {R"([1,2])", R"({"x":1,"y":2})"},
        {R"([1])", "error: invalid length 1, expected struct NodeLayout with 4 elements at line 1 column 3"},
        {R"([1,2,3,4,5])", "error: trailing characters at line 1 column 10"},
        {R"({"x":1,"y":2,"width":null})", R"({"x":1,"y":2})"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_and_write<NodeLayout>(c.input), c.expected) << c.input;
}

TEST(RuleModelTest, EditorLayouts) {
    // Node names are map keys, not record fields, so a repeated name is no error: the later "b"
    // with x 3 replaces the one with x 1. Names are written sorted, so "a" comes first although it
    // was read second.
    const Case cases[] = {
        {R"({})", R"({})"},
        {R"({"nodes":{}})", R"({})"},
        {R"({"nodes":{"b":{"x":1,"y":1},"a":{"x":2,"y":2},"b":{"x":3,"y":3}}})",
         R"({"nodes":{"a":{"x":2,"y":2},"b":{"x":3,"y":3}}})"},
        {R"({"nodes":null})", "error: invalid type: null, expected a map at line 1 column 13"},
        {R"({"nodes":[]})", "error: invalid type: sequence, expected a map at line 1 column 9"},
        {R"({"nodes":{"a":{"y":1}}})", "error: missing field `x` at line 1 column 21"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_and_write<EditorLayout>(c.input), c.expected) << c.input;
}

TEST(RuleModelTest, BareTextInPlaceOfALayer) {
    // One bad element fails the whole list, even after a good one. The text "b" spans columns 15
    // to 17, and the error points at its end.
    Result<std::vector<Layer>> layers = read_json<std::vector<Layer>>(R"([{"name":"a"},"b"])");
    ASSERT_FALSE(layers.ok());
    EXPECT_EQ(layers.message(), "invalid type: string \"b\", expected struct Layer at line 1 column 17");
}

TEST(RuleModelTest, RuleSetObject) {
    // A null layout reads as absent, and the key `views` leaves no trace in the result.
    Result<RuleConfig> rules = read_json<RuleConfig>(R"({"layers":[{"name":"a"}],"layout":null,"views":[]})");
    ASSERT_TRUE(rules.ok()) << rules.message();
    // The extra parentheses keep the preprocessor from splitting the braced value at its commas
    // into several macro arguments.
    EXPECT_EQ(*rules, (RuleConfig{{Layer{"a", std::nullopt, {}}}, {}, std::nullopt}));
    // The position is the closing brace of the inner rule at column 21, not the end of the text.
    Result<RuleConfig> bad = read_json<RuleConfig>(R"({"rules":[{"from":{}}]})");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), "missing field `to` at line 1 column 21");
}

TEST(RuleModelTest, ValueTreeSortsKeys) {
    // The value form stores its keys sorted, so description comes before name here, the reverse of
    // the declared order.
    Layer layer{"n", "d", {{"a"}}};
    EXPECT_EQ(dump_json(to_json_value(layer)), R"({"description":"d","name":"n","workspace_paths":[["a"]]})");
    // The members are x, y, width and height in that order, so height 4 is written first and y
    // last.
    NodeLayout box{1, 2, 3, 4};
    EXPECT_EQ(dump_json(to_json_value(box)), R"({"height":4,"width":3,"x":1,"y":2})");
    EditorLayout empty;
    EXPECT_EQ(dump_json(to_json_value(empty)), "{}");
    // An empty object stays on one line even when an indent is asked for.
    EXPECT_EQ(dump_json(to_ordered_json(DependencySelector{}), 2), "{}");
}

}  // namespace
}  // namespace quillmesh::core
