/*
 * Checks both comparisons of validation runs, the JSON they are written as and the reader that
 * takes saved runs back. Small builders make violations and tangles that differ in just the parts
 * a test is about, and most tests walk a table of cases, printing the row's label or input when
 * one fails. The comparison tables state the expected lists, counts and status together, so a
 * change to the matching rules shows up in each place it touches.
 */
#include "core/validation/diff.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmesh::core {
namespace {

// Package names and the empty target module are fixed, so two of these differ in identity only
// through the two names passed in; the location is extra data that does not take part in the
// matching.
RuleViolation violation(std::string from, std::string to, std::optional<SourceLocation> where = std::nullopt) {
    return RuleViolation{ViolationLocation{}.with_package("app").with_module(std::move(from)),
                         ViolationLocation{}.with_package("core").with_module("").with_item(std::move(to)),
                         std::move(where)};
}

// Sets just the loop, which is enough for matching by display text. Without deep edges such a
// tangle would overlap nothing in compare_by_content, so the tests of that function use holding()
// instead.
CircularDependency tangle(std::vector<std::string> cycle) {
    CircularDependency c;
    c.cycle = std::move(cycle);
    return c;
}

const RuleViolation kA = violation("a", "X");
const RuleViolation kB = violation("b", "Y");
// A loop repeats its first node at the end.
const CircularDependency kLoop = tangle({"p::a", "p::b", "p::a"});
const CircularDependency kOther = tangle({"x", "y", "x"});

TEST(ValidationDiff, StatusTable) {
    // The rows below fill this by position: the two runs, the status, then the four expected
    // counts in the order of DiffSummary.
    struct Case {
        const char* what;
        ValidationOutput base;
        ValidationOutput head;
        ChangeStatus status;
        std::uint64_t added, removed, circles_added, circles_removed;
    };
    // Each run is written as its violations followed by its tangles. The rows cover both kinds
    // alone and together: a fixed violation with a new tangle is Mixed, because the status looks
    // across the two kinds, and equal runs with findings are Unchanged where two empty ones are
    // Clean.
    const std::vector<Case> cases = {
        {"two empty runs", {}, {}, ChangeStatus::Clean, 0, 0, 0, 0},
        {"identical runs", {{kA}, {kLoop}}, {{kA}, {kLoop}}, ChangeStatus::Unchanged, 0, 0, 0, 0},
        {"violation added", {}, {{kA}, {}}, ChangeStatus::Worsened, 1, 0, 0, 0},
        {"violation fixed", {{kA}, {}}, {}, ChangeStatus::Improved, 0, 1, 0, 0},
        {"tangle added only", {{kA}, {}}, {{kA}, {kLoop}}, ChangeStatus::Worsened, 0, 0, 1, 0},
        {"tangle gone only", {{}, {kLoop}}, {}, ChangeStatus::Improved, 0, 0, 0, 1},
        {"violation fixed, tangle added", {{kA}, {}}, {{}, {kLoop}}, ChangeStatus::Mixed, 0, 1, 1, 0},
        {"tangle replaced", {{}, {kLoop}}, {{}, {kOther}}, ChangeStatus::Mixed, 0, 0, 1, 1},
        {"violation replaced", {{kA}, {}}, {{kB}, {}}, ChangeStatus::Mixed, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const ValidationDiff diff = ValidationDiff::compare(c.base, c.head);
        // Compares the whole summary at once, so a wrong count fails even when the status is
        // right.
        EXPECT_EQ(diff.summary, (DiffSummary{c.status, c.added, c.removed, c.circles_added, c.circles_removed}))
            << c.what;
        // The lists themselves are measured too, so that the summary counts are held to what was
        // really filed.
        EXPECT_EQ(diff.rule_violations_added.size(), c.added) << c.what;
        EXPECT_EQ(diff.circles_removed.size(), c.circles_removed) << c.what;
    }
}

TEST(ValidationDiff, IdentityIsTheDisplayTextAndSetsAreNotPairedOff) {
    // These two differ in file and line but share both ends, so they have one identity.
    const RuleViolation moved = violation("a", "X", SourceLocation{"src/other.rs", 40, "use core::X;"});
    const RuleViolation original = violation("a", "X", SourceLocation{"src/a.rs", 3, "use core::X;"});
    // A violation that moved keeps its identity; the unchanged entry is the head's record.
    ValidationDiff diff = ValidationDiff::compare({{original}, {}}, {{moved}, {}});
    EXPECT_EQ(diff.summary.status, ChangeStatus::Unchanged);
    ASSERT_EQ(diff.rule_violations_unchanged.size(), 1u);
    EXPECT_EQ(diff.rule_violations_unchanged[0].location, moved.location);

    // Base twice, head once: unchanged once, nothing removed.
    diff = ValidationDiff::compare({{kA, kA}, {}}, {{kA}, {}});
    EXPECT_EQ(diff.rule_violations_unchanged.size(), 1u);
    EXPECT_TRUE(diff.rule_violations_removed.empty());
    // Head twice, base once: both unchanged, nothing added.
    diff = ValidationDiff::compare({{kA}, {}}, {{kA, original}, {}});
    // kA and original count as duplicates although one has no location, and the single base entry
    // matches both of them.
    EXPECT_EQ(diff.rule_violations_unchanged.size(), 2u);
    EXPECT_TRUE(diff.rule_violations_added.empty());

    // Orders: added and unchanged follow the head, removed follows the base.
    const RuleViolation c = violation("c", "Z");
    // The base is deliberately out of alphabetical order: c and kA have to come back in that
    // order, which a sorted result would not give.
    diff = ValidationDiff::compare({{c, kA, kB}, {}}, {{kB, violation("d", "W"), violation("e", "V")}, {}});
    EXPECT_EQ(diff.rule_violations_added, (std::vector<RuleViolation>{violation("d", "W"), violation("e", "V")}));
    EXPECT_EQ(diff.rule_violations_removed, (std::vector<RuleViolation>{c, kA}));
    EXPECT_EQ(diff.rule_violations_unchanged, (std::vector<RuleViolation>{kB}));

    // Tangles are matched by their loop text alone.
    CircularDependency same_loop = kLoop;
    // The members make this record unequal to kLoop while its loop stays the same, so the
    // comparison below also proves that the head's record is the one kept.
    same_loop.members = {"p::a", "p::b"};
    diff = ValidationDiff::compare({{}, {kLoop}}, {{}, {same_loop}});
    EXPECT_EQ(diff.circles_unchanged, (std::vector<CircularDependency>{same_loop}));
}

// A tangle with its members and the pairs of its deep edges ("a>b").
CircularDependency holding(std::optional<std::string> package, std::vector<std::string> members,
                           const std::vector<std::string>& edges, std::vector<std::string> cycle = {}) {
    CircularDependency c;
    c.package = std::move(package);
    c.members = std::move(members);
    // Without a loop of its own the tangle gets one from its first member to its last and back:
    // {"p::a", "p::b"} gives p::a, p::b, p::a. The members must then not be empty, since front and
    // back need an element.
    c.cycle = cycle.empty() ? std::vector<std::string>{c.members.front(), c.members.back(), c.members.front()}
                            : std::move(cycle);
    for (const std::string& edge : edges) {
        // Splits at the first '>': in "p::a>p::b" it is found at 4, so the source is characters 0
        // to 3 and the target starts at 5. Each edge needs the sign; without it both ends would
        // become the whole text.
        const std::size_t at = edge.find('>');
        c.deep_edges.push_back(DeepCycleEdge{edge.substr(0, at), edge.substr(at + 1), {}});
    }
    return c;
}

TEST(ContentDiff, TanglesAreMatchedByWhatTheyHold) {
    const CircularDependency pair = holding("p", {"p::a", "p::b"}, {"p::a>p::b", "p::b>p::a"});
    // The loop is passed in to match that of pair. The default would run from p::a to p::c, and
    // the growth case would then no longer show a tangle that gains a member under an unchanged
    // loop.
    const CircularDependency triple = holding(
        "p", {"p::a", "p::b", "p::c"}, {"p::a>p::b", "p::b>p::a", "p::b>p::c", "p::c>p::a"}, {"p::a", "p::b", "p::a"});
    // The members equal those of pair and the extra edge starts at a deeper path, so growth has to
    // be found in the edges alone.
    const CircularDependency pair_with_more_edges =
        holding("p", {"p::a", "p::b"}, {"p::a::x>p::b", "p::a>p::b", "p::b>p::a"});
    const CircularDependency elsewhere = holding("q", {"q::a", "q::b"}, {"q::a>q::b", "q::b>q::a"});
    // Has no package, which is how a tangle between packages is marked.
    const CircularDependency between = holding(std::nullopt, {"p", "q"}, {"p>q", "q>p"});
    // The same pairs inside another package are other edges.
    const CircularDependency same_pairs_other_scope = holding("r", {"p::a", "p::b"}, {"p::a>p::b", "p::b>p::a"});
    // growth runs parallel to added, with nullopt for a tangle that overlaps no earlier one. For
    // unchanged tangles just the number is stated.
    struct Case {
        const char* what;
        std::vector<CircularDependency> base;
        std::vector<CircularDependency> head;
        std::vector<CircularDependency> added;
        std::vector<std::optional<TangleGrowth>> growth;
        std::size_t unchanged;
        std::vector<CircularDependency> removed;
        ChangeStatus status;
    };
    // In the merge row the head tangle shares two edges with each base tangle, so all four members
    // are known and p::b>p::c and p::d>p::a remain as growth. Neither base tangle is removed,
    // since both overlap it. In the row with another scope the edge texts are equal but the
    // packages p and r differ, so one tangle is added and the other removed.
    const std::vector<Case> cases = {
        {"the same tangle", {pair}, {pair}, {}, {}, 1, {}, ChangeStatus::Unchanged},
        // Its shortest loop, and so its display text, stays the same while it grows.
        {"a member joins",
         {pair},
         {triple},
         {triple},
         {TangleGrowth{{"p::c"}, {{"p::b", "p::c"}, {"p::c", "p::a"}}}},
         0,
         {},
         ChangeStatus::Worsened},
        {"an edge joins",
         {pair},
         {pair_with_more_edges},
         {pair_with_more_edges},
         {TangleGrowth{{}, {{"p::a::x", "p::b"}}}},
         0,
         {},
         ChangeStatus::Worsened},
        // Its loop text changes, yet it only lost what it had.
        {"a tangle shrinks", {triple}, {pair}, {}, {}, 1, {}, ChangeStatus::Unchanged},
        {"a new tangle", {pair}, {pair, elsewhere}, {elsewhere}, {std::nullopt}, 1, {}, ChangeStatus::Worsened},
        {"a tangle gone", {pair, between}, {between}, {}, {}, 1, {pair}, ChangeStatus::Improved},
        {"same pairs in another scope",
         {pair},
         {same_pairs_other_scope},
         {same_pairs_other_scope},
         {std::nullopt},
         0,
         {pair},
         ChangeStatus::Mixed},
        // Two tangles that merge: the bridge is what is new.
        {"two tangles merge",
         {pair, holding("p", {"p::c", "p::d"}, {"p::c>p::d", "p::d>p::c"})},
         {holding("p", {"p::a", "p::b", "p::c", "p::d"},
                  {"p::a>p::b", "p::b>p::a", "p::b>p::c", "p::c>p::d", "p::d>p::a", "p::d>p::c"})},
         {holding("p", {"p::a", "p::b", "p::c", "p::d"},
                  {"p::a>p::b", "p::b>p::a", "p::b>p::c", "p::c>p::d", "p::d>p::a", "p::d>p::c"})},
         {TangleGrowth{{}, {{"p::b", "p::c"}, {"p::d", "p::a"}}}},
         0,
         {},
         ChangeStatus::Worsened},
    };
    for (const Case& c : cases) {
        // Neither run has violations here, so the status rests on the tangles alone.
        const ContentDiff compared = compare_by_content({{}, c.base}, {{}, c.head});
        EXPECT_EQ(compared.diff.circles_added, c.added) << c.what;
        // Compares order as well as content: the growth entries have to line up with the added
        // tangles and hold sorted edges.
        EXPECT_EQ(compared.growth, c.growth) << c.what;
        EXPECT_EQ(compared.diff.circles_unchanged.size(), c.unchanged) << c.what;
        EXPECT_EQ(compared.diff.circles_removed, c.removed) << c.what;
        EXPECT_EQ(compared.diff.summary.status, c.status) << c.what;
        EXPECT_EQ(compared.diff.summary.circles_added_count, c.added.size()) << c.what;
    }
    // Violations are matched as `compare` matches them.
    const ContentDiff violations = compare_by_content({{kA}, {}}, {{kB}, {}});
    // With no tangles in either run the two comparisons have to agree on the entire diff, summary
    // included.
    EXPECT_EQ(violations.diff, ValidationDiff::compare({{kA}, {}}, {{kB}, {}}));
}

TEST(ValidationDiffJson, KeysInDeclaredOrderAllWritten) {
    // A run without findings still writes both keys, each with an empty array.
    EXPECT_EQ(dump_json(to_ordered_json(ValidationOutput{})), R"({"rule_violations":[],"circles":[]})");
    EXPECT_EQ(to_json_text(ValidationOutput{}), "{\n  \"rule_violations\": [],\n  \"circles\": []\n}");
    const ValidationDiff diff = ValidationDiff::compare({}, {{kA}, {}});
    // The expected text also pins how the parts of a location are written: the unset item of
    // "from" and the unset source location leave no key, while the module set to an empty string
    // is written as "".
    EXPECT_EQ(dump_json(to_ordered_json(diff)),
              R"({"rule_violations_added":[{"from":{"package":"app","module":"a"},)"
              R"("to":{"package":"core","module":"","item":"X"}}],"rule_violations_removed":[],)"
              R"("rule_violations_unchanged":[],"circles_added":[],"circles_removed":[],"circles_unchanged":[],)"
              R"("summary":{"status":"worsened","rule_violations_added_count":1,"rule_violations_removed_count":0,)"
              R"("circles_added_count":0,"circles_removed_count":0}})");
    // These words go into the saved summary, so changing one changes the JSON that readers of a
    // diff see.
    const std::vector<std::pair<ChangeStatus, const char*>> names = {{ChangeStatus::Clean, "clean"},
                                                                     {ChangeStatus::Worsened, "worsened"},
                                                                     {ChangeStatus::Improved, "improved"},
                                                                     {ChangeStatus::Unchanged, "unchanged"},
                                                                     {ChangeStatus::Mixed, "mixed"}};
    for (const auto& [status, name] : names) EXPECT_EQ(change_status_name(status), name);
}

TEST(ValidationOutputReader, ReadsBackWhatIsWritten) {
    // The shared constant is copied, then given a package and evidence, so that nested records
    // take part in the round trip.
    CircularDependency loop = kLoop;
    loop.package = "p";
    loop.evidence = {CycleEvidence{"p::a", "p::b", {SourceLocation{"a.rs", 1, "use b;"}}}};
    // One violation has a source location and the other has none, which sends both forms through
    // the writer and the reader.
    const ValidationOutput run{{violation("a", "X", SourceLocation{"a.rs", 2, "use core::X;"}), kB}, {loop}};
    Result<ValidationOutput> back = read_validation_output(to_json_text(run));
    // Stops the test on a failed read, before the result is dereferenced below.
    ASSERT_TRUE(back) << back.message();
    EXPECT_EQ(*back, run);
}

TEST(ValidationOutputReader, AcceptedShapes) {
    struct Case {
        const char* json;
        ValidationOutput expected;
    };
    // Keys may come in either order and an unknown key is passed over with all it contains.
    // Records may also be arrays filled by position: the third place of a location is its file,
    // not its item, so ["core","","X"] is expected through with_file. A tangle given just its
    // cycle gets defaults for the rest and equals kLoop.
    const std::vector<Case> cases = {
        {R"({"rule_violations":[],"circles":[]})", {}},
        {R"({"circles":[],"extra":{"deep":[1,2]},"rule_violations":[]})", {}},
        {R"([[],[]])", {}},
        {R"([[{"from":{"package":"app","module":"a"},"to":["core","","X"]}],[{"cycle":["p::a","p::b","p::a"]}]])",
         {{RuleViolation{ViolationLocation{}.with_package("app").with_module("a"),
                         ViolationLocation{}.with_package("core").with_module("").with_file("X"), std::nullopt}},
          {kLoop}}},
    };
    for (const Case& c : cases) {
        Result<ValidationOutput> read = read_validation_output(c.json);
        ASSERT_TRUE(read) << c.json << ": " << read.message();
        EXPECT_EQ(*read, c.expected) << c.json;
    }
}

TEST(ValidationOutputReader, ErrorsNameTheFault) {
    struct Case {
        std::string json;
        // Left empty where a row asks just for a failure with a position, whatever its wording.
        std::string message_start;  // the reader appends where it stopped
    };
    // A repeated key is an error instead of the last one winning. An array that is too short is
    // reported with its length, while one element too many counts as trailing characters. The rows
    // with thousands of brackets require that very deep nesting comes back as an error result.
    const std::vector<Case> cases = {
        {R"({"rule_violations":[]})", "missing field `circles`"},
        {R"({"circles":[]})", "missing field `rule_violations`"},
        {R"({"rule_violations":[],"circles":[],"circles":[]})", "duplicate field `circles`"},
        {R"([[]])", "invalid length 1, expected struct ValidationOutput with 2 elements"},
        {R"([])", "invalid length 0, expected struct ValidationOutput with 2 elements"},
        {R"([[],[],[]])", "trailing characters"},
        {R"("run")", "invalid type: string \"run\", expected struct ValidationOutput"},
        {R"(null)", "invalid type: null, expected struct ValidationOutput"},
        {R"({"rule_violations":{},"circles":[]})", "invalid type: map, expected a sequence"},
        {R"({"rule_violations":[7],"circles":[]})", "invalid type: integer `7`, expected struct RuleViolation"},
        {R"({"rule_violations":[{"from":{}}],"circles":[]})", "missing field `to`"},
        {R"({"rule_violations":[],"circles":[{"members":["a"]}]})", "missing field `cycle`"},
        {R"({"rule_violations":[],"circles":[["a"]]})", "invalid length 1, expected struct CircularDependency"},
        {R"({"rule_violations":[{"from":{},"to":{},"location":{"file":"f","line":-3,"statement":""}}],"circles":[]})",
         "invalid value: integer `-3`"},
        {R"({"rule_violations":[],"circles":[]} x)", ""},
        {"", ""},
        {std::string(100000, '['), ""},
        {R"({"rule_violations":)" + std::string(5000, '[') + std::string(5000, ']') + R"(,"circles":[]})", ""},
    };
    for (const Case& c : cases) {
        Result<ValidationOutput> read = read_validation_output(c.json);
        // The input is cut to 80 characters because one row is 100000 long and would flood the
        // output.
        ASSERT_FALSE(read) << c.json.substr(0, 80);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; an empty prefix matches any message.
        EXPECT_EQ(read.message().rfind(c.message_start, 0), 0u) << read.message();
        // The position is required for each row, including the one with empty input.
        EXPECT_NE(read.message().find(" at line "), std::string::npos) << read.message();
    }
}

}  // namespace
}  // namespace quillmesh::core
