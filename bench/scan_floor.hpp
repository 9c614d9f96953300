// What the scan benchmarks share: a scan run on a limited number of threads, and
// the floor it is measured against, every source file read and parsed once on the
// scanners' pool.
#pragma once

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstddef>
#include <filesystem>
#include <vector>

#include "scanner/contract.hpp"
#include "scanner/parallel.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::bench {

// Reads and parses every file with the grammar `grammar_of(file)` names; the count
// of top-level nodes keeps the work from being optimised away.
template <typename GrammarOf>
std::size_t read_and_parse_all(const std::vector<std::filesystem::path>& files, GrammarOf grammar_of) {
    const auto counts = scanner::parallel_map(files, [&](const std::filesystem::path& file) -> std::size_t {
        auto text = scanner::read_text_file(file);
        if (!text) return 0;
        auto parser = scanner::treesitter::Parser::create(grammar_of(file));
        if (!parser) return 0;
        auto tree = parser->parse(*text);
        return tree ? ts_node_child_count(tree->root()) : 0;
    });
    std::size_t nodes = 0;
    for (std::size_t count : counts) nodes += count;
    return nodes;
}

inline tbb::global_control thread_limit(const benchmark::State& state) {
    return tbb::global_control(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
}

// The scan of `root` on state.range(0) threads.
template <typename Scan>
void run_scan_benchmark(benchmark::State& state, const std::filesystem::path& root, std::size_t file_count, Scan scan) {
    const auto limit = thread_limit(state);
    for (auto _ : state) {
        auto result = scan(root, scanner::ScanConfig{});
        if (!result) state.SkipWithError(result.message().c_str());
        benchmark::DoNotOptimize(result);
    }
    state.counters["files"] = static_cast<double>(file_count);
}

// The floor on state.range(0) threads.
template <typename GrammarOf>
void run_floor_benchmark(benchmark::State& state, const std::vector<std::filesystem::path>& files,
                         GrammarOf grammar_of) {
    const auto limit = thread_limit(state);
    for (auto _ : state) benchmark::DoNotOptimize(read_and_parse_all(files, grammar_of));
}

}  // namespace quillmesh::bench
