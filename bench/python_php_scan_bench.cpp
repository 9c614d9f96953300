// Python and PHP scanner benchmarks on generated projects of 10,000 source files
// each (100 packages or namespaces of 100 files, plus a directory chain 200 levels
// deep in the Python project, where per-level subtree walks would cost quadratic
// time). Packages import lower-numbered packages and, inside a package, each file
// imports the one before it, with one loop of two files per package: a layered
// project with a few small tangles, as real ones are.
//   - the whole scan with the pool limited to 1 and 8 threads;
//   - the floor: reading and tree-sitter-parsing every file once, on 1 thread and
//     on 8 (all cores of the reference machine).
//
// Also writes a project to a folder for whole-process timings:
//   python_php_scan_bench --generate python|php <dir>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/scan_floor.hpp"
#include "scanner/php/php_scanner.hpp"
#include "scanner/python/python_scanner.hpp"
#include "scanner/treesitter/languages.hpp"

namespace {

namespace fs = std::filesystem;

// The Python project gets 100 * 100 + 200 = 10,200 counted source files and the PHP project
// 10,000, as the chain of kDepth levels is written for Python alone.
constexpr int kPackages = 100;
constexpr int kFiles = 100;
constexpr int kDepth = 200;

// Creates missing parent folders, so callers can write files in any order. Binary mode keeps line
// ends as given, and the temporary stream is flushed and closed at the end of the statement.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string python_module(int package, int file) {
    std::string text = "\"\"\"Module " + std::to_string(file) + " of package " + std::to_string(package) + ".\"\"\"\n";
    text += "import os\nimport typing as t\nfrom collections import defaultdict\n";
    // Refers to the package just below, at a shifted file number that wraps: file 95 imports m2.
    // Package 0 has no lower package and skips the line.
    if (package > 0) text += fmt::format("from app.p{} import m{}\n", package - 1, (file + 7) % kFiles);
    // File 0 imports m1 while m1 imports m0, and that pair is the package's only loop; each later
    // file imports the one before it. Pointing file 0 at the last file instead would turn all 100
    // files into one loop.
    text += fmt::format("from . import m{}\n", file == 0 ? 1 : file - 1);
    // The two dots climb from the package to `app`, so m4 in p5 imports from app.p2.m4. This
    // exercises relative imports beside the absolute form above.
    if (package > 2) text += fmt::format("from ..p{}.m{} import thing\n", package - 3, file);
    text += "\n\n";
    for (int f = 0; f < 6; ++f) {
        text += fmt::format("def function_{}(value: int) -> int:\n    # comment line\n    total = value * {}\n", f, f);
        text += "    for item in range(value):\n        total += item\n    return total\n\n\n";
    }
    return text;
}

// Mirrors `python_module` with the same targets, so both scanners meet a graph of the same shape.
// In the strings passed to fmt::format a literal brace is doubled; the strings appended directly
// keep single braces.
std::string php_class(int package, int file) {
    std::string text = fmt::format("<?php\n\ndeclare(strict_types=1);\n\nnamespace App\\P{};\n\n", package);
    if (package > 0) text += fmt::format("use App\\P{}\\C{};\n", package - 1, (file + 7) % kFiles);
    // A grouped import with an alias: package 5, file 3 yields `use App\P2\{C3, C4 as Other};`.
    // The outer doubled braces come out as the group's own braces.
    if (package > 2)
        text += fmt::format("use App\\P{}\\{{C{}, C{} as Other}};\n", package - 3, file, (file + 1) % kFiles);
    text += fmt::format("use App\\P{}\\C{};\n", package, file == 0 ? 1 : file - 1);
    text += "use Psr\\Log\\LoggerInterface;\nuse function App\\Support\\helper;\n\n";
    text += fmt::format("final class C{}\n{{\n", file);
    for (int f = 0; f < 6; ++f) {
        text += fmt::format("    public function method{}(int $value): int\n    {{\n        // comment\n", f);
        text += "        $total = 0;\n        foreach (range(0, $value) as $item) {\n            $total += $item;\n";
        text += "        }\n        return $total;\n    }\n\n";
    }
    return text + "}\n";
}

// Returns the number of source files written in the loops. The manifest and the Python
// `__init__.py` are not counted.
int write_project(const fs::path& root, bool python) {
    if (python) {
        write(root / "pyproject.toml", "[project]\nname = \"app\"\ndependencies = [\"requests>=2\"]\n");
        write(root / "src/app/__init__.py", "");
    } else {
        write(root / "composer.json",
              R"({"name": "acme/app", "autoload": {"psr-4": {"App\\": "src/"}}, "require": {"php": ">=8.1"}})");
    }
    int files = 0;
    for (int p = 0; p < kPackages; ++p) {
        for (int f = 0; f < kFiles; ++f) {
            if (python) {
                write(root / fmt::format("src/app/p{}/m{}.py", p, f), python_module(p, f));
            } else {
                write(root / fmt::format("src/P{}/C{}.php", p, f), php_class(p, f));
            }
            ++files;
        }
    }
    if (python) {
        // Each pass goes one folder deeper and puts one file there, so the last file has 200
        // nested `d` folders above it.
        fs::path deep = root / "src/app/deep";
        for (int d = 0; d < kDepth; ++d) {
            deep /= "d";
            write(deep / "level.py", "import os\n");
            ++files;
        }
    }
    return files;
}

struct Project {
    fs::path root;
    std::vector<fs::path> files;

    explicit Project(bool python) {
        // The process id and the language in the folder name keep two simultaneous runs, and the
        // two projects of one run, from writing into each other's files.
        root = fs::temp_directory_path() /
               fmt::format("qm-{}-bench-{}", python ? "python" : "php", static_cast<long>(::getpid()));
        write_project(root, python);
        // Walks what was really written rather than trusting the returned count. For Python the
        // list therefore includes `__init__.py` and has 10,201 entries, while the manifests are
        // left out by their extension.
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto extension = entry.path().extension();
            if (extension == ".py" || extension == ".php") files.push_back(entry.path());
        }
    }
    // The overload taking an error code is used because an exception leaving a destructor would
    // end the program. A folder that cannot be removed is left behind silently.
    ~Project() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// The project is written on first use, so a filtered run that touches only PHP never writes the
// Python files. The static object's destructor removes the folder at normal exit.
const Project& python_project() {
    static const Project project(true);
    return project;
}
const Project& php_project() {
    static const Project project(false);
    return project;
}

template <typename Scan>
void run_scan(benchmark::State& state, const Project& project, Scan scan) {
    quillmesh::bench::run_scan_benchmark(state, project.root, project.files.size(), scan);
}

// The helper asks for a language per file; a project here has just one, so the path is ignored.
// The lambda holds `language` by reference and is valid only during this call.
void run_floor(benchmark::State& state, const Project& project, const TSLanguage* language) {
    quillmesh::bench::run_floor_benchmark(state, project.files, [&](const fs::path&) { return language; });
}

void BM_PythonScan(benchmark::State& state) {
    run_scan(state, python_project(), quillmesh::scanner::python::scan_python_workspace);
}
void BM_PythonReadAndParseAllFiles(benchmark::State& state) {
    run_floor(state, python_project(), quillmesh::scanner::treesitter::python_language());
}
void BM_PhpScan(benchmark::State& state) {
    run_scan(state, php_project(), quillmesh::scanner::php::scan_php_workspace);
}
void BM_PhpReadAndParseAllFiles(benchmark::State& state) {
    run_floor(state, php_project(), quillmesh::scanner::treesitter::php_language());
}
// The argument is the thread count. Real time is used because the work is spread over pool
// threads, whose effort the main thread's CPU time would not show.
BENCHMARK(BM_PythonScan)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonReadAndParseAllFiles)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PhpScan)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PhpReadAndParseAllFiles)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Only the exact form with four arguments generates files. Any other use of the flag falls
    // through to the benchmark library and is reported there as unrecognized.
    if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) {
        const std::string language = argv[2];
        if (language != "python" && language != "php") {
            std::cerr << "usage: " << argv[0] << " --generate python|php <dir>\n";
            return 2;
        }
        // Calls `write_project` directly instead of making a `Project`, so the folder is still
        // there after the program ends.
        const int files = write_project(argv[3], language == "python");
        std::cout << "wrote " << files << " " << language << " files to " << argv[3] << "\n";
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
