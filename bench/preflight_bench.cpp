// The scanning preflight questions on a generated in-memory workspace of 200,000
// references: what `context` and `would-create-cycle` compute after the scan (the
// endpoint resolution by block path included).

#include <benchmark/benchmark.h>

#include <string>

#include "analysis/preflight.hpp"
#include "core/block_context.hpp"
#include "core/validation/circles.hpp"

namespace {

using namespace quillmesh::core;

// Changing these counts also affects the benchmarks below, which name fixed blocks such as pkg-50,
// mod_7 and sub_3; those must stay within the ranges.
constexpr int kPackages = 100;
constexpr int kModulesPerPackage = 40;
constexpr int kSubmodules = 10;
constexpr int kReferencesPerBlock = 5;  // 100 * 40 * 10 * 5 = 200,000 references

std::string package_name(int p) { return "pkg-" + std::to_string(p); }

// Packages depend mostly on lower-numbered ones, with a few references back up, so the
// searches meet both long chains and loops.
Workspace make_workspace() {
    // A fixed seed gives the same graph on each run of the program, so timings of two runs can be
    // compared.
    unsigned seed = 4242;
    // A linear congruential generator whose unsigned arithmetic wraps at 2^32 by definition. The
    // low 8 bits are dropped because they repeat with short periods. The first call turns 4242
    // into 3892296291, shifts it to 15204282, and next(20) returns 2. A bound of 0 would divide by
    // zero.
    auto next = [&seed](unsigned bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    Workspace workspace;
    for (int p = 0; p < kPackages; ++p) {
        BuildingBlock package = BuildingBlock::with_path(package_name(p), "crates/" + package_name(p),
                                                         BuildingBlockKind::Package, Language::Rust);
        for (int m = 0; m < kModulesPerPackage; ++m) {
            const std::string module_name = "mod_" + std::to_string(m);
            BuildingBlock module =
                BuildingBlock::with_path(module_name, "crates/" + package_name(p) + "/src/" + module_name + ".rs",
                                         BuildingBlockKind::Module, Language::Rust);
            for (int s = 0; s < kSubmodules; ++s) {
                const std::string sub_name = "sub_" + std::to_string(s);
                BuildingBlock sub = BuildingBlock::with_path(
                    sub_name, "crates/" + package_name(p) + "/src/" + module_name + "/" + sub_name + ".rs",
                    BuildingBlockKind::Module, Language::Rust);
                for (int r = 0; r < kReferencesPerBlock; ++r) {
                    // About one reference in 20 may go to any package, which is where upward
                    // references and loops come from. The others go strictly below p: package 50
                    // picks from 0 to 49. Package 0 has nothing below it and refers to itself,
                    // which also avoids next(0).
                    const int target = next(20) == 0 ? static_cast<int>(next(kPackages))
                                                     : (p == 0 ? 0 : static_cast<int>(next(static_cast<unsigned>(p))));
                    sub.dependencies.push_back(
                        DependencyReference::create(package_name(target),
                                                    "mod_" + std::to_string(next(kModulesPerPackage)) + "::sub_" +
                                                        std::to_string(next(kSubmodules)),
                                                    "Item"));
                }
                module.children.push_back(std::move(sub));
            }
            package.children.push_back(std::move(module));
        }
        workspace.roots.push_back(std::move(package));
    }
    return workspace;
}

// Holds one workspace for all benchmarks. Whoever calls it first pays for the building, which is
// why `main` does so.
const Workspace& workspace() {
    static const Workspace scan = make_workspace();
    return scan;
}

void BM_Context(benchmark::State& state) {
    for (auto _ : state) {
        // The result is dereferenced unchecked, so the path must name a generated block. Resolving
        // the path, collecting the context and rendering the markdown are all inside the timed
        // loop.
        auto node =
            quillmesh::analysis::resolve_import_endpoint(workspace(), "/repo", "crates/pkg-50/src/mod_7/sub_3.rs");
        BlockContext context = block_context(workspace(), RuleConfig{}, *node);
        std::string page = context.to_markdown();
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_Context)->Unit(benchmark::kMillisecond);

void BM_ContextOfAPackage(benchmark::State& state) {
    for (auto _ : state) {
        // Names the package directly, so no path is resolved here, and the context is kept as a
        // value without being rendered.
        BlockContext context = block_context(workspace(), RuleConfig{}, "pkg-10");
        benchmark::DoNotOptimize(context);
    }
}
BENCHMARK(BM_ContextOfAPackage)->Unit(benchmark::kMillisecond);

void BM_WouldCreateCycle(benchmark::State& state) {
    for (auto _ : state) {
        // The proposed edge runs from a low-numbered package to a high one, against the usual
        // direction. Since most references lead downwards, a way back from pkg-90 to pkg-3 is
        // likely to exist, and the search has many packages in between to go through.
        CycleVerdict verdict = would_create_cycle(workspace(), "pkg-3::mod_1", "pkg-90::mod_2");
        benchmark::DoNotOptimize(verdict);
    }
}
BENCHMARK(BM_WouldCreateCycle)->Unit(benchmark::kMillisecond);

}  // namespace

// Replaces BENCHMARK_MAIN so that the workspace can be built first. Otherwise the first benchmark
// to run would include the building in its time.
int main(int argc, char** argv) {
    (void)workspace();  // built before any timing starts
    benchmark::Initialize(&argc, argv);
    // `Initialize` removes the flags it knows, so whatever remains is a mistyped option and ends
    // the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
