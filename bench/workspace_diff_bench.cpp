// Structural comparison of two generated in-memory scans of 50,100 blocks and 300,000
// references, where head differs from base in about 1% of its blocks and references,
// and the change report of that comparison.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "core/workspace_diff.hpp"

namespace {

using namespace quillmesh::core;

// A change to any of these sizes also changes the load that the timings stand for, so results are
// comparable only between runs with equal constants.
constexpr int kPackages = 100;
constexpr int kModulesPerPackage = 50;
constexpr int kSubmodules = 9;          // 100 + 100 * 50 + 100 * 50 * 9 = 50,100 blocks
constexpr int kReferencesPerBlock = 6;  // on every module and submodule: 300,000 references

std::string package_name(int p) { return "pkg-" + std::to_string(p); }

// `changed` shifts one block and one reference in every hundred.
Workspace make_workspace(bool changed) {
    unsigned seed = 12345;
    // No draw depends on `changed`, so base and head go through the same random sequence. A draw
    // made for one of them alone would shift all later ones and make the scans differ nearly
    // everywhere instead of in one percent.
    auto next = [&seed](unsigned bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    unsigned counter = 0;
    // References and submodule names share this counter. A module makes 6 + 9 * (1 + 6) = 69
    // calls, so the head scan makes 345,000 in all and changes 3,450 things: 450 names and 3,000
    // references. In the base scan the test stops at `changed` and the counter never moves.
    auto every_hundredth = [&counter, changed] { return changed && (++counter % 100) == 0; };
    auto reference = [&](int own) {
        // Three in four references stay in their own package; the rest go to any of the hundred,
        // which can again be their own.
        const int target = next(4) == 0 ? static_cast<int>(next(kPackages)) : own;
        std::string module =
            "mod_" + std::to_string(next(kModulesPerPackage)) + "::sub_" + std::to_string(next(kSubmodules));
        // Comes after the draws for the path, so a moved reference differs from its base twin only
        // by the suffix, as in mod_12::sub_3_moved.
        if (every_hundredth()) module += "_moved";
        return DependencyReference::with_location(DependencyReference::create(package_name(target), module, "Item"),
                                                  SourceLocation{"src/lib.rs", next(400) + 1, "use x::Item;"});
    };
    Workspace workspace;
    for (int p = 0; p < kPackages; ++p) {
        BuildingBlock package = BuildingBlock::with_path(package_name(p), "crates/" + package_name(p),
                                                         BuildingBlockKind::Package, Language::Rust);
        for (int m = 0; m < kModulesPerPackage; ++m) {
            BuildingBlock module = BuildingBlock::with_path("mod_" + std::to_string(m), "src/mod.rs",
                                                            BuildingBlockKind::Module, Language::Rust);
            for (int r = 0; r < kReferencesPerBlock; ++r) module.dependencies.push_back(reference(p));
            for (int s = 0; s < kSubmodules; ++s) {
                std::string name = "sub_" + std::to_string(s);
                // Only the name changes; the path and the draws for the references below stay as
                // in the base scan. References elsewhere that point to this submodule keep its old
                // name.
                if (every_hundredth()) name += "_renamed";
                BuildingBlock sub =
                    BuildingBlock::with_path(std::move(name), "src/sub.rs", BuildingBlockKind::Module, Language::Rust);
                for (int r = 0; r < kReferencesPerBlock; ++r) sub.dependencies.push_back(reference(p));
                module.children.push_back(std::move(sub));
            }
            package.children.push_back(std::move(module));
        }
        workspace.roots.push_back(std::move(package));
    }
    return workspace;
}

// Built on the first call and kept until the program ends, so all benchmarks share one copy and
// later calls cost next to nothing.
const Workspace& base_scan() {
    static const Workspace scan = make_workspace(false);
    return scan;
}

const Workspace& head_scan() {
    static const Workspace scan = make_workspace(true);
    return scan;
}

void BM_Compare(benchmark::State& state) {
    for (auto _ : state) {
        // The diff is destroyed at the end of each pass, so freeing it is timed along with
        // building it.
        WorkspaceDiff diff = WorkspaceDiff::compare(base_scan(), head_scan());
        benchmark::DoNotOptimize(diff);
    }
}
BENCHMARK(BM_Compare)->Unit(benchmark::kMillisecond);

void BM_RenderMarkdown(benchmark::State& state) {
    // Compared once outside the loop, so only the rendering is timed; BM_CompareAndRender covers
    // both steps together.
    const WorkspaceDiff diff = WorkspaceDiff::compare(base_scan(), head_scan());
    for (auto _ : state) {
        std::string text = diff.render_markdown("main", "working tree");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_RenderMarkdown)->Unit(benchmark::kMillisecond);

void BM_CompareAndRender(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = WorkspaceDiff::compare(base_scan(), head_scan()).render_markdown("main", "working tree");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_CompareAndRender)->Unit(benchmark::kMillisecond);

void BM_Focus(benchmark::State& state) {
    const WorkspaceDiff diff = WorkspaceDiff::compare(base_scan(), head_scan());
    for (auto _ : state) {
        // Each pass focuses the same full diff, which must stay unchanged for the passes to do
        // equal work.
        WorkspaceDiff focused = diff.focus();
        benchmark::DoNotOptimize(focused);
    }
}
BENCHMARK(BM_Focus)->Unit(benchmark::kMillisecond);

void BM_CompactJson(benchmark::State& state) {
    const WorkspaceDiff diff = WorkspaceDiff::compare(base_scan(), head_scan());
    for (auto _ : state) {
        // Serialises the full diff, whereas write_outputs serialises the focused one, so this
        // timing does not describe the diff.json written there.
        std::string text = to_json_compact(diff);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_CompactJson)->Unit(benchmark::kMillisecond);

}  // namespace

// `--write DIR` writes the focused comparison's compact JSON and the report into DIR
// instead of timing anything, so that two builds can be checked for equal output.
int write_outputs(const std::string& directory) {
    const WorkspaceDiff diff = WorkspaceDiff::compare(base_scan(), head_scan());
    // Each stream is a temporary that is flushed and closed at the end of its statement, so
    // diff.json is complete before the report is begun. The streams do not create the directory,
    // which has to exist already.
    std::ofstream(directory + "/diff.json") << to_json_compact(diff.focus()) << "\n";
    std::ofstream(directory + "/diff.md") << diff.render_markdown("main", "working tree");
    return 0;
}

int main(int argc, char** argv) {
    // Checked before the benchmark library sees the arguments, because it does not know this flag.
    // Without a directory, or with further arguments, the flag falls through and is rejected below
    // as unrecognised.
    if (argc == 3 && std::string(argv[1]) == "--write") return write_outputs(argv[2]);
    // The two scans are built before any timing starts.
    (void)base_scan();
    (void)head_scan();
    // Removes the flags the library knows from argc and argv, so whatever is left for the next
    // check is a mistake and ends the program with 1 before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
