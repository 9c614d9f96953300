// The page's graph building and metrics on a generated workspace of about 5,000
// blocks (50 packages of 20 modules with 4 submodules each), references across
// packages and inside them, some of them closing loops.

#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/page/graph/page_graph.hpp"
#include "core/page/metrics/metrics.hpp"
#include "core/page/page_api.hpp"
#include "core/page/page_session.hpp"

namespace {

using namespace quillmesh::core;
using quillmesh::Result;

// One package adds 1 block, 20 modules and 80 submodules, so the workspace holds 50 * 101 = 5,050
// blocks. Raising any of the three counts multiplies the JSON text that is parsed in the timed
// loops as well.
constexpr int kPackages = 50;
constexpr int kModules = 20;
constexpr int kSubmodules = 4;

// Pads the number to two digits, so name("m", 7) gives "m07". The references below are built
// through the same function, which is what makes their targets match block names; a block named in
// another way would leave them dangling.
std::string name(const char* prefix, int i) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%02d", prefix, i);
    return buffer;
}

// Both factory arguments read `module`, and C++ does not fix the order in which arguments are
// evaluated, so it is passed as it stands. Moving it into `create` could leave an empty file name
// in the location.
DependencyReference reference(std::string package, std::string module, std::string item, int line) {
    return DependencyReference::with_location(
        DependencyReference::create(package, module, item),
        SourceLocation{module + ".rs", static_cast<std::uint64_t>(line), "use x;"});
}

std::string generated_workspace() {
    Workspace workspace;
    for (int p = 0; p < kPackages; ++p) {
        BuildingBlock package = BuildingBlock::create(name("pkg-", p), BuildingBlockKind::Package, Language::Rust);
        package.loc = 4000;
        for (int m = 0; m < kModules; ++m) {
            BuildingBlock module = BuildingBlock::create(name("m", m), BuildingBlockKind::Module, Language::Rust);
            module.loc = 200;
            for (int s = 0; s < kSubmodules; ++s) {
                BuildingBlock sub = BuildingBlock::create(name("s", s), BuildingBlockKind::Module, Language::Rust);
                sub.loc = 50;
                const std::string here = name("m", m);
                // Points at the following package, with the last one wrapping to the first, so the
                // packages form a ring of 50. For p = 49, m = 19, s = 3 the target is pkg_00 and
                // m02::s00. The underscore is how Rust code writes a hyphenated package name,
                // while the blocks themselves are named with the hyphen.
                sub.dependencies.push_back(
                    reference(name("pkg_", (p + 1) % kPackages), name("m", (m + s) % kModules) + "::s00", "T", s));
                // Stays inside the package: m19 wraps to m00, so the 20 modules of a package close
                // a ring of their own.
                sub.dependencies.push_back(reference(name("pkg-", p), name("m", (m + 1) % kModules), "U", s));
                // Packages 0, 7, 14 and so on up to 49 also refer back to the package before them,
                // which already refers forward to them, giving short loops of two packages. Adding
                // kPackages - 1 rather than subtracting 1 keeps the index from going negative: p =
                // 0 gives 49.
                if (p % 7 == 0)
                    sub.dependencies.push_back(reference(name("pkg-", (p + kPackages - 1) % kPackages), here, "V", s));
                // Children are moved into their parent only once they are complete, since the
                // local block is left in a moved-from state afterwards.
                module.children.push_back(std::move(sub));
            }
            package.children.push_back(std::move(module));
        }
        workspace.roots.push_back(std::move(package));
    }
    return to_json_compact(workspace);
}

// Builds the text on the first call and hands out the same string later. The benchmarks call it
// ahead of their loops, so generating and serializing are not timed.
const std::string& workspace_text() {
    static const std::string text = generated_workspace();
    return text;
}

void BM_ProcessWorkspaceData(benchmark::State& state) {
    const std::string& workspace = workspace_text();
    const std::string edges =
        R"({"crossPackages":true,"local":true,"deduplicateEdges":true,"enableEdgePropagation":true})";
    for (auto _ : state) {
        // The benchmark argument becomes the depth, and the workspace goes in as text on each
        // iteration, so the cost of reading it is part of this figure, unlike in BM_SessionGraph.
        Result<std::string> out = process_workspace_data(workspace, static_cast<double>(state.range(0)), edges, "[]",
                                                         false, kScriptNoLimit, kScriptNoLimit, "[]", "[]", true, true);
        if (!out) state.SkipWithError(out.message().c_str());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ProcessWorkspaceData)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The page's own path: the workspace read once into a session, then one graph after
// another, each kept for its edges' details as the page keeps them. A session whose
// calls grow slower as graphs are kept shows here as a mean above the first call's.
void BM_SessionGraph(benchmark::State& state) {
    PageSession session;
    const Result<std::uint32_t> handle = session.load_page(R"({"workspace":)" + workspace_text() + "}", -1);
    // Leaves before the loop starts, because the loop dereferences the handle and has nothing to
    // measure without a loaded page.
    if (!handle) {
        state.SkipWithError(handle.message().c_str());
        return;
    }
    PageGraphRequest request;
    request.depth = static_cast<double>(state.range(0));
    request.edge_config_json =
        R"({"crossPackages":true,"local":true,"deduplicateEdges":true,"enableEdgePropagation":true})";
    // Incremented before each call, so the graphs of one session get the numbers 1, 2, 3 and so
    // on, with no number used twice. Reusing one would no longer model a page that asks for one
    // graph after another.
    std::uint32_t generation = 0;
    for (auto _ : state) {
        Result<std::string> out = session.graph(*handle, ++generation, request);
        if (!out) state.SkipWithError(out.message().c_str());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_SessionGraph)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ArchitectureMetrics(benchmark::State& state) {
    const std::string& workspace = workspace_text();
    for (auto _ : state) {
        Result<std::string> out = calculate_architecture_metrics(workspace);
        if (!out) state.SkipWithError(out.message().c_str());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ArchitectureMetrics)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
