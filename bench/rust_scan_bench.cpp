// Rust scanner benchmark on a generated Cargo workspace (200 crates of 50 modules,
// about 11,200 files by default):
//   - the whole scan with the pool limited to 1, 2, 4 and 8 threads;
//   - the floor: reading and tree-sitter-parsing every .rs file once, on 1 thread
//     and on 8 (all cores of the reference machine).
//
//   - a package whose modules nest 300 and 900 levels deep: the scan, and the
//     circular-dependency search of `validate` over its tree.
//
// Also writes a workspace to a folder for end-to-end timings:
//   rust_scan_bench --generate <dir> [--crates N] [--modules M | --deep D |
//                                     --inline-nested N | --inline-flat N |
//                                     --use-nested N | --use-flat N |
//                                     --pub-use-nested N | --pub-use-flat N]
// and measures a real workspace (a checkout of any Cargo project):
//   rust_scan_bench --dir <dir> [--runs N]
// prints the median scan time on 1 and 8 threads and the floor: reading and
// parsing once, on 8 threads, every .rs file the scan turned into a module.
// With QM_BENCH_WORKSPACE set to such a folder, the benchmarks scan it instead of
// generating one (useful for profiling the scan alone).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "bench/cargo_workspace_generator.hpp"
#include "bench/generate_or_run.hpp"
#include "core/validation/circles.hpp"
#include "scanner/rust/rust_scanner.hpp"
#include "scanner/rust/rust_syntax.hpp"
#include "scanner/rust/source_text.hpp"

namespace {

namespace fs = std::filesystem;
using quillmesh::bench::CargoWorkspaceShape;

// One generated workspace for the whole run, removed at exit.
struct GeneratedWorkspace {
    // Either the folder named in QM_BENCH_WORKSPACE or a fresh one under the temporary directory.
    fs::path root;
    std::vector<fs::path> rust_files;

    // True only for a folder this object creates. The destructor depends on it: without the check,
    // a run on somebody's real checkout would delete that checkout.
    bool owned = false;

    GeneratedWorkspace() {
        // A variable that is set but empty counts as not set, since an empty path could not be
        // walked.
        if (const char* given = std::getenv("QM_BENCH_WORKSPACE"); given != nullptr && *given != '\0') {
            root = given;
        } else {
            root = fs::temp_directory_path() / ("qm-rust-bench-" + std::to_string(::getpid()));
            owned = true;
        }
        // The test of `owned` comes first, so the generator is not called at all for a given
        // folder and nothing is written into it.
        if (owned && quillmesh::bench::write_cargo_workspace(root, CargoWorkspaceShape{}) < 0) {
            std::cerr << "could not write the workspace to " << root << "\n";
            std::exit(2);
        }
        // Takes in .rs files anywhere below the root, whether or not a crate reaches them.
        // `measure_directory` is stricter and counts only files that the scan turned into modules.
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.path().extension() == ".rs") rust_files.push_back(entry.path());
        }
    }
    ~GeneratedWorkspace() {
        std::error_code ec;
        if (owned) fs::remove_all(root, ec);
    }
};

// Created on first use, so runs that only generate files or measure a folder do not pay for it.
const GeneratedWorkspace& workspace() {
    static const GeneratedWorkspace generated;
    return generated;
}

void BM_RustScan(benchmark::State& state) {
    const auto& ws = workspace();
    // The limit holds as long as this object lives, so it must be a named local that outlasts the
    // loop. It ends with the function, and the next benchmark starts from the default again.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    const quillmesh::scanner::RustScanner scanner;
    for (auto _ : state) {
        auto result = scanner.scan_workspace(ws.root, quillmesh::scanner::ScanConfig{});
        if (!result) state.SkipWithError(result.message().c_str());
        benchmark::DoNotOptimize(result);
    }
    // A plain count shown beside the time, so that results from workspaces of different sizes are
    // not compared by mistake.
    state.counters["files"] = static_cast<double>(ws.rust_files.size());
}
BENCHMARK(BM_RustScan)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor the scan is measured against: every file read and parsed once, on the pool.
void read_and_parse_all(const std::vector<fs::path>& files) {
    // The sum of child counts has no meaning of its own; it gives the parse trees a visible use so
    // that the work cannot be dropped. It is atomic because the pool threads add to it at the same
    // time.
    std::atomic<std::size_t> nodes{0};
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
        auto text = quillmesh::scanner::rust::read_text_file(files[i]);
        // A file that cannot be read is passed over and the rest go on, so one bad file does not
        // stop the measurement.
        if (!text) return;
        const auto parsed = quillmesh::scanner::rust::parse_rust(text.value());
        if (parsed.tree) nodes += ts_node_child_count(parsed.root());
    });
    benchmark::DoNotOptimize(nodes.load());
}

void BM_ReadAndParseAllFiles(benchmark::State& state) {
    const auto& ws = workspace();
    // The same kind of limit as in BM_RustScan, so scan and floor can be compared at equal thread
    // counts.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) read_and_parse_all(ws.rust_files);
}
BENCHMARK(BM_ReadAndParseAllFiles)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One deep chain per depth, written on first use and removed at exit.
struct DeepChain {
    fs::path root;
    // The depth is part of the folder name because the chains of 300 and 900 levels exist side by
    // side until the process ends.
    explicit DeepChain(int depth)
        : root(fs::temp_directory_path() /
               ("qm-rust-deep-" + std::to_string(::getpid()) + "-" + std::to_string(depth))) {
        if (quillmesh::bench::write_deep_module_chain(root, depth) < 0) {
            std::cerr << "could not write the chain to " << root << "\n";
            std::exit(2);
        }
    }
    ~DeepChain() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Keeps one chain per depth, so the scan and the circle search share the files. The map holds
// pointers because a copied DeepChain would remove the folder when the copy is destroyed. There is
// no lock around the map; it expects to be called from one thread.
const DeepChain& deep_chain(int depth) {
    static std::map<int, std::unique_ptr<DeepChain>> chains;
    // Indexing inserts a null pointer for a depth not seen before, which the next line recognizes
    // and fills.
    auto& chain = chains[depth];
    if (!chain) chain = std::make_unique<DeepChain>(depth);
    return *chain;
}

void BM_RustScanDeepChain(benchmark::State& state) {
    // Fetched ahead of the loop, so writing the chain on first use is not timed.
    const DeepChain& chain = deep_chain(static_cast<int>(state.range(0)));
    const quillmesh::scanner::RustScanner scanner;
    for (auto _ : state) {
        auto result = scanner.scan_workspace(chain.root, quillmesh::scanner::ScanConfig{});
        if (!result) state.SkipWithError(result.message().c_str());
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_RustScanDeepChain)->Arg(300)->Arg(900)->Unit(benchmark::kMillisecond)->UseRealTime();

// The circular-dependency search that `validate` runs, over the scanned chain.
void BM_CirclesOfDeepChain(benchmark::State& state) {
    const DeepChain& chain = deep_chain(static_cast<int>(state.range(0)));
    // Scans once, outside the loop, so only the search over the finished tree is measured.
    auto scanned = quillmesh::scanner::RustScanner().scan_workspace(chain.root, quillmesh::scanner::ScanConfig{});
    if (!scanned) {
        state.SkipWithError(scanned.message().c_str());
        // Without this return the loop would ask a failed result for its value.
        return;
    }
    for (auto _ : state) {
        auto result = quillmesh::core::find_circular_deps(scanned.value());
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CirclesOfDeepChain)->Arg(300)->Arg(900)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads the options, picks one shape and writes it. Returns 0 on success, 1 when writing fails and
// 2 for wrong usage.
int generate(int argc, char** argv) {
    fs::path dir;
    CargoWorkspaceShape shape;
    int deep = 0;
    int inline_count = 0;
    bool inline_nested = false;
    int use_count = 0;
    bool use_nested = false;
    bool use_pub = false;
    const auto usage = [&] {
        std::cerr << "usage: " << argv[0]
                  << " --generate <dir> [--crates N] [--modules M | --deep D | --inline-nested N | --inline-flat N |"
                     " --use-nested N | --use-flat N | --pub-use-nested N | --pub-use-flat N]\n";
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value fails this test in each branch and ends at the
        // usage text, so `argv[++i]` stays within the arguments.
        const bool has_value = i + 1 < argc;
        if (arg == "--generate" && has_value) {
            dir = argv[++i];
        } else if (arg == "--crates" && has_value) {
            // Text that is not a number becomes 0 through atoi, and the check after the loop turns
            // that into the usage message.
            shape.crates = std::atoi(argv[++i]);
        } else if (arg == "--modules" && has_value) {
            shape.modules_per_crate = std::atoi(argv[++i]);
        } else if (arg == "--deep" && has_value) {
            deep = std::atoi(argv[++i]);
        } else if ((arg == "--inline-nested" || arg == "--inline-flat") && has_value) {
            inline_count = std::atoi(argv[++i]);
            inline_nested = arg == "--inline-nested";
        } else if ((arg == "--use-nested" || arg == "--use-flat" || arg == "--pub-use-nested" ||
                    arg == "--pub-use-flat") &&
                   has_value) {
            use_count = std::atoi(argv[++i]);
            // Four option names share this branch and are told apart by their ends:
            // --pub-use-nested sets both flags, --use-flat sets neither.
            use_nested = arg.ends_with("-nested");
            use_pub = arg.starts_with("--pub");
        } else {
            return usage();
        }
    }
    if (dir.empty() || shape.crates <= 0 || shape.modules_per_crate <= 0) {
        return usage();
    }
    // Only one shape is written, with use groups ahead of inline modules, then the deep chain,
    // then the plain workspace. With --deep 300 --crates 5 the chain is written and the crate
    // count has no effect on it. A count of 0 leaves its shape unselected.
    const int files = use_count > 0      ? quillmesh::bench::write_use_groups(dir, use_count, use_nested, use_pub)
                      : inline_count > 0 ? quillmesh::bench::write_inline_modules(dir, inline_count, inline_nested)
                      : deep > 0         ? quillmesh::bench::write_deep_module_chain(dir, deep)
                                         : quillmesh::bench::write_cargo_workspace(dir, shape);
    if (files < 0) {
        std::cerr << "could not write the workspace to " << dir << "\n";
        return 1;
    }
    std::cout << "wrote " << files << " Rust files in " << shape.crates << " crates to " << dir.native() << "\n";
    return 0;
}

// Walks the block tree and gathers the file of each module. The set merges modules that share a
// file, such as inline ones, so the floor parses that file once. Relative block paths are joined
// to the root; absolute ones are kept. The recursion goes as deep as the modules nest.
void collect_module_files(const quillmesh::core::BuildingBlock& block, const fs::path& root, std::set<fs::path>& out) {
    if (block.kind == quillmesh::core::BuildingBlockKind::Module) {
        const fs::path path(block.path);
        out.insert(path.is_absolute() ? path : root / path);
    }
    for (const auto& child : block.children) collect_module_files(child, root, out);
}

// Needs at least one run, since the result is read at times[size / 2]. With 5 runs that is the
// third smallest; with 4 it is also the third smallest, the upper of the two middle values.
double median_seconds(int runs, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        // The steady clock does not jump when the system time is adjusted, so a difference cannot
        // come out negative.
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int measure_directory(int argc, char** argv) {
    fs::path dir;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (arg == "--runs" && i + 1 < argc) {
            // Zero, negative numbers and text that is no number all become 1, which keeps
            // `median_seconds` from indexing an empty list.
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::cerr << "usage: " << argv[0] << " --dir <dir> [--runs N]\n";
            return 2;
        }
    }
    const quillmesh::scanner::RustScanner scanner;
    const quillmesh::scanner::ScanConfig config;
    // Ends the program on a failed scan, so callers may use the value without checking, and a
    // failure cannot slip into the timings as a fast run.
    auto scan_once = [&] {
        auto result = scanner.scan_workspace(dir, config);
        if (!result) {
            std::cerr << result.message() << "\n";
            std::exit(1);
        }
        return result;
    };
    std::set<fs::path> unique;
    // This scan is not timed. It supplies the file list for the floor, and it reads the files once
    // before the first measurement, so the single-thread figure does not alone bear the cost of a
    // cold disk cache.
    const auto scanned = scan_once();
    for (const auto& block : scanned.value().roots) collect_module_files(block, dir, unique);
    // The parallel loop needs access by index, which a set does not offer.
    const std::vector<fs::path> files(unique.begin(), unique.end());

    auto scan_on = [&](std::size_t threads) {
        // Local to the lambda so that it is gone before the next measurement. TBB applies the
        // smallest limit alive, so a remaining limit of 1 would also hold during the run on 8
        // threads.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        return median_seconds(runs, [&] { benchmark::DoNotOptimize(scan_once()); });
    };
    const double one = scan_on(1);
    const double eight = scan_on(8);
    // Repeats the scheme of `scan_on` with reading and parsing only, on the same files and number
    // of runs, so the two medians can be divided by each other.
    auto floor_on = [&](std::size_t threads) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        return median_seconds(runs, [&] { read_and_parse_all(files); });
    };
    const double floor_one = floor_on(1);
    const double floor = floor_on(8);
    std::string load;
    // Read after the measurements, so it includes the load they caused. Where the file does not
    // exist the string stays empty and the report shows a blank.
    std::getline(std::ifstream("/proc/loadavg"), load);
    // With a scan of 800 ms on 1 thread and 200 ms on 8, and a floor of 50 ms on 8, this prints a
    // speedup of 4x and a scan at 4x the floor.
    std::cout << dir.native() << ": " << files.size() << " module files, median of " << runs << " runs\n"
              << "  scan, 1 thread    " << one * 1000 << " ms\n"
              << "  scan, 8 threads   " << eight * 1000 << " ms  (" << one / eight << "x)\n"
              << "  floor, 1 thread   " << floor_one * 1000 << " ms\n"
              << "  floor, 8 threads  " << floor * 1000 << " ms  (scan is " << eight / floor << "x the floor)\n"
              << "  load average      " << load << "\n";
    return 0;
}

}  // namespace

// Looks for --dir at any position before anything else, because `generate` does not know that
// option. Other command lines go to the shared helper, which receives `generate` as the function
// for writing a workspace.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0) return measure_directory(argc, argv);
    }
    return quillmesh::bench::generate_or_run_benchmarks(argc, argv, generate);
}
