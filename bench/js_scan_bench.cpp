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

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench/generate_or_run.hpp"
#include "bench/scan_floor.hpp"
#include "bench/ts_monorepo_generator.hpp"
#include "scanner/javascript/javascript_scanner.hpp"
#include "scanner/treesitter/languages.hpp"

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
    const quillmesh::scanner::javascript::JavaScriptScanner scanner;
    quillmesh::bench::run_scan_benchmark(state, workspace().root, workspace().files.size(),
                                         [&](const fs::path& root, const quillmesh::scanner::ScanConfig& config) {
                                             return scanner.scan_workspace(root, config);
                                         });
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
    quillmesh::bench::run_floor_benchmark(state, workspace().files, floor_language);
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
