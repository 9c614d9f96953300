// JavaScript/TypeScript scanner benchmark on a generated pnpm monorepo (50
// packages of 200 files, 10,000 source files by default):
//   - the whole scan with the pool limited to 1, 2, 4 and 8 threads;
//   - the floor: reading and tree-sitter-parsing every source file once (with the
//     grammar its extension asks for; components whole with the Svelte grammar or
//     as plain text), on 1 thread and on 8 (all cores of the reference machine).
//
// Also writes a monorepo to a folder for end-to-end timings:
//   js_scan_bench --generate <dir> [--packages N] [--files M]
// With QM_BENCH_WORKSPACE set to such a folder, the benchmarks scan it instead of
// generating one.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "bench/generate_or_run.hpp"
#include "bench/ts_monorepo_generator.hpp"
#include "scanner/javascript/javascript_scanner.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace {

namespace fs = std::filesystem;
using quillmesh::bench::TsMonorepoShape;
namespace ts = quillmesh::scanner::treesitter;

struct GeneratedWorkspace {
    fs::path root;
    std::vector<fs::path> files;
    bool owned = false;

    GeneratedWorkspace() {
        if (const char* given = std::getenv("QM_BENCH_WORKSPACE"); given != nullptr && *given != '\0') {
            root = given;
        } else {
            root = fs::temp_directory_path() / ("qm-js-bench-" + std::to_string(::getpid()));
            owned = true;
        }
        if (owned && quillmesh::bench::write_ts_monorepo(root, TsMonorepoShape{}) < 0) {
            std::cerr << "could not write the workspace to " << root << "\n";
            std::exit(2);
        }
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".ts" || ext == ".tsx" || ext == ".js" || ext == ".svelte" || ext == ".vue") {
                files.push_back(entry.path());
            }
        }
    }
    ~GeneratedWorkspace() {
        std::error_code ec;
        if (owned) fs::remove_all(root, ec);
    }
};

const GeneratedWorkspace& workspace() {
    static const GeneratedWorkspace generated;
    return generated;
}

void BM_JsScan(benchmark::State& state) {
    const auto& ws = workspace();
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    const quillmesh::scanner::javascript::JavaScriptScanner scanner;
    for (auto _ : state) {
        auto result = scanner.scan_workspace(ws.root, quillmesh::scanner::ScanConfig{});
        if (!result) state.SkipWithError(result.message().c_str());
        benchmark::DoNotOptimize(result);
    }
    state.counters["files"] = static_cast<double>(ws.files.size());
}
BENCHMARK(BM_JsScan)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

const TSLanguage* floor_language(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".tsx") return ts::tsx_language();
    if (ext == ".ts" || ext == ".vue") return ts::typescript_language();
    if (ext == ".svelte") return ts::svelte_language();
    return ts::javascript_language();
}

// The floor the scan is measured against: every file read and parsed once.
void BM_ReadAndParseAllFiles(benchmark::State& state) {
    const auto& ws = workspace();
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::atomic<std::size_t> nodes{0};
        tbb::parallel_for(std::size_t{0}, ws.files.size(), [&](std::size_t i) {
            auto text = quillmesh::scanner::read_text_file(ws.files[i]);
            if (!text) return;
            auto parser = ts::Parser::create(floor_language(ws.files[i]));
            if (!parser) return;
            auto tree = parser->parse(text.value());
            if (tree) nodes += ts_node_child_count(tree->root());
        });
        benchmark::DoNotOptimize(nodes.load());
    }
}
BENCHMARK(BM_ReadAndParseAllFiles)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

int generate(int argc, char** argv) {
    fs::path dir;
    TsMonorepoShape shape;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--generate" && has_value) {
            dir = argv[++i];
        } else if (arg == "--packages" && has_value) {
            shape.packages = std::atoi(argv[++i]);
        } else if (arg == "--files" && has_value) {
            shape.files_per_package = std::atoi(argv[++i]);
        } else {
            std::cerr << "usage: " << argv[0] << " --generate <dir> [--packages N] [--files M]\n";
            return 2;
        }
    }
    if (dir.empty() || shape.packages <= 0 || shape.files_per_package <= 11) {
        std::cerr << "usage: " << argv[0] << " --generate <dir> [--packages N] [--files M (12 or more)]\n";
        return 2;
    }
    const int files = quillmesh::bench::write_ts_monorepo(dir, shape);
    if (files < 0) {
        std::cerr << "could not write the workspace to " << dir << "\n";
        return 1;
    }
    std::cout << "wrote " << files << " source files in " << shape.packages << " packages to " << dir.native() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return quillmesh::bench::generate_or_run_benchmarks(argc, argv, generate); }
