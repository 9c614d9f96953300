/*
 * Checks that tangle records keep their written JSON form and survive a round trip. One fully
 * filled sample serves both the key order test and the read-back test, next to sparse records that
 * exercise the omitted keys. A table then feeds the reader hand-written texts, both valid and
 * broken. The written form of a cycle verdict is pinned here too.
 */
#include "core/validation/tangle.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/validation/cycle_check.hpp"
#include "core/validation/tangle_test_support.hpp"

namespace quillmesh::core {
namespace {

using namespace testing_support;  // NOLINT(google-build-using-namespace): the fixtures of these tests

// Gives each field of the tangle a value other than its default, so no key is omitted on writing.
// `unlocated` stays zero in the edges: it is not written, so any other count would make the
// read-back comparison fail.
CircularDependency sample_tangle() {
    CircularDependency t;
    t.cycle = {"p::a", "p::b", "p::a"};
    t.members = {"p::a", "p::b"};
    t.package = "p";
    // The second edge has no locations, which covers the empty list next to the filled one.
    t.evidence = {CycleEvidence{"p::a", "p::b", {at("a.rs", 1)}}, CycleEvidence{"p::b", "p::a", {}}};
    t.deep_edges = {DeepCycleEdge{"p::a::x", "p::b", {at("a.rs", 1)}}, DeepCycleEdge{"p::b", "p::a", {}}};
    // Copies the evidence as the single enumerated loop, so this line must follow the one that
    // fills it.
    t.cycles = {t.evidence};
    t.cycles_truncated = true;
    return t;
}

TEST(CircleRecords, WrittenForms) {
    // With only the loop set, the lists and the false flag vanish, but `package` remains as null.
    CircularDependency minimal;
    minimal.cycle = {"A", "B", "A"};
    EXPECT_EQ(dump_json(to_ordered_json(minimal)), R"({"cycle":["A","B","A"],"package":null})");
    EXPECT_EQ(dump_json(to_json_value(minimal)), R"({"cycle":["A","B","A"],"package":null})");

    const CircularDependency t = sample_tangle();
    // Only the top-level keys are gathered, in iteration order, so the two comparisons below test
    // order as well as presence.
    Names text_keys, value_keys;
    const nlohmann::ordered_json text_form = to_ordered_json(t);
    const nlohmann::json value_form = to_json_value(t);
    for (auto it = text_form.begin(); it != text_form.end(); ++it) text_keys.push_back(it.key());
    for (auto it = value_form.begin(); it != value_form.end(); ++it) value_keys.push_back(it.key());
    EXPECT_EQ(text_keys,
              (Names{"cycle", "members", "package", "evidence", "deep_edges", "cycles", "cycles_truncated"}));
    EXPECT_EQ(value_keys,
              (Names{"cycle", "cycles", "cycles_truncated", "deep_edges", "evidence", "members", "package"}));

    // The same empty location list is written for evidence but left out for a deep edge.
    EXPECT_EQ(dump_json(to_ordered_json(CycleEvidence{"a", "b", {}})), R"({"from":"a","to":"b","locations":[]})");
    EXPECT_EQ(dump_json(to_json_value(CycleEvidence{"a", "b", {}})), R"({"from":"a","locations":[],"to":"b"})");
    EXPECT_EQ(dump_json(to_ordered_json(DeepCycleEdge{"a", "b", {}})), R"({"source":"a","target":"b"})");
    EXPECT_EQ(dump_json(to_json_value(DeepCycleEdge{"a", "b", {at("f", 2, "s")}})),
              R"({"locations":[{"file":"f","line":2,"statement":"s"}],"source":"a","target":"b"})");
    // A default verdict has no closing path, so that key is left out and a single line remains
    // between the braces.
    EXPECT_EQ(to_json_text(CycleVerdict{}), "{\n  \"creates_cycle\": false\n}");
    // What the Markdown says about a verdict is not written: the JSON keeps its shape.
    for (const CycleReason reason : {CycleReason::NewLoop, CycleReason::ExistingTangle})
        EXPECT_EQ(dump_json(to_ordered_json(CycleVerdict{true, {"p::b", "p::a"}, reason, "p::a → p::b → p::a"})),
                  R"({"creates_cycle":true,"closing_path":["p::b","p::a"]})");
    // The reason and the text after it are set here, yet the output equals that of the default
    // verdict above.
    EXPECT_EQ(to_json_text(CycleVerdict{false, {}, CycleReason::InsideOneBlock, "p"}),
              "{\n  \"creates_cycle\": false\n}");
}

TEST(CircleRecords, ReadBackEqual) {
    // Has no package and no evidence, as for a tangle between packages: null must come back as
    // absent and the missing lists as empty.
    CircularDependency between;
    between.cycle = {"A", "B", "A"};
    between.members = {"A", "B"};
    // Differs from the sample only in the flag, whose key is then not written and must read back
    // as false.
    CircularDependency flag_false = sample_tangle();
    flag_false.cycles_truncated = false;
    // The last entry is wholly empty and is written with just an empty `cycle` and a null
    // `package`, the least a tangle can have.
    for (const CircularDependency& t : {sample_tangle(), between, flag_false, CircularDependency{}}) {
        const auto read = read_json<CircularDependency>(to_json_text(t));
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_EQ(*read, t);
        // The value form reads back as well.
        const auto from_value = read_json<CircularDependency>(dump_json(to_json_value(t)));
        ASSERT_TRUE(from_value.ok()) << from_value.message();
        EXPECT_EQ(*from_value, t);
    }
}

TEST(CircleRecords, ReaderTable) {
    struct Case {
        const char* label;
        std::string text;
        std::string error;  // empty: reads
    };
    // The rows pair limits that lie close together: an array of three reads while one of two is
    // too short, and a deep edge without locations reads while evidence without them fails. The
    // number in an error is the full field count, not the minimum, so a deep edge array with one
    // element is told of 3 although two suffice.
    const std::vector<Case> cases = {
        {"missing cycle", R"({"members":[]})", "missing field `cycle`"},
        {"duplicate key", R"({"cycle":[],"members":[],"members":[]})", "duplicate field `members`"},
        {"unknown key skipped", R"({"cycle":["a"],"extra":{"deep":[1,2]},"package":"p"})", ""},
        {"array of three with null package", R"([["a","b","a"],["a","b"],null])", ""},
        {"array of all seven", R"([["a"],[],"p",[],[],[],true])", ""},
        {"array too short", R"([["a"],[]])", "invalid length 2, expected struct CircularDependency with 7 elements"},
        {"wrong kind", R"("a → b")", "expected struct CircularDependency"},
        {"wrong kind inside", R"({"cycle":"a"})", "invalid type: string \"a\""},
        {"evidence missing locations", R"({"cycle":[],"evidence":[{"from":"a","to":"b"}]})",
         "missing field `locations`"},
        {"evidence array needs three", R"({"cycle":[],"evidence":[["a","b"]]})",
         "invalid length 2, expected struct CycleEvidence with 3 elements"},
        {"evidence wrong kind", R"({"cycle":[],"evidence":[1]})", "expected struct CycleEvidence"},
        {"deep edge without locations", R"({"cycle":[],"deep_edges":[{"source":"a","target":"b"},["c","d"]]})", ""},
        {"deep edge missing target", R"({"cycle":[],"deep_edges":[{"source":"a"}]})", "missing field `target`"},
        {"deep edge array needs two", R"({"cycle":[],"deep_edges":[["a"]]})",
         "invalid length 1, expected struct DeepCycleEdge with 3 elements"},
        {"location needs statement",
         R"({"cycle":[],"deep_edges":[{"source":"a","target":"b","locations":[{"file":"f","line":1}]}]})",
         "missing field `statement`"},
    };
    // A row that should read but fails does not stop the loop, while one that should fail but
    // reads ends the test, since there is no error message to compare.
    for (const auto& c : cases) {
        const auto read = read_json<CircularDependency>(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(read.ok()) << c.label << ": " << read.message();
        } else {
            ASSERT_FALSE(read.ok()) << c.label;
            // Looks for a part of the message, so the rows need not spell out the line and column
            // at its end.
            EXPECT_NE(read.message().find(c.error), std::string::npos) << c.label << ": " << read.message();
        }
    }
    // The table only shows that this text reads; here the values are checked to have landed in the
    // right fields.
    const auto arr = read_json<CircularDependency>(R"([["a","b","a"],["a","b"],null])");
    ASSERT_TRUE(arr.ok());
    EXPECT_EQ(arr->package, std::nullopt);
    EXPECT_EQ(arr->members, (Names{"a", "b"}));
    // Uses different kinds of values in the third and seventh places, so a shift by one position
    // would show.
    const auto seven = read_json<CircularDependency>(R"([["a"],[],"p",[],[],[],true])");
    ASSERT_TRUE(seven.ok());
    EXPECT_TRUE(seven->cycles_truncated);
    EXPECT_EQ(seven->package, std::optional<std::string>("p"));
}

}  // namespace
}  // namespace quillmesh::core
