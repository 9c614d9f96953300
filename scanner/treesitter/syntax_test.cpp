#include "scanner/treesitter/syntax.hpp"

#include <malloc.h>

#include <string>

#include <gtest/gtest.h>

#include "scanner/treesitter/languages.hpp"

namespace quillmesh::scanner::treesitter {
namespace {

struct Snippet {
    Grammar grammar;
    std::string source;
    std::string first_child_type;  // type of the root's first named child
};

// One small, valid program per grammar: the grammar loads into this runtime and
// parses without error nodes.
const Snippet kSnippets[] = {
    {Grammar::Rust, "use std::fmt;\nfn main() {}\n", "use_declaration"},
    {Grammar::JavaScript, "import x from './x.js';\nexport const y = 1;\n", "import_statement"},
    {Grammar::TypeScript, "import type { A } from './a';\nlet n: number = 1;\n", "import_statement"},
    {Grammar::Tsx, "import React from 'react';\nconst e = <div>{1}</div>;\n", "import_statement"},
    {Grammar::Python, "from a.b import c\nimport d\n", "import_from_statement"},
    {Grammar::Php, "<?php\nnamespace App;\nuse Foo\\Bar;\n", "php_tag"},
    {Grammar::Java, "package a.b;\nimport c.D;\nclass E {}\n", "package_declaration"},
    {Grammar::Kotlin, "package a.b\nimport c.D\nclass E\n", "package_header"},
    {Grammar::Go, "package main\nimport \"fmt\"\nfunc main() { fmt.Println() }\n", "package_clause"},
    {Grammar::CSharp, "using System;\nnamespace A { class B {} }\n", "using_directive"},
    {Grammar::Dart, "import 'package:a/b.dart';\nvoid main() {}\n", ""},
    {Grammar::Svelte, "<script>\nimport A from './A.svelte';\n</script>\n<A />\n", "script_element"},
};

TEST(TreeSitter, EveryGrammarParsesASnippet) {
    ASSERT_EQ(std::size(kSnippets), kAllGrammars.size());
    for (const Snippet& snippet : kSnippets) {
        SCOPED_TRACE(std::string(grammar_name(snippet.grammar)));
        Result<Parser> parser = Parser::create(grammar_language(snippet.grammar));
        ASSERT_TRUE(parser.ok()) << parser.message();
        Result<Tree> tree = parser->parse(snippet.source);
        ASSERT_TRUE(tree.ok()) << tree.message();
        const TSNode root = tree->root();
        EXPECT_FALSE(tree->has_error()) << ts_node_string(root);
        ASSERT_GT(ts_node_named_child_count(root), 0u);
        if (!snippet.first_child_type.empty()) {
            EXPECT_EQ(node_type(ts_node_named_child(root, 0)), snippet.first_child_type);
        }
    }
}

TEST(TreeSitter, InvalidUtf8AndGarbageGiveErrorNodesNotFailures) {
    Result<Parser> parser = Parser::create(rust_language());
    ASSERT_TRUE(parser.ok());
    const std::string garbage = "use \xff\xfe::{;\nfn \x80(";
    Result<Tree> tree = parser->parse(garbage);
    ASSERT_TRUE(tree.ok());
    EXPECT_TRUE(tree->has_error());
    // The parser stays usable after a bad file.
    Result<Tree> again = parser->parse("mod a;\n");
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->has_error());
}

// A parse with a budget gives up on text that stalls the grammar, and parses
// ordinary text as without one.
TEST(TreeSitter, ABudgetEndsAStalledParse) {
    Result<Parser> parser = Parser::create(kotlin_language());
    ASSERT_TRUE(parser.ok());
    std::string stalling = "dependencies {\n";
    stalling.append(75000, '}');
    const Result<Tree> given_up = parser->parse(stalling, ParseBudget{1000, kMaxParseMemory});
    ASSERT_FALSE(given_up.ok());
    EXPECT_EQ(given_up.message(), "The parser gave up on the file after 1000 steps of work");
    const std::string ordinary = "fun main() { println(\"x\") }\n";
    const Result<Tree> parsed = parser->parse(ordinary, parse_budget_for(ordinary.size()));
    ASSERT_TRUE(parsed.ok());
    EXPECT_FALSE(parsed->has_error());
}

// Small files whose error recovery takes memory with the square of their size (one
// action of it copied the whole stack again and again: 10 KB of Java took 2 GB): the
// parse ends at its memory budget, in the middle of that action, and gives back all
// it held, so that the thread parses on as before.
TEST(TreeSitter, AParsePastItsMemoryBudgetGivesUpAndHoldsNothing) {
    struct Case {
        Grammar grammar;
        std::string line;
        int lines;
    };
    const Case cases[] = {
        {Grammar::Java, "a=>\n", 2500},
        {Grammar::CSharp, "x<\n", 20000},
        {Grammar::TypeScript, "a<b,\n", 12000},
        {Grammar::Tsx, "a<b,\n", 12000},
    };
    const auto in_use = [] {
        const struct mallinfo2 info = ::mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(grammar_name(c.grammar)));
        std::string text;
        for (int i = 0; i < c.lines; ++i) text += c.line;
        Result<Parser> parser = Parser::create(grammar_language(c.grammar));
        ASSERT_TRUE(parser.ok());
        const std::size_t before = in_use();
        const Result<Tree> tree = parser->parse(text, ParseBudget{1'000'000'000, std::size_t{16} << 20});
        ASSERT_FALSE(tree.ok());
        EXPECT_EQ(tree.message(), "The parser gave up on the file after taking 16 MiB");
        EXPECT_LT(in_use(), before + (std::size_t{1} << 20));
        const Result<Tree> ordinary = parser->parse("a;\n");
        ASSERT_TRUE(ordinary.ok());
    }
}

// The passes over a file's tree share one budget: cursor steps count against it, and
// once it is spent every walk ends at once.
TEST(TreeSitter, PassesOverATreeStopWhenTheirBudgetIsSpent) {
    const std::string source = "use a::b;\nuse c::d;\nuse e::f;\n";
    Result<Parser> parser = Parser::create(rust_language());
    ASSERT_TRUE(parser.ok());
    Result<Tree> tree = parser->parse(source);
    ASSERT_TRUE(tree.ok());
    const auto visited = [&] {
        std::size_t count = 0;
        walk_tree(tree->root(), [&](TSNode) { return ++count > 0; });
        return count;
    };
    const std::size_t all = visited();
    {
        TreePasses passes(source.size());
        EXPECT_EQ(visited(), all);
        EXPECT_FALSE(passes.gave_up());
    }
    {
        // A step is a hundred nodes: a walk of fewer runs out within it.
        const PassBudgetInEffect one(1);
        TreePasses passes(source.size());
        std::size_t walks = 0;
        while (!passes.gave_up() && walks < 1000) {
            visited();
            ++walks;
        }
        EXPECT_GT(walks, 1u);
        EXPECT_LT(visited(), 2u);  // the root only: every cursor step fails now
    }
}

TEST(TreeSitter, WordOffsetsFindTheKeywordStandingAloneOnly) {
    // Each source holds one call; whether a walk looking for `import` enters it.
    struct Case {
        std::string source;
        bool inside;
    };
    const Case cases[] = {
        {"f(import_x)", false},     // part of a longer name
        {"f(my_import)", false},    // likewise, before it
        {"f(importlib.x)", false},  // a module whose name begins with the word
        {"f(import2)", false},      // digits are part of a name
        {"f(a.import)", true},      // punctuation on either side
        {"f(\u00e9import)", true},  // a letter outside ASCII: counted, never left out
        {"f(x);import y", false},   // after the call: not inside it
    };
    Result<Parser> parser = Parser::create(grammar_language(Grammar::Python));
    ASSERT_TRUE(parser.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Result<Tree> tree = parser->parse(c.source);
        ASSERT_TRUE(tree.ok());
        const WordOffsets keyword(c.source, "import");
        // The first statement's expression: the call.
        const TSNode call = ts_node_named_child(ts_node_named_child(tree->root(), 0), 0);
        ASSERT_EQ(node_type(call), "call");
        EXPECT_EQ(keyword.inside(call), c.inside);
    }
    EXPECT_TRUE(WordOffsets("reimported", "import").empty());
}

}  // namespace
}  // namespace quillmesh::scanner::treesitter
