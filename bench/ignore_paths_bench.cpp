// Merging the command line's ignore list with a configuration's: the configuration's
// entries not already present are added after the command line's. A generated
// configuration may list hundreds of thousands of paths; the merge must cost the
// length of the lists, not its square.
//
// BM_MergeIgnorePaths/N: N configuration entries, every tenth of them repeated, and
// N/100 command-line entries, half of which the configuration repeats.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "config_io/types.hpp"

namespace {

using quillmesh::config_io::ConfigFile;

std::string entry(int i) { return "generated/area-" + std::to_string(i % 97) + "/module-" + std::to_string(i); }

void BM_MergeIgnorePaths(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ConfigFile config;
    config.ignore_paths.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) config.ignore_paths.push_back(entry(i % 10 == 9 ? i - 9 : i));
    std::vector<std::string> command_line;
    for (int i = 0; i < count / 100; ++i) command_line.push_back(entry(i % 2 == 0 ? i : count + i));
    const std::optional<std::vector<std::string>> given(command_line);
    for (auto _ : state) {
        auto merged = quillmesh::config_io::merge_ignore_paths(given, &config);
        benchmark::DoNotOptimize(merged);
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_MergeIgnorePaths)
    ->RangeMultiplier(2)
    ->Range(12'500, 200'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
