// Padded files in every language: a small project whose one source file (TypeScript
// for the JavaScript scanner, whose grammar reads type arguments) starts with
// an import of the project's other module and goes on with many lines of one hostile
// shape, at 16, 64 and 256 KB. Every pass of a scanner over a file (the parse, the
// readers of its tree, the line readers that take over where the tree is in error,
// the counting of lines) should take time in proportion to the file: the figure to
// watch is the processor time per KB, which should stay about the same from 16 to
// 256 KB (less than twice), with no file of 256 KB taking more than 3 s.
//
// The shapes, each one line repeated (a head first where the shape needs one):
//   - attributes: attributes or annotations on nothing (`#[a]`, `@A`, `[A]`);
//   - groups: import groups left open (`use a::{`, `import {`, `from a import (`);
//   - braces: blocks left open (`{`; `(` in Python);
//   - docs: documentation comments (`/// a`, `/** a */`, `# a`);
//   - generics: type arguments left open (`a<b,`);
//   - arrows: lambdas without a body (`a=>`, `a->`, `|a|`);
//   - comment: a block comment opened on the first line and never closed;
//   - string: a string opened on the first line and never closed;
//   - imports: import statements of the project's own modules;
//   - deep-imports: a block left open, then an import, again and again.
//
// And the one-line shapes: after the head, one very long line of one character
// sequence, which error recovery nests as deep as the line is long:
//   - line-paren `(`, line-brace `{`, line-bracket `[`, line-angle `<`, and
//     line-interp `"${` (a string interpolation opened again and again).
//
// And, for the JavaScript scanner only, the markup shapes: a Svelte or Vue component
// whose script block imports the project's other module, then one very long line of
// elements never closed, which the Svelte grammar's scanner holds open all at once:
//   - svelte-div `<div>`, svelte-if `{#if a}<div>`, vue-div `<div>` and
//     vue-if `<div v-if="a">`.
//
//   padded_file_bench [--sizes 16,64,256] [--shape S] [language ...]
//       prints per language and shape the processor time of the scan (all threads) at
//       each size, its time per KB, and the growth of the time per KB from the
//       smallest to the largest size; languages default to all nine, shapes to all
//   padded_file_bench --generate <language> <dir> --shape S [--sizes N]
//       writes one project of N KB (the first size) and prints the padded file's path
//
// Languages: rust javascript python php java kotlin go csharp dart.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_files.hpp"
#include "core/language.hpp"
#include "core/workspace.hpp"
#include "scanner/factory.hpp"

namespace {

namespace fs = std::filesystem;
using quillmesh::core::Language;

constexpr std::array<std::string_view, 19> kShapes = {
    "attributes",  "groups",     "braces",       "docs",       "generics",   "arrows",       "comment",
    "string",      "imports",    "deep-imports", "line-paren", "line-brace", "line-bracket", "line-angle",
    "line-interp", "svelte-div", "svelte-if",    "vue-div",    "vue-if"};

// The markup shapes: the component file and the sequence its one long line repeats.
struct MarkupShape {
    std::string_view name;
    std::string_view file;
    std::string_view sequence;
};
constexpr std::array<MarkupShape, 4> kMarkupShapes = {{
    {"svelte-div", "src/p.svelte", "<div>"},
    {"svelte-if", "src/p.svelte", "{#if a}<div>"},
    {"vue-div", "src/p.vue", "<div>"},
    {"vue-if", "src/p.vue", "<div v-if=\"a\">"},
}};

const MarkupShape* markup_shape(std::string_view shape) {
    for (const MarkupShape& markup : kMarkupShapes) {
        if (markup.name == shape) return &markup;
    }
    return nullptr;
}

// The sequence each one-line shape repeats, by its name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kOneLineShapes = {{
    {"line-paren", "("},
    {"line-brace", "{"},
    {"line-bracket", "["},
    {"line-angle", "<"},
    {"line-interp", "\"${"},
}};

// One language's project: its fixed files, the padded file, the import that opens it,
// and what each shape repeats ({0} is the line's number).
struct LanguageCase {
    std::vector<std::pair<std::string, std::string>> fixed;  // path, text
    std::string file;
    std::string head;  // the file's first line(s): its own package and one import
    std::string attributes;
    std::string groups;
    std::string braces;
    std::string docs;
    std::string generics;
    std::string arrows;
    std::string comment_open;
    std::string string_open;
    std::string imports;
};

LanguageCase language_case(Language language) {
    switch (language) {
        case Language::Rust:
            return {
                {{"Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n"}, {"src/a.rs", "pub struct A;\n"}},
                "src/lib.rs",
                "mod a;\nuse crate::a::A;\n",
                "#[a]\n",
                "use a::{\n",
                "{\n",
                "/// a{0}\n",
                "a<b,\n",
                "|a| \n",
                "/*\n",
                "const S: &str = \"\n",
                "use crate::a::A{0};\n"};
        case Language::JavaScript:
            return {{{"package.json", "{\"name\": \"app\"}\n"}, {"src/a.js", "export const a = 1;\n"}},
                    "src/p.ts",
                    "import a from './a';\n",
                    "@a\n",
                    "import {\n",
                    "{\n",
                    "/** a{0} */\n",
                    "a<b,\n",
                    "a=>\n",
                    "/*\n",
                    "const s = `\n",
                    "import a{0} from './a{0}';\n"};
        case Language::Python:
            return {
                {{"pyproject.toml", "[project]\nname = \"app\"\n"}, {"app/__init__.py", ""}, {"app/a.py", "x = 1\n"}},
                "app/p.py",
                "import app.a\n",
                "@a\n",
                "from a import (\n",
                "(\n",
                "# a{0}\n",
                "a<b,\n",
                "lambda a:\n",
                "\"\"\"\n",
                "s = '''\n",
                "import app.a{0}\n"};
        case Language::Php:
            return {{{"composer.json", "{\"name\": \"v/app\", \"autoload\": {\"psr-4\": {\"App\\\\\": \"src/\"}}}\n"},
                     {"src/A.php", "<?php namespace App; class A {}\n"}},
                    "src/P.php",
                    "<?php namespace App;\nuse App\\A;\n",
                    "#[A]\n",
                    "use A\\{\n",
                    "{\n",
                    "/** a{0} */\n",
                    "a<b,\n",
                    "fn($a)=>\n",
                    "/*\n",
                    "$s = \"\n",
                    "use App\\A{0};\n"};
        case Language::Java:
            return {{{"pom.xml",
                      "<project><modelVersion>4.0.0</modelVersion><groupId>g</groupId><artifactId>app</artifactId>"
                      "<version>1</version></project>\n"},
                     {"src/main/java/com/ex/a/A.java", "package com.ex.a;\npublic class A {}\n"}},
                    "src/main/java/com/ex/p/P.java",
                    "package com.ex.p;\nimport com.ex.a.A;\n",
                    "@A\n",
                    "class A {\n",
                    "{\n",
                    "/** a{0} */\n",
                    "a<b,\n",
                    "a->\n",
                    "/*\n",
                    "String s = \"\"\"\n",
                    "import com.ex.a{0}.A;\n"};
        case Language::Kotlin:
            return {{{"build.gradle.kts", "plugins { kotlin(\"jvm\") version \"1.9.0\" }\n"},
                     {"src/main/kotlin/com/ex/a/A.kt", "package com.ex.a\nclass A\n"}},
                    "src/main/kotlin/com/ex/p/P.kt",
                    "package com.ex.p\nimport com.ex.a.A\n",
                    "@A\n",
                    "class A {\n",
                    "{\n",
                    "/** a{0} */\n",
                    "a<b,\n",
                    "{a->\n",
                    "/*\n",
                    "val s = \"\"\"\n",
                    "import com.ex.a{0}.A\n"};
        case Language::Go:
            return {{{"go.mod", "module example.com/m\n\ngo 1.21\n"}, {"a/a.go", "package a\n"}},
                    "p/p.go",
                    "package p\nimport \"example.com/m/a\"\n",
                    "//go:generate a\n",
                    "import (\n",
                    "{\n",
                    "// a{0}\n",
                    "a[b,\n",
                    "func()\n",
                    "/*\n",
                    "var s = `\n",
                    "import x{0} \"example.com/m/a{0}\"\n"};
        case Language::CSharp:
            return {{{"App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n"},
                     {"App/A.cs", "namespace App.A { class A {} }\n"}},
                    "App/P.cs",
                    "using App.A;\n",
                    "[A]\n",
                    "namespace A {\n",
                    "{\n",
                    "/// a{0}\n",
                    "x<b,\n",
                    "a=>\n",
                    "/*\n",
                    "string s = @\"\n",
                    "using App.A{0};\n"};
        case Language::Dart:
            return {{{"pubspec.yaml", "name: app\n"}, {"lib/a.dart", "class A {}\n"}},
                    "lib/p.dart",
                    "import 'a.dart';\n",
                    "@a\n",
                    "class A {\n",
                    "{\n",
                    "/// a{0}\n",
                    "a<b,\n",
                    "(a)=>\n",
                    "/*\n",
                    "var s = '''\n",
                    "import 'a{0}.dart';\n"};
    }
    return {};
}

// The padded file: the head, then the shape's line repeated until `bytes`.
std::string padded_text(const LanguageCase& c, std::string_view shape, std::size_t bytes) {
    std::string unit;
    std::string out = c.head;
    if (shape == "attributes") unit = c.attributes;
    if (shape == "groups") unit = c.groups;
    if (shape == "braces") unit = c.braces;
    if (shape == "docs") unit = c.docs;
    if (shape == "generics") unit = c.generics;
    if (shape == "arrows") unit = c.arrows;
    if (shape == "imports") unit = c.imports;
    if (shape == "deep-imports") unit = c.braces + c.imports;
    if (shape == "comment" || shape == "string") {
        out += shape == "comment" ? c.comment_open : c.string_open;
        unit = "a b{0} c;\n";
    }
    out.reserve(bytes + 64);
    for (const auto& [name, sequence] : kOneLineShapes) {
        if (shape != name) continue;
        while (out.size() < bytes) out += sequence;
        out += '\n';
        return out;
    }
    // "{0}" in the unit is the line's number; every other brace stands for itself.
    const std::size_t number = unit.find("{0}");
    for (int i = 0; out.size() < bytes; ++i) {
        if (number == std::string::npos) {
            out += unit;
        } else {
            out.append(unit, 0, number).append(std::to_string(i)).append(unit, number + 3);
        }
    }
    return out;
}

// A component of the markup shape: its script block, then the one long line.
std::string markup_text(const MarkupShape& markup, std::size_t bytes) {
    std::string out = "<script>\nimport a from './a';\n</script>\n";
    out.reserve(bytes + 64);
    while (out.size() < bytes) out += markup.sequence;
    out += '\n';
    return out;
}

// Whether the scanner of `language` reads files of the shape.
bool applies(Language language, std::string_view shape) {
    return markup_shape(shape) == nullptr || language == Language::JavaScript;
}

std::optional<fs::path> generate(Language language, const fs::path& dir, std::string_view shape, std::size_t bytes) {
    const LanguageCase c = language_case(language);
    for (const auto& [path, text] : c.fixed) {
        if (!quillmesh::bench::write_file(dir / path, text)) return std::nullopt;
    }
    const MarkupShape* markup = markup_shape(shape);
    const fs::path file = dir / (markup != nullptr ? std::string(markup->file) : c.file);
    const std::string text = markup != nullptr ? markup_text(*markup, bytes) : padded_text(c, shape, bytes);
    if (!quillmesh::bench::write_file(file, text)) return std::nullopt;
    return file;
}

// Processor time of the whole process, every thread counted, in seconds.
double processor_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::optional<Language> parse_language(std::string_view name) {
    auto parsed = quillmesh::core::language_from_str(name);
    if (!parsed.ok()) return std::nullopt;
    return parsed.value();
}

int measure(std::vector<Language> languages, std::vector<std::string_view> shapes, const std::vector<int>& sizes) {
    if (languages.empty())
        languages.assign(quillmesh::core::kAllLanguages.begin(), quillmesh::core::kAllLanguages.end());
    if (shapes.empty()) shapes.assign(kShapes.begin(), kShapes.end());
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::cout << fmt::format("processor time of one scan (s), and per KB (ms); load {}\n", load);
    const quillmesh::scanner::ScannerFactory factory;
    for (const Language language : languages) {
        for (const std::string_view shape : shapes) {
            if (!applies(language, shape)) continue;
            std::string line = fmt::format("{:<11} {:<11}", quillmesh::core::language_id(language), shape);
            std::vector<double> per_kb;
            double slowest = 0;
            for (const int kb : sizes) {
                const fs::path dir = fs::temp_directory_path() / fmt::format("qm-padded-{}", ::getpid());
                std::error_code ec;
                fs::remove_all(dir, ec);
                if (!generate(language, dir, shape, static_cast<std::size_t>(kb) * 1024)) {
                    std::cerr << "could not write " << dir << "\n";
                    return 1;
                }
                const double start = processor_seconds();
                auto scanned = factory.scan_workspace_with_language(dir, language, quillmesh::scanner::ScanConfig{});
                const double seconds = processor_seconds() - start;
                fs::remove_all(dir, ec);
                per_kb.push_back(seconds * 1000 / kb);
                slowest = std::max(slowest, seconds);
                line += fmt::format(" {:>4}KB {:>7.3f}s {:>6.3f}ms{}", kb, seconds, per_kb.back(),
                                    scanned.ok() ? "" : " failed");
            }
            const double growth = per_kb.front() > 0 ? per_kb.back() / per_kb.front() : 0;
            line += fmt::format("  growth {:>5.2f}x{}", growth, growth >= 2 || slowest > 3 ? "  SLOW" : "");
            std::cout << line << "\n" << std::flush;
        }
    }
    return 0;
}

int usage(const char* self) {
    std::cerr << "usage: " << self << " [--sizes 16,64,256] [--shape S] [language ...]\n"
              << "       " << self << " --generate <language> <dir> --shape S [--sizes N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes{16, 64, 256};
    std::vector<std::string_view> shapes;
    std::vector<std::string> rest;
    bool generating = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--generate") {
            generating = true;
        } else if (arg == "--sizes" && i + 1 < argc) {
            sizes.clear();
            std::istringstream in(argv[++i]);
            for (std::string size; std::getline(in, size, ',');) sizes.push_back(std::max(1, std::atoi(size.c_str())));
            if (sizes.empty()) return usage(argv[0]);
        } else if (arg == "--shape" && i + 1 < argc) {
            const std::string_view shape = argv[++i];
            if (std::find(kShapes.begin(), kShapes.end(), shape) == kShapes.end()) return usage(argv[0]);
            shapes.push_back(shape);
        } else {
            rest.emplace_back(arg);
        }
    }
    if (generating) {
        if (rest.size() != 2 || shapes.size() != 1) return usage(argv[0]);
        const std::optional<Language> language = parse_language(rest[0]);
        if (!language || !applies(*language, shapes.front())) return usage(argv[0]);
        const auto file = generate(*language, rest[1], shapes.front(), static_cast<std::size_t>(sizes.front()) * 1024);
        if (!file) return 1;
        std::cout << file->native() << "\n";
        return 0;
    }
    std::vector<Language> languages;
    for (const std::string& name : rest) {
        const std::optional<Language> language = parse_language(name);
        if (!language) return usage(argv[0]);
        languages.push_back(*language);
    }
    return measure(std::move(languages), std::move(shapes), sizes);
}
