// The text readers against the trees: every source file of the given folders is read
// twice, once with its syntax tree and once from its text alone (as a file the
// parser gave up on is read), and the two readings are compared. The readings are
// what the scanners take from a file: the references with their lines (JavaScript,
// TypeScript, Svelte, Vue), the import texts (Python, Java, Kotlin), the using directives and
// namespace (C#), the use clauses with their lines and the namespace (PHP), the
// references with their lines and the module declarations (Rust), the import paths
// and URIs with their lines and statements (Go, Dart).
//
//   text_reader_bench [--show N] <folder> ...
//       prints per language the files read, the files whose two readings differ, and
//       the first N differences (default 5) with both readings
//
// Files the parser reads with errors are counted apart: there the tree's reading has
// the text reader's share already.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scanner/csharp/module_scanner.hpp"
#include "scanner/dart/module_scanner.hpp"
#include "scanner/go/module_scanner.hpp"
#include "scanner/java/module_scanner.hpp"
#include "scanner/javascript/imports.hpp"
#include "scanner/javascript/script_blocks.hpp"
#include "scanner/kotlin/module_scanner.hpp"
#include "scanner/php/module_scanner.hpp"
#include "scanner/python/imports.hpp"
#include "scanner/rust/mod_declarations.hpp"
#include "scanner/rust/use_paths.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace fs = std::filesystem;
using namespace quillmesh::scanner;

namespace {

using Reading = std::vector<std::string>;

// The references of a script, a Svelte or a Vue component (`grammar` none).
Reading javascript_reading(std::string_view text, std::optional<javascript::SourceGrammar> grammar,
                           bool svelte = false) {
    static const std::set<std::string> workspace{"app"};
    static const std::set<std::string> outside;
    static const fs::path directory = "/nonexistent/app";
    const javascript::ImportContext context{"app::src::m", "app", workspace, outside, "src/m.ts", directory};
    Reading out;
    const std::vector<quillmesh::core::DependencyReference> refs =
        grammar  ? javascript::extract_imports_from_js_content(text, *grammar, context)
        : svelte ? javascript::extract_imports_from_svelte(text, context)
                 : javascript::extract_imports_from_vue(text, context);
    for (const quillmesh::core::DependencyReference& ref : refs) {
        out.push_back(ref.package + " " + ref.module_path.value_or("-") + " " + ref.item + " @" +
                      std::to_string(ref.location ? ref.location->line : 0));
    }
    return out;
}

Reading python_reading(std::string_view text) {
    const python::ImportContext context{"/nonexistent/pkg/sub", "/nonexistent/pkg", "pkg"};
    return python::read_import_texts(text, context);
}

Reading summary_reading(const SourceSummary& summary) {
    Reading out{"package " + summary.package};
    out.insert(out.end(), summary.imports.begin(), summary.imports.end());
    return out;
}

Reading csharp_reading(std::string_view text) {
    const csharp::ParsedFile parsed = csharp::parse_file(text);
    Reading out{"namespace " + parsed.ns};
    out.insert(out.end(), parsed.usings.begin(), parsed.usings.end());
    return out;
}

Reading php_reading(std::string_view text) {
    const php::PhpFileFacts facts = php::read_php_file_facts(text);
    Reading out{"namespace " + facts.namespace_name.value_or("-")};
    std::string whole;
    for (const php::UseClause& clause : facts.clauses) {
        facts.write_text(clause, whole);
        out.push_back(whole + " @" + std::to_string(clause.line) + (clause.imports_function ? " fn" : ""));
    }
    return out;
}

// The references of a Rust file of the package app, every name a path of the file
// begins with taken for a dependency (so that its paths count), and its module
// declarations.
Reading rust_reading(std::string_view text) {
    static const rust::NameSet packages{"app"};
    static const rust::ReExportMap none;
    rust::NameSet dependencies;
    for (std::size_t at = text.find("::"); at != std::string_view::npos; at = text.find("::", at + 2)) {
        std::size_t begin = at;
        while (begin > 0 &&
               (std::isalnum(static_cast<unsigned char>(text[begin - 1])) != 0 || text[begin - 1] == '_')) {
            --begin;
        }
        if (begin < at) dependencies.emplace(text.substr(begin, at - begin));
    }
    const rust::UseExtractionContext context{"src/m.rs", "app::m", "app", packages, dependencies, none, none};
    Reading out;
    for (const quillmesh::core::DependencyReference& ref :
         rust::extract_use_statements_with_re_exports(text, context)) {
        out.push_back(ref.package + " " + ref.module_path.value_or("-") + " " + ref.item + " @" +
                      std::to_string(ref.location ? ref.location->line : 0));
    }
    for (const rust::ModDeclaration& declaration : rust::extract_mod_declarations(text)) {
        out.push_back("mod " + declaration.directory + "/" + declaration.name + " " + declaration.path);
    }
    return out;
}

// The quoted targets of Go imports and Dart directives, each with its first place.
Reading quoted_reading(const ImportMap& imports) {
    Reading out;
    for (const ImportMap::Entry* entry : imports.in_source_order()) {
        out.push_back(std::string(entry->target) + " @" + std::to_string(entry->first.line) + " " +
                      std::string(entry->first.statement));
    }
    return out;
}

// The language of a file and its reader, by extension; none for other files.
struct Reader {
    std::string language;
    Reading (*read)(std::string_view text) = nullptr;
};

Reader reader_for(const fs::path& path) {
    const std::string extension = path.extension().string();
    if (extension == ".ts" || extension == ".mts" || extension == ".cts") {
        return {"typescript",
                [](std::string_view text) { return javascript_reading(text, javascript::SourceGrammar::TypeScript); }};
    }
    if (extension == ".tsx") {
        return {"tsx", [](std::string_view text) { return javascript_reading(text, javascript::SourceGrammar::Tsx); }};
    }
    if (extension == ".js" || extension == ".jsx" || extension == ".mjs" || extension == ".cjs") {
        return {"javascript",
                [](std::string_view text) { return javascript_reading(text, javascript::SourceGrammar::JavaScript); }};
    }
    if (extension == ".svelte") {
        return {"svelte", [](std::string_view text) { return javascript_reading(text, std::nullopt, true); }};
    }
    if (extension == ".vue") {
        return {"vue", [](std::string_view text) { return javascript_reading(text, std::nullopt); }};
    }
    if (extension == ".py") return {"python", &python_reading};
    if (extension == ".php") return {"php", &php_reading};
    if (extension == ".cs") return {"csharp", &csharp_reading};
    if (extension == ".java") {
        return {"java", [](std::string_view text) { return summary_reading(java::parse_file(text)); }};
    }
    if (extension == ".rs") return {"rust", &rust_reading};
    if (extension == ".go")
        return {"go", [](std::string_view text) { return quoted_reading(go::extract_imports(text)); }};
    if (extension == ".dart") {
        return {"dart", [](std::string_view text) { return quoted_reading(dart::extract_uris(text)); }};
    }
    if (extension == ".kt" || extension == ".kts") {
        return {"kotlin", [](std::string_view text) { return summary_reading(kotlin::parse_file(text)); }};
    }
    return {};
}

struct Counts {
    std::size_t files = 0;
    std::size_t differing = 0;
    std::size_t references = 0;  // of the tree's readings
};

std::string joined(const Reading& reading) {
    std::string out;
    for (const std::string& line : reading) out += "    " + line + "\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t show = 5;
    std::vector<fs::path> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--show" && i + 1 < argc) {
            show = std::strtoul(argv[++i], nullptr, 10);
        } else {
            folders.emplace_back(arg);
        }
    }
    if (folders.empty()) {
        std::cerr << "usage: text_reader_bench [--show N] <folder> ...\n";
        return 2;
    }
    std::map<std::string, Counts> counts;
    std::size_t shown = 0;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             it != end; it.increment(ec)) {
            if (ec || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
            const Reader reader = reader_for(it->path());
            if (reader.read == nullptr) continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream buffer;
            buffer << in.rdbuf();
            const std::string text = buffer.str();
            const Reading tree = reader.read(text);
            Reading alone;
            {
                // Every parse of the thread gives up at once while this lives.
                const treesitter::BudgetInEffect none(treesitter::ParseBudget{0, treesitter::kMaxParseMemory});
                alone = reader.read(text);
            }
            Counts& c = counts[reader.language];
            ++c.files;
            c.references += tree.size();
            if (tree == alone) continue;
            ++c.differing;
            if (shown++ < show) {
                std::cout << it->path().string() << " (" << reader.language << ")\n  tree:\n"
                          << joined(tree) << "  text:\n"
                          << joined(alone);
            }
        }
    }
    for (const auto& [language, c] : counts) {
        std::cout << language << ": " << c.files << " files, " << c.references << " readings, " << c.differing
                  << " differing\n";
    }
    return 0;
}
