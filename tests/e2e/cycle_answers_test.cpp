// Cycle answers on fixture repositories of several languages: blocks that share a name
// keep all their references.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

// lib/a.dart beside the folder lib/a/, whose inner.dart lib/b.dart imports.
void write_dart_file_beside_folder(const TempDir& dir) {
    dir.write("pubspec.yaml", "name: pkg\n");
    dir.write("lib/a.dart", "class A {}\n");
    dir.write("lib/a/inner.dart", "class Inner {}\n");
    dir.write("lib/b.dart", "import 'package:pkg/a/inner.dart';\n");
}

// x.svelte beside an empty x.ts; y.ts imports x.svelte.
void write_svelte_beside_ts(const TempDir& dir) {
    dir.write("package.json", "{\"name\": \"app\", \"version\": \"1.0.0\"}\n");
    dir.write("src/x.svelte", "<script lang=\"ts\">\nexport let n = 1;\n</script>\n<p>{n}</p>\n");
    dir.write("src/x.ts", "");
    dir.write("src/y.ts", "import X from \"./x.svelte\";\nexport const y = 1;\nexport { X };\n");
}

TEST(CycleAnswers, BlocksThatShareANameKeepAllTheirReferences) {
    // x.svelte imports ./y and y.ts imports ./x.svelte: a loop, though an empty x.ts
    // gives a second block of the name app::x.
    TempDir svelte;
    write_svelte_beside_ts(svelte);
    svelte.write("src/x.svelte", "<script lang=\"ts\">\nimport { y } from \"./y\";\n</script>\n<p>{y}</p>\n");
    // lib/a.dart imports b.dart, which imports lib/a/inner.dart.
    TempDir dart;
    write_dart_file_beside_folder(dart);
    dart.write("lib/a.dart", "import 'package:pkg/b.dart';\nclass A {}\n");
    const std::vector<std::pair<const TempDir*, std::vector<std::string>>> cases = {
        {&svelte, {"app::x", "app::y", "app::x"}},
        {&dart, {"pkg::lib::a", "pkg::lib::b", "pkg::lib::a"}},
    };
    for (const auto& [dir, cycle] : cases) {
        const RunResult r = run_in(*dir, {"check-circles", "--format", "json"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto circles = nlohmann::json::parse(r.out)["circles"];
        ASSERT_EQ(circles.size(), 1u) << r.out;
        EXPECT_EQ(circles[0]["cycle"], cycle);
        // The preflight answers see the same loop.
        const RunResult context = run_in(*dir, {"context", "--node", cycle[0], "--format", "json"});
        EXPECT_EQ(nlohmann::json::parse(context.out)["in_cycle"], true) << context.out;
    }
}

}  // namespace
}  // namespace qm_e2e
