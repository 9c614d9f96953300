/*
 * Checks which references are collected as evidence between two endpoints, in what order, and how
 * they are printed. Small workspaces are built in memory with ref and block, passed to
 * collect_dependency_evidence or collect_references_under, and the result is compared as short
 * text rows or as the full markdown page. The sample workspace serves the endpoint table, the page
 * and the member lookup, so a change to it moves the expected values of all three. Tests that need
 * repeated references, several statements on one line or blocks of the same name build their own
 * workspace.
 */
#include "core/dependency_evidence.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmesh::core {
namespace {

using Names = std::vector<std::string>;

// The location is set after create, which is not given one; left out, it stands for a reference
// whose place the scan did not record.
DependencyReference ref(const std::string& package, std::optional<std::string> module_path, const std::string& item,
                        std::optional<SourceLocation> location = std::nullopt) {
    DependencyReference r = DependencyReference::create(package, std::move(module_path), item);
    r.location = std::move(location);
    return r;
}

BuildingBlock block(const std::string& name, std::vector<DependencyReference> refs = {},
                    std::vector<BuildingBlock> children = {}, BuildingBlockKind kind = BuildingBlockKind::Module) {
    BuildingBlock b = BuildingBlock::create(name, kind, Language::Rust);
    b.dependencies = std::move(refs);
    b.children = std::move(children);
    return b;
}

// app (own manifest reference to serde)
//   api -> core::model (Thing), core (Other), serde
//     handlers -> my_lib (Helper, no module path)
//   app -> app::api (inside its own package; a module named like the package)
// core
//   model -> app::api
// my-lib
Workspace sample() {
    // The manifest reference has an empty statement, so its evidence line is printed without a
    // line of code below it. The statement in app/api.rs holds a line break to show that the page
    // joins it into one line, and serde in api has no place, which sorts it before everything with
    // a file.
    BuildingBlock app = block(
        "app", {ref("serde", std::nullopt, "Serialize", SourceLocation{"Cargo.toml", 3, ""})},
        {block("api",
               {ref("core", "model", "Thing", SourceLocation{"app/api.rs", 2, "use core::model::{Thing,\n  Other};"}),
                ref("core", "model", "Other", SourceLocation{"app/api.rs", 2, "use core::model::{Thing,\n  Other};"}),
                ref("serde", std::nullopt, "Deserialize")},
               {block("handlers",
                      {ref("my_lib", std::nullopt, "Helper", SourceLocation{"app/h.rs", 1, "use my_lib::Helper;"})})}),
         block("app", {ref("app", "api", "Route", SourceLocation{"app/app.rs", 5, "use crate::api::Route;"})})},
        BuildingBlockKind::Package);
    BuildingBlock core = block(
        "core", {},
        {block("model", {ref("app", "api", "Route", SourceLocation{"core/model.rs", 9, "use app::api::Route;"})})},
        BuildingBlockKind::Package);
    // The package is spelt with '-' while the reference in handlers says my_lib; the evidence must
    // show the package's own spelling.
    BuildingBlock lib = block("my-lib", {}, {}, BuildingBlockKind::Package);
    return Workspace{{std::move(app), std::move(core), std::move(lib)}};
}

// Places are left out of the rows, so the order of the rows and the markdown are what show them.
Names rows(const DependencyEvidence& e) {
    Names out;
    for (const auto& r : e.references) out.push_back(r.source + " > " + r.target + " " + r.item);
    return out;
}

TEST(DependencyEvidence, EndpointTable) {
    struct Case {
        const char* label;
        Names from;
        Names to;
        Names expected;
    };
    // An endpoint is tried from the first segment of a path and from the second, never deeper:
    // `api` matches app::api, but `handlers` does not match app::api::handlers. The item is no
    // part of the target, so `Helper` finds nothing. In the sorted rows Cargo.toml comes before
    // app/api.rs because upper-case letters come first in byte order, and Other comes before Thing
    // because the item decides within a line.
    const std::vector<Case> cases = {
        {"empty endpoints collect everything, sorted by file, line, item, target",
         {},
         {},
         {"app::api > serde Deserialize", "app > serde Serialize", "app::api > core::model Other",
          "app::api > core::model Thing", "app::app > app::api Route", "app::api::handlers > my-lib Helper",
          "core::model > app::api Route"}},
        {"one segment: the package and modules of that name right below a package",
         {"app"},
         {},
         {"app::api > serde Deserialize", "app > serde Serialize", "app::api > core::model Other",
          "app::api > core::model Thing", "app::app > app::api Route", "app::api::handlers > my-lib Helper"}},
        {"package segment left out",
         {"api"},
         {"model"},
         {"app::api > core::model Other", "app::api > core::model Thing"}},
        {"not further down", {"handlers"}, {}, {}},
        {"'_' spelling targets the package's own name", {}, {"my-lib"}, {"app::api::handlers > my-lib Helper"}},
        {"the '_' spelling itself does not match", {}, {"my_lib"}, {}},
        {"a target without module path matches only from its first segment", {}, {"Helper"}, {}},
        {"segments compare whole", {"ap"}, {}, {}},
        {"longer endpoint than the path", {"core", "model", "deep"}, {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rows(collect_dependency_evidence(sample(), c.from, c.to)), c.expected) << c.label;
}

// An import written twice is two references, with a place or without one (Python's),
// as the block context and the cut lines count them.
TEST(DependencyEvidence, EveryReferenceCounts) {
    const SourceLocation loc{"f.rs", 1, "use q::m::X;"};
    // No package q exists here, so the targets keep the spelling of the reference. Module c holds
    // the references without a place, and a and b share one location.
    const Workspace ws{
        {block("p", {},
               {block("a", {ref("q", "m", "X", loc), ref("q", "m", "X", loc)}), block("b", {ref("q", "m", "X", loc)}),
                block("c", {ref("q", "m", "*", std::nullopt), ref("q", "m", "*", std::nullopt),
                            ref("q", "m", "Y", std::nullopt)})},
               BuildingBlockKind::Package)}};
    const auto evidence = collect_dependency_evidence(ws, {}, {});
    // The rows of c lead because a missing file compares as an empty name, and `*` sorts before
    // `Y`. The three X rows have equal keys, since the source is not compared, and the stable sort
    // leaves them in walk order.
    EXPECT_EQ(rows(evidence), (Names{"p::c > q::m *", "p::c > q::m *", "p::c > q::m Y", "p::a > q::m X",
                                     "p::a > q::m X", "p::b > q::m X"}));
    const std::string markdown = evidence.to_markdown();
    // All six references are counted, but only those with a location add a file.
    EXPECT_NE(markdown.find("6 reference(s) from 1 file(s).\n"), std::string::npos) << markdown;
    // Same file, line and target: one line with the item as often as it is written.
    EXPECT_NE(markdown.find("- f.rs:1 → q::m: `X`, `X`, `X`\n  `use q::m::X;`\n"), std::string::npos) << markdown;
    // Without a place, equal references share a line that starts with their source; `Y` differs in
    // its item and gets its own.
    EXPECT_NE(markdown.find("- p::c → q::m: `*`, `*`\n- p::c → q::m: `Y`\n"), std::string::npos) << markdown;
}

TEST(DependencyEvidence, Markdown) {
    const auto evidence = collect_dependency_evidence(sample(), {"app"}, {});
    // The four files are Cargo.toml, app/api.rs, app/app.rs and app/h.rs; the reference without a
    // place counts among the six but adds no file. The empty endpoint leaves the heading with a
    // space after the arrow.
    EXPECT_EQ(evidence.to_markdown(),
              "# Dependency evidence: app → \n"
              "\n"
              "6 reference(s) from 4 file(s).\n"
              "\n"
              "- app::api → serde: `Deserialize`\n"
              "- Cargo.toml:3 → serde: `Serialize`\n"
              "- app/api.rs:2 → core::model: `Other`, `Thing`\n"
              "  `use core::model::{Thing, Other};`\n"
              "- app/app.rs:5 → app::api: `Route`\n"
              "  `use crate::api::Route;`\n"
              "- app/h.rs:1 → my-lib: `Helper`\n"
              "  `use my_lib::Helper;`\n");
    // With no match the page is the heading and a hint, without the summary line.
    const auto none = collect_dependency_evidence(sample(), {}, {"nothing"});
    EXPECT_EQ(none.to_markdown(),
              "# Dependency evidence:  → nothing\n"
              "\n"
              "No references found. Either the dependency does not exist, or the endpoints did not match any scanned "
              "module (endpoints are `pkg::module` prefixes; the package segment may be omitted).\n");
}

TEST(DependencyEvidence, OneStatementIsOneLineWithItsItemsByTarget) {
    // `use lib2::{a::Xa, b::Yb, a::Za};` sorts as Xa, Yb, Za: the targets alternate, and
    // the statement is still printed once, its items grouped under their targets. A
    // second statement on the same line keeps a line of its own.
    const SourceLocation grouped{"src/b.rs", 2, "use lib2::{a::Xa,\n    b::Yb, a::Za};"};
    // Same file and line as the statement above, so only the statement text can keep the two
    // apart.
    const SourceLocation other{"src/b.rs", 2, "use lib2::a::Wa;"};
    const Workspace ws{{block("p", {},
                              {block("b", {ref("lib2", "a", "Xa", grouped), ref("lib2", "b", "Yb", grouped),
                                           ref("lib2", "a", "Za", grouped), ref("lib2", "a", "Wa", other)})},
                              BuildingBlockKind::Package),
                        block("lib2", {}, {block("a"), block("b")}, BuildingBlockKind::Package)}};
    const DependencyEvidence evidence = collect_dependency_evidence(ws, {"p"}, {"lib2"});
    // The evidence itself stays sorted by item, with lib2::b between two rows of lib2::a; the
    // grouping by target happens only in the page.
    EXPECT_EQ(rows(evidence),
              (Names{"p::b > lib2::a Wa", "p::b > lib2::a Xa", "p::b > lib2::b Yb", "p::b > lib2::a Za"}));
    // Wa sorts first, so its statement is printed first. The other statement then collects Xa, Yb
    // and Za, and a stable sort by target makes them Xa, Za, Yb.
    EXPECT_EQ(evidence.to_markdown(),
              "# Dependency evidence: p → lib2\n"
              "\n"
              "4 reference(s) from 1 file(s).\n"
              "\n"
              "- src/b.rs:2 → lib2::a: `Wa`\n"
              "  `use lib2::a::Wa;`\n"
              "- src/b.rs:2 → lib2::a: `Xa`, `Za`; lib2::b: `Yb`\n"
              "  `use lib2::{a::Xa, b::Yb, a::Za};`\n");
}

TEST(DependencyEvidence, ReferenceJson) {
    // A missing location leaves the key out instead of writing null, and the keys keep the order
    // in which they were added.
    EXPECT_EQ(dump_json(to_ordered_json(EvidenceReference{"a", "b", "X", std::nullopt})),
              R"({"source":"a","target":"b","item":"X"})");
    EXPECT_EQ(dump_json(to_ordered_json(EvidenceReference{"a", "b", "X", SourceLocation{"f", 2, "s"}})),
              R"({"source":"a","target":"b","item":"X","location":{"file":"f","line":2,"statement":"s"}})");
}

// Whole segments only: "app::ap" claims nothing; a member takes its own block and
// everything below it; the package spelling is the workspace's; no locations.
TEST(DependencyEvidence, ReferencesUnderMembers) {
    struct Case {
        const char* label;
        Names members;
        Names rows;
    };
    // Rows come in walk order here, so Thing stands before Other, unlike in the sorted evidence. A
    // member given twice yields its references once, because each block is tested once against a
    // set of names. An empty member list finds nothing, whereas an empty endpoint matches
    // everything.
    const Case cases[] = {
        {"module and below",
         {"app::api"},
         {"app::api > core::model Thing", "app::api > core::model Other", "app::api > serde Deserialize",
          "app::api::handlers > my-lib Helper"}},
        {"nested members overlap",
         {"app::api::handlers", "app::api::handlers"},
         {"app::api::handlers > my-lib Helper"}},
        {"partial segment", {"app::ap", "cor"}, {}},
        {"whole package", {"core"}, {"core::model > app::api Route"}},
        {"none", {}, {}},
    };
    const Workspace workspace = sample();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<EvidenceReference> found = collect_references_under(workspace, c.members);
        Names rows;
        for (const auto& r : found) {
            rows.push_back(r.source + " > " + r.target + " " + r.item);
            EXPECT_FALSE(r.location.has_value());
        }
        EXPECT_EQ(rows, c.rows);
    }
}

// An endpoint that stands for its blocks' own code matches them and not what lies below.
TEST(DependencyEvidence, OwnCodeEndpointsMatchTheWholeName) {
    // Two blocks share the name dio::dio: one with references of its own, and a directory whose
    // child is native. A prefix endpoint takes in both, an own-code endpoint only references at
    // exactly that path.
    const Workspace ws{{block("dio", {},
                              {block("dio", {ref("dio", "dio::native", "Native"), ref("dio", "mixin", "M")}),
                               block("dio", {}, {block("native", {ref("dio", "dio", "Dio"), ref("dio", "mixin", "M")})},
                                     BuildingBlockKind::Directory),
                               block("mixin", {ref("dio", "dio", "Dio")})},
                              BuildingBlockKind::Package)}};
    struct Case {
        EndpointReach reach;
        const char* from;
        const char* to;
        Names expected;
    };
    // The two flags narrow one side each. From dio::dio to dio::dio, the default finds both
    // directions between the file and native. With to_own_code the reference to dio::dio::native
    // drops out, as its target is longer than the endpoint; with from_own_code the one written in
    // native drops out.
    const std::vector<Case> cases = {
        {{}, "dio::dio", "dio::mixin", {"dio::dio > dio::mixin M", "dio::dio::native > dio::mixin M"}},
        {{true, false}, "dio::dio", "dio::mixin", {"dio::dio > dio::mixin M"}},
        {{}, "dio::mixin", "dio::dio", {"dio::mixin > dio::dio Dio"}},
        {{false, true}, "dio::dio::native", "dio::dio", {"dio::dio::native > dio::dio Dio"}},
        {{false, true}, "dio::dio", "dio::dio", {"dio::dio::native > dio::dio Dio"}},
        {{true, false}, "dio::dio", "dio::dio", {"dio::dio > dio::dio::native Native"}},
        {{}, "dio::dio", "dio::dio", {"dio::dio > dio::dio::native Native", "dio::dio::native > dio::dio Dio"}},
    };
    for (const Case& c : cases) {
        const auto split = [](const char* text) {
            const auto parts = split_qualified_name(text);
            // Copies the parts into strings, the form in which the endpoints are taken.
            return Names(parts.begin(), parts.end());
        };
        auto got = rows(collect_dependency_evidence(ws, split(c.from), split(c.to), c.reach));
        // No reference here has a place, so the evidence is ordered by item; sorting the rows as
        // text lets the expected lists go by source.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected) << c.from << " -> " << c.to;
    }
}

}  // namespace
}  // namespace quillmesh::core
