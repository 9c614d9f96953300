/*
 * Pins down the display text and the JSON form of a violation and its two ends. Expected values
 * are put together with the with_* builders and compared through the defaulted equality, so a
 * difference in one field is enough to fail. JSON tests go through dump_json and
 * read_json<RuleViolation>, so they cover the shared reader rules as well as the violation's own
 * keys. The tests share no state; the larger ones are tables whose rows are independent inputs.
 */
#include "core/validation/violation.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmesh::core {
namespace {

// The line has no builder, so it is set on the field directly; either argument may be absent to
// try one without the other.
ViolationLocation located(std::optional<std::string> file, std::optional<std::uint64_t> line) {
    ViolationLocation l;
    l.file_path = std::move(file);
    l.line = line;
    return l;
}

TEST(ViolationLocation, BuildersSetOneFieldAndKeepEmptyText) {
    // The chain starts from a temporary and uses the && builders. `base` is const, so the next
    // line picks the const& form first and then the && form on the copy it returned.
    const ViolationLocation base = ViolationLocation{}.with_package("a").with_module("m");
    const ViolationLocation changed = base.with_package("b").with_item("");
    EXPECT_EQ(base.package, "a");  // the const form copies
    EXPECT_EQ(changed.package, "b");
    EXPECT_EQ(changed.module, "m");
    EXPECT_EQ(changed.item, "");  // present and empty, not absent
    EXPECT_FALSE(changed.file_path);
    EXPECT_EQ(ViolationLocation{}.with_file("f.rs").file_path, "f.rs");
}

TEST(ViolationLocation, DisplayTable) {
    struct Case {
        ViolationLocation location;
        std::string text;
    };
    // Presence decides the text, not content: package "core", an empty module and item "Thing"
    // give "core" + "::" + "" + "::" + "Thing", hence four colons. A module or item without a
    // package keeps its leading "::", and an empty package alone shows as "", not "<unknown>". A
    // line without a file shows nothing.
    const std::vector<Case> cases = {
        {ViolationLocation{}, "<unknown>"},
        {located("app/src/lib.rs", 12), "app/src/lib.rs:12"},
        {located("app/src/lib.rs", std::nullopt), "app/src/lib.rs"},
        {located(std::nullopt, 12), "<unknown>"},
        {ViolationLocation{}.with_package("core").with_module("").with_item("Thing"), "core::::Thing"},
        {ViolationLocation{}.with_package("core").with_item("util::Thing"), "core::util::Thing"},
        {ViolationLocation{}.with_module("a::b"), "::a::b"},
        {ViolationLocation{}.with_item("X"), "::X"},
        {ViolationLocation{}.with_package(""), ""},
        // Named parts hide the file: the validator's source side shows package::module.
        {ViolationLocation{}.with_package("app").with_module("ui").with_file("app/src/ui.rs"), "app::ui"},
    };
    for (const Case& c : cases) EXPECT_EQ(display(c.location), c.text) << c.text;
    RuleViolation v{ViolationLocation{}.with_package("app").with_module("ui"),
                    ViolationLocation{}.with_package("core").with_module("lib").with_item("Thing"), std::nullopt};
    EXPECT_EQ(display(v), "Disallowed dependency: app::ui -> core::lib::Thing");
}

TEST(ViolationJson, WriterOmitsAbsentFields) {
    EXPECT_EQ(dump_json(to_ordered_json(ViolationLocation{})), "{}");
    // The builders run in reverse order on purpose of the check below: the keys come out in
    // declared order whatever order the fields were set in.
    ViolationLocation full = ViolationLocation{}.with_item("i").with_file("f").with_module("").with_package("p");
    full.line = 7;
    EXPECT_EQ(dump_json(to_ordered_json(full)), R"({"package":"p","module":"","file_path":"f","line":7,"item":"i"})");

    RuleViolation v{ViolationLocation{}.with_package("a"), ViolationLocation{}, std::nullopt};
    // An empty end is still written as {}, because the reader requires both "from" and "to"; only
    // the absent `location` is dropped.
    EXPECT_EQ(dump_json(to_ordered_json(v)), R"({"from":{"package":"a"},"to":{}})");
    v.location = SourceLocation{"src/a.rs", 3, "use b;"};
    EXPECT_EQ(dump_json(to_ordered_json(v)),
              R"({"from":{"package":"a"},"to":{},"location":{"file":"src/a.rs","line":3,"statement":"use b;"}})");
}

TEST(ViolationJson, ReadsBackWhatItWrites) {
    // The empty module has to come back as present and empty. A writer that skipped empty texts
    // would pass for other values but fail the equality here.
    ViolationLocation to = ViolationLocation{}.with_package("core").with_module("").with_item("X");
    to.line = 4;
    const RuleViolation v{ViolationLocation{}.with_package("app").with_module("ui").with_file("ui.rs"), to,
                          SourceLocation{"ui.rs", 9, "use core::X;\n"}};
    // Indent 2 gives the reader text with line breaks between tokens, while the statement's own
    // newline must survive as an escape inside its string.
    Result<RuleViolation> back = read_json<RuleViolation>(dump_json(to_ordered_json(v), 2));
    // ASSERT leaves the test on failure, so the result is not dereferenced without a value.
    ASSERT_TRUE(back) << back.message();
    EXPECT_EQ(*back, v);
}

TEST(ViolationJson, ReaderAcceptedShapes) {
    struct Case {
        const char* json;
        RuleViolation expected;
    };
    const ViolationLocation a = ViolationLocation{}.with_package("a");
    const ViolationLocation b = ViolationLocation{}.with_package("b");
    const SourceLocation where{"f.rs", 2, "use b;"};
    // Expected for the array ["a","m","f.rs",3]: values fill the fields in declared order, and the
    // item, which the array stops short of, stays absent.
    ViolationLocation a_line = ViolationLocation{}.with_package("a").with_module("m").with_file("f.rs");
    a_line.line = 3;
    // Keys may come in any order, unknown ones are skipped with their nested values, and null
    // counts as absent for optional fields. In array form the trailing `location` may be left off
    // or null, and an empty array is a location with nothing set.
    const std::vector<Case> cases = {
        {R"({"from":{"package":"a"},"to":{"package":"b"}})", {a, b, std::nullopt}},
        {R"({"from":{"package":"a"},"to":{"package":"b"},"location":null})", {a, b, std::nullopt}},
        {R"({"note":[1,{"x":2}],"to":{"package":"b"},"from":{"package":"a","extra":true,"module":null}})",
         {a, b, std::nullopt}},
        {R"([{"package":"a"},{"package":"b"}])", {a, b, std::nullopt}},
        {R"([["a"],["b"],{"file":"f.rs","line":2,"statement":"use b;"}])", {a, b, where}},
        {R"([["a","m","f.rs",3],{"package":"b"},null])", {a_line, b, std::nullopt}},
        {R"({"from":[],"to":{"package":"b"}})", {ViolationLocation{}, b, std::nullopt}},
    };
    for (const Case& c : cases) {
        Result<RuleViolation> read = read_json<RuleViolation>(c.json);
        ASSERT_TRUE(read) << c.json << ": " << read.message();
        EXPECT_EQ(*read, c.expected) << c.json;
    }
}

TEST(ViolationJson, ReaderErrors) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Columns count from 1 and point at where the problem is noticed. In {"from":{}} the missing
    // `to` is known only at the closing brace, column 11, while a duplicate is reported at the end
    // of the second key. The length message names the declared count of 3, although two elements
    // are enough to read a violation.
    const std::vector<Case> cases = {
        {R"({"from":{}})", "missing field `to` at line 1 column 11"},
        {R"({"to":{}})", "missing field `from` at line 1 column 9"},
        {R"({"from":{},"to":{},"from":{}})", "duplicate field `from` at line 1 column 25"},
        {R"({"from":{"item":"a","item":"b"},"to":{}})", "duplicate field `item` at line 1 column 26"},
        {R"([{}])", "invalid length 1, expected struct RuleViolation with 3 elements at line 1 column 4"},
        {R"([])", "invalid length 0, expected struct RuleViolation with 3 elements at line 1 column 2"},
        {R"("x")", "invalid type: string \"x\", expected struct RuleViolation at line 1 column 3"},
        {R"({"from":5,"to":{}})", "invalid type: integer `5`, expected struct ViolationLocation at line 1 column 9"},
        {R"({"from":{"line":-1},"to":{}})", nullptr},
        {R"({"from":{"line":"3"},"to":{}})", nullptr},
        {R"({"from":{},"to":{},"location":{"file":"f","line":1}})", "missing field `statement` at line 1 column 51"},
        {R"({"from":["p","m","f",3,"i","extra"],"to":{}})", nullptr},  // at most five values
        {R"({"from":{},"to":{})", nullptr},
    };
    for (const Case& c : cases) {
        Result<RuleViolation> read = read_json<RuleViolation>(c.json);
        ASSERT_FALSE(read) << c.json;
        // A null message means that only the failure itself is checked, not its wording.
        if (c.message) {
            EXPECT_EQ(read.message(), c.message) << c.json;
        }
    }
}

}  // namespace
}  // namespace quillmesh::core
