/*
 * Checks which built-in views a workspace gets and how saved views pass through JSON. The first
 * half builds small block trees with `package` and `group` and reduces the resulting views to a
 * short string. The second half sends JSON text through read_json and the ordered writer, so that
 * a single table covers accepted shapes, normalised output and exact error messages. The last test
 * covers the sorted value-tree form.
 */
#include "core/views.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/workspace.hpp"

namespace quillmesh::core {
namespace {

BuildingBlock package(const char* name) {
    return BuildingBlock::create(name, BuildingBlockKind::Package, Language::Rust);
}

// A Workspace block as a root is what makes builtin_views treat the tree as grouped.
BuildingBlock group(const char* name, std::vector<BuildingBlock> children) {
    BuildingBlock block = BuildingBlock::create(name, BuildingBlockKind::Workspace, Language::Rust);
    block.children = std::move(children);
    return block;
}

// One string per list, such as "Between packages/1;Within packages/1;", so a single comparison
// checks the number of views, their order and their depths.
std::string names_and_depths(const std::vector<SavedView>& views) {
    std::string out;
    for (const SavedView& view : views) {
        out += view.name + "/" + std::to_string(view.config.depth) + ";";
    }
    return out;
}

TEST(BuiltinViewsTest, DependOnPackagesAndGroups) {
    // Depth follows the grouping and the number of views follows the package count, independently:
    // one group with one package gives depth 2 but a single view, two bare packages give depth 1
    // and two views.
    struct {
        Workspace workspace;
        const char* expected;
    } cases[] = {
        {Workspace{}, "Within packages/1;"},
        {Workspace{{package("a")}}, "Within packages/1;"},
        {Workspace{{package("a"), package("b")}}, "Between packages/1;Within packages/1;"},
        {Workspace{{group("rust", {package("a")}), group("go", {package("b")})}},
         "Between packages/2;Within packages/2;"},
        {Workspace{{group("rust", {package("a"), package("b")})}}, "Between packages/2;Within packages/2;"},
        {Workspace{{group("rust", {package("a")})}}, "Within packages/2;"},
    };
    for (const auto& c : cases) EXPECT_EQ(names_and_depths(builtin_views(c.workspace)), c.expected);

    std::vector<SavedView> views = builtin_views(Workspace{{package("a"), package("b")}});
    EXPECT_EQ(dump_json(to_ordered_json(views[0])),
              R"({"name":"Between packages","config":{"depth":1,"showOnlyCircularDeps":false,"dependencyConfig":)"
              R"({"crossPackages":true,"local":false,"deduplicateEdges":false,"enableEdgePropagation":true}}})");
    // The extra parentheses around the braced value are needed: the preprocessor would otherwise
    // split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(
        views[1].config.dependency_config,
        (DependencyGraphConfig{
            .cross_packages = false, .local = true, .deduplicate_edges = false, .enable_edge_propagation = true}));
}

// A bare member without outer braces, to be appended after others. Neighbouring switches have
// opposite values, so swapping two of them would show in the output.
constexpr const char* kEdges =
    R"("dependencyConfig":{"crossPackages":true,"local":false,"deduplicateEdges":true,"enableEdgePropagation":false})";

// The text before the members is 22 characters long, so they start at column 23. That explains the
// columns expected below: in "depth":-1 the number takes columns 31 and 32, and the error is at
// 32.
std::string view_text(const std::string& config_members) { return R"({"name":"v","config":{)" + config_members + "}}"; }

// Failures become text too, so one table can hold both good and bad input.
std::string read_and_write(const std::string& text) {
    Result<SavedView> view = read_json<SavedView>(text);
    if (!view) return "error: " + view.message();
    return dump_json(to_ordered_json(*view));
}

TEST(SavedViewTest, ReadsAndWritesBack) {
    // A std::string, because a raw literal and a `const char*` cannot be joined with +.
    const std::string edges = kEdges;
    // The accepted rows show the normalising: shuffled keys come out in declared order, the
    // unknown `pageOnly` vanishes, a null list is dropped but an empty one stays, and
    // showOnlyCircularDeps is written even when it was not given. Null is refused for fields that
    // are not optional. With {"config":{}} the inner object fails first, at its own closing brace,
    // before the missing `name` is noticed. In the last row a ninth value follows the eight fields
    // and is reported at its own column, 60.
    struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {view_text(R"("depth":2,)" + edges), view_text(R"("depth":2,"showOnlyCircularDeps":false,)" + edges)},
        {view_text(R"("expandedNodes":[["a","b"]],"maxLoc":9,"minLoc":1,"deselectedNodes":[],"selectedPackages":["p"],)"
                   R"("showOnlyCircularDeps":true,"pageOnly":{"x":1},"depth":3,)" +
                   edges),
         view_text(R"("depth":3,"selectedPackages":["p"],"deselectedNodes":[],"minLoc":1,"maxLoc":9,)"
                   R"("showOnlyCircularDeps":true,)" +
                   edges + R"(,"expandedNodes":[["a","b"]])")},
        {view_text(R"("depth":0,"deselectedNodes":null,"minLoc":null,)" + edges),
         view_text(R"("depth":0,"showOnlyCircularDeps":false,)" + edges)},
        {R"(["v",[1,[],null,null,null,false,[true,true,true,true]]])",
         view_text(R"("depth":1,"showOnlyCircularDeps":false,"dependencyConfig":{"crossPackages":true,"local":true,)"
                   R"("deduplicateEdges":true,"enableEdgePropagation":true})")},
        {R"({"config":{}})", "error: missing field `depth` at line 1 column 12"},
        {R"({"name":"v"})", "error: missing field `config` at line 1 column 12"},
        {R"({"name":"v","config":null})", "error: invalid type: null, expected struct ViewConfig at line 1 column 25"},
        {view_text(R"("depth":4294967296,)" + edges),
         "error: invalid value: integer `4294967296`, expected u32 at line 1 column 40"},
        {view_text(R"("depth":-1,)" + edges), "error: invalid value: integer `-1`, expected u32 at line 1 column 32"},
        {view_text(R"("depth":1,"depth":1,)" + edges), "error: duplicate field `depth` at line 1 column 39"},
        {view_text(R"("depth":1,"dependencyConfig":{"local":true})"),
         "error: missing field `crossPackages` at line 1 column 65"},
        {view_text(R"("depth":1,"dependencyConfig":{"crossPackages":true,"local":true,"deduplicateEdges":true})"),
         "error: missing field `enableEdgePropagation` at line 1 column 110"},
        {view_text(R"("depth":1,"showOnlyCircularDeps":null,)" + edges),
         "error: invalid type: null, expected a boolean at line 1 column 59"},
        {view_text(R"("depth":1,"selectedPackages":null,)" + edges),
         "error: invalid type: null, expected a sequence at line 1 column 55"},
        {R"(["v"])", "error: invalid length 1, expected struct SavedView with 2 elements at line 1 column 5"},
        {R"(["v",[1]])", "error: invalid length 1, expected struct ViewConfig with 8 elements at line 1 column 8"},
        {R"(["v",[1,[],null,null,null,false,[true,true,true]]])",
         "error: invalid length 3, expected struct DependencyGraphConfig with 4 elements at line 1 column 48"},
        {R"(["v",[1,[],null,null,null,false,[true,true,true,true],null,5]])",
         "error: trailing characters at line 1 column 60"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_and_write(c.input), c.expected) << c.input;
}

// Keys are sorted at each level, so "config" precedes "name" and "local" moves behind
// "enableEdgePropagation". The unset maxLoc stays absent here as well.
TEST(SavedViewTest, ValueTreeSortsKeys) {
    SavedView view;
    view.name = "v";
    view.config.depth = 1;
    view.config.min_loc = 5;
    EXPECT_EQ(
        dump_json(to_json_value(view)),
        R"({"config":{"dependencyConfig":{"crossPackages":false,"deduplicateEdges":false,)"
        R"("enableEdgePropagation":false,"local":false},"depth":1,"minLoc":5,"showOnlyCircularDeps":false},"name":"v"})");
}

}  // namespace
}  // namespace quillmesh::core
