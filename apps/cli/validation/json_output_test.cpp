/*
 * Holds the record-by-record JSON writers to the exact bytes that serializing the whole value at
 * once gives, then pins key order and nesting depth. The two builders supply records with awkward
 * text, empty lists and absent values, and the first test runs them in each mix of empty and
 * filled lists.
 */
#include "apps/cli/validation/json_output.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "apps/cli/validation/report_test_support.hpp"
#include "core/validation/diff.hpp"

namespace quillmesh::cli::validation {
namespace {

using core::CycleEvidence;
using core::RuleViolation;
using core::ViolationLocation;
using testing_support::at;
using testing_support::tangle;

// The statement in the first record has line feeds, quotes, an escape character and a non-ASCII
// letter. Its line feeds must come out escaped, or the writer would indent inside the string. The
// second record has empty endpoints and no source location.
std::vector<RuleViolation> violations() {
    return {
        RuleViolation{ViolationLocation{}.with_package("app").with_module("web"),
                      ViolationLocation{}.with_package("core").with_item("X"),
                      at("src/web.rs", 3, "use core::{\n    X, // \"quoted\" \x1b é\n};")},
        RuleViolation{ViolationLocation{}, ViolationLocation{}, std::nullopt},
    };
}

// The first tangle has no package and fills the optional lists, including edges without locations;
// the second has a package and nothing optional.
std::vector<core::CircularDependency> tangles() {
    auto cross =
        tangle({"a", "b", "a"}, std::nullopt,
               {CycleEvidence{"a", "b", {at("a.rs", 1, "use b;"), at("a.rs", 2, "")}}, CycleEvidence{"b", "a", {}}});
    cross.deep_edges = {core::DeepCycleEdge{"a::m", "b::n", {at("a.rs", 1, "use b;")}},
                        core::DeepCycleEdge{"b", "a", {}}};
    // Copies the evidence as the one listed cycle, so it has to come after the evidence is set.
    cross.cycles = {cross.evidence};
    cross.cycles_truncated = true;
    return {cross, tangle({"p::x", "p::y", "p::x"}, "p")};
}

TEST(JsonOutput, SameBytesAsWritingTheWholeValue) {
    const auto v = violations();
    const auto c = tangles();
    struct Case {
        std::vector<RuleViolation> violations;
        std::vector<core::CircularDependency> circles;
    };
    // An empty list takes a separate path that writes "[]" on one line, so each array is tried
    // empty and filled, next to an empty and a filled neighbour.
    const Case cases[] = {{{}, {}}, {v, {}}, {{}, c}, {v, c}};
    for (const Case& k : cases) {
        EXPECT_EQ(validation_output_json_text(k.violations, k.circles),
                  core::to_json_text(core::ValidationOutput{k.violations, k.circles}));
        // Starts as an explicit array; a default JSON value is null and would not match "[]" when
        // there are no tangles.
        nlohmann::json list = nlohmann::json::array();
        for (const auto& t : k.circles) list.push_back(core::to_json_value(t));
        EXPECT_EQ(circles_json_text(k.circles), core::dump_json(nlohmann::json{{"circles", list}}, 2));
    }
    EXPECT_EQ(circles_json_text({}), "{\n  \"circles\": []\n}");
    EXPECT_EQ(validation_output_json_text({}, {}), "{\n  \"rule_violations\": [],\n  \"circles\": []\n}");
}

TEST(JsonOutput, KeysInByteOrderAtEveryDepth) {
    EXPECT_EQ(circles_json_text({}), "{\n  \"circles\": []\n}");

    auto cross = tangle({"a", "b", "a"}, std::nullopt, {CycleEvidence{"a", "b", {at("a.rs", 1, "use b;")}}});
    cross.deep_edges = {core::DeepCycleEdge{"a::m", "b::n", {at("a.rs", 1, "use b;")}}};
    const std::string text = circles_json_text({cross});
    // Finds the first occurrence with both quotes included, so looking for cycle does not stop at
    // cycles.
    const auto position = [&](std::string_view key) { return text.find(std::string("\"") + std::string(key) + "\""); };
    EXPECT_LT(position("cycle"), position("deep_edges"));
    EXPECT_LT(position("deep_edges"), position("evidence"));
    EXPECT_LT(position("evidence"), position("members"));
    EXPECT_LT(position("members"), position("package"));
    EXPECT_EQ(position("cycles"), std::string::npos);  // empty lists are left out
    EXPECT_EQ(position("cycles_truncated"), std::string::npos);
    // An absent package is still written, as null, unlike the empty lists above.
    EXPECT_NE(text.find("\"package\": null"), std::string::npos);
    // Pins the depth: the tangle's brace sits at 4 spaces and each level adds 2, so the evidence
    // entry is at 8, the location's brace at 12 and its keys at 14.
    EXPECT_NE(
        text.find("\"locations\": [\n            {\n              \"file\": \"a.rs\",\n              \"line\": 1,\n"
                  "              \"statement\": \"use b;\""),
        std::string::npos)
        << text;
    // Deep edges precede the evidence, so the first match of either key lies in the deep edge.
    EXPECT_LT(text.find("\"locations\""), text.find("\"source\""));  // deep edge: locations, source, target
}

}  // namespace
}  // namespace quillmesh::cli::validation
