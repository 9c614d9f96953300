/*
 * Checks the rankings on small hand-built workspaces, the naming rule for a single package, the
 * ranking step alone, and the exact markdown text. Expected lists are compared whole, so their
 * order is tested along with the counts.
 */
#include "core/hotspots.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/workspace_test_support.hpp"

namespace quillmesh::core {
namespace {

using namespace quillmesh::core::testing;
using Entries = std::vector<RankedEntry>;

TEST(Hotspots, RanksDistinctNeighboursAndLeafSizes) {
    std::vector<DependencyReference> hundred;
    // A hundred different item names in one module, to show that items are not counted apart.
    for (int i = 0; i < 100; ++i) hundred.push_back(ref("core", "model", "T" + std::to_string(i)));
    const Workspace ws{{
        package("app", {module("api", std::move(hundred), {}, 40),
                        module("cli", {ref("core", "model"), ref("core", "util"), ref("serde"), ref("app", "cli")},
                               {module("main", {}, {}, 0), module("args", {ref("core", "model")})}, 900)}),
        package("core", {module("model", {}, {}, 120), module("util", {ref("core", "model")}, {}, 30)}),
        package("leafy", {}, {ref("core", "util")}, 7),
    }};
    const Hotspots h = hotspots(ws, 5);
    // api's hundred references to one module count once; serde is outside; cli's
    // reference to itself does not count.
    EXPECT_EQ(h.fan_out,
              (Entries{{"app::cli", 2}, {"app::api", 1}, {"app::cli::args", 1}, {"core::util", 1}, {"leafy", 1}}));
    // core::model is referenced by app::api, app::cli, app::cli::args and core::util; core::util
    // by app::cli and leafy.
    EXPECT_EQ(h.fan_in, (Entries{{"core::model", 4}, {"core::util", 2}}));
    // Blocks with children, leaves without loc and leaves of 0 lines are not listed; a
    // package without children is a leaf itself.
    EXPECT_EQ(h.largest_files, (Entries{{"core::model", 120}, {"app::api", 40}, {"core::util", 30}, {"leafy", 7}}));

    // The cut comes after the sorting, so the two largest leaves remain.
    const Hotspots two = hotspots(ws, 2);
    EXPECT_EQ(two.fan_out.size(), 2u);
    EXPECT_EQ(two.largest_files, (Entries{{"core::model", 120}, {"app::api", 40}}));
}

TEST(Hotspots, OnePackageLeavesItsNameOff) {
    const Workspace ws{{package(
        "core", {module("api", {}, {module("handlers", {ref("core", "model")}, {}, 9)}), module("model", {}, {}, 3)},
        {ref("core", "api")})}};
    const Hotspots h = hotspots(ws, 5);
    EXPECT_EQ(h.fan_out, (Entries{{"api::handlers", 1}, {"core", 1}}));  // the package itself stays "core"
    // Targets lose the package prefix just as sources do.
    EXPECT_EQ(h.fan_in, (Entries{{"api", 1}, {"model", 1}}));
    // api has a child, so only handlers and model are leaves.
    EXPECT_EQ(h.largest_files, (Entries{{"api::handlers", 9}, {"model", 3}}));
}

TEST(Hotspots, RankedDropsZerosAndBreaksTiesByName) {
    // The limit of 3 cuts off d, while z goes because it is zero. The second call shows that a
    // limit above the list size adds nothing.
    EXPECT_EQ(ranked({{"b", 3}, {"z", 0}, {"a", 3}, {"c", 4}, {"d", 1}}, 3), (Entries{{"c", 4}, {"a", 3}, {"b", 3}}));
    EXPECT_EQ(ranked({{"b", 1}}, 5), (Entries{{"b", 1}}));
}

TEST(Hotspots, Markdown) {
    EXPECT_EQ(Hotspots{}.to_markdown(), "");
    // Nothing to rank in a real workspace must give the same empty text as a default Hotspots.
    EXPECT_EQ(hotspots(Workspace{{package("a"), package("b")}}, 5).to_markdown(), "");
    EXPECT_EQ((Hotspots{{{"core::api", 4}, {"x", 1}}, {{"core::model", 2}}, {{"core::big", 950}}}).to_markdown(),
              "\n## Hotspots\n"
              "- Most imports (fan-out): core::api (4), x (1)\n"
              "- Most imported (fan-in): core::model (2)\n"
              "- Largest files: core::big (950 LOC)\n");
    // With only one list filled, the heading still appears but the other two labels do not.
    EXPECT_EQ((Hotspots{{}, {}, {{"f", 3}}}).to_markdown(), "\n## Hotspots\n- Largest files: f (3 LOC)\n");
}

}  // namespace
}  // namespace quillmesh::core
