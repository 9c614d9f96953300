// Every reader of a syntax tree counts its passes over the tree against the file's
// budget (treesitter::TreePasses). A file whose passes run out is read from its text
// alone, with the WARN of a parse that gave up, and keeps its imports.

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/log_test_support.hpp"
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
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner {
namespace {

std::vector<std::string> targets(const ImportMap& imports) {
    std::vector<std::string> out;
    for (const ImportMap::Entry* entry : imports.in_source_order()) out.emplace_back(entry->target);
    return out;
}

std::vector<std::string> module_paths(const std::vector<core::DependencyReference>& refs) {
    std::vector<std::string> out;
    for (const core::DependencyReference& ref : refs) out.push_back(ref.module_path.value_or("") + ":" + ref.item);
    return out;
}

struct Case {
    const char* language;
    std::string head;  // a real import, then error recovery's deepest shape
    std::function<std::vector<std::string>(const std::string&)> read;
    std::vector<std::string> imports;
};

std::vector<Case> cases() {
    static const std::set<std::string> workspace{"web"};
    static const std::set<std::string> outside;
    static const std::filesystem::path directory = "/nowhere/web";
    static const javascript::ImportContext script{"web::src::m", "web", workspace, outside, "src/m.ts", directory};
    static const python::ImportContext python_context{"/r/pkg", "/r", "pkg"};
    return {
        {"Rust",
         "mod a;\nfn f() { g",
         [](const std::string& text) {
             std::vector<std::string> out;
             for (const rust::ModDeclaration& declared : rust::extract_mod_declarations(text)) {
                 out.push_back(declared.name);
             }
             return out;
         },
         {"a"}},
        {"TypeScript",
         "import a from './a';\nconst b = import('./b');\nf",
         [](const std::string& text) {
             return module_paths(
                 javascript::extract_imports_from_js_content(text, javascript::SourceGrammar::TypeScript, script));
         },
         {"src::a:default", "src::b:b"}},
        {"Svelte",
         "<script>\nimport a from './a';\n</script>\n<div>",
         [](const std::string& text) { return module_paths(javascript::extract_imports_from_svelte(text, script)); },
         {"src::a:default"}},
        {"Python",
         "from pkg import a\nf",
         [](const std::string& text) { return python::read_import_texts(text, python_context); },
         {"pkg"}},
        {"PHP",
         "<?php\nnamespace App;\nuse App\\A;\nf",
         [](const std::string& text) {
             std::vector<std::string> out;
             for (const php::UseClause& clause : php::read_php_file_facts(text).clauses) out.push_back(clause.text);
             return out;
         },
         {"App\\A"}},
        {"Java",
         "package p;\nimport a.B;\nclass C { void f() { g",
         [](const std::string& text) { return java::parse_file(text).imports; },
         {"a.B"}},
        {"Kotlin",
         "package p\nimport a.B\nfun f() { g",
         [](const std::string& text) { return kotlin::parse_file(text).imports; },
         {"a.B"}},
        {"Go",
         "package p\nimport \"example.com/m/a\"\nfunc f() { g",
         [](const std::string& text) { return targets(go::extract_imports(text)); },
         {"example.com/m/a"}},
        {"C#",
         "using App.A;\nclass C { void F() { G",
         [](const std::string& text) { return csharp::parse_file(text).usings; },
         {"App.A"}},
        {"Dart",
         "import 'a.dart';\nvoid f() { g",
         [](const std::string& text) { return targets(dart::extract_uris(text)); },
         {"a.dart"}},
    };
}

// The head, then one line of `(` that error recovery nests as deep as it is long.
std::string deep_file(const Case& c) { return c.head + std::string(4096, '(') + "\n"; }

TEST(TreePasses, AFileWhosePassesRunOutIsReadFromItsTextWithTheParsesWarning) {
    const std::filesystem::path file = "src/deep";
    const treesitter::ParsingFile parsing(file);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.language);
        const std::string text = deep_file(c);
        std::vector<std::string> without_tree;
        {
            const treesitter::BudgetInEffect none(treesitter::ParseBudget{0, treesitter::kMaxParseMemory});
            without_tree = c.read(text);
        }
        testing::LogCapture log;
        const treesitter::PassBudgetInEffect none(0);
        const std::vector<std::string> read = c.read(text);
        EXPECT_EQ(read, c.imports);
        EXPECT_EQ(read, without_tree);
        // One for each tree read: a Svelte component's, and its script's.
        const std::vector<std::string> warnings = log.warnings();
        EXPECT_FALSE(warnings.empty());
        for (const std::string& warning : warnings) {
            EXPECT_EQ(warning,
                      "src/deep: the parser gave up after 0 steps of work; its imports are read from its text alone, "
                      "without a syntax tree");
        }
    }
}

// With the budget of its size, the same file is read from its tree, without a word:
// every pass over it costs about as much as the tree, however deep.
TEST(TreePasses, ADeepTreeIsReadWithinTheBudgetOfItsSize) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.language);
        testing::LogCapture log;
        EXPECT_EQ(c.read(deep_file(c)), c.imports);
        EXPECT_EQ(log.warnings(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace quillmesh::scanner
