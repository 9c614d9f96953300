// The architecture summary and the layer suggestion on a generated in-memory workspace
// of 2,000 packages and 300,000 references: everything the two commands do after the
// scan.
//
// Every package has 10 modules of 15 references each. Package i uses only packages of
// lower numbers, so the packages form 40 layers; inside a package, module m uses the
// modules after it, and every tenth package holds one loop between two modules so that
// the tangle count of the document has work to do.

#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "analysis/architecture.hpp"
#include "config_io/types.hpp"
#include "core/architecture_view.hpp"
#include "core/hotspots.hpp"
#include "core/layer_inference.hpp"
#include "core/validation/circles.hpp"

namespace {

using namespace quillmesh::core;

constexpr int kPackages = 2000;
constexpr int kModules = 10;
constexpr int kReferences = 15;  // per module: 2,000 x 10 x 15 = 300,000
constexpr int kLayers = 40;

std::string numbered(const char* prefix, int i) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%05d", prefix, i);
    return buffer;
}

Workspace generated() {
    std::uint64_t state = 42;
    auto next = [&](int bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(bound));
    };
    const int per_layer = kPackages / kLayers;
    Workspace ws;
    for (int p = 0; p < kPackages; ++p) {
        const std::string name = numbered("pkg", p);
        BuildingBlock package = BuildingBlock::create(name, BuildingBlockKind::Package, Language::Rust);
        package.loc = 0;
        const int layer = p / per_layer;
        for (int m = 0; m < kModules; ++m) {
            BuildingBlock module = BuildingBlock::create(numbered("m", m), BuildingBlockKind::Module, Language::Rust);
            module.loc = static_cast<std::uint64_t>(10 + next(500));
            *package.loc += *module.loc;
            for (int r = 0; r < kReferences; ++r) {
                std::string target;
                std::string target_module;
                if (layer > 0 && r % 3 != 0) {
                    target = numbered("pkg", next(layer * per_layer));
                    target_module = numbered("m", next(kModules));
                } else {
                    target = name;
                    int t = m + 1 + next(kModules);
                    if (p % 10 == 0 && m == 1 && r == 0) t = 0;  // m1 -> m0 closes a loop with m0 -> m1
                    if (t >= kModules) t = kModules - 1;
                    if (t == m) t = (m + 1) % kModules;
                    target_module = numbered("m", t);
                }
                module.dependencies.push_back(DependencyReference::with_location(
                    DependencyReference::create(target, target_module, numbered("Item", r)),
                    SourceLocation{name + "/" + module.name + ".rs", static_cast<std::uint64_t>(r + 1), "use x;"}));
            }
            package.children.push_back(std::move(module));
        }
        ws.roots.push_back(std::move(package));
    }
    return ws;
}

const Workspace& workspace() {
    static const Workspace ws = generated();
    return ws;
}

void BM_SuggestLayers(benchmark::State& state) {
    const Workspace& ws = workspace();
    for (auto _ : state) {
        LayerSuggestionResult result = suggest_layers(ws, {});
        benchmark::DoNotOptimize(result);
        std::string markdown = result.to_markdown();
        benchmark::DoNotOptimize(markdown);
    }
}
BENCHMARK(BM_SuggestLayers)->Unit(benchmark::kMillisecond);

void BM_SummaryAtDepth(benchmark::State& state) {
    const Workspace& ws = workspace();
    for (auto _ : state) {
        ArchitectureView view =
            ArchitectureView::summarize_with_depth(ws, {}, static_cast<std::uint8_t>(state.range(0)));
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_SummaryAtDepth)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_Hotspots(benchmark::State& state) {
    const Workspace& ws = workspace();
    for (auto _ : state) {
        Hotspots h = hotspots(ws, 5);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_Hotspots)->Unit(benchmark::kMillisecond);

// Every tangle built whole, as `validate` and `check-circles` need them.
void BM_Tangles(benchmark::State& state) {
    const Workspace& ws = workspace();
    for (auto _ : state) benchmark::DoNotOptimize(find_circular_deps(ws).circular_dependencies.size());
}
BENCHMARK(BM_Tangles)->Unit(benchmark::kMillisecond);

// The same count without building the tangles: what the document computes.
void BM_TangleCount(benchmark::State& state) {
    const Workspace& ws = workspace();
    for (auto _ : state) benchmark::DoNotOptimize(count_circular_deps(ws));
}
BENCHMARK(BM_TangleCount)->Unit(benchmark::kMillisecond);

// The JSON text of the summary at the deepest level.
void BM_SummaryJson(benchmark::State& state) {
    const ArchitectureView view = ArchitectureView::summarize_with_depth(workspace(), {}, 4);
    for (auto _ : state) {
        std::string json = dump_json(to_ordered_json(view), 2);
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_SummaryJson)->Unit(benchmark::kMillisecond);

// The whole architecture document and its JSON, as the command builds them after the
// scan: summary, hotspots, tangle count and views.
void BM_ArchitectureReport(benchmark::State& state) {
    const Workspace& ws = workspace();
    const quillmesh::config_io::ConfigFile config;
    const std::optional<std::string> view =
        state.range(0) ? std::optional<std::string>("Within packages") : std::nullopt;
    for (auto _ : state) {
        auto report = quillmesh::analysis::architecture_report(ws, config, std::nullopt, 4, view);
        std::string json = dump_json(to_ordered_json(report->view), 2);
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_ArchitectureReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
