// Go, C# and Dart scanner benchmarks on generated projects of 10,000 source files
// each: 10 modules (go.work members, projects, pub packages) of 10 directories of
// 100 files. A directory uses the one before it and the same directory of the module
// before; the first directory of every module uses the last one (a loop inside the
// module), and every fifth module also uses the next module (a loop between modules).
//   - the whole scan with the pool limited to 1 and 8 threads;
//   - the floor: reading and tree-sitter-parsing every file once, on 8 threads.
//
// For whole-process timings (bench/go_csharp_dart_timing.sh):
//   go_csharp_dart_bench --generate go|csharp|dart <dir>   writes a project
//   go_csharp_dart_bench --floor go|csharp|dart <dir>      reads and parses every
//       source file below <dir> once on all cores, the way a scan's pool would

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_files.hpp"
#include "bench/scan_floor.hpp"
#include "scanner/csharp/csharp_scanner.hpp"
#include "scanner/dart/dart_scanner.hpp"
#include "scanner/go/go_scanner.hpp"
#include "scanner/treesitter/languages.hpp"

namespace {

namespace fs = std::filesystem;

// The three counts multiply to the 10,000 files. The loops need at least two directories and two
// files per directory: with one directory the "last" one would be the first itself, and without a
// file 1 closes_directory_loop would hold for no file.
constexpr int kModules = 10;
constexpr int kDirectories = 10;
constexpr int kFiles = 100;

enum class Lang { Go, CSharp, Dart };

// Whether (module, directory, file) also reaches across to close a loop.
bool closes_module_loop(int module, int directory, int file) {
    // Holds for modules 0 and 5, in file 0 of directory 0 only. The bound on module + 1 keeps the
    // extra edge on a module that exists. Since each module already uses the one before it, this
    // single forward edge is enough: unit0/d0 uses unit1/d0, which uses unit0/d0.
    return module % 5 == 0 && module + 1 < kModules && directory == 0 && file == 0;
}
// One edge from directory 0 to directory 9 closes the chain 9, 8, ..., 0. It sits in file 1, so no
// file carries both this edge and the one between modules.
bool closes_directory_loop(int directory, int file) { return directory == 0 && file == 1; }

// Edges go to packages, meaning whole directories. For example, go_file(5, 0, 0) imports unit4/d0
// and unit6/d0, while go_file(5, 0, 1) imports unit5/d9 and unit4/d0.
std::string go_file(int m, int d, int f) {
    const auto pkg = [](int module, int directory) {
        // The part before "/d" must equal the module line that write_project puts into go.mod, or
        // the imports would no longer name members of the workspace.
        return fmt::format("example.com/bench/unit{}/d{}", module, directory);
    };
    std::string text = fmt::format("// File {} of directory {} of module {}.\npackage d{}\n\nimport (\n", f, d, m, d);
    text += "\t\"fmt\"\n\t\"strings\"\n\n";
    if (d > 0) text += fmt::format("\t\"{}\"\n", pkg(m, d - 1));
    // Excludes the import above, since it holds only for directory 0, so no path is listed twice.
    if (closes_directory_loop(d, f)) text += fmt::format("\t\"{}\"\n", pkg(m, kDirectories - 1));
    if (m > 0) text += fmt::format("\t\"{}\"\n", pkg(m - 1, d));
    if (closes_module_loop(m, d, f)) text += fmt::format("\t\"{}\"\n", pkg(m + 1, 0));
    text += "\n\t\"github.com/pkg/errors\"\n)\n\n";
    for (int k = 0; k < 6; ++k) {
        // All files of a directory share one Go package, so the file number is part of the
        // function name: file 7 with k = 2 gives F7x2. Doubled braces are fmt's escape for a
        // single one; the next append is not formatted and writes its braces plainly.
        text += fmt::format("// F{}x{} adds up a range.\nfunc F{}x{}(value int) int {{\n\ttotal := 0\n", f, k, f, k);
        text += "\tfor i := 0; i < value; i++ {\n\t\ttotal += i\n\t}\n\treturn total\n}\n\n";
    }
    return text;
}

// A using directive names a namespace, here one per directory, so edges have no target file. The
// class name carries the file number because 100 files share the namespace; the methods can repeat
// M0 to M5 because each class has its own.
std::string csharp_file(int m, int d, int f) {
    const auto ns = [](int module, int directory) { return fmt::format("Bench.Unit{}.D{}", module, directory); };
    std::string text = "using System;\nusing System.Collections.Generic;\n";
    if (d > 0) text += fmt::format("using {};\n", ns(m, d - 1));
    if (closes_directory_loop(d, f)) text += fmt::format("using {};\n", ns(m, kDirectories - 1));
    if (m > 0) text += fmt::format("using {};\n", ns(m - 1, d));
    if (closes_module_loop(m, d, f)) text += fmt::format("using {};\n", ns(m + 1, 0));
    text += "using Newtonsoft.Json;\n\n";
    text += fmt::format("namespace {}\n{{\n    public class C{}\n    {{\n", ns(m, d), f);
    for (int k = 0; k < 6; ++k) {
        text += fmt::format("        // Adds up a range.\n        public int M{}(int value)\n        {{\n", k);
        text += "            var total = 0;\n            for (var i = 0; i < value; i++)\n            {\n";
        text += "                total += i;\n            }\n            return total;\n        }\n\n";
    }
    return text + "    }\n}\n";
}

// Dart imports name files, so an edge goes to the file of the same number in the other directory
// or module. For example, dart_file(2, 3, 4) imports m3.dart, ../d2/m4.dart and
// package:unit1/d3/m4.dart.
std::string dart_file(int m, int d, int f) {
    std::string text = "import 'dart:async';\nimport 'package:http/http.dart' as http;\n";
    // Chains the files inside a directory, from m99 down to m0, which the Go and C# projects have
    // no counterpart for.
    if (f > 0) text += fmt::format("import 'm{}.dart';\n", f - 1);
    if (d > 0) text += fmt::format("import '../d{}/m{}.dart';\n", d - 1, f);
    if (closes_directory_loop(d, f)) text += fmt::format("import '../d{}/m0.dart';\n", kDirectories - 1);
    // A package: path starts below the package's lib folder, so "lib" appears in the path
    // write_project writes to but not here.
    if (m > 0) text += fmt::format("import 'package:unit{}/d{}/m{}.dart';\n", m - 1, d, f);
    if (closes_module_loop(m, d, f)) text += fmt::format("export 'package:unit{}/d0/m0.dart';\n", m + 1);
    text += fmt::format("\n/// Class {} of directory {}.\nclass C{} {{\n", f, d, f);
    for (int k = 0; k < 6; ++k) {
        text += fmt::format("  // Adds up a range.\n  int m{}(int value) {{\n    var total = 0;\n", k);
        text += "    for (var i = 0; i < value; i++) {\n      total += i;\n    }\n    return total;\n  }\n\n";
    }
    return text + "}\n";
}

// Writes the project below `root`; the number of source files, or -1 on a write failure.
int write_project(const fs::path& root, Lang lang) {
    // Every write is guarded by `ok &&`, so after the first failure nothing more is written. The
    // loops still run on and count, but the count is then dropped for -1. Files already written
    // stay on disk.
    bool ok = true;
    int files = 0;
    // Collects the use list over all modules for go.work; the closing parenthesis is added when
    // the file is written after the loop.
    std::string work = "go 1.21\n\nuse (\n";
    for (int m = 0; m < kModules; ++m) {
        switch (lang) {
            case Lang::Go:
                work += fmt::format("\t./unit{}\n", m);
                ok = ok && quillmesh::bench::write_file(root / fmt::format("unit{}/go.mod", m),
                                                        fmt::format("module example.com/bench/unit{}\n\ngo 1.21\n", m));
                break;
            case Lang::CSharp: {
                std::string project = "<Project Sdk=\"Microsoft.NET.Sdk\">\n  <ItemGroup>\n";
                // Project references only point backwards, so module 0 has none. The loop between
                // modules exists only in the using directives of the source files.
                if (m > 0)
                    project +=
                        fmt::format("    <ProjectReference Include=\"..\\Unit{}\\Unit{}.csproj\" />\n", m - 1, m - 1);
                project += "  </ItemGroup>\n</Project>\n";
                ok = ok && quillmesh::bench::write_file(root / fmt::format("src/Unit{}/Unit{}.csproj", m, m), project);
                break;
            }
            case Lang::Dart: {
                std::string pubspec = fmt::format("name: unit{}\ndependencies:\n  http: ^1.0.0\n", m);
                if (m > 0) pubspec += fmt::format("  unit{}:\n    path: ../unit{}\n", m - 1, m - 1);
                ok = ok && quillmesh::bench::write_file(root / fmt::format("packages/unit{}/pubspec.yaml", m), pubspec);
                break;
            }
        }
        for (int d = 0; d < kDirectories; ++d) {
            for (int f = 0; f < kFiles; ++f) {
                switch (lang) {
                    case Lang::Go:
                        ok = ok && quillmesh::bench::write_file(root / fmt::format("unit{}/d{}/f{:02}.go", m, d, f),
                                                                go_file(m, d, f));
                        break;
                    case Lang::CSharp:
                        ok = ok && quillmesh::bench::write_file(root / fmt::format("src/Unit{}/D{}/C{}.cs", m, d, f),
                                                                csharp_file(m, d, f));
                        break;
                    case Lang::Dart:
                        ok = ok &&
                             quillmesh::bench::write_file(
                                 root / fmt::format("packages/unit{}/lib/d{}/m{}.dart", m, d, f), dart_file(m, d, f));
                        break;
                }
                // Counts source files only; the manifests and go.work are left out, so a full
                // project gives 10,000.
                ++files;
            }
        }
    }
    if (lang == Lang::Go) ok = ok && quillmesh::bench::write_file(root / "go.work", work + ")\n");
    return ok ? files : -1;
}

// The leading dot is needed to compare with path::extension(), and Project skips it with `+ 1` to
// get a bare name.
const char* extension_of(Lang lang) {
    switch (lang) {
        case Lang::Go: return ".go";
        case Lang::CSharp: return ".cs";
        case Lang::Dart: return ".dart";
    }
    return "";
}

const TSLanguage* grammar_of(Lang lang) {
    namespace ts = quillmesh::scanner::treesitter;
    switch (lang) {
        case Lang::Go: return ts::go_language();
        case Lang::CSharp: return ts::csharp_language();
        case Lang::Dart: return ts::dart_language();
    }
    return nullptr;
}

// Throws filesystem_error if the root cannot be opened.
std::vector<fs::path> source_files(const fs::path& root, Lang lang) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // The whole extension is compared, so .csproj files are not taken for .cs.
        if (entry.is_regular_file() && entry.path().extension() == extension_of(lang)) files.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting gives the same list on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// Owns a generated directory for its lifetime: the constructor writes and lists it, the destructor
// deletes it. A copy would delete the same directory again, so hand it on by reference.
struct Project {
    Lang lang;
    fs::path root;
    std::vector<fs::path> files;

    explicit Project(Lang which) : lang(which) {
        // The language and process id keep the three projects, and benchmark processes running at
        // the same time, in separate directories.
        root = fs::temp_directory_path() /
               fmt::format("qm-{}-bench-{}", extension_of(lang) + 1, static_cast<long>(::getpid()));
        write_project(root, lang);
        files = source_files(root, lang);
    }
    ~Project() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// The first call for any language builds all three projects, 30,000 files, because control passes
// all three statics. Later calls reuse them, and they are removed at normal program exit.
const Project& project(Lang lang) {
    static const Project go(Lang::Go);
    static const Project csharp(Lang::CSharp);
    static const Project dart(Lang::Dart);
    return lang == Lang::Go ? go : lang == Lang::CSharp ? csharp : dart;
}

template <typename Scan>
void run_scan(benchmark::State& state, Lang lang, Scan scan) {
    // Fetched before the shared runner is entered, so generating the projects happens outside it.
    const Project& p = project(lang);
    quillmesh::bench::run_scan_benchmark(state, p.root, p.files.size(), scan);
}

void run_floor(benchmark::State& state, Lang lang) {
    const TSLanguage* grammar = grammar_of(lang);
    // The path is ignored because the list holds files of one extension, hence one grammar.
    quillmesh::bench::run_floor_benchmark(state, project(lang).files, [&](const fs::path&) { return grammar; });
}

void BM_GoScan(benchmark::State& state) { run_scan(state, Lang::Go, quillmesh::scanner::go::scan_go_workspace); }
void BM_GoReadAndParseAllFiles(benchmark::State& state) { run_floor(state, Lang::Go); }
void BM_CSharpScan(benchmark::State& state) {
    run_scan(state, Lang::CSharp, quillmesh::scanner::csharp::scan_csharp_workspace);
}
void BM_CSharpReadAndParseAllFiles(benchmark::State& state) { run_floor(state, Lang::CSharp); }
void BM_DartScan(benchmark::State& state) {
    run_scan(state, Lang::Dart, quillmesh::scanner::dart::scan_dart_workspace);
}
void BM_DartReadAndParseAllFiles(benchmark::State& state) { run_floor(state, Lang::Dart); }
// The scans do their work on pool threads, so the benchmark goes by wall-clock time; CPU time is
// by default that of the main thread alone.
BENCHMARK(BM_GoScan)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
// Registered for 8 threads only, so it is to be compared with the Arg(8) scan.
BENCHMARK(BM_GoReadAndParseAllFiles)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CSharpScan)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CSharpReadAndParseAllFiles)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DartScan)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DartReadAndParseAllFiles)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Matches exactly, case included, and leaves `lang` untouched when it returns false.
bool parse_lang(const std::string& name, Lang& lang) {
    if (name == "go")
        lang = Lang::Go;
    else if (name == "csharp")
        lang = Lang::CSharp;
    else if (name == "dart")
        lang = Lang::Dart;
    else
        return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // These modes need exactly three arguments with the mode first. Any other command line falls
    // through to Google Benchmark, which reports a stray --floor as unrecognized and the program
    // exits with 1.
    if (argc == 4 && (std::strcmp(argv[1], "--generate") == 0 || std::strcmp(argv[1], "--floor") == 0)) {
        Lang lang = Lang::Go;
        // Exit codes tell the failures apart for a calling script: 2 for an unknown language, 1
        // for a failed write.
        if (!parse_lang(argv[2], lang)) {
            std::cerr << "usage: " << argv[0] << " --generate|--floor go|csharp|dart <dir>\n";
            return 2;
        }
        if (std::strcmp(argv[1], "--generate") == 0) {
            const int files = write_project(argv[3], lang);
            if (files < 0) {
                std::cerr << "cannot write below " << argv[3] << "\n";
                return 1;
            }
            std::cout << "wrote " << files << " " << argv[2] << " files to " << argv[3] << "\n";
            return 0;
        }
        // Works on any existing directory, not just a generated one. Listing and sorting the files
        // is part of the whole-process time.
        const auto files = source_files(argv[3], lang);
        const TSLanguage* grammar = grammar_of(lang);
        const std::size_t nodes = quillmesh::bench::read_and_parse_all(files, [&](const fs::path&) { return grammar; });
        std::cout << "read and parsed " << files.size() << " files (" << nodes << " top-level nodes)\n";
        return 0;
    }
    // Initialize removes the flags it knows from argv and lowers argc, so it must run before the
    // check for leftovers.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
