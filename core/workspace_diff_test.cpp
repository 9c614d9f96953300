/*
 * Builds small workspace trees by hand, compares them and checks the merged tree, the two status
 * maps, the pruned form, both JSON forms and the exact report text. The builders ref, block, pkg,
 * mod and group put a tree together from the inside out, and compare turns a base and a head into
 * the WorkspaceDiff that most tests then inspect. Status maps are hash maps, so they are checked
 * through entries, which sorts them first and makes a list comparison stable. The report tests go
 * through report or call render_markdown directly, and match whole texts, so wording, order and
 * blank lines are all pinned.
 */
#include "core/workspace_diff.hpp"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmesh::core {
namespace {

// With the default item, two references to the same package and module path differ at most in
// their location, which the test of merged dependencies relies on.
DependencyReference ref(const std::string& package, std::optional<std::string> module_path,
                        const std::string& item = "X", std::optional<SourceLocation> location = std::nullopt) {
    DependencyReference r = DependencyReference::create(package, std::move(module_path), item);
    r.location = std::move(location);
    return r;
}

// The name also serves as the path, which is why the JSON test expects "path":"a" for the package
// "a". Children and references are taken by value and moved in, so callers can pass temporaries.
BuildingBlock block(const std::string& name, BuildingBlockKind kind, std::vector<BuildingBlock> children = {},
                    std::vector<DependencyReference> refs = {}) {
    BuildingBlock b = BuildingBlock::with_path(name, name, kind, Language::Rust);
    b.dependencies = std::move(refs);
    b.children = std::move(children);
    return b;
}

BuildingBlock pkg(const std::string& name, std::vector<BuildingBlock> children = {},
                  std::vector<DependencyReference> refs = {}) {
    return block(name, BuildingBlockKind::Package, std::move(children), std::move(refs));
}

BuildingBlock mod(const std::string& name, std::vector<BuildingBlock> children = {},
                  std::vector<DependencyReference> refs = {}) {
    return block(name, BuildingBlockKind::Module, std::move(children), std::move(refs));
}

// Made without a path, and of kind Workspace: the comparison and prune look through such a block
// instead of treating it as a component.
BuildingBlock group(const std::string& name, std::vector<BuildingBlock> children) {
    BuildingBlock b = BuildingBlock::create(name, BuildingBlockKind::Workspace, Language::Rust);
    b.children = std::move(children);
    return b;
}

using Statuses = std::vector<std::pair<std::string, DiffStatus>>;

// Copies each key into its own string, because sorted_entries hands out views and the result is
// kept apart from the map. Since the list is compared in order, a wrong sort order fails the test
// too.
Statuses entries(const StatusMap& map) {
    Statuses out;
    for (const auto& [key, status] : sorted_entries(map)) out.emplace_back(key, status);
    return out;
}

std::vector<std::string> names(const std::vector<BuildingBlock>& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks) out.push_back(b.name);
    return out;
}

constexpr DiffStatus A = DiffStatus::Added;
constexpr DiffStatus R = DiffStatus::Removed;
constexpr DiffStatus U = DiffStatus::Unchanged;

TEST(WorkspaceDiff, EmptyScansGiveAnEmptyComparison) {
    const WorkspaceDiff diff = WorkspaceDiff::compare(Workspace{}, Workspace{});
    EXPECT_TRUE(diff.union_.roots.empty());
    EXPECT_TRUE(diff.node_status.empty());
    EXPECT_TRUE(diff.edge_status.empty());
    EXPECT_EQ(to_json_compact(diff), R"({"union":{"roots":[]},"node_status":{},"edge_status":{}})");
}

TEST(WorkspaceDiff, IdenticalScansAreUnchangedAndSortedByName) {
    // Packages and modules are listed in reverse name order on purpose, so that the checks below
    // can only pass if the merge sorts at both levels.
    const Workspace scan{{pkg("zeta", {mod("b"), mod("a", {}, {ref("alpha", "x")})}), pkg("alpha", {mod("x")})}};
    const WorkspaceDiff diff = WorkspaceDiff::compare(scan, scan);
    EXPECT_EQ(names(diff.union_.roots), (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_EQ(names(diff.union_.roots[1].children), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(entries(diff.node_status),
              (Statuses{{"alpha", U}, {"alpha::x", U}, {"zeta", U}, {"zeta::a", U}, {"zeta::b", U}}));
    EXPECT_EQ(entries(diff.edge_status), (Statuses{{"zeta::a=>alpha::x", U}}));
    // The same module "a" is reached by different indexes: it is second under the first root in
    // the scan, but first under the second root once merged.
    EXPECT_EQ(diff.union_.roots[1].children[0].dependencies, scan.roots[0].children[1].dependencies);
}

// Blocks are matched by qualified name alone, so a rename appears as one removal and one addition.
// "app" stays unchanged although its children differ, because a block's status only says on which
// sides it exists.
TEST(WorkspaceDiff, AddedPackageRenamedModuleAndRemovedEdge) {
    const Workspace base{{pkg("app", {mod("old_name", {}, {ref("core", std::nullopt)})}), pkg("core")}};
    const Workspace head{
        {pkg("app", {mod("new_name")}), pkg("core"), pkg("extra", {mod("m", {mod("deep")}, {ref("core", "io")})})}};
    const WorkspaceDiff diff = WorkspaceDiff::compare(base, head);
    EXPECT_EQ(names(diff.union_.roots[0].children), (std::vector<std::string>{"new_name", "old_name"}));
    EXPECT_EQ(entries(diff.node_status), (Statuses{{"app", U},
                                                   {"app::new_name", A},
                                                   {"app::old_name", R},
                                                   {"core", U},
                                                   {"extra", A},
                                                   {"extra::m", A},
                                                   {"extra::m::deep", A}}));
    // A reference without a module path gives the bare package as target, "core", while one with a
    // path gives "core::io".
    EXPECT_EQ(entries(diff.edge_status), (Statuses{{"app::old_name=>core", R}, {"extra::m=>core::io", A}}));
}

TEST(WorkspaceDiff, GroupBlocksCarryNoStatusAndTheLaterGroupWinsASharedName) {
    // "shared" is new under the rust group and gone under the javascript group; the
    // rust group sorts later, so its status is the one left.
    const Workspace base{{group("javascript", {pkg("shared"), pkg("web")}), group("rust", {pkg("core")})}};
    const Workspace head{{group("javascript", {pkg("web")}), group("rust", {pkg("core"), pkg("shared")})}};
    const WorkspaceDiff diff = WorkspaceDiff::compare(base, head);
    // Keys carry no group prefix: it is "shared", not "rust::shared". That is why the two blocks
    // meet on one key and the later visit overwrites the earlier one.
    EXPECT_EQ(entries(diff.node_status), (Statuses{{"core", U}, {"shared", A}, {"web", U}}));
    EXPECT_EQ(names(diff.union_.roots), (std::vector<std::string>{"javascript", "rust"}));
}

TEST(WorkspaceDiff, ReferencesResolveToTheWorkspaceSpellingOfAPackage) {
    // The block is "my-lib" in base and "my_lib" in head: head's spelling wins everywhere.
    const Workspace base{{pkg("app", {}, {ref("my-lib", "a"), ref("other-crate", "b")}), pkg("my-lib")}};
    const Workspace head{{pkg("app", {}, {ref("my-lib", "a"), ref("other-crate", "b")}), pkg("my_lib")}};
    const WorkspaceDiff diff = WorkspaceDiff::compare(base, head);
    // Both sides resolve "my-lib" to the same spelling, so the edge has one key and counts as
    // unchanged; resolving each side by itself would give a removed and an added edge.
    // "other-crate" is no workspace package and keeps its hyphen.
    EXPECT_EQ(entries(diff.edge_status), (Statuses{{"app=>my_lib::a", U}, {"app=>other-crate::b", U}}));
    // The map is keyed by the normalised name, so its key must use '_' even where the block's own
    // name has '-'.
    EXPECT_EQ(target_qname(ref("my_lib", std::nullopt), PackageNameMap{{"my_lib", "my-lib"}}), "my-lib");
}

TEST(WorkspaceDiff, MergedDependenciesKeepHeadLocationsAndDropRepeatsFromBase) {
    const SourceLocation old_place{"a.rs", 1, "use core::x;"};
    const SourceLocation new_place{"a.rs", 7, "use core::x;"};
    // Module "a" has the same reference on both sides except for its line, 1 against 7. Module "b"
    // has one reference twice in base and none in head.
    const Workspace base{{pkg("app", {mod("a", {}, {ref("core", "x", "X", old_place)}),
                                      mod("b", {}, {ref("core", "y"), ref("core", "y")})}),
                          pkg("core")}};
    const Workspace head{{pkg("app", {mod("a", {}, {ref("core", "x", "X", new_place)}), mod("b")}), pkg("core")}};
    const WorkspaceDiff diff = WorkspaceDiff::compare(base, head);
    const auto& a = diff.union_.roots[0].children[0];
    ASSERT_EQ(a.dependencies.size(), 1U);
    EXPECT_EQ(a.dependencies[0].location, new_place);
    // The removed dependency stays in the merged tree, once, so that the edge marked as removed
    // still has a reference behind it.
    EXPECT_EQ(diff.union_.roots[0].children[1].dependencies.size(), 1U);
    EXPECT_EQ(entries(diff.edge_status), (Statuses{{"app::a=>core::x", U}, {"app::b=>core::y", R}}));
}

// The earlier "m" leaves nothing behind, neither a block nor its edge to "core::first".
TEST(WorkspaceDiff, OnlyTheLaterOfTwoSameNamedSiblingsTakesPart) {
    const Workspace scan{{pkg("app", {mod("m", {}, {ref("core", "first")}), mod("m", {}, {ref("core", "second")})})}};
    const WorkspaceDiff diff = WorkspaceDiff::compare(Workspace{}, scan);
    ASSERT_EQ(diff.union_.roots[0].children.size(), 1U);
    EXPECT_EQ(entries(diff.edge_status), (Statuses{{"app::m=>core::second", A}}));
}

TEST(WorkspaceDiff, DepthOneKeepsTwoSegments) {
    // An empty segment counts as a segment: "a::::c" splits into "a", "" and "c", and the first
    // two joined give "a::".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"a", "a"}, {"a::b", "a::b"}, {"a::b::c::d", "a::b"}, {"a::::c", "a::"}};
    for (const auto& [in, want] : cases) EXPECT_EQ(depth1(in), want) << in;
}

TEST(WorkspaceDiff, FocusKeepsChangedPackagesAndTheirDirectNeighbours) {
    // far -> near -> core <- app; app gains a module. near and far are unchanged; near
    // depends on core, which app's new edge involves, so core is changed; near is one
    // hop from core, far two hops.
    const Workspace base{{pkg("app"), pkg("core"), pkg("near", {}, {ref("core", std::nullopt)}),
                          pkg("far", {}, {ref("near", std::nullopt)}), pkg("lonely")}};
    Workspace head = base;
    // This edge, "app=>core::io", is the only change. No block is added or removed, so app and
    // core count as changed through the edge alone.
    head.roots[0].dependencies.push_back(ref("core", "io"));
    const WorkspaceDiff focused = WorkspaceDiff::compare(base, head).focus();
    EXPECT_EQ(names(focused.union_.roots), (std::vector<std::string>{"app", "core", "near"}));
    // The maps are not cut down with the tree: they still hold all three edges, including
    // "far=>near", and all five packages, including "far" and "lonely".
    EXPECT_EQ(focused.edge_status.size(), 3U);
    EXPECT_EQ(focused.node_status.size(), 5U);

    // Without a change there is no package to start from, and so no neighbour either: the tree
    // comes out empty, not whole.
    EXPECT_TRUE(WorkspaceDiff::compare(base, base).focus().union_.roots.empty());
}

// A group need not be named in the keep set: "go" survives because "b" does, and loses "a", while
// "rust" goes because "c" is not kept. The order of the input remains.
TEST(WorkspaceDiff, PruneLooksThroughGroupsAndDropsEmptyOnes) {
    const std::vector<BuildingBlock> roots{group("go", {pkg("a"), pkg("b")}), group("rust", {pkg("c")}), pkg("d")};
    const std::vector<BuildingBlock> kept = prune(roots, {"b", "d"});
    ASSERT_EQ(names(kept), (std::vector<std::string>{"go", "d"}));
    EXPECT_EQ(names(kept[0].children), (std::vector<std::string>{"b"}));
}

TEST(WorkspaceDiff, JsonFormsWriteTheMapsInKeyOrder) {
    const Workspace base{{pkg("b", {}, {ref("a", std::nullopt)}), pkg("a")}};
    const Workspace head{{pkg("c"), pkg("a")}};
    const WorkspaceDiff diff = WorkspaceDiff::compare(base, head);
    const std::string text = to_json_compact(diff);
    EXPECT_EQ(text.substr(text.find("\"node_status\"")),
              R"("node_status":{"a":"unchanged","b":"removed","c":"added"},"edge_status":{"b=>a":"removed"}})");
    // Searching backwards from position 0 can only match at the start, so this is a prefix check.
    // "a" comes first although head lists "c" before it.
    EXPECT_EQ(text.rfind(R"({"union":{"roots":[{"name":"a","path":"a","loc":null,"kind":)", 0), 0U);

    const nlohmann::json value = to_json_value(diff);
    EXPECT_EQ(value, nlohmann::json::parse(text));
    // The equality above ignores the order of keys, so the order is checked here on the text:
    // sorted, "edge_status" comes before "node_status" and "union", unlike in the compact form.
    EXPECT_EQ(value.dump().substr(0, 10), R"({"edge_sta)");
}

// ---- Report --------------------------------------------------------------------------

std::string report(const Workspace& base, const Workspace& head) {
    return WorkspaceDiff::compare(base, head).render_markdown("main", "working tree");
}

TEST(WorkspaceDiffReport, NothingToReport) {
    const Workspace scan{{pkg("app", {mod("m", {}, {ref("core", "x")})}), pkg("core")}};
    EXPECT_EQ(report(scan, scan), "No structural changes: main → working tree.\n");
    // Only an edge to a package outside both trees changed.
    Workspace head = scan;
    // The edge "app=>serde" is new, yet the report neither lists it nor counts it among the
    // dependencies inside packages, so the text is the same as for equal scans.
    head.roots[0].dependencies.push_back(ref("serde", std::nullopt));
    EXPECT_EQ(report(scan, head), "No structural changes: main → working tree.\n");
}

// The edge runs from "web::views" to "core::io" but is reported between their packages.
// "web::views" is new as well and gets no line, since its package already has one.
TEST(WorkspaceDiffReport, NewPackageIsListedOnceWithItsDependency) {
    const Workspace base{{pkg("core", {mod("io")})}};
    const Workspace head{{pkg("core", {mod("io")}), pkg("web", {mod("views", {}, {ref("core", "io")})})}};
    EXPECT_EQ(report(base, head),
              "# Structural changes: main → working tree\n"
              "\n## Dependencies between packages\n"
              "- web → core (new)\n"
              "\n## Components\n"
              "- web (new)\n");
}

TEST(WorkspaceDiffReport, AddedModuleOnlyWritesComponents) {
    const Workspace base{{pkg("core", {mod("io", {}, {ref("core", "util")}), mod("util")})}};
    Workspace head = base;
    head.roots[0].children.push_back(mod("net", {}, {ref("core", "util")}));
    EXPECT_EQ(report(base, head),
              "# Structural changes: main → working tree\n"
              "\n## Components\n"
              "- core::net (new)\n"
              "\nDependencies inside packages are not listed: 1 added, 0 removed.\n");
}

// Edges inside one package are not listed, but their number is: a report saying only
// "no changes" would hide imports added there (one of which may close a loop).
TEST(WorkspaceDiffReport, ChangesInsidePackagesAreCountedNotListed) {
    const Workspace base{{pkg("core", {mod("io", {}, {ref("core", "util")}), mod("util"), mod("net")}), pkg("app")}};
    Workspace head = base;
    // Replacing the target adds "core::io=>core::net" and removes "core::io=>core::util". The next
    // line adds two more edges, which makes 3 added and 1 removed.
    head.roots[0].children[0].dependencies = {ref("core", "net")};
    head.roots[0].children[1].dependencies = {ref("core", "io"), ref("core", "net")};
    EXPECT_EQ(report(base, head),
              "No structural changes between packages: main → working tree.\n"
              "\nDependencies inside packages are not listed: 3 added, 1 removed.\n");
    // Head keeps the changes made above. The two new edges, "app=>core" and "app::ui=>core::io",
    // cross packages, so they fold into one line and leave the inside count at 3 and 1.
    head.roots[1].dependencies.push_back(ref("core", std::nullopt));
    head.roots[1].children.push_back(mod("ui", {}, {ref("core", "io")}));
    EXPECT_EQ(report(base, head),
              "# Structural changes: main → working tree\n"
              "\n## Dependencies between packages\n"
              "- app → core (new)\n"
              "\n## Components\n"
              "- app::ui (new)\n"
              "\nDependencies inside packages are not listed: 3 added, 1 removed.\n");
}

// Both ends are cut to two segments, so "a::x::z=>b::y::w" and "a::x::z=>b::y::v" become the
// single line "a::x → b::y". Added lines come before removed ones, even though "b::old" sorts
// before "b::y".
TEST(WorkspaceDiffReport, ModuleLevelChangesInsideAnExistingPackageDependency) {
    const Workspace base{{pkg("a", {mod("x", {mod("z", {}, {ref("b", "old")})})}), pkg("b", {mod("old"), mod("y")})}};
    const Workspace head{
        {pkg("a", {mod("x", {mod("z", {}, {ref("b", "y::w"), ref("b", "y::v")})})}), pkg("b", {mod("old"), mod("y")})}};
    EXPECT_EQ(report(base, head),
              "# Structural changes: main → working tree\n"
              "\n## Dependencies between modules\n"
              "Inside package dependencies that already existed.\n"
              "- a::x → b::y (new)\n"
              "- a::x → b::old (removed)\n");
}

// "gone::inner" and "kept::dropped::leaf" are removed along with their parents and get no line.
// "kept::dropped" gets one because its own parent is unchanged.
TEST(WorkspaceDiffReport, ComponentsSkipBlocksWhoseAncestorChangedTheSameWay) {
    const Workspace base{{pkg("gone", {mod("inner")}), pkg("kept", {mod("dropped", {mod("leaf")}), mod("stay")})}};
    const Workspace head{{pkg("kept", {mod("stay")})}};
    EXPECT_EQ(report(base, head),
              "# Structural changes: main → working tree\n"
              "\n## Components\n"
              "- gone (removed)\n"
              "- kept::dropped (removed)\n");
}

TEST(WorkspaceDiffReport, TitlesAndTheLimitOfEachSection) {
    // n new packages, each depending on "core": n package lines and n component lines.
    auto head_with = [](int n) {
        Workspace w{{pkg("core")}};
        // Two-digit numbers make name order equal to number order, so "p24" is the last of the
        // first 25 packages.
        for (int i = 0; i < n; ++i) w.roots.push_back(pkg(fmt::format("p{:02}", i), {}, {ref("core", std::nullopt)}));
        return w;
    };
    struct Case {
        int packages;
        const char* base;
        const char* head;
        const char* first_line;
        const char* tail;  // end of the report
    };
    // The cases sit around the limit of 25: at 25 all lines fit and no closing line is written, at
    // 26 one is left over, and at 30 five are.
    const Case cases[] = {
        {0, "main", "working tree", "No structural changes: main → working tree.\n", ""},
        {1, "v1.0", "feature/x", "# Structural changes: v1.0 → feature/x\n", "- p00 (new)\n"},
        {25, "HEAD~2", "HEAD", "# Structural changes: HEAD~2 → HEAD\n", "- p24 (new)\n"},
        {26, "main", "working tree", "# Structural changes: main → working tree\n", "- p24 (new)\n- … and 1 more\n"},
        {30, "main", "working tree", "# Structural changes: main → working tree\n", "- p24 (new)\n- … and 5 more\n"},
    };
    for (const Case& c : cases) {
        const std::string text =
            WorkspaceDiff::compare(Workspace{{pkg("core")}}, head_with(c.packages)).render_markdown(c.base, c.head);
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.first_line) << c.packages;
        const std::string tail = c.tail;
        // An empty tail compares an empty end of the text and so always matches; in that case the
        // first line and the bullet count do the checking.
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << c.packages;
        // Each section stops at 25 lines on its own.
        std::size_t bullets = 0;
        for (std::size_t pos = text.find("\n- p"); pos != std::string::npos; pos = text.find("\n- p", pos + 1))
            ++bullets;
        // Both sections name packages starting with "p", so each package counts twice up to the
        // limit: 30 packages give 2 × 25 = 50. The "- …" line does not match the search.
        EXPECT_EQ(bullets, 2U * static_cast<std::size_t>(std::min(c.packages, 25))) << c.packages;
    }
}

}  // namespace
}  // namespace quillmesh::core
