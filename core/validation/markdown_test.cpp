/*
 * Checks the Markdown renderers by building findings by hand, rendering them and comparing the
 * text. Most pages are compared whole, so a changed space, blank line or plural fails a test;
 * longer pages are searched for the fragments that matter. Small helpers build violations, edges
 * and two sample tangles, and return fresh values, so a test can alter its copy and the tests can
 * run in any order. No scan, file or parser takes part: counts and loops are whatever the test
 * puts into the result structs.
 */
#include "core/validation/markdown.hpp"

#include <gtest/gtest.h>

namespace quillmesh::core {
namespace {

// Sets nothing but the package on both ends, so each end's label is the bare package name. Without
// a location the violation gets no indented file line on the page.
RuleViolation violation(std::string from, std::string to, std::optional<SourceLocation> at = std::nullopt) {
    RuleViolation v;
    v.from.package = std::move(from);
    v.to.package = std::move(to);
    v.location = std::move(at);
    return v;
}

// An edge without locations is valid input: it still takes part in loops but counts as 0
// references when cuts are ranked.
CycleEvidence edge(std::string from, std::string to, std::vector<SourceLocation> locations = {}) {
    return CycleEvidence{std::move(from), std::move(to), std::move(locations)};
}

TEST(RulesMarkdown, AllAllowed) {
    ValidationResult result;
    // The sentence takes its number from this field, not from a list, so setting it alone is
    // enough to render the page for a clean result.
    result.dependencies_checked = 12;
    EXPECT_EQ(render_rules_markdown(result),
              "# Rule Validation\n\nAll 12 cross-package dependencies are allowed by the rules.\n");
}

TEST(RulesMarkdown, PairsInOrderOfFirstAppearance) {
    ValidationResult result;
    // Four violations over two distinct pairs: a → b three times and c → b once, giving "4 rule
    // violations across 2 disallowed edges". The edge list merges equal pairs and counts them,
    // while the violation list keeps one line for each, duplicates included. Only the first has a
    // location, and its statement text does not appear on this page, just path and line.
    result.violations = {violation("a", "b", SourceLocation{"a/src/lib.rs", 3, "use b::X;"}), violation("a", "b"),
                         violation("a", "b"), violation("c", "b")};
    EXPECT_EQ(render_rules_markdown(result),
              "# Rule Validation\n\n"
              "Found 4 rule violations across 2 disallowed edges.\n\n"
              "### Disallowed edges\n"
              "- a → b (3 violations)\n"
              "- c → b (1 violation)\n\n"
              "### Violations\n"
              "- a → b\n"
              "  - a/src/lib.rs:3\n"
              "- a → b\n"
              "- a → b\n"
              "- c → b\n");
}

TEST(RulesMarkdown, FormatLocation) {
    struct Case {
        ViolationLocation end;
        const char* label;
    };
    // With no package, module or item the path is the label, and the line number is left out:
    // "src/x.rs", not "src/x.rs:4".
    ViolationLocation file_only;
    file_only.file_path = "src/x.rs";
    file_only.line = 4;
    ViolationLocation module_only;
    module_only.module = "m";
    ViolationLocation full;
    full.package = "p";
    full.module = "m";
    full.item = "I";
    // Present but empty parts differ from absent ones. The label is then empty text, with no stray
    // "::" for the empty module and no fall back to "<unknown>", which is reserved for an end
    // where nothing is set.
    ViolationLocation empty_parts;
    empty_parts.package = "";
    empty_parts.module = "";
    const Case cases[] = {
        {file_only, "src/x.rs"}, {ViolationLocation{}, "<unknown>"}, {module_only, "::m"}, {full, "p::m::I"},
        {empty_parts, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(format_location(c.end), c.label);
}

// Empty results still give full pages with a sentence for each check. On the combined page both
// checks become second-level sections under one title. The edges section is the exception: it
// vanishes entirely, heading included, so it can be appended without a condition.
TEST(CirclesMarkdown, NoTangles) {
    EXPECT_EQ(render_circles_markdown({}, {}), "# Circular Dependencies\n\nNo circular dependencies found.\n");
    EXPECT_EQ(render_validation_markdown({}, {}),
              "# Validation\n\n## Rules\n\nAll 0 cross-package dependencies are allowed by the rules.\n\n"
              "## Circular dependencies\n\nNo circular dependencies found.\n");
    EXPECT_EQ(render_tangle_edges_markdown({}), "");
}

// The smallest tangle: two members importing each other inside package p. The loop repeats its
// first member at the end, which is how the page prints it closed.
CircularDependency pair_tangle() {
    CircularDependency t;
    t.package = "p";
    t.members = {"p::a", "p::b"};
    t.cycle = {"p::a", "p::b", "p::a"};
    SourceLocation l1{"src/a.rs", 1, "use crate::b;"};
    SourceLocation l2{"src/b.rs", 2, "use crate::a;"};
    // The same location is given twice for p::a → p::b, so that a page listing src/a.rs:1 once
    // shows that repeated locations are merged.
    t.evidence = {edge("p::a", "p::b", {l1, l1}), edge("p::b", "p::a", {l2})};
    t.cycles = {t.evidence};
    return t;
}

// Two members make the loop itself the headline, without the "Tangle of" line, the representative
// loop or suggested cuts that a three-member tangle gets.
TEST(CirclesMarkdown, TwoMemberTangleHasShortHeadlineAndNoCuts) {
    CircleValidationResult circles{{pair_tangle()}};
    EXPECT_EQ(render_circles_markdown(circles, {}),
              "# Circular Dependencies\n\nFound 1 circular dependency.\n\n"
              "- p::a → p::b → p::a (within `p`)\n"
              "  - src/a.rs:1\n"
              "  - src/b.rs:2\n");
}

// Three members in one loop with no package set, which the page words as cross-package. The flag
// says whether the list of loops was cut short, and changes only the wording around the cuts.
CircularDependency triangle(bool truncated) {
    CircularDependency t;
    t.members = {"a", "b", "c"};
    t.cycle = {"a", "b", "c", "a"};
    SourceLocation ab{"a/src/lib.rs", 5, "use b::{\n    X,\n};"};
    // The reference counts are uneven on purpose: a → b has one location, the other two edges
    // none. Every edge breaks 1 of 1 loops, so the cheaper ones with 0 references win over a → b,
    // and b → c is suggested ahead of its equal c → a.
    t.evidence = {edge("a", "b", {ab}), edge("b", "c"), edge("c", "a")};
    t.cycles = {t.evidence};
    t.cycles_truncated = truncated;
    return t;
}

TEST(CirclesMarkdown, CutsDetailedAndBrief) {
    CircleValidationResult circles{{triangle(true)}};
    const std::string detailed = render_circles_markdown(circles, {});
    EXPECT_EQ(detailed,
              "# Circular Dependencies\n\nFound 1 circular dependency.\n\n"
              "- Tangle of 3 modules (cross-package): a, b, c\n"
              "  - representative loop: a → b → c → a\n"
              "  - a/src/lib.rs:5\n"
              "  - suggested cuts to dissolve the tangle (1 loops (ranked over the first enumerated loops only)):\n"
              "    - cut b → c — breaks 1 of 1 loops, 0 references\n");
    // The combined page shows the same cut but ends the line with a pointer to the detailed
    // command, since it carries no statements itself.
    const std::string brief = render_validation_markdown({}, circles);
    EXPECT_NE(brief.find("    - cut b → c — breaks 1 of 1 loops, 0 references (run check-circles for the exact "
                         "statements)\n"),
              std::string::npos);
}

TEST(CirclesMarkdown, FinerViewIsLinkedAndMovesAreNotRepeated) {
    CircularDependency coarse;
    coarse.package = "p";
    coarse.members = {"p::a", "p::b"};
    coarse.cycle = {"p::a", "p::b", "p::a"};
    coarse.evidence = {edge("p::a", "p::b"), edge("p::b", "p::a")};
    coarse.cycles = {coarse.evidence};
    // The evidence edges above have no locations, so the statements in the edges section come from
    // these deep edges. They are grouped under the members they fall in: p::a::x → p::b::y is
    // listed under a → b, with the package prefix dropped. The second statement is empty, so its
    // line shows the location without backquoted text.
    coarse.deep_edges = {DeepCycleEdge{"p::a::x", "p::b::y", {SourceLocation{"src/a/x.rs", 1, "use crate::b::y::T;"}}},
                         DeepCycleEdge{"p::b::y", "p::a::x", {SourceLocation{"src/b/y.rs", 2, ""}}}};
    // Copying keeps the package and the deep edges. Both tangles therefore hold the same two deep
    // edges, and the finer one must report "0 more edges" because tangle 1 has already listed
    // them.
    CircularDependency fine = coarse;
    fine.members = {"p::a::x", "p::b::y"};
    fine.cycle = {"p::a::x", "p::b::y", "p::a::x"};
    fine.evidence = {edge("p::a::x", "p::b::y"), edge("p::b::y", "p::a::x")};
    fine.cycles = {fine.evidence};
    CircleValidationResult circles{{coarse, fine}};
    // Each reference names importer, home and symbol. Moving T out of p::b::y removes the only
    // import from p::a to p::b, hence "breaks 1 of 1 loops".
    std::vector<EvidenceReference> refs = {
        EvidenceReference{"p::a::x", "p::b::y", "T", std::nullopt},
        EvidenceReference{"p::b::y", "p::a::x", "U", std::nullopt},
    };
    const std::string page = render_circles_markdown(circles, refs);
    EXPECT_NE(page.find("Numbered in the order listed. A finer view shows an earlier tangle one level deeper; "
                        "symbols already suggested there are left out.\n"),
              std::string::npos);
    EXPECT_NE(page.find("- p::a::x → p::b::y → p::a::x (within `p`, finer view of tangle 1)\n"), std::string::npos);
    // The coarse tangle shows the moves; the finer one, whose moves are the same, shows none.
    const auto first_header = page.find(
        "  - symbols to move into a module below their importers (the new home must "
        "not import back into the tangle):\n");
    // Must stop the test here: npos plus 20 would wrap round to 19, and the search below would
    // start near the top of the page and find the wrong text.
    ASSERT_NE(first_header, std::string::npos);
    EXPECT_NE(page.find("    - `T` from p::b::y, imported by p::a — breaks 1 of 1 loops\n"), std::string::npos);
    // The searched words begin 4 characters into the header, so starting 20 further on skips that
    // header. A hit would be a second list of moves under the finer tangle.
    EXPECT_EQ(page.find("symbols to move", first_header + 20), std::string::npos);

    const std::string edges = render_tangle_edges_markdown(circles);
    EXPECT_EQ(edges,
              "\n## Edges inside each tangle\n\nNumbered in the order listed above.\n"
              "\n### Tangle 1 (within `p`): 2 edges, 2 references\n"
              "- a → b\n"
              "  - src/a/x.rs:1 `use crate::b::y::T;`\n"
              "- b → a\n"
              "  - src/b/y.rs:2\n"
              "\n### Tangle 2 (within `p`, finer view of tangle 1): 0 more edges, 0 references\n");
}

// A tangle links to an earlier one when its members land in at least two of that one's members and
// the packages agree. a::x and a::y both land in a, so there is no link; a::x and b::y land in a
// and b, so the link is position 0. The same members under package p do not link to a tangle with
// no package.
TEST(CirclesMarkdown, CoarserLinkNeedsTwoLandingMembers) {
    CircularDependency coarse;
    coarse.members = {"a", "b"};
    CircularDependency inside_one;
    inside_one.members = {"a::x", "a::y"};
    CircularDependency across;
    across.members = {"a::x", "b::y"};
    CircularDependency other_package = across;
    other_package.package = "p";
    const auto links = coarser_tangles({coarse, inside_one, across, other_package});
    EXPECT_TRUE(links[1].empty());
    EXPECT_EQ(links[2], (std::vector<std::size_t>{0}));
    EXPECT_TRUE(links[3].empty());
}

TEST(NewFindingsMarkdown, Sections) {
    ValidationDiff nothing;
    // With nothing added the page is the heading alone; neither section appears, not even with a
    // "none found" sentence.
    EXPECT_EQ(render_new_findings_markdown(nothing, "main"), "# New architecture issues since `main`\n");
    ValidationDiff one;
    one.rule_violations_added = {violation("a", "b")};
    EXPECT_EQ(render_new_findings_markdown(one, "HEAD~1"),
              "# New architecture issues since `HEAD~1`\n\n## Rules\n\n"
              "Found 1 rule violations across 1 disallowed edge.\n\n### Disallowed edges\n- a → b (1 violation)\n\n"
              "### Violations\n- a → b\n");
    ValidationDiff tangles;
    tangles.circles_added = {pair_tangle()};
    const std::string page = render_new_findings_markdown(tangles, "v1");
    EXPECT_EQ(page.find("## Rules"), std::string::npos);
    EXPECT_NE(page.find("\n## Circular dependencies\n\nFound 1 circular dependency.\n"), std::string::npos);

    // A tangle that grew names what it gained, right below its loop.
    tangles.circles_added = {pair_tangle(), pair_tangle(), pair_tangle()};
    std::vector<std::pair<std::string, std::string>> many;
    // Runs from a to l and makes 12 edges. The page names the first 10 and closes with "and 2
    // more".
    for (char c = 'a'; c <= 'l'; ++c) many.emplace_back(std::string("p::") + c, "p::z");
    // Covers three shapes: members and edges gained, no growth entry, and edges alone. In the last
    // one the "new members" part is dropped rather than printed empty.
    const std::string grown = render_new_findings_markdown(
        tangles, "v1",
        {TangleGrowth{{"p::c"}, {{"p::b", "p::c"}, {"p::c", "p::a"}}}, std::nullopt, TangleGrowth{{}, many}});
    EXPECT_NE(grown.find("- p::a → p::b → p::a (within `p`)\n"
                         "  - grown: new members p::c; new edges p::b → p::c, p::c → p::a\n"
                         "  - src/a.rs:1\n"),
              std::string::npos)
        << grown;
    EXPECT_NE(grown.find("  - grown: new edges p::a → p::z, p::b → p::z, p::c → p::z, p::d → p::z, p::e → p::z, "
                         "p::f → p::z, p::g → p::z, p::h → p::z, p::i → p::z, p::j → p::z, and 2 more\n"),
              std::string::npos)
        << grown;
    // The tangle new altogether has no such line.
    std::size_t lines = 0;
    // Stepping one past each hit keeps the search moving until npos. The expected 2 are the first
    // and third tangles; the nullopt between them adds no line.
    for (std::size_t at = grown.find("  - grown: "); at != std::string::npos; at = grown.find("  - grown: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u);
}

TEST(VerdictMarkdown, PlacementCycleAndDependency) {
    Placement nowhere;
    EXPECT_EQ(render_placement_markdown(nowhere, "x/y"),
              "## Placement: x/y\n\n- Layer: none (not in any declared layer)\n- May depend on: nothing\n"
              "- May be depended on by: nothing\n");
    Placement placed;
    placed.layer = "core";
    // One direction is filled and the other left empty, showing that each falls back to "nothing"
    // on its own. The rule text follows the target in brackets.
    placed.allowed_dependencies = {AllowedEdge{"util", "rule core → util"}};
    EXPECT_EQ(render_placement_markdown(placed, "core"),
              "## Placement: core\n\n- Layer: core\n- May depend on:\n  - util (rule core → util)\n"
              "- May be depended on by: nothing\n");

    // Each answer with the one sentence that is true of it.
    struct VerdictCase {
        CycleVerdict verdict;
        const char* from;
        const char* to;
        const char* expected;
    };
    // The path starts at the target, and the page puts the source in front: source a with path b,
    // a prints a → b → a. The fourth value depends on the reason: it is the existing tangle's loop
    // for ExistingTangle and the enclosing block for the three containment reasons, while the
    // remaining reasons do not need it.
    const std::vector<VerdictCase> verdicts = {
        {{true, {"b", "a"}, CycleReason::NewLoop, ""},
         "a",
         "b",
         "## Would create a cycle: a → b\n\nAdding this edge closes a new loop:\na → b → a\n"},
        {{true, {"p::b", "p::a"}, CycleReason::ExistingTangle, "p::a → p::b → p::a"},
         "p::a::x",
         "p::b::y",
         "## Would create a cycle: p::a::x → p::b::y\n\nThis edge lies inside the existing tangle `p::a → p::b → "
         "p::a`, on the loop:\np::a::x → p::b → p::a\n"},
        {{false, {}, CycleReason::Unreachable, ""},
         "a",
         "b",
         "## No cycle: a → b is safe to add\n\n`a` is not reachable from `b`, so this dependency would not close a "
         "loop.\n"},
        {{false, {}, CycleReason::InsideOneBlock, "p::a"},
         "p::a",
         "p::a::x",
         "## No cycle: p::a → p::a::x is safe to add\n\n`p::a` and `p::a::x` both lie inside `p::a`, so this "
         "dependency stays inside one block and would not close a loop.\n"},
        {{false, {}, CycleReason::TargetHoldsSource, "m::cfg"},
         "m::cfg::caddyfile",
         "m::cfg",
         "## No cycle: m::cfg::caddyfile → m::cfg is safe to add\n\n`m::cfg::caddyfile` lies inside `m::cfg`, and "
         "loops are found between the blocks inside `m::cfg` and its own code: nothing leads from `m::cfg`'s own code "
         "back to `m::cfg::caddyfile`, so this dependency would not close a loop.\n"},
        {{false, {}, CycleReason::SourceHoldsTarget, "demo::sub"},
         "demo::sub",
         "demo::sub::a",
         "## No cycle: demo::sub → demo::sub::a is safe to add\n\n`demo::sub::a` lies inside `demo::sub`, and loops "
         "are found between the blocks inside `demo::sub` and its own code: nothing leads from `demo::sub::a` back to "
         "`demo::sub`'s own code, so this dependency would not close a loop.\n"},
        {{false, {}, CycleReason::TargetNotInWorkspace, ""},
         "p::a",
         "tokio::io",
         "## No cycle: p::a → tokio::io is safe to add\n\n`tokio::io` names no module of the scanned workspace, so "
         "this dependency would not close a loop.\n"},
        {{false, {}, CycleReason::SourceNotInWorkspace, ""},
         "zz::w",
         "p::a",
         "## No cycle: zz::w → p::a is safe to add\n\n`zz::w` lies in no package of the scanned workspace, so this "
         "dependency would not close a loop.\n"},
    };
    // The expected page is also the failure message, as it tells which case of the table failed.
    for (const auto& c : verdicts)
        EXPECT_EQ(render_cycle_verdict_markdown(c.verdict, c.from, c.to), c.expected) << c.expected;

    // With just the refusal set, the page is the heading followed by two empty lines.
    DependencyVerdict denied;
    denied.allowed = false;
    EXPECT_EQ(render_dependency_verdict_markdown(denied, "a", "b"), "## Denied: a → b\n\n\n");
}

}  // namespace
}  // namespace quillmesh::core
