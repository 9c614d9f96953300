// Rust scanner benchmark on a generated Cargo workspace (200 crates of 50 modules,
// about 11,200 files by default):
//   - the whole scan with the pool limited to 1, 2, 4 and 8 threads;
//   - the floor: reading and tree-sitter-parsing every .rs file once, on 1 thread
//     and on 8 (all cores of the reference machine).
//
// Also writes a workspace to a folder for end-to-end timings:
//   rust_scan_bench --generate <dir> [--crates N] [--modules M]
// With QM_BENCH_WORKSPACE set to such a folder, the benchmarks scan it instead of
// generating one (useful for profiling the scan alone).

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

#include "bench/cargo_workspace_generator.hpp"
#include "scanner/rust/rust_scanner.hpp"
#include "scanner/rust/rust_syntax.hpp"
#include "scanner/rust/source_text.hpp"

namespace {

namespace fs = std::filesystem;
using quillmesh::bench::CargoWorkspaceShape;

// One generated workspace for the whole run, removed at exit.
struct GeneratedWorkspace {
    fs::path root;
    std::vector<fs::path> rust_files;

    bool owned = false;

    GeneratedWorkspace() {
        if (const char* given = std::getenv("QM_BENCH_WORKSPACE"); given != nullptr && *given != '\0') {
            root = given;
        } else {
            root = fs::temp_directory_path() / ("qm-rust-bench-" + std::to_string(::getpid()));
            owned = true;
        }
        if (owned && quillmesh::bench::write_cargo_workspace(root, CargoWorkspaceShape{}) < 0) {
            std::cerr << "could not write the workspace to " << root << "\n";
            std::exit(2);
        }
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.path().extension() == ".rs") rust_files.push_back(entry.path());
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

void BM_RustScan(benchmark::State& state) {
    const auto& ws = workspace();
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    const quillmesh::scanner::RustScanner scanner;
    for (auto _ : state) {
        auto result = scanner.scan_workspace(ws.root, quillmesh::scanner::ScanConfig{});
        if (!result) state.SkipWithError(result.message().c_str());
        benchmark::DoNotOptimize(result);
    }
    state.counters["files"] = static_cast<double>(ws.rust_files.size());
}
BENCHMARK(BM_RustScan)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor the scan is measured against: every file read and parsed once.
void BM_ReadAndParseAllFiles(benchmark::State& state) {
    const auto& ws = workspace();
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::atomic<std::size_t> nodes{0};
        tbb::parallel_for(std::size_t{0}, ws.rust_files.size(), [&](std::size_t i) {
            auto text = quillmesh::scanner::rust::read_text_file(ws.rust_files[i]);
            if (!text) return;
            const auto parsed = quillmesh::scanner::rust::parse_rust(text.value());
            if (parsed.tree) nodes += ts_node_child_count(parsed.root());
        });
        benchmark::DoNotOptimize(nodes.load());
    }
}
BENCHMARK(BM_ReadAndParseAllFiles)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

int generate(int argc, char** argv) {
    fs::path dir;
    CargoWorkspaceShape shape;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--generate" && has_value) {
            dir = argv[++i];
        } else if (arg == "--crates" && has_value) {
            shape.crates = std::atoi(argv[++i]);
        } else if (arg == "--modules" && has_value) {
            shape.modules_per_crate = std::atoi(argv[++i]);
        } else {
            std::cerr << "usage: " << argv[0] << " --generate <dir> [--crates N] [--modules M]\n";
            return 2;
        }
    }
    if (dir.empty() || shape.crates <= 0 || shape.modules_per_crate <= 0) {
        std::cerr << "usage: " << argv[0] << " --generate <dir> [--crates N] [--modules M]\n";
        return 2;
    }
    const int files = quillmesh::bench::write_cargo_workspace(dir, shape);
    if (files < 0) {
        std::cerr << "could not write the workspace to " << dir << "\n";
        return 1;
    }
    std::cout << "wrote " << files << " Rust files in " << shape.crates << " crates to " << dir.native() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--generate") == 0) return generate(argc, argv);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
