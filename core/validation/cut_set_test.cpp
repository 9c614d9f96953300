/*
 * Checks how cuts and symbol moves are chosen and ranked, on loops built by hand with no workspace
 * to scan. Small builders turn node names into edge evidence, and formatters flatten each result
 * into short strings, so comparing two string lists covers which suggestions come, their order and
 * their counts.
 */
#include "core/validation/cut_set.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmesh::core {
namespace {

using Names = std::vector<std::string>;

SourceLocation at(const std::string& file, std::uint64_t line) { return SourceLocation{file, line, "use x;"}; }

// A loop written as "a>b>c>a"; each edge gets `locations_per_edge(from, to)` locations.
std::vector<CycleEvidence> loop(const Names& nodes, std::size_t locations = 1) {
    std::vector<CycleEvidence> out;
    // The caller repeats the first node to close the loop: {"a", "b", "c", "a"} gives a->b, b->c
    // and c->a. Adding 1 to i, not subtracting from the unsigned size, lets an empty list give no
    // edges.
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        std::vector<SourceLocation> locs;
        // File and line depend on the source node and k alone, so an edge shared by two loops gets
        // equal locations in both.
        for (std::size_t k = 0; k < locations; ++k) locs.push_back(at(nodes[i] + ".rs", k + 1));
        out.push_back(CycleEvidence{nodes[i], nodes[i + 1], locs});
    }
    return out;
}

// The same loop with references that carry no location: `count` behind each edge,
// `fewer` behind the second.
std::vector<CycleEvidence> unlocated(const Names& nodes, std::size_t count, std::size_t fewer) {
    std::vector<CycleEvidence> out;
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
        out.push_back(CycleEvidence{nodes[i], nodes[i + 1], {}, i == 1 ? fewer : count});
    return out;
}

// Writes a cut as "from>to loops/references": "b>c 2/1" breaks two loops and has one reference
// behind it. Locations are left out, so they need a test of their own.
Names cut_texts(const std::vector<CutSuggestion>& cuts) {
    Names out;
    for (const auto& c : cuts)
        out.push_back(c.from + ">" + c.to + " " + std::to_string(c.loops_broken) + "/" +
                      std::to_string(c.reference_count));
    return out;
}

TEST(SuggestCuts, GreedyTable) {
    struct Case {
        const char* label;
        std::vector<std::vector<CycleEvidence>> cycles;
        Names expected;
    };
    // Two loops sharing a->b and b->c; b->c has fewer locations.
    auto fewer = loop({"a", "b", "c", "a"}, 2);
    // Index 1 is b->c in both loops. It drops to one location while a->b keeps two, so b->c wins
    // although its name sorts later.
    fewer[1].locations.resize(1);
    auto fewer2 = loop({"a", "b", "c", "d", "a"}, 2);
    fewer2[1].locations.resize(1);
    // a->b has one located reference, b->a three without a location.
    auto mixed = loop({"a", "b", "a"});
    // Counting located references alone would give b->a zero and a->b one, and so pick b->a; with
    // the three unlocated ones a->b has fewer.
    mixed[1].locations.clear();
    mixed[1].unlocated = 3;
    // In the case about later cuts, a->b, b->c and c->a each lie in two of the four loops with one
    // reference, so a->b wins by name. That leaves a>c>a and b>c>b, where b->c now counts one
    // loop, not two, and a->c goes first by name.
    const std::vector<Case> cases = {
        {"no loops", {}, {}},
        {"shared edge breaks both", {loop({"a", "b", "c", "a"}), loop({"a", "b", "d", "a"})}, {"a>b 2/1"}},
        {"equal counts: fewer locations first", {fewer, fewer2}, {"b>c 2/1"}},
        {"equal counts and locations: smallest from, then to",
         {loop({"b", "c", "a", "b"}), loop({"a", "b", "c", "d", "a"})},
         {"a>b 2/1"}},
        {"later cuts count only unbroken loops",
         {loop({"a", "b", "a"}), loop({"a", "c", "a"}), loop({"b", "c", "b"}), loop({"a", "b", "c", "a"})},
         {"a>b 2/1", "a>c 1/1", "b>c 1/1"}},
        {"a loop without evidence is never broken", {{}, loop({"a", "b", "a"})}, {"a>b 1/1"}},
        {"only evidence-free loops", {{}, {}}, {}},
        // References without a location count as references, and decide ties.
        {"references without a location", {unlocated({"a", "b", "c", "a"}, 3, 2)}, {"b>c 1/2"}},
        {"fewer references, located or not, first", {mixed}, {"a>b 1/1"}},
    };
    for (const auto& c : cases) {
        CircularDependency t;
        t.cycles = c.cycles;
        EXPECT_EQ(cut_texts(suggest_cuts(t)), c.expected) << c.label;
    }
}

TEST(SuggestCuts, LocationsComeFromTheFirstAppearance) {
    CircularDependency t;
    auto first = loop({"a", "b", "a"});
    auto second = loop({"a", "b", "c", "a"});
    // The later a->b gets three locations in another file, so taking these, or merging both lists,
    // would change the expected count of one.
    second[0].locations = {at("other.rs", 7), at("other.rs", 8), at("other.rs", 9)};
    t.cycles = {first, second};
    const auto cuts = suggest_cuts(t);
    ASSERT_FALSE(cuts.empty());
    EXPECT_EQ(cuts[0].from, "a");
    EXPECT_EQ(cuts[0].locations, first[0].locations);
    EXPECT_EQ(cuts[0].reference_count, 1u);
}

EvidenceReference r(const std::string& source, const std::string& target, const std::string& item) {
    return EvidenceReference{source, target, item, std::nullopt};
}

// "p::b::S 1 [p::a]" reads as symbol S of home module p::b, one loop broken, imported by p::a.
Names move_texts(const std::vector<SymbolMove>& moves) {
    Names out;
    for (const auto& m : moves) {
        std::string text = m.home_module + "::" + m.symbol + " " + std::to_string(m.loops_broken) + " [";
        for (std::size_t i = 0; i < m.importers.size(); ++i) text += (i ? "," : "") + m.importers[i];
        out.push_back(text + "]");
    }
    return out;
}

TEST(SuggestMoves, Table) {
    // Tangle p::a, p::b, p::c with loops a>b>a and a>c>a.
    CircularDependency t;
    t.members = {"p::a", "p::b", "p::c"};
    t.package = "p";
    t.cycles = {loop({"p::a", "p::b", "p::a"}), loop({"p::a", "p::c", "p::a"})};
    struct Case {
        const char* label;
        std::vector<EvidenceReference> references;
        Names expected;
    };
    // A move is expected when a symbol alone carries a loop edge or several members import it. In
    // the ranking case W is alone on a>c and breaks one loop; Y and Z share b>a and c>a, so they
    // break none but have two importers; X and X2 share a>b with one importer each and drop out.
    // "default" is not suggested even when alone on a>c.
    const std::vector<Case> cases = {
        {"no references", {}, {}},
        {"one importer on an edge carrying other symbols as well",
         {r("p::a::x", "p::b::m", "S"), r("p::a::x", "p::b::m", "T"), r("p::b", "p::a", "U"), r("p::b", "p::a", "V")},
         {}},
        {"the only symbol on an edge of one loop",
         {r("p::a::x", "p::b::m", "S"), r("p::b", "p::a", "U"), r("p::b", "p::a", "V")},
         {"p::b::m::S 1 [p::a]"}},
        {"several importers without a carried edge",
         {r("p::b::x", "p::a::m", "S"), r("p::c", "p::a::m", "S"), r("p::b", "p::a", "T"), r("p::c", "p::a", "T")},
         {"p::a::T 0 [p::b,p::c]", "p::a::m::S 0 [p::b,p::c]"}},
        {"a glob import is never suggested but keeps its edge from being carried alone",
         {r("p::a", "p::b", "*"), r("p::a", "p::b", "S"), r("p::a", "p::c", "default")},
         {}},
        {"a reference naming a whole module has no symbol to move, and keeps S from carrying a>b alone",
         {r("p::a", "p::b::m", ""), r("p::c", "p::b::m", ""), r("p::a", "p::b", "S")},
         {}},
        {"without the glob, S carries a>b alone",
         {r("p::a", "p::b", "S"), r("p::a", "p::c", "default")},
         {"p::b::S 1 [p::a]"}},
        {"same member, outside every member, and unowned sources are ignored",
         {r("p::a::x", "p::a::y", "S"), r("p::d", "p::a", "S"), r("p::a", "q::z", "S"), r("p::ab", "p::b", "S")},
         {}},
        {"package names compare exactly", {r("p-x::a", "p::b", "S"), r("p_x::a", "p::b", "S")}, {}},
        {"ranking: loops broken, then importers, then home module and symbol",
         {r("p::b", "p::a::m", "Z"), r("p::c", "p::a::m", "Z"), r("p::b", "p::a::k", "Y"), r("p::c", "p::a::k", "Y"),
          r("p::a", "p::c", "W"), r("p::a::q", "p::b", "X"), r("p::a::q", "p::b", "X2")},
         {"p::c::W 1 [p::a]", "p::a::k::Y 0 [p::b,p::c]", "p::a::m::Z 0 [p::b,p::c]"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(move_texts(suggest_moves(t, c.references)), c.expected) << c.label;
        const ReferenceIndex index(c.references);
        EXPECT_EQ(move_texts(suggest_moves(t, index)), c.expected) << c.label << " (index)";
    }
}

TEST(SuggestMoves, OwnerIsTheFirstMemberInMemberOrder) {
    // Nested members: the one listed first owns the paths below both. S is the only
    // symbol on p::a::x -> p::b and on p::a -> p::b, and the loop runs through the latter.
    CircularDependency t;
    t.members = {"p::a::x", "p::a", "p::b"};
    t.cycles = {loop({"p::a", "p::b", "p::a"})};
    const std::vector<EvidenceReference> refs = {r("p::a::x::deep", "p::b", "S"), r("p::a::y", "p::b", "S")};
    // p::a::x owns the deep path and p::a owns p::a::y, hence two importers, listed in name order
    // and not in member order.
    EXPECT_EQ(move_texts(suggest_moves(t, refs)), (Names{"p::b::S 1 [p::a,p::a::x]"}));
    CircularDependency none = t;
    // Without members no path has an owner, so the loop that remains yields no move.
    none.members.clear();
    EXPECT_TRUE(suggest_moves(none, refs).empty());
}

}  // namespace
}  // namespace quillmesh::core
