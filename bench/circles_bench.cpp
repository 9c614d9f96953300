// Tangle detection on generated in-memory workspaces: a long ring, a complete graph
// that runs into the enumeration limits, symbol moves over many tangles, and the cycle
// check of one proposed edge over a large edge list.

#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/dependency_evidence.hpp"
#include "core/validation/circles.hpp"
#include "core/validation/cut_set.hpp"
#include "core/validation/cycle_check.hpp"
#include "core/validation/cycle_check_test_support.hpp"

namespace {

using namespace quillmesh::core;

// Pads to six digits, so 99 with prefix "pkg" gives pkg000099. The cycle checks below spell out
// such names as literals, so a change of width must be made there too.
std::string numbered(const char* prefix, int i) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%06d", prefix, i);
    return buffer;
}

// The three names describe the target of the reference. The source file is also named after the
// target module, not after the module that holds the reference.
DependencyReference reference(const std::string& package, const std::string& module, const std::string& item,
                              int line) {
    return DependencyReference::with_location(
        DependencyReference::create(package, module, item),
        SourceLocation{module + ".rs", static_cast<std::uint64_t>(line), "use x;"});
}

BuildingBlock module(const std::string& name, std::vector<DependencyReference> refs) {
    BuildingBlock block = BuildingBlock::create(name, BuildingBlockKind::Module, Language::Rust);
    block.dependencies = std::move(refs);
    return block;
}

// The package block gets no references of its own, so every edge in these workspaces starts at a
// module.
BuildingBlock package(const std::string& name, std::vector<BuildingBlock> children) {
    BuildingBlock block = BuildingBlock::create(name, BuildingBlockKind::Package, Language::Rust);
    block.children = std::move(children);
    return block;
}

// Module i refers only to module (i + 1) % n, so the last one closes the loop: with n = 3, m0 ->
// m1 -> m2 -> m0. Leaving out any reference would leave no tangle.
Workspace ring(int n) {
    std::vector<BuildingBlock> modules;
    for (int i = 0; i < n; ++i)
        modules.push_back(module(numbered("m", i), {reference("p", numbered("m", (i + 1) % n), "X", i)}));
    return Workspace{{package("p", std::move(modules))}};
}

// Every module refers to every other but not to itself, n * (n - 1) references in all: 39,800 for
// n = 200.
Workspace complete(int n) {
    std::vector<BuildingBlock> modules;
    for (int i = 0; i < n; ++i) {
        std::vector<DependencyReference> refs;
        for (int j = 0; j < n; ++j)
            if (i != j) refs.push_back(reference("p", numbered("m", j), "X", j));
        modules.push_back(module(numbered("m", i), std::move(refs)));
    }
    return Workspace{{package("p", std::move(modules))}};
}

// `packages` packages of `modules` modules with `refs` references each: m0 and m1 of
// every package import each other (one tangle per package); every other reference
// points forward, so nothing else closes.
Workspace many_tangles(int packages, int modules, int refs) {
    Workspace ws;
    for (int p = 0; p < packages; ++p) {
        const std::string name = numbered("pkg", p);
        std::vector<BuildingBlock> blocks;
        for (int m = 0; m < modules; ++m) {
            std::vector<DependencyReference> list;
            for (int r = 0; r < refs; ++r) {
                // The remainder spreads references over the next seven modules, so with more than
                // seven the same target comes again under another symbol name.
                int target = m + 1 + r % 7;
                // The only backward reference. Together with the first reference of m0, which goes
                // to m1, it forms the tangle, so a package needs at least two modules.
                if (m == 1 && r == 0) target = 0;
                // Targets past the end fall back to the last module; for that module itself this
                // is a self-reference, which the next line drops. With 50 modules and 30
                // references, 49 modules keep all 30 and the last keeps none: 1,470 per package.
                if (target >= modules) target = modules - 1;
                if (target == m) continue;
                list.push_back(reference(name, numbered("m", target), numbered("Sym", r), r + 1));
            }
            blocks.push_back(module(numbered("m", m), std::move(list)));
        }
        ws.roots.push_back(package(name, std::move(blocks)));
    }
    return ws;
}

// Forward edges only inside each package (m_i -> m_i+1 .. m_i+k), and the last module
// of each package reaching the first of the next: a long acyclic road.
Workspace road(int packages, int modules, int refs) {
    Workspace ws;
    for (int p = 0; p < packages; ++p) {
        const std::string name = numbered("pkg", p);
        std::vector<BuildingBlock> blocks;
        for (int m = 0; m < modules; ++m) {
            std::vector<DependencyReference> list;
            for (int r = 1; r <= refs; ++r)
                if (m + r < modules) list.push_back(reference(name, numbered("m", m + r), "X", r));
            // The single crossing between two packages, left out after the last one so that the
            // road ends there. The last module has no other reference, since m + r is already past
            // the end for it.
            if (m == modules - 1 && p + 1 < packages)
                list.push_back(reference(numbered("pkg", p + 1), numbered("m", 0), "X", 1));
            blocks.push_back(module(numbered("m", m), std::move(list)));
        }
        ws.roots.push_back(package(name, std::move(blocks)));
    }
    return ws;
}

// The one tangle has as many members as the ring has modules, so a walk around it goes 100,000
// modules deep.
void BM_RingOfModules(benchmark::State& state) {
    const Workspace ws = ring(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto result = find_circular_deps(ws);
        if (result.circular_dependencies.size() != 1) state.SkipWithError("expected one tangle");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_RingOfModules)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_CompleteGraphTangle(benchmark::State& state) {
    const Workspace ws = complete(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto result = find_circular_deps(ws);
        // The size is tested first, so element 0 is read only when the list holds exactly one
        // tangle. Requiring truncation makes sure that the run really reaches the enumeration
        // limits.
        if (result.circular_dependencies.size() != 1 || !result.circular_dependencies[0].cycles_truncated)
            state.SkipWithError("expected one truncated tangle");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CompleteGraphTangle)->Arg(200)->Unit(benchmark::kMillisecond);

// Builds the graph directly, so the timing covers the enumeration alone, without the walk over a
// workspace that the benchmark above includes.
void BM_EnumerateCompleteGraph(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    DependencyGraph graph;
    std::vector<std::string> members;
    for (int i = 0; i < n; ++i) {
        members.push_back(numbered("m", i));
        for (int j = 0; j < n; ++j)
            if (i != j) graph[numbered("m", i)].push_back(DependencyEdge{numbered("m", j), {}});
    }
    for (auto _ : state) {
        const auto found = enumerate_cycles(graph, members);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_EnumerateCompleteGraph)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_SuggestMovesForTangles(benchmark::State& state) {
    const Workspace ws = many_tangles(200, 50, 30);
    const auto references = collect_dependency_evidence(ws, {}, {}).references;
    const auto tangles = find_circular_deps(ws).circular_dependencies;
    // One tangle per package is expected; another number would mean that the generator or the
    // detection has changed and the timings no longer measure the same work.
    if (tangles.size() != 200) state.SkipWithError("expected 200 tangles");
    state.counters["references"] = static_cast<double>(references.size());
    for (auto _ : state) {
        // Built anew in each iteration, so its cost is part of the timing, while collecting the
        // references and finding the tangles stay outside.
        const ReferenceIndex index(references);
        std::size_t moves = 0;
        for (const auto& tangle : tangles) moves += suggest_moves(tangle, index).size();
        benchmark::DoNotOptimize(moves);
    }
}
BENCHMARK(BM_SuggestMovesForTangles)->Unit(benchmark::kMillisecond);

void BM_WouldCreateCycle(benchmark::State& state) {
    const Workspace ws = road(100, 200, 10);
    // Counted once before the timed loop, only to report the size of the graph next to the time.
    std::size_t edges = build_dependency_edges(ws).size();
    state.counters["edges"] = static_cast<double>(edges);
    for (auto _ : state) {
        // The last module reaches back to the first only through every package.
        const auto verdict = would_create_cycle(ws, "pkg000099::m000199", "pkg000000::m000000");
        // The proposed edge closes a loop because the road leads from its target to its source.
        // With steps of at most 10, each package takes 20 references from first to last module, so
        // the shortest way is 100 * 20 + 99 = 2,099 references long.
        if (!verdict.creates_cycle) state.SkipWithError("expected a loop");
        benchmark::DoNotOptimize(verdict);
    }
}
BENCHMARK(BM_WouldCreateCycle)->Unit(benchmark::kMillisecond);

// The usual question: the search from the proposed target reaches only a few modules.
void BM_WouldCreateCycleShortSearch(benchmark::State& state) {
    const Workspace ws = road(100, 200, 10);
    for (auto _ : state) {
        // From m000195 only m000196 to m000199 can be reached, and the last package leads nowhere
        // else. The edge points forward like the others, so no loop arises.
        const auto verdict = would_create_cycle(ws, "pkg000099::m000000", "pkg000099::m000195");
        if (verdict.creates_cycle) state.SkipWithError("expected no loop");
        benchmark::DoNotOptimize(verdict);
    }
}
BENCHMARK(BM_WouldCreateCycleShortSearch)->Unit(benchmark::kMillisecond);

// The part of the cycle check that walks the workspace, for comparison.
void BM_BuildDependencyEdges(benchmark::State& state) {
    // The same road as in both cycle checks, so the times can be set side by side.
    const Workspace ws = road(100, 200, 10);
    for (auto _ : state) {
        const auto edges = build_dependency_edges(ws);
        benchmark::DoNotOptimize(edges);
    }
}
BENCHMARK(BM_BuildDependencyEdges)->Unit(benchmark::kMillisecond);

// Uses the same workspace as the move suggestions, where finding the tangles is untimed setup, so
// the two timings cover separate steps.
void BM_FindCircularDepsManyTangles(benchmark::State& state) {
    const Workspace ws = many_tangles(200, 50, 30);
    for (auto _ : state) {
        const auto result = find_circular_deps(ws);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_FindCircularDepsManyTangles)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to main, which has to stand in the global namespace, hence outside the unnamed one.
BENCHMARK_MAIN();
