// One huge line in every language: a small project whose one source file is a
// single line of about 5 MB, as minified and generated files are. Beside the scan
// of the project it measures the parse of that file alone (read it, parse it once
// with the grammar the scanner uses), so each figure is a ratio to the parse of the
// same file in the same run. Seven shapes of the line:
//   - imports: import statements one after the other (`import a0 from './a0';
//     import a1 ...`), each naming a module of the package (for PHP, every other
//     one names a class that a file of the package holds);
//   - names: one import statement naming as many items as the size allows
//     (`import {a0, a1, ...} from './a'`; a group of imports where the language
//     has no list of names);
//   - list: one import, then a literal list of numbers filling the line;
//   - functions: one import, then small functions (methods, for the languages that
//     need a class) one after the other;
//   - nested: one import, then blocks (inline modules, classes, namespaces, calls)
//     nested one inside the other as deep as the size allows, with a reference in
//     the innermost;
//   - group: one import statement whose module path takes half the line and whose
//     list of names takes the other half (`use crate::a::m0::...::m9999::{X0, ...}`),
//     every name a reference through the whole path; the names shape where the
//     language has no such statement;
//   - re-export: for Rust the group shape as a `pub use`, each name an entry of the
//     crate's re-export maps as well; the group shape in the other languages.
//
//   one_line_bench --measure [--bytes N] [--runs N] [--shape S] [language ...]
//       generates each project into a temporary folder, prints per language the
//       median parse and scan (with the scan JSON written), their ratio and the JSON
//       size; languages default to all nine, shapes to all seven
//   one_line_bench --generate <language> <dir> [--bytes N] [--shape S]
//       writes one project (for whole-process timings, bench/one_line_timing.sh)
//   one_line_bench --parse <language> <file>
//       reads and parses the file once with the language's grammar and exits
//
// Languages: rust javascript python php java kotlin go csharp dart.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_files.hpp"
#include "core/chunked_text.hpp"
#include "core/language.hpp"
#include "core/workspace.hpp"
#include "scanner/factory.hpp"
#include "scanner/languages.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace {

namespace fs = std::filesystem;
using quillmesh::core::Language;
namespace ts = quillmesh::scanner::treesitter;

enum class Shape { Imports, Names, List, Functions, Nested, Group, ReExportGroup };
constexpr Shape kShapes[] = {Shape::Imports, Shape::Names, Shape::List,         Shape::Functions,
                             Shape::Nested,  Shape::Group, Shape::ReExportGroup};

const char* shape_name(Shape shape) {
    switch (shape) {
        case Shape::Imports: return "imports";
        case Shape::Names: return "names";
        case Shape::List: return "list";
        case Shape::Functions: return "functions";
        case Shape::Nested: return "nested";
        case Shape::Group: return "group";
        case Shape::ReExportGroup: return "re-export";
    }
    return "";
}

std::optional<Shape> parse_shape(std::string_view name) {
    for (const Shape shape : kShapes) {
        if (name == shape_name(shape)) return shape;
    }
    return std::nullopt;
}

// `head`, then `unit(i)` for i = 0, 1, ... until the text holds `bytes`, then `tail`.
std::string fill(std::string head, const std::function<std::string(int)>& unit, std::string_view tail,
                 std::size_t bytes) {
    std::string out = std::move(head);
    out.reserve(bytes + 256);
    for (int i = 0; out.size() < bytes; ++i) out += unit(i);
    out += tail;
    return out;
}

// The parts of one language's project: its manifest and a small module, the one-line
// file's path, and for each shape the head, unit and tail of the line.
struct LanguageCase {
    Language language;
    std::vector<std::pair<std::string, std::string>> fixed;  // path, text
    std::string file;
    std::string import_head;
    std::function<std::string(int)> import_unit;
    std::string import_tail;
    std::string body_head;  // the one import and what opens the body
    std::function<std::string(int)> list_unit;
    std::string list_tail;
    std::function<std::string(int)> function_unit;
    std::string function_tail;
};

constexpr int kPhpClasses = 64;

LanguageCase language_case(Language language) {
    const auto f = [](const char* pattern) {
        return [pattern](int i) { return fmt::format(fmt::runtime(pattern), i); };
    };
    switch (language) {
        case Language::Rust:
            return {
                language,
                {{"Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n"}, {"src/a.rs", "pub struct A;\n"}},
                "src/lib.rs",
                "mod a; ",
                f("use crate::a::A{0}; "),
                "",
                "mod a; use crate::a::A; ",
                f("{0}, "),
                "];",
                f("pub fn f{0}(x: A) -> i32 {{ let y = crate::a::g(x); y + {0} }} "),
                ""};
        case Language::JavaScript:
            return {language,
                    {{"package.json", "{\"name\": \"app\"}\n"}, {"src/a.js", "export const a = 1;\n"}},
                    "src/p.js",
                    "",
                    f("import a{0} from './a{0}'; "),
                    "",
                    "import a from './a'; ",
                    f("{0}, "),
                    "];",
                    f("function f{0}(x) {{ return a(x) + {0}; }} "),
                    ""};
        case Language::Python:
            return {
                language,
                {{"pyproject.toml", "[project]\nname = \"app\"\n"}, {"app/__init__.py", ""}, {"app/a.py", "x = 1\n"}},
                "app/p.py",
                "",
                f("import app.a{0}; "),
                "pass",
                "import app.a; ",
                f("{0}, "),
                "]",
                f("f{0} = lambda x: app.a.g(x) + {0}; "),
                "pass"};
        case Language::Php: {
            // Half the `use` clauses name classes of the package (one of kPhpClasses
            // files), half name classes no file holds: both ways of resolving a clause
            // are measured.
            std::vector<std::pair<std::string, std::string>> fixed{
                {"composer.json", "{\"name\": \"v/app\", \"autoload\": {\"psr-4\": {\"App\\\\\": \"src/\"}}}\n"},
                {"src/A.php", "<?php namespace App; class A {}\n"}};
            for (int i = 0; i < kPhpClasses; ++i) {
                fixed.emplace_back(fmt::format("src/B{}.php", i),
                                   fmt::format("<?php namespace App; class B{} {{}}\n", i));
            }
            return {language,
                    std::move(fixed),
                    "src/P.php",
                    "<?php namespace App; ",
                    [](int i) {
                        return i % 2 == 0 ? fmt::format("use App\\B{}; ", i / 2 % kPhpClasses)
                                          : fmt::format("use App\\A{}; ", i);
                    },
                    "class P {}",
                    "<?php namespace App; use App\\A; ",
                    f("{0}, "),
                    "];",
                    f("function f{0}($x) {{ return A::g($x) + {0}; }} "),
                    ""};
        }
        case Language::Java:
            return {language,
                    {{"pom.xml",
                      "<project><modelVersion>4.0.0</modelVersion><groupId>g</groupId><artifactId>app</artifactId>"
                      "<version>1</version></project>\n"},
                     {"src/main/java/com/ex/a/A.java", "package com.ex.a;\npublic class A {}\n"}},
                    "src/main/java/com/ex/p/P.java",
                    "package com.ex.p; ",
                    f("import com.ex.a{0}.A; "),
                    "public class P {}",
                    "package com.ex.p; import com.ex.a.A; public class P { ",
                    f("{0}, "),
                    "}; }",
                    f("int f{0}(A x) {{ return x.g() + {0}; }} "),
                    "}"};
        case Language::Kotlin:
            return {language,
                    {{"build.gradle.kts", "plugins { kotlin(\"jvm\") version \"1.9.0\" }\n"},
                     {"src/main/kotlin/com/ex/a/A.kt", "package com.ex.a\nclass A\n"}},
                    "src/main/kotlin/com/ex/p/P.kt",
                    "package com.ex.p; ",
                    f("import com.ex.a{0}.A; "),
                    "class P",
                    "package com.ex.p; import com.ex.a.A; ",
                    f("{0}, "),
                    "0)",
                    f("fun f{0}(x: A): Int {{ return x.g() + {0} }}; "),
                    ""};
        case Language::Go:
            return {language,
                    {{"go.mod", "module example.com/m\n\ngo 1.21\n"}, {"a/a.go", "package a\n"}},
                    "p/p.go",
                    "package p; ",
                    f("import x{0} \"example.com/m/a{0}\"; "),
                    "",
                    "package p; import \"example.com/m/a\"; ",
                    f("{0}, "),
                    "}",
                    f("func f{0}(x int) int {{ return a.G(x) + {0} }}; "),
                    ""};
        case Language::CSharp:
            return {language,
                    {{"App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n"},
                     {"App/A.cs", "namespace App.A { class A {} }\n"}},
                    "App/P.cs",
                    "",
                    f("using App.A{0}; "),
                    "namespace App.P { class P {} }",
                    "using App.A; namespace App.P { class P { ",
                    f("{0}, "),
                    "}; } }",
                    f("int F{0}(A x) {{ return x.G() + {0}; }} "),
                    "} }"};
        case Language::Dart:
            return {language,
                    {{"pubspec.yaml", "name: app\n"}, {"lib/a.dart", "class A {}\n"}},
                    "lib/p.dart",
                    "",
                    f("import 'a{0}.dart'; "),
                    "",
                    "import 'a.dart'; ",
                    f("{0}, "),
                    "];",
                    f("int f{0}(A x) {{ return x.g() + {0}; }} "),
                    ""};
    }
    return {};
}

// What opens the list after the body head: a declaration of the language.
std::string list_opening(Language language) {
    switch (language) {
        case Language::Rust: return "pub const X: &[i32] = &[";
        case Language::JavaScript: return "export const x = [";
        case Language::Python: return "x = [";
        case Language::Php: return "$x = [";
        case Language::Java: return "int[] x = {";
        case Language::Kotlin: return "val x = listOf(";
        case Language::Go: return "var x = []int{";
        case Language::CSharp: return "int[] x = {";
        case Language::Dart: return "var x = [";
    }
    return "";
}

// The nested shape of a language: `open(i)` repeated, the innermost text, then one
// `close` per opening, between a head and a tail.
struct Nesting {
    std::string head;
    const char* open;  // a format with the level as {0}
    std::string inner;
    std::string close;
    std::string tail;
};

Nesting nesting(Language language) {
    switch (language) {
        case Language::Rust: return {"mod a; ", "mod m{0} {{ ", "use crate::a::A; ", "} ", ""};
        case Language::JavaScript:
            return {"import a from './a'; function f() { ", "if (a) {{ ", "import('./a'); ", "} ", "}"};
        case Language::Python: return {"import app.a; x = ", "f(", "importlib.import_module('app.a')", ")", ""};
        case Language::Php:
            return {"<?php namespace App; use App\\A; function f() { ", "if ($a) {{ ", "A::g(); ", "} ", "}"};
        case Language::Java: return {"package com.ex.p; import com.ex.a.A; ", "class C{0} {{ ", "A a; ", "} ", ""};
        case Language::Kotlin:
            return {"package com.ex.p; import com.ex.a.A; ", "class C{0} {{ ", "val a: A? = null; ", "} ", ""};
        case Language::Go: return {"package p; import \"example.com/m/a\"; func f() { ", "{{ ", "a.G(); ", "} ", "}"};
        case Language::CSharp: return {"using App.A; ", "namespace N{0} {{ ", "using App.B; class P {} ", "} ", ""};
        case Language::Dart: return {"import 'a.dart'; void f() { ", "{{ ", "A(); ", "} ", "}"};
    }
    return {};
}

std::string nested_line(Language language, std::size_t bytes) {
    const Nesting n = nesting(language);
    std::string opens = n.head;
    std::size_t closes = 0;
    for (int i = 0; opens.size() + closes * n.close.size() < bytes; ++i, ++closes) {
        opens += fmt::format(fmt::runtime(n.open), i);
    }
    opens += n.inner;
    opens.reserve(opens.size() + closes * n.close.size() + n.tail.size());
    for (std::size_t i = 0; i < closes; ++i) opens += n.close;
    return opens + n.tail;
}

// The names shape: one statement whose list of names fills the line.
std::string names_line(Language language, std::size_t bytes) {
    const auto f = [](const char* pattern) {
        return [pattern](int i) { return fmt::format(fmt::runtime(pattern), i); };
    };
    switch (language) {
        case Language::Rust: return fill("mod a; use crate::a::{", f("A{0}, "), "};", bytes);
        case Language::JavaScript: return fill("import {", f("a{0}, "), "} from './a';", bytes);
        case Language::Python: return fill("from app.a import ", f("a{0}, "), "b", bytes);
        case Language::Php: return fill("<?php namespace App; use App\\{", f("A{0}, "), "B}; class P {}", bytes);
        case Language::Java: return fill("package com.ex.p; ", f("import com.ex.a.A{0}; "), "public class P {}", bytes);
        case Language::Kotlin: return fill("package com.ex.p; ", f("import com.ex.a.A{0}; "), "class P", bytes);
        case Language::Go: return fill("package p; import (", f("x{0} \"example.com/m/a\"; "), ")", bytes);
        case Language::CSharp: return fill("", f("using App.A.A{0}; "), "namespace App.P { class P {} }", bytes);
        case Language::Dart: return fill("import 'a.dart' show ", f("A{0}, "), "B;", bytes);
    }
    return "";
}

// The group shape: a module path of about half the bytes, its segments joined by
// `separator`, naming as many items as the other half holds.
std::string group_line(Language language, std::size_t bytes) {
    const auto path = [&](std::string_view separator) {
        std::string out = "m0";
        for (int i = 1; out.size() < bytes / 2; ++i) out += fmt::format("{}m{}", separator, i);
        return out;
    };
    const auto f = [](const char* pattern) {
        return [pattern](int i) { return fmt::format(fmt::runtime(pattern), i); };
    };
    switch (language) {
        case Language::Rust: return fill("mod a; use crate::a::" + path("::") + "::{", f("X{0}, "), "};", bytes);
        case Language::JavaScript: return fill("import {", f("a{0}, "), "} from './" + path("/") + "';", bytes / 2);
        case Language::Python: return fill("from app." + path(".") + " import (", f("a{0}, "), "b)", bytes);
        case Language::Php:
            return fill("<?php namespace App; use App\\" + path("\\") + "\\{", f("X{0}, "), "B}; class P {}", bytes);
        case Language::Dart: return fill("import '" + path("/") + "/a.dart' show ", f("A{0}, "), "B;", bytes);
        default: return names_line(language, bytes);
    }
}

// The re-export shape: the group shape re-exported (`pub use crate::a::m0::...::{X0,
// x0, ...}`), its names going into the crate's re-export maps as items and, the
// lowercase ones, as modules; the group shape where the language has no re-exports.
std::string re_export_line(Language language, std::size_t bytes) {
    if (language != Language::Rust) return group_line(language, bytes);
    std::string path = "m0";
    for (int i = 1; path.size() < bytes / 2; ++i) path += fmt::format("::m{}", i);
    return fill(
        "mod a; pub use crate::a::" + path + "::{", [](int i) { return fmt::format("X{0}, x{0}, ", i); }, "};", bytes);
}

// Writes the project; returns the path of its one-line file, or nothing on failure.
std::optional<fs::path> generate(Language language, const fs::path& dir, Shape shape, std::size_t bytes) {
    const LanguageCase c = language_case(language);
    for (const auto& [path, text] : c.fixed) {
        if (!quillmesh::bench::write_file(dir / path, text)) return std::nullopt;
    }
    std::string line;
    switch (shape) {
        case Shape::Imports: line = fill(c.import_head, c.import_unit, c.import_tail, bytes); break;
        case Shape::Names: line = names_line(language, bytes); break;
        case Shape::List: line = fill(c.body_head + list_opening(language), c.list_unit, c.list_tail, bytes); break;
        case Shape::Functions: line = fill(c.body_head, c.function_unit, c.function_tail, bytes); break;
        case Shape::Nested: line = nested_line(language, bytes); break;
        case Shape::Group: line = group_line(language, bytes); break;
        case Shape::ReExportGroup: line = re_export_line(language, bytes); break;
    }
    const fs::path file = dir / c.file;
    if (!quillmesh::bench::write_file(file, line)) return std::nullopt;
    return file;
}

const TSLanguage* grammar_of(Language language) {
    return ts::grammar_language(quillmesh::scanner::describe(language).grammar);
}

// The parse alone: the file read and parsed once with the grammar the scanner uses.
// Nothing the scanner does with the tree counts here, the listing of its items
// included.
std::size_t read_and_parse(Language language, const fs::path& file) {
    auto text = quillmesh::scanner::read_text_file(file);
    if (!text) return 0;
    auto parser = ts::Parser::create(grammar_of(language));
    if (!parser) return 0;
    auto tree = parser->parse(*text);
    return tree ? ts_node_child_count(tree->root()) : 0;
}

double seconds_of(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::optional<Language> parse_language(std::string_view name) {
    auto parsed = quillmesh::core::language_from_str(name);
    if (!parsed.ok()) return std::nullopt;
    return parsed.value();
}

int measure(std::vector<Language> languages, std::vector<Shape> shapes, std::size_t bytes, int runs) {
    if (languages.empty())
        languages.assign(quillmesh::core::kAllLanguages.begin(), quillmesh::core::kAllLanguages.end());
    if (shapes.empty()) shapes.assign(std::begin(kShapes), std::end(kShapes));
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::cout << fmt::format("one line of {} bytes, median of {} runs; load {}\n", bytes, runs, load);
    std::cout << fmt::format("{:<11} {:<10} {:>9} {:>9} {:>7} {:>12}\n", "language", "shape", "parse s", "scan s",
                             "ratio", "JSON bytes");
    const quillmesh::scanner::ScannerFactory factory;
    for (const Shape shape : shapes) {
        for (const Language language : languages) {
            const fs::path dir = fs::temp_directory_path() /
                                 fmt::format("qm-one-line-{}-{}", ::getpid(), quillmesh::core::language_id(language));
            const std::optional<fs::path> file = generate(language, dir, shape, bytes);
            if (!file) {
                std::cerr << "could not write " << dir << "\n";
                return 1;
            }
            std::vector<double> parse_times;
            std::vector<double> scan_times;
            std::size_t json_bytes = 0;
            for (int run = 0; run < runs; ++run) {
                parse_times.push_back(seconds_of([&] { (void)read_and_parse(language, *file); }));
                scan_times.push_back(seconds_of([&] {
                    auto scanned =
                        factory.scan_workspace_with_language(dir, language, quillmesh::scanner::ScanConfig{});
                    json_bytes = scanned ? quillmesh::core::to_json_text(scanned.value(), true).str().size() : 0;
                }));
            }
            const double parse = median(parse_times);
            const double scan = median(scan_times);
            std::cout << fmt::format("{:<11} {:<10} {:>9.3f} {:>9.3f} {:>6.2f}x {:>12}\n",
                                     quillmesh::core::language_id(language), shape_name(shape), parse, scan,
                                     parse > 0 ? scan / parse : 0.0, json_bytes)
                      << std::flush;
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    }
    return 0;
}

int usage(const char* self) {
    std::cerr << "usage: " << self << " --measure [--bytes N] [--runs N] [--shape S] [language ...]\n"
              << "       " << self << " --generate <language> <dir> [--bytes N] [--shape S]\n"
              << "       " << self << " --parse <language> <file>\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage(argv[0]);
    const std::string mode = argv[1];
    std::size_t bytes = 5'000'000;
    int runs = 3;
    std::vector<Shape> shapes;
    std::vector<std::string> rest;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bytes" && i + 1 < argc) {
            bytes = static_cast<std::size_t>(std::atoll(argv[++i]));
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--shape" && i + 1 < argc) {
            const std::optional<Shape> shape = parse_shape(argv[++i]);
            if (!shape) return usage(argv[0]);
            shapes.push_back(*shape);
        } else {
            rest.push_back(arg);
        }
    }
    if (mode == "--measure") {
        std::vector<Language> languages;
        for (const std::string& name : rest) {
            const std::optional<Language> language = parse_language(name);
            if (!language) return usage(argv[0]);
            languages.push_back(*language);
        }
        return measure(std::move(languages), std::move(shapes), bytes, runs);
    }
    if (rest.size() != 2) return usage(argv[0]);
    const std::optional<Language> language = parse_language(rest[0]);
    if (!language) return usage(argv[0]);
    if (mode == "--generate") {
        if (shapes.size() > 1) return usage(argv[0]);
        const Shape shape = shapes.empty() ? Shape::Imports : shapes.front();
        const std::optional<fs::path> file = generate(*language, rest[1], shape, bytes);
        if (!file) {
            std::cerr << "could not write " << rest[1] << "\n";
            return 1;
        }
        std::cout << file->native() << "\n";
        return 0;
    }
    if (mode == "--parse") {
        std::cout << read_and_parse(*language, rest[1]) << " top-level nodes\n";
        return 0;
    }
    return usage(argv[0]);
}
