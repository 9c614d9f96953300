/*
 * Checks the filters by comparing the outline text of the remaining tree with an expected string.
 * One sample tree, put together by small builders, serves a table of filter settings, and the same
 * table then checks when filter_keeps_everything may answer true. Two further tests look at what
 * an outline can't show: the fields that copies carry along, and a chain of blocks thousands of
 * levels deep.
 */
#include "core/workspace_filtering.hpp"

#include <gtest/gtest.h>

#include "core/workspace_test_support.hpp"

namespace quillmesh::core {
namespace {

using testing::outline;

BuildingBlock block(const char* name, BuildingBlockKind kind, std::optional<std::uint64_t> loc,
                    std::vector<BuildingBlock> children = {}) {
    BuildingBlock b = BuildingBlock::create(name, kind, Language::Rust);
    b.loc = loc;
    b.children = std::move(children);
    return b;
}

BuildingBlock pkg(const char* name, std::optional<std::uint64_t> loc, std::vector<BuildingBlock> children = {}) {
    return block(name, BuildingBlockKind::Package, loc, std::move(children));
}

BuildingBlock mod(const char* name, std::optional<std::uint64_t> loc, std::vector<BuildingBlock> children = {}) {
    return block(name, BuildingBlockKind::Module, loc, std::move(children));
}

// Groups carry no loc, which matters once one is nested: with min_loc 1, `inner` counts as 0 and
// is dropped although its package x has loc 1.
BuildingBlock grp(const char* name, std::vector<BuildingBlock> children) {
    return block(name, BuildingBlockKind::Workspace, std::nullopt, std::move(children));
}

// The numbers sit on the edges the cases probe: my-lib has exactly 100 and app 101, so a bound of
// 100 tells them apart. a2 has no loc, `inner` is a group inside a group, and `empty` has no
// children at all.
Workspace sample() {
    Workspace ws;
    ws.roots = {
        pkg("my-lib", 100, {mod("a", 60, {mod("a1", 10, {mod("deep", 5)}), mod("a2", std::nullopt)}), mod("b", 40)}),
        pkg("app", 101, {mod("main", 101)}),
        grp("go", {pkg("svc", 50,
                       {block("dir", BuildingBlockKind::Directory, 50, {block("f", BuildingBlockKind::File, 50)})}),
                   grp("inner", {pkg("x", 1)})}),
        grp("empty", {}),
    };
    return ws;
}

TEST(WorkspaceFilteringTest, FilterCases) {
    struct {
        const char* label;
        WorkspaceFilterConfig filter;
        const char* expected;
    } cases[] = {
        {"nothing set drops only the empty group", {}, "my-lib(a(a1(deep) a2) b) app(main) go(svc(dir(f)) inner(x))"},
        {"selection", {.selected_packages = {"app", "svc"}}, "app(main) go(svc(dir(f)))"},
        {"no match leaves no roots", {.selected_packages = {"none"}}, ""},
        {"underscore does not select dash", {.selected_packages = {"my_lib"}}, ""},
        {"a nested group is matched by its own name", {.selected_packages = {"inner"}}, "go(inner(x))"},
        {"inclusive minimum", {.min_loc = 100}, "my-lib app(main)"},
        {"inclusive maximum", {.max_loc = 100}, "my-lib(a(a1(deep) a2) b) go(svc(dir(f)) inner(x))"},
        {"missing loc counts as zero", {.min_loc = 1}, "my-lib(a(a1(deep)) b) app(main) go(svc(dir(f)))"},
        {"window drops whole subtrees", {.min_loc = 40, .max_loc = 100}, "my-lib(a b) go(svc(dir(f)))"},
        {"depth 0", {.max_depth = 0}, "my-lib app go(svc inner) "},
        {"depth 1", {.max_depth = 1}, "my-lib(a b) app(main) go(svc(dir) inner(x))"},
        {"depth 2", {.max_depth = 2}, "my-lib(a(a1 a2) b) app(main) go(svc(dir(f)) inner(x))"},
        {"all three", {.selected_packages = {"my-lib"}, .min_loc = 10, .max_depth = 2}, "my-lib(a(a1) b)"},
    };
    // One const input serves all the cases, so the outline check after the loop would show a
    // change made by any of them.
    const Workspace input = sample();
    for (const auto& c : cases) {
        Workspace result = filter_workspace(input, c.filter);
        std::string expected = c.expected;
        // The "depth 0" text ends in a blank that the outline doesn't have; it is cut off before
        // comparing.
        if (!expected.empty() && expected.back() == ' ') expected.pop_back();
        EXPECT_EQ(outline(result.roots), expected) << c.label;
    }
    // The input is left as it was.
    EXPECT_EQ(outline(input.roots), "my-lib(a(a1(deep) a2) b) app(main) go(svc(dir(f)) inner(x)) empty");

    // Only with nothing set and no empty group is everything kept, the workspace then
    // usable as it stands.
    EXPECT_FALSE(filter_keeps_everything(input, {}));
    // The last root is the empty group, the one thing that kept the unfiltered answer from being
    // true.
    Workspace whole = input;
    whole.roots.pop_back();
    EXPECT_TRUE(filter_keeps_everything(whole, {}));
    EXPECT_EQ(outline(filter_workspace(whole, {}).roots), outline(whole.roots));
    for (const auto& c : cases) {
        // The first case has no option set and is the one that keeps everything. The others each
        // set at least one option.
        if (std::string_view(c.label) == cases[0].label) continue;
        EXPECT_FALSE(filter_keeps_everything(whole, c.filter)) << c.label;
    }
}

// min_loc 0 excludes no block but still sends the package through the window copy. max_depth 1
// then clears the children of m, while m keeps its own dependencies.
TEST(WorkspaceFilteringTest, CopiesKeepEverythingButCutChildren) {
    BuildingBlock package = pkg("p", 10, {mod("m", 5, {mod("n", 1)})});
    package.path = "crates/p";
    package.dependencies.push_back(DependencyReference::create("q", std::string("x"), "Y"));
    package.children[0].dependencies.push_back(DependencyReference::external("serde", "Serialize"));

    std::vector<BuildingBlock> kept = filter_packages({package}, {.min_loc = 0, .max_depth = 1});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].path, "crates/p");
    EXPECT_EQ(kept[0].loc, 10u);
    EXPECT_EQ(kept[0].dependencies, package.dependencies);
    ASSERT_EQ(kept[0].children.size(), 1u);
    EXPECT_EQ(kept[0].children[0].dependencies, package.children[0].dependencies);
    EXPECT_TRUE(kept[0].children[0].children.empty());
}

TEST(WorkspaceFilteringTest, DeepChainsUseNoRecursion) {
    // A chain far deeper than any real tree; the filter must not recurse per level.
    BuildingBlock root = pkg("p", 1);
    // The pointer to the new block stays valid, because each list gets exactly one push_back and
    // later ones go to a deeper block's list.
    BuildingBlock* tail = &root;
    for (int i = 0; i < 20000; ++i) {
        tail->children.push_back(mod("m", 1));
        tail = &tail->children.back();
    }
    // Each block has loc 1, equal to the inclusive minimum, so the whole chain of 20001 blocks is
    // copied.
    std::optional<BuildingBlock> copy = filter_package_by_loc(root, 1, std::nullopt);
    ASSERT_TRUE(copy.has_value());
    BuildingBlock cut = filter_package_by_depth(std::move(*copy), 3);
    std::size_t levels = 0;
    // Counts the steps down to a block without children: p is level 0 and three blocks m remain
    // below it, which gives 3.
    for (const BuildingBlock* b = &cut; !b->children.empty(); b = &b->children.front()) ++levels;
    EXPECT_EQ(levels, 3u);
}

}  // namespace
}  // namespace quillmesh::core
