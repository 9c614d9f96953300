// The entry point shared by the benchmarks that can also write their generated
// workspace to disk: "--generate" anywhere on the command line hands the arguments to
// the benchmark's own generator (for the whole-process timing scripts); otherwise
// Google Benchmark runs as usual.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>

namespace quillmesh::bench {

inline int generate_or_run_benchmarks(int argc, char** argv, int (*generate)(int, char**)) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--generate") == 0) return generate(argc, argv);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace quillmesh::bench
