/*
 * Checks that the import readers of several languages find the same package and imports whether
 * they work from a syntax tree or from the bare text. The first two tests feed SourceTokens
 * directly and compare its tokens, written out as short strings, since comments and strings have
 * to be told from code before an import can be recognised. The tests after them share a fixture
 * that runs a reader once normally and once under a parse budget of zero steps, which makes the
 * parser give up and the reader fall back on the text. Both results are held to the same expected
 * list or to each other, and the last test checks the warning that a give-up logs. The small
 * helpers in front bring each reader's own result type down to plain strings, so that one table of
 * cases can serve many languages.
 */
#include "scanner/source_tokens.hpp"

#include <ostream>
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
#include "scanner/kotlin/module_scanner.hpp"
#include "scanner/php/module_scanner.hpp"
#include "scanner/python/imports.hpp"
#include "scanner/rust/use_paths.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner {
namespace {

std::vector<std::string> texts(std::string_view text, const LexicalSyntax& syntax) {
    SourceTokens tokens(text, syntax);
    std::vector<std::string> out;
    // The token is fetched anew after each advance, and a null from peek is the one sign of the
    // end, so an empty text gives an empty list.
    for (const SourceToken* token = tokens.peek(); token != nullptr; tokens.advance(), token = tokens.peek()) {
        const char kind = token->kind == TokenKind::Word ? 'w' : token->kind == TokenKind::String ? 's' : 'p';
        out.push_back(std::string(1, kind) + std::to_string(token->line) + (token->line_start ? "^" : " ") +
                      std::string(token->text));
    }
    return out;
}

// The targets of an import map, in source order.
std::vector<std::string> targets(const ImportMap& imports) {
    std::vector<std::string> out;
    // The targets are copied into strings of their own, so the result stays valid when the map
    // passed in is a temporary, as it is in go_imports and dart_uris.
    for (const ImportMap::Entry* entry : imports.in_source_order()) out.emplace_back(entry->target);
    return out;
}

// A file's header as its language's reader gives it: the package or namespace ("-"
// for none) and the imports.
struct Header {
    std::string package;
    std::vector<std::string> imports;
    // The comparison goes member by member and the imports are compared as a sequence, so two
    // headers with the same names in another order are unequal.
    bool operator==(const Header&) const = default;
    // GoogleTest finds this function by argument-dependent lookup and prints a failed comparison
    // as "p: a.B c.D" rather than as raw bytes.
    friend void PrintTo(const Header& header, std::ostream* out) {
        *out << header.package << ":";
        for (const std::string& name : header.imports) *out << " " << name;
    }
};

Header java_header(std::string_view text) {
    SourceSummary read = java::parse_file(text);
    return Header{read.package, read.imports};
}

Header kotlin_header(std::string_view text) {
    SourceSummary read = kotlin::parse_file(text);
    return Header{read.package, read.imports};
}

Header csharp_header(std::string_view text) {
    csharp::ParsedFile read = csharp::parse_file(text);
    return Header{read.ns, read.usings};
}

Header php_header(std::string_view text) {
    const php::PhpFileFacts facts = php::read_php_file_facts(text);
    // The namespace is optional here, and a file without one gives "-", which keeps it apart from
    // any name that PHP allows.
    Header header{facts.namespace_name.value_or("-"), {}};
    // Only the clause's text is kept. Its line, its statement and whether it imports a function
    // are left to the Php test, which compares those as well.
    for (const php::UseClause& clause : facts.clauses) header.imports.push_back(clause.text);
    return header;
}

std::vector<std::string> go_imports(std::string_view text) { return targets(go::extract_imports(text)); }

std::vector<std::string> dart_uris(std::string_view text) { return targets(dart::extract_uris(text)); }

std::vector<std::string> python_imports(std::string_view text) {
    // Places the text in the package sub below pkg, which decides how relative imports come out:
    // with the same context the Python test below expects ".sub.sibling" for "from .sibling import
    // x". Absolute names such as "os" are not changed by it.
    const python::ImportContext context{"/r/pkg/sub", "/r/pkg", "pkg"};
    return python::read_import_texts(text, context);
}

// A TypeScript file's references: module path and item.
std::vector<std::string> script_imports(std::string_view text) {
    const std::set<std::string> workspace{"web"};
    const std::set<std::string> outside;
    const std::filesystem::path directory = "/nowhere/web";
    // The file is src/m.ts of the package web, so './a' resolves to the module path "src::a". The
    // sets and the directory are named variables, which keeps them alive through the call whether
    // the context copies them or refers to them.
    const javascript::ImportContext context{"web::src::m", "web", workspace, outside, "src/m.ts", directory};
    std::vector<std::string> out;
    for (const core::DependencyReference& ref :
         javascript::extract_imports_from_js_content(text, javascript::SourceGrammar::TypeScript, context)) {
        // A reference without a module path shows "-" in its place, so a failed resolution appears
        // as a difference in the list instead of an access to an empty optional.
        out.push_back(ref.module_path.value_or("-") + " " + ref.item);
    }
    return out;
}

// A Rust file's references: module path and item.
std::vector<std::string> rust_uses(std::string_view text) {
    const rust::NameSet packages{"app"};
    const rust::NameSet dependencies;
    const rust::ReExportMap items;
    const rust::ReExportMap modules;
    // The text stands for the module app::a of the package app, so "use crate::b::B" gives the
    // module path "b" and the item "B". The dependencies and both re-export maps are empty, which
    // leaves no re-export to follow.
    const rust::UseExtractionContext context{"src/a.rs", "app::a", "app", packages, dependencies, items, modules};
    std::vector<std::string> out;
    for (const core::DependencyReference& ref : rust::extract_use_statements_with_re_exports(text, context)) {
        out.push_back(ref.module_path.value_or("-") + " " + ref.item);
    }
    return out;
}

// What an import reader must never take for code: comments, strings of every form
// the languages write, and text after an unclosed quote up to its line's end.
TEST(SourceTokens, PassOverCommentsAndStrings) {
    constexpr std::string_view kSlashes[] = {"//"};
    const LexicalSyntax c_like{.line_comments = kSlashes, .triple_quotes = true};
    EXPECT_EQ(texts("a // import x\n/* import\ny */ b", c_like), (std::vector<std::string>{"w1^a", "w3^b"}));
    // A string's text is what stands between its quotes, with escapes left as written, and its
    // line is the one where it opens. The word "c" follows a string that ends on its line, so
    // unlike a word after a comment it is not marked as a line start.
    EXPECT_EQ(texts("\"import \\\"x\\\"\" 'y'\n\"\"\"import\nz\"\"\" c", c_like),
              (std::vector<std::string>{"s1^import \\\"x\\\"", "s1 y", "s2^import\nz", "w3 c"}));
    // An unclosed quote ends with its line.
    EXPECT_EQ(texts("a 'b\nimport", c_like), (std::vector<std::string>{"w1^a", "s1 b", "w2^import"}));
    // Kotlin's comments nest; C's do not.
    const LexicalSyntax nesting{.line_comments = kSlashes, .nested_block_comments = true};
    EXPECT_EQ(texts("/* a /* b */ import */ c", nesting), (std::vector<std::string>{"w1^c"}));
    EXPECT_EQ(texts("/* a /* b */ import */ c", c_like),
              (std::vector<std::string>{"w1^import", "p1 *", "p1 /", "w1 c"}));
    // Template literals hold code, and go on after it.
    const LexicalSyntax script{
        .line_comments = kSlashes, .quotes = "\"'`", .multiline_quotes = "`", .interpolating_quotes = "`"};
    EXPECT_EQ(texts("`a ${ {b: `c`} } d\nimport` e", script),
              (std::vector<std::string>{"s1^a ", "p1 {", "w1 b", "p1 :", "s1 c", "p1 }", "s1  d\nimport", "w2 e"}));
    // An unclosed comment or string runs to the end, read once.
    EXPECT_EQ(texts("a /* b", c_like), (std::vector<std::string>{"w1^a"}));
    // An unclosed triple quote takes the rest of the text, here " b", while an unclosed plain
    // quote stops at the end of its line, as checked above.
    EXPECT_EQ(texts("a \"\"\" b", c_like), (std::vector<std::string>{"w1^a", "s1  b"}));
}

// The string forms each language has beside plain quotes, and regular expressions.
TEST(SourceTokens, ReadEveryStringFormWhole) {
    constexpr std::string_view kSlashes[] = {"//"};
    // Like texts, but it tells regular expressions apart with "r" and leaves out the line-start
    // mark, which these cases do not need.
    const auto kinds = [](std::string_view text, const LexicalSyntax& syntax) {
        SourceTokens tokens(text, syntax);
        std::vector<std::string> out;
        for (const SourceToken* token = tokens.peek(); token != nullptr; tokens.advance(), token = tokens.peek()) {
            const char kind = token->kind == TokenKind::Word     ? 'w'
                              : token->kind == TokenKind::String ? 's'
                              : token->kind == TokenKind::Regex  ? 'r'
                                                                 : 'p';
            out.push_back(std::string(1, kind) + std::to_string(token->line) + " " + std::string(token->text));
        }
        return out;
    };
    using Texts = std::vector<std::string>;
    // A backslash escapes a quote in Python's and Java's triple-quoted strings ...
    const LexicalSyntax escaped{.line_comments = kSlashes, .triple_quotes = true};
    EXPECT_EQ(kinds("s = \"\"\"\\\"\"\"\n\"\"\"\nimport", escaped),
              (Texts{"w1 s", "p1 =", "s1 \\\"\"\"\n", "w3 import"}));
    // ... and nothing in Kotlin's raw strings, which may end in quotes.
    const LexicalSyntax raw{.line_comments = kSlashes, .triple_quotes = true, .triple_quote_escapes = false};
    // Five quotes follow the backslash. The last three close the string and the two before them
    // belong to its text, so a reader that stops at the first three would leave two stray quotes
    // behind.
    EXPECT_EQ(kinds("\"\"\"a\\\"\"\"\"\" b", raw), (Texts{"s1 a\\\"\"", "w1 b"}));
    // C#'s raw strings hold shorter runs of quotes; its verbatim strings run over lines
    // and double their quotes.
    constexpr std::string_view kVerbatim[] = {"@\"", "$@\""};
    const LexicalSyntax csharp{.line_comments = kSlashes,
                               .triple_quotes = true,
                               .triple_quote_escapes = false,
                               .counted_quote_runs = true,
                               .verbatim_openers = kVerbatim};
    EXPECT_EQ(kinds("\"\"\"\"\n\"\"\"\nusing\n\"\"\"\" a", csharp), (Texts{"s1 \n\"\"\"\nusing\n", "w4 a"}));
    // In a verbatim string a backslash is an ordinary character, so the quote right after "C:\"
    // closes it and "b" is code. A doubled quote does not close it and stays doubled in the
    // token's text, which here goes on over the line break.
    EXPECT_EQ(kinds("@\"C:\\\" b $@\"x\"\"\nusing\" c", csharp), (Texts{"s1 C:\\", "w1 b", "s1 x\"\"\nusing", "w2 c"}));
    // PHP's heredocs and nowdocs end at their name, indented or not; "#[" is no comment.
    constexpr std::string_view kHashes[] = {"//", "#"};
    constexpr std::string_view kAttributes[] = {"#["};
    const LexicalSyntax php{.line_comments = kHashes, .not_line_comments = kAttributes, .heredocs = true};
    EXPECT_EQ(kinds("a <<<EOT\nuse X;\nEOTX\n  EOT;\nb <<<'N'\nc\nN\n#[d]\n# e", php),
              (Texts{"w1 a", "s1 use X;\nEOTX", "p4 ;", "w5 b", "s5 c", "p8 #", "p8 [", "w8 d", "p8 ]"}));
    // "<<<" opens a heredoc only when a name follows it. At the end of a line, or in front of a
    // digit, it is three separate punctuation tokens and the text behind it stays code.
    EXPECT_EQ(kinds("a << <<<\n<<<1\nb", php),
              (Texts{"w1 a", "p1 <", "p1 <", "p1 <", "p1 <", "p1 <", "p2 <", "p2 <", "p2 <", "w2 1", "w3 b"}));
    // Around PHP's code is markup.
    const LexicalSyntax markup{.line_comments = kHashes, .code_opener = "<?", .code_closer = "?>"};
    // The opener is just "<?", so "php" and "=" come out as tokens of the code. The closer also
    // ends a line comment: "c" is dropped, "d" is markup, and the code begins again at the next
    // opener.
    EXPECT_EQ(kinds("a <?php b // c ?> d <?= e ?> f", markup), (Texts{"w1 php", "w1 b", "p1 =", "w1 e"}));
    // A "/" where an operand is due opens a regular expression, which ends on its line
    // outside a class; elsewhere it divides.
    const LexicalSyntax script{.line_comments = kSlashes,
                               .quotes = "\"'`",
                               .multiline_quotes = "`",
                               .interpolating_quotes = "`",
                               .regex_literals = true};
    EXPECT_EQ(kinds("r = /^\\/*/;\nx = /`/; y = a / b / c", script),
              (Texts{"w1 r", "p1 =", "r1 ^\\/*", "p1 ;", "w2 x", "p2 =", "r2 `", "p2 ;", "w2 y", "p2 =", "w2 a", "p2 /",
                     "w2 b", "p2 /", "w2 c"}));
    EXPECT_EQ(kinds("return /[/']/g.test(s) || (a) / 2\n= / '\nb", script),
              (Texts{"w1 return", "r1 [/']", "w1 g", "p1 .", "w1 test", "p1 (", "w1 s", "p1 )", "p1 |", "p1 |", "p1 (",
                     "w1 a", "p1 )", "p1 /", "w1 2", "p2 =", "p2 /", "s2 ", "w3 b"}));
    // Read from a place on: offsets and lines go on from there.
    SourceTokens from(" a\n  b c", escaped, 5, 2);
    // An assertion that stops the test, because the lines after it dereference the token.
    ASSERT_NE(from.peek(), nullptr);
    EXPECT_EQ(from.peek()->text, "b");
    // Offset 5 is the place of "b" in the whole text: a space, "a" and the line break take 0 to 2,
    // and two more spaces take 3 and 4. Offsets are counted from the start of the text, not from
    // the place where reading began.
    EXPECT_EQ(from.peek()->begin, 5u);
    EXPECT_EQ(from.peek()->line, 2u);
    // "b" counts as first on its line although reading began at it and not at the line break: only
    // blanks stand before it. Peeking one further shows "c" without moving on, and that one is not
    // first.
    EXPECT_TRUE(from.peek()->line_start);
    EXPECT_FALSE(from.peek(1)->line_start);
}

// A file the parser gives up on keeps what it imports: read from its text alone, it
// gives what its tree would, and nothing from its comments and strings.
class ReadWithoutATree : public ::testing::Test {
protected:
    // Every parse of the thread gives up at once while it lives.
    template <typename Read>
    auto without_tree(Read&& read) {
        // The budget has to be a named object, as it works for as long as it lives: an unnamed
        // temporary would be gone before read runs. Zero steps make the parser stop at once, and
        // the memory limit stays at its maximum so that it is not what stops it. The plain auto
        // return type hands the result back by value, after which the old budget is in effect
        // again.
        const treesitter::BudgetInEffect none(treesitter::ParseBudget{0, treesitter::kMaxParseMemory});
        return read();
    }
    // A text with a line in error at its '@', which gives, by its tree and by its text
    // alone, what it gives without that line.
    struct LineInError {
        const char* name;
        // A plain function pointer, so a table can hold the named header functions as well as
        // lambdas, provided that these capture nothing.
        Header (*read)(std::string_view text);
        // Holds an '@' at the place where the error goes. The first one is used, and a text
        // without any makes the erase in expect_read_as_without throw std::out_of_range.
        std::string text;
        // Put in place of the '@' with a line break after it, so what followed the '@' begins a
        // new line.
        const char* error;
        Header expected;
    };
    // Builds two texts from one case. "package p;\n@import a.B;" with the error "<<<" gives the
    // clean "package p;\nimport a.B;" and the broken "package p;\n<<<\nimport a.B;". The clean one
    // is read first, so that a wrong expectation shows up there and is not mistaken for an effect
    // of the error.
    void expect_read_as_without(const LineInError& c) {
        SCOPED_TRACE(c.name);
        std::string clean = c.text;
        clean.erase(clean.find('@'), 1);
        std::string broken = c.text;
        broken.replace(broken.find('@'), 1, std::string(c.error) + "\n");
        EXPECT_EQ(c.read(clean), c.expected);
        EXPECT_EQ(c.read(broken), c.expected);
        EXPECT_EQ(without_tree([&] { return c.read(broken); }), c.expected);
    }
    // Takes in the log for one test. GoogleTest builds a new fixture for each test, so the
    // warnings of one give-up test are not seen by another.
    testing::LogCapture log_;
};

TEST_F(ReadWithoutATree, JavaAndKotlin) {
    struct Case {
        const char* name;
        SourceSummary (*parse)(std::string_view text);
        std::string text;
        std::string package;
        std::vector<std::string> imports;
    };
    // Decoys stand beside the real imports: comments, strings, and "import" as the name of a
    // method. The expected lists are in sorted order, not source order: com.acme.b.B comes before
    // com.acme.c.C although the text has them the other way round. A static import gives both the
    // class and the member, a wildcard gives its package, an alias gives the name it stands for,
    // and blanks inside a name are dropped.
    const Case cases[] = {
        {"Java",
         &java::parse_file,
         "// import fake.Comment;\n"
         "package com . acme;\n"
         "import static a.b.C.m;\n"
         "import a.b.*;\n"
         "import\n  x.y.Z;\n"
         "/* import fake.Block; */\n"
         "class A { String s = \"import fake.Str;\"; void f() { x.import(); } }\n",
         "com.acme",
         {"a.b", "a.b.C", "a.b.C.m", "x.y.Z"}},
        {"Kotlin",
         &kotlin::parse_file,
         "@file:JvmName(\"K\")\n"
         "package a.b\n"
         "import c.D\n"
         "import e.*\n"
         "import f.G as H\n"
         "/* import fake.A /* nested */ import fake.B */\n"
         "val s = \"\"\"\nimport fake.C\n\"\"\"\n"
         "class K { fun import() {} }\n",
         "a.b",
         {"c.D", "e", "f.G"}},
        {"Kotlin imports sharing a line",
         &kotlin::parse_file,
         "package p\nimport com.acme.c.C; import com.acme.b.B\nimport d.E as F; import g.H\n",
         "p",
         {"com.acme.b.B", "com.acme.c.C", "d.E", "g.H"}},
        {"Kotlin after a byte order mark", &kotlin::parse_file, "\xEF\xBB\xBFpackage p\nimport a.B\n", "p", {"a.B"}},
        {"Java after a byte order mark", &java::parse_file, "\xEF\xBB\xBFpackage p;\nimport a.B;\n", "p", {"a.B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SourceSummary tree = c.parse(c.text);
        // Runs the same parser on the same text, now with no tree to work from. Both results are
        // compared with the expected values as well as with each other, since two roads that lose
        // the same import would still agree.
        const SourceSummary read = without_tree([&] { return c.parse(c.text); });
        EXPECT_EQ(read.package, c.package);
        EXPECT_EQ(read.package, tree.package);
        EXPECT_EQ(read.imports, c.imports);
        EXPECT_EQ(read.imports, tree.imports);
    }
}

TEST_F(ReadWithoutATree, CSharp) {
    // The last "using" words in this text are a statement with parentheses, a declaration with var
    // and part of a verbatim string, and none of them names a namespace. The directive inside the
    // braces of the namespace does count.
    const std::string text =
        "global using System.Linq;\n"
        "using static Acme.Math;\n"
        "using Alias = Acme.Core.Text;\n"
        "// using Fake.Comment;\n"
        "namespace Acme.App\n{\n"
        "    using Acme.Inner;\n"
        "    class A { void F() { using (var x = Open()) {} using var y = Open(); var s = @\"using Fake;\"; } }\n"
        "}\n";
    const csharp::ParsedFile tree = csharp::parse_file(text);
    const csharp::ParsedFile read = without_tree([&] { return csharp::parse_file(text); });
    EXPECT_EQ(read.ns, "Acme.App");
    EXPECT_EQ(read.ns, tree.ns);
    // These stand in source order, unlike the sorted Java and Kotlin lists. "global" and "static"
    // are dropped, and an alias gives its target: "Alias = Acme.Core.Text" becomes
    // "Acme.Core.Text".
    EXPECT_EQ(read.usings, (std::vector<std::string>{"System.Linq", "Acme.Math", "Acme.Core.Text", "Acme.Inner"}));
    EXPECT_EQ(read.usings, tree.usings);
}

TEST_F(ReadWithoutATree, Php) {
    // Holds the three other things PHP writes with "use" or that look like it: a comment, a trait
    // taken in a class body and the variables a closure captures. Within the group, "function"
    // applies to the one name behind it, not to its neighbours.
    const std::string text =
        "<?php\n"
        "namespace App\\Http;\n"
        "use App\\Models\\User;\n"
        "use App\\Support\\{Str, Arr as A, function helper};\n"
        "use function App\\fn_one;\n"
        "use Exception;\n"
        "# use Fake\\Hash;\n"
        "class C { use Trait\\Named; function f() { $g = function () use ($x) {}; } }\n";
    // Puts the whole name, the line, the function mark and the statement into one string per
    // clause, so that one comparison of lists covers each of these and a difference shows which
    // clause it is in.
    const auto clauses = [](const php::PhpFileFacts& facts) {
        std::vector<std::string> out;
        std::string whole;
        for (const php::UseClause& clause : facts.clauses) {
            facts.write_text(clause, whole);
            out.push_back(whole + "@" + std::to_string(clause.line) + (clause.imports_function ? " fn " : " ") +
                          clause.statement);
        }
        return out;
    };
    const php::PhpFileFacts tree = php::read_php_file_facts(text);
    const php::PhpFileFacts read = without_tree([&] { return php::read_php_file_facts(text); });
    // The optional is compared with the name directly, so a missing namespace fails the check
    // without being dereferenced.
    EXPECT_EQ(read.namespace_name, "App\\Http");
    EXPECT_EQ(read.namespace_name, tree.namespace_name);
    // The count is fixed apart from the comparison of the two roads, because two empty lists would
    // be equal too.
    EXPECT_EQ(clauses(read).size(), 5u);
    EXPECT_EQ(clauses(read), clauses(tree));
}

TEST_F(ReadWithoutATree, Python) {
    // The imports by call need names to be followed: "load" is import_module under an alias made
    // four lines into the text's imports, and importlib.import_module is the full form. The names
    // inside the comment, the plain string and the triple-quoted string must not appear.
    const std::string text =
        "import os, a.b as c\n"
        "from .sibling import x\n"
        "from . import y, z as w\n"
        "from importlib import import_module as load\n"
        "if True: import deep\n"
        "# import fake_comment\n"
        "s = 'import fake_string'\n"
        "t = \"\"\"\nimport fake_doc\n\"\"\"\n"
        "from m import (\n    n,\n    o,\n)\n"
        "load('dyn.one')\n"
        "importlib.import_module(\"dyn.two\")\n";
    const python::ImportContext context{"/r/pkg/sub", "/r/pkg", "pkg"};
    const std::vector<std::string> tree = python::read_import_texts(text, context);
    const std::vector<std::string> read = without_tree([&] { return python::read_import_texts(text, context); });
    // "from .sibling import x" gives the module alone, while "from . import y, z as w" gives one
    // entry for each name, under the name before "as". The list keeps source order, and the
    // parenthesised import over several lines gives just "m".
    EXPECT_EQ(read, (std::vector<std::string>{"os", "a.b", ".sub.sibling", ".sub.y", ".sub.z", "importlib", "deep", "m",
                                              "dyn.one", "dyn.two"}));
    EXPECT_EQ(read, tree);
}

TEST_F(ReadWithoutATree, JavaScriptAndTypeScript) {
    // Counted by imported name, this makes 11: one for the style sheet, three from react, one each
    // for the namespace and the type, two from './multi', one from the hole in the template, one
    // lazy import and one glob. The text of the template, the comment and the method obj.import
    // add nothing.
    const std::string text =
        "import './side.css';\n"
        "import React, { useState, default as D } from \"react\";\n"
        "import * as ns from '../ns';\n"
        "import type { T } from './types';\n"
        "import {\n  a,\n  b as c,\n} from './multi';\n"
        "// import fake from 'comment';\n"
        "const s = `import fake from 'template' ${import('./in-template')}`;\n"
        "const x = obj.import('not-one');\n"
        "const lazy = import('./lazy');\n"
        "const all = import.meta.glob('./pages/*.ts');\n";
    const std::set<std::string> workspace{"web"};
    const std::set<std::string> outside{"react"};
    const std::filesystem::path directory = "/nowhere/web";
    const javascript::ImportContext context{"web::src::m", "web", workspace, outside, "src/m.ts", directory};
    const auto shown = [](const std::vector<core::DependencyReference>& refs) {
        std::vector<std::string> out;
        for (const core::DependencyReference& ref : refs) {
            // The location is dereferenced without a check, so each reference has to carry one.
            // Line and statement are part of the string because the text road must report the same
            // place as the tree, not just the same name.
            out.push_back(ref.package + " " + ref.module_path.value_or("-") + " " + ref.item + " @" +
                          std::to_string(ref.location->line) + " " + ref.location->statement);
        }
        return out;
    };
    // The same text goes through each grammar. "import type" is not JavaScript, yet the result
    // under that grammar has to be the same as well.
    for (const javascript::SourceGrammar grammar :
         {javascript::SourceGrammar::TypeScript, javascript::SourceGrammar::Tsx,
          javascript::SourceGrammar::JavaScript}) {
        SCOPED_TRACE(static_cast<int>(grammar));
        const auto tree = shown(javascript::extract_imports_from_js_content(text, grammar, context));
        const auto read =
            shown(without_tree([&] { return javascript::extract_imports_from_js_content(text, grammar, context); }));
        // Fixes the number, so that the comparison after it cannot pass on two lists that lack the
        // same reference.
        EXPECT_EQ(read.size(), 11u);
        EXPECT_EQ(read, tree);
    }
}

// Each case: imports after text that once made the text reader lose them, or
// decoys it once took for imports; and imports after a syntax error, which the tree
// reads as text. The tree and the text alone give the expected references.
TEST_F(ReadWithoutATree, ScriptsKeepTheirImportsAndTakeNoDecoys) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;  // module path, item, line
    };
    const Case cases[] = {
        {"const r = /^\\/*/;\nimport {a} from './a';\n", {"src::a a @2"}},
        {"const r = /`/;\nimport {a} from './a';\n", {"src::a a @2"}},
        {"const r = /[/'`]import x from 'y'/g;\nimport {a} from './a';\n", {"src::a a @2"}},
        {"function f(s) { return /\"/.test(s) / 2; }\nimport b, {c as d} from './b';\n",
         {"src::b default @2", "src::b c @2"}},
        {"const n = a / b / c;\nimport * as e from './e';\n", {"src::e e @2"}},
        {"const t = `${`${'`'}`}` + `\nimport x from './fake'\n${f}`;\nimport './g';\n", {"src::g g @4"}},
        {"const s = \"import x from './fake'\"; // import y from './fake'\n/* import z from './fake' */\n", {}},
        {"import {\n  h,\n  i as j,\n} from './h';\nconst k = import('./k');\n",
         {"src::h h @1", "src::h i @1", "src::k k @5"}},
        {"import { \"a-b\" as c, d } from './m';\nimport defer * as ns from './n';\n"
         "const p = import.defer('./p');\nimport source s from './s';\n",
         {"src::m \"a-b\" @1", "src::m d @1", "src::n n @2", "src::s default @4", "src::p p @3"}},
        // A syntax error and stray brackets before them hide no import.
        {"export const c = 1 +;\n)]}[({\nimport {a} from './a';\nimport {b} from './b';\n",
         {"src::a a @3", "src::b b @4"}},
        // Error recovery once read the statement after these as type arguments or an
        // operand; an error after the imports changes nothing.
        {"import {b} from './b';\na<b,\nimport {a} from './a';\nexport const c = 1;\n", {"src::b b @1", "src::a a @3"}},
        {"1 +\nimport {a} from './a';\nconst d = import('./d');\n", {"src::a a @2", "src::d d @3"}},
        {"import {a} from './a';\nconst d = import('./d');\nexport const c = a<b,\n", {"src::a a @1", "src::d d @2"}},
    };
    const std::set<std::string> workspace{"web"};
    const std::set<std::string> outside;
    const std::filesystem::path directory = "/nowhere/web";
    const javascript::ImportContext context{"web::src::m", "web", workspace, outside, "src/m.ts", directory};
    const auto shown = [](const std::vector<core::DependencyReference>& refs) {
        std::vector<std::string> out;
        for (const core::DependencyReference& ref : refs) {
            out.push_back(ref.module_path.value_or("-") + " " + ref.item + " @" + std::to_string(ref.location->line));
        }
        return out;
    };
    for (const javascript::SourceGrammar grammar :
         {javascript::SourceGrammar::TypeScript, javascript::SourceGrammar::Tsx,
          javascript::SourceGrammar::JavaScript}) {
        for (const Case& c : cases) {
            // The grammar's number goes with the text, because each case runs once for each
            // grammar and the text alone would not tell which run failed.
            SCOPED_TRACE(std::to_string(static_cast<int>(grammar)) + ": " + c.text);
            EXPECT_EQ(shown(javascript::extract_imports_from_js_content(c.text, grammar, context)), c.expected);
            EXPECT_EQ(shown(without_tree(
                          [&] { return javascript::extract_imports_from_js_content(c.text, grammar, context); })),
                      c.expected);
        }
    }
}

TEST_F(ReadWithoutATree, PythonKeepsItsImportsAndTakesNoDecoys) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    // A string decides most of the early cases: in the third, the backslash at the line's end
    // carries a plain string on, so "import fake" is still inside it. Imports also count behind a
    // colon or a semicolon, and an import that goes on after a backslash keeps its later names. A
    // bracket left open in "x = [" must not join the next line to the expression.
    const Case cases[] = {
        {"s = \"\"\"\\\"\"\"\n\"\"\"\nfrom app.a import A\n", {"app.a"}},
        {"s = '''\\'''\nimport fake\n'''\nimport real\n", {"real"}},
        {"s = \"a\\\nimport fake\"\nimport real\n", {"real"}},
        {"x = (1,\n  2)\nif x: import a; import b\n", {"a", "b"}},
        {"from . import a, \\\n    b\nlazy import d\n", {".sub.a", ".sub.b", "d"}},
        // A broken statement before it hides no import.
        {"def f(:\n    pass\nfrom pkg import n\n", {"pkg"}},
        {"x = [\nimport os\n", {"os"}},
        // Error recovery once read `1 + pkg.n` here.
        {"import os\n1 +\nimport pkg.n\n", {"os", "pkg.n"}},
        {"import os\nx = f(\n", {"os"}},
    };
    const python::ImportContext context{"/r/pkg/sub", "/r/pkg", "pkg"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(python::read_import_texts(c.text, context), c.expected);
        EXPECT_EQ(without_tree([&] { return python::read_import_texts(c.text, context); }), c.expected);
    }
}

TEST_F(ReadWithoutATree, PhpTakesNoUseFromStrings) {
    // Each decoy is put behind this one real import, so a reader that finds nothing fails just as
    // one that takes the decoy does.
    const std::string head = "<?php\nnamespace App;\nuse Real\\A;\n";
    // The string forms are a heredoc, a quoted heredoc with an indented end, a nowdoc and plain
    // quotes over several lines. "#[Attr]" must not be taken for a comment, and the "use" behind
    // it takes a trait. In the last decoy the apostrophe in the markup opens no string, and the
    // "?>" inside a line comment still ends the code.
    const char* const decoys[] = {
        "$s = <<<EOT\nuse Fake\\B;\nEOT;\n",
        "$s = <<<\"EOT\"\n  use Fake\\B;\n  EOT;\n",
        "$s = <<<'EOT'\nuse Fake\\B;\nEOT;\n",
        "$s = 'a\nuse Fake\\B;\n';\n",
        "$s = \"a\nuse Fake\\B;\n\";\n",
        "#[Attr] class C { use Fake\\B; }\n",
        "?>\n<p>It's use Fake\\B;</p>\n<?php $x = 1; // ?> use Fake\\B;\n",
    };
    for (const char* decoy : decoys) {
        SCOPED_TRACE(decoy);
        const std::string text = head + decoy;
        // The list holds the result with a tree first and the one without second, and it lives for
        // the whole loop, as does the text both were read from.
        for (const php::PhpFileFacts& facts :
             {php::read_php_file_facts(text), without_tree([&] { return php::read_php_file_facts(text); })}) {
            // Stops the test if the count is wrong, since the next line takes the first clause
            // without looking.
            ASSERT_EQ(facts.clauses.size(), 1u);
            EXPECT_EQ(facts.clauses[0].text, "Real\\A");
        }
    }
}

TEST_F(ReadWithoutATree, CSharpAndJavaTakeNoImportsFromStrings) {
    using Read = std::vector<std::string> (*)(std::string_view text);
    // Lambdas without captures turn into the plain function pointers that the cases store.
    const Read usings = [](std::string_view text) { return csharp::parse_file(text).usings; };
    const Read imports = [](std::string_view text) { return java::parse_file(text).imports; };
    const std::string csharp_head = "using Real.A;\n";
    const std::string java_head = "package p;\nimport real.A;\n";
    struct Case {
        std::string text;
        Read read;
        std::string expected;  // the one import
    };
    // A quote inside a hole does not end the string around it, and a brace inside a string does
    // not end the hole: in f("}") the hole closes at the brace after the parenthesis. Doubled
    // braces are text, so "{{{x}}}" is a literal brace, a hole with x and a literal brace again. A
    // quote written as a character, '"', must not open a string that would swallow what follows.
    const Case cases[] = {
        {csharp_head + "class C { string s = @\"\nusing Fake.A;\n\"; }\n", usings, "Real.A"},
        {csharp_head + "class C { string s = @\"C:\\\"; string t = \"using Fake.A;\"; }\n", usings, "Real.A"},
        {csharp_head + "class C { string s = $@\"a\"\"\nusing Fake.A;\n\"; }\n", usings, "Real.A"},
        // The holes of interpolated strings hold code, strings among it.
        {csharp_head + "class C { string s = $@\"{\"a\"}\nusing Acme.App.Z;\n\"; }\n", usings, "Real.A"},
        {csharp_head + "class C { string s = @$\"{{\"\"{f(\"}\")}\nusing Acme.App.Z;\n\"; }\n", usings, "Real.A"},
        {csharp_head + "class C { string s = $\"{{{x}}} {\"a\"}\" + $\"\"\"\nusing Acme.App.Z;\n\"\"\"; }\n", usings,
         "Real.A"},
        {csharp_head + "class C { string s = \"\"\"\"\n\"\"\"\nusing Fake.A;\n\"\"\"\"; }\n", usings, "Real.A"},
        {csharp_head + "class C { string s = \"\"\"\nusing Fake.A;\n\"\"\"; char q = '\"'; }\n", usings, "Real.A"},
        {java_head + "@A(\"\"\"\n\\\"\"\"\nimport fake.B;\n\"\"\")\nclass C {}\n", imports, "real.A"},
        {java_head + "@A('\"')\nclass C {}\n", imports, "real.A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.read(c.text), std::vector<std::string>{c.expected});
        EXPECT_EQ(without_tree([&] { return c.read(c.text); }), std::vector<std::string>{c.expected});
    }
}

// A line in error above a file's header hides nothing of it, whatever error
// recovery makes of the declarations after it: each text gives, by its tree and by
// its text alone, what it gives without that line. An error after the header
// changes nothing.
TEST_F(ReadWithoutATree, ASyntaxErrorAboveTheHeaderHidesNone) {
    using Read = Header (*)(std::string_view text);
    const Read java = &java_header;
    const Read kotlin = &kotlin_header;
    const Read csharp = &csharp_header;
    const Read php = &php_header;
    // An error such as "class E {" or "fun f() {" opens a brace that nothing closes, so by
    // counting braces the imports after it would be inside a body. They still belong to the
    // header. In the cases named "in the last class" the '@' stands behind the header, and there
    // the error has nothing to hide.
    const LineInError cases[] = {
        {"Java, after the package",
         java,
         "package p;\n@import a.B;\nimport c.D;\nclass X {}\n",
         "<<<",
         {"p", {"a.B", "c.D"}}},
        {"Java, a class left open", java, "package p;\n@import a.B;\nclass X {}\n", "class E {", {"p", {"a.B"}}},
        {"Java, in the last class", java, "package p;\nimport a.B;\nclass X {\n@}\n", "<<<", {"p", {"a.B"}}},
        {"Kotlin, a function left open", kotlin, "package p\n@import a.B\nclass X\n", "fun f() {", {"p", {"a.B"}}},
        {"Kotlin, before the package", kotlin, "@package p\nimport a.B\nclass X\n", "fun f() {", {"p", {"a.B"}}},
        {"C#, before the namespace", csharp, "using A.B;\n@namespace N;\nclass X {}\n", "<<", {"N", {"A.B"}}},
        {"C#, before the usings", csharp, "@using A.B;\nnamespace N;\n", "a<b,", {"N", {"A.B"}}},
        {"C#, a method left open", csharp, "using A.B;\n@namespace N;\nclass X {}\n", "void f() {", {"N", {"A.B"}}},
        {"C#, in the last class", csharp, "using A.B;\nnamespace N;\nclass X {\n@}\n", "<<", {"N", {"A.B"}}},
        {"PHP, before the uses",
         php,
         "<?php\nnamespace App;\n@use App\\A;\nuse App\\B;\n",
         "<<<",
         {"App", {"App\\A", "App\\B"}}},
        // A `use` in a class body takes a trait, after a brace left open as before.
        {"PHP, a function left open",
         php,
         "<?php\nnamespace App;\n@use App\\A;\nclass C { use T; }\n",
         "function f() {",
         {"App", {"App\\A"}}},
    };
    for (const LineInError& c : cases) expect_read_as_without(c);
}

// A declaration keyword left alone (a declaration begun and left, or a modifier after
// it) takes nothing of the declaration after it for its name: each text gives, by its
// tree and by its text alone, what it gives without the stray words. A reserved word
// is never a name.
TEST_F(ReadWithoutATree, AKeywordLeftAloneHidesNoDeclaration) {
    using Read = Header (*)(std::string_view text);
    // These readers give imports but no package, so "-" fills that place and the same check can be
    // used for them as for the languages with a header.
    const Read go = [](std::string_view text) { return Header{"-", go_imports(text)}; };
    const Read python = [](std::string_view text) { return Header{"-", python_imports(text)}; };
    const Read script = [](std::string_view text) { return Header{"-", script_imports(text)}; };
    const Read rust = [](std::string_view text) { return Header{"-", rust_uses(text)}; };
    // The stray words end just before a real declaration, so "import" followed by "import q.X;"
    // must not yield a name made from the second keyword. The '@' may also stand at a line's end:
    // "use App\A@" becomes "use App\A as" and a break. In that PHP case App\B alone is expected,
    // with and without the error, as the first declaration has no semicolon in either text.
    const LineInError cases[] = {
        {"Java import", &java_header, "package p;\n@import q.X;\nclass A {}\n", "import", {"p", {"q.X"}}},
        {"Java static import", &java_header, "package p;\n@import q.X;\nclass A {}\n", "import static", {"p", {"q.X"}}},
        {"Java package", &java_header, "@package p;\nimport q.X;\n", "package", {"p", {"q.X"}}},
        {"Java name left unfinished", &java_header, "package p;\n@import q.X;\n", "import r.", {"p", {"q.X"}}},
        {"Kotlin import", &kotlin_header, "package p\n@import q.X\nclass A\n", "import", {"p", {"q.X"}}},
        {"Kotlin import before an alias",
         &kotlin_header,
         "package p\n@import q.X as Y\nimport r.Z\n",
         "import",
         {"p", {"q.X", "r.Z"}}},
        {"Kotlin package", &kotlin_header, "@package p\nimport q.X\n", "package", {"p", {"q.X"}}},
        {"Kotlin name left unfinished",
         &kotlin_header,
         "package p\n@import q.X\nclass A { val x: X? = null }\n",
         "import r.",
         {"p", {"q.X"}}},
        {"Kotlin name left unfinished before a package",
         &kotlin_header,
         "@package p\nimport q.X\n",
         "import r.",
         {"p", {"q.X"}}},
        {"Kotlin package left unfinished", &kotlin_header, "@package p\nimport q.X\n", "package r.", {"p", {"q.X"}}},
        {"C# using", &csharp_header, "@using Q.X;\nnamespace N;\n", "using", {"N", {"Q.X"}}},
        {"C# static using", &csharp_header, "@using Q.X;\nnamespace N;\n", "using static", {"N", {"Q.X"}}},
        {"C# global using", &csharp_header, "@using Q.X;\nnamespace N;\n", "global using", {"N", {"Q.X"}}},
        {"C# namespace", &csharp_header, "using Q.X;\n@namespace N;\nclass A {}\n", "namespace", {"N", {"Q.X"}}},
        {"C# name left unfinished", &csharp_header, "@using Q.X;\nnamespace N;\n", "using R.", {"N", {"Q.X"}}},
        {"C# namespace left unfinished", &csharp_header, "using Q.X;\n@namespace N;\n", "namespace R.", {"N", {"Q.X"}}},
        {"PHP use", &php_header, "<?php\nnamespace App;\n@use App\\A;\n", "use", {"App", {"App\\A"}}},
        {"PHP use function", &php_header, "<?php\nnamespace App;\n@use App\\A;\n", "use function", {"App", {"App\\A"}}},
        {"PHP group", &php_header, "<?php\nnamespace App;\n@use App\\A;\n", "use App\\{B,", {"App", {"App\\A"}}},
        {"PHP alias", &php_header, "<?php\nnamespace App;\nuse App\\A@\nuse App\\B;\n", " as", {"App", {"App\\B"}}},
        {"Go import", go, "package p\n\n@import (\n\t\"example.org/m/a\"\n)\n", "import", {"-", {"example.org/m/a"}}},
        {"Python import", python, "import a\n@import b\n", "import", {"-", {"a", "b"}}},
        {"Python from", python, "import a\n@from b import c\n", "from", {"-", {"a", "b"}}},
        {"Python alias", python, "import a@\nimport b\n", " as", {"-", {"a", "b"}}},
        {"Python names", python, "from a import b@\nimport c\n", ", ", {"-", {"a", "c"}}},
        {"TypeScript import", script, "@import {a} from './a';\n", "import", {"-", {"src::a a"}}},
        {"TypeScript type import", script, "@import {a} from './a';\n", "import type", {"-", {"src::a a"}}},
        {"TypeScript namespace", script, "@import {a} from './a';\n", "import * as", {"-", {"src::a a"}}},
        {"TypeScript names", script, "@import {a} from './a';\n", "import {b,", {"-", {"src::a a"}}},
        {"Rust use", rust, "use crate::b::B;\n@use crate::c::C;\n", "use", {"-", {"b B", "c C"}}},
        {"Rust pub use", rust, "use crate::b::B;\n@pub use crate::c::C;\n", "pub use", {"-", {"b B", "c C"}}},
        {"Rust path", rust, "use crate::b::B;\n@use crate::c::C;\n", "use crate::d::", {"-", {"b B", "c C"}}},
    };
    // The case goes in as it is. The broken text is made inside the call, so the table stays
    // readable as correct code with one mark in it.
    for (const LineInError& c : cases) expect_read_as_without(c);
}

// A Dart directive left unfinished, its `;` not yet written, takes no word of the
// directive after it for a prefix or a name it shows, nor its URI for part of its own.
TEST_F(ReadWithoutATree, AnUnfinishedDirectiveHidesNoneAfterIt) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    // In the first case the word after "as" is the "import" of the next line; taken as the prefix,
    // it would hide b.dart. After "show" or "hide A," the same holds for "export" and "part". Dart
    // joins string literals that stand side by side, so where the semicolon alone is missing, the
    // keyword between the two URIs has to keep them apart. The targets of export and part are
    // listed along with those of import.
    const Case cases[] = {
        {"import 'package:app/a.dart' as\nimport 'package:app/b.dart';\n",
         {"package:app/a.dart", "package:app/b.dart"}},
        {"import 'package:app/a.dart' show\nexport 'package:app/b.dart';\n",
         {"package:app/a.dart", "package:app/b.dart"}},
        {"import 'package:app/a.dart' hide A,\npart 'b.dart';\n", {"package:app/a.dart", "b.dart"}},
        {"import 'package:app/a.dart'\nimport 'package:app/b.dart';\n", {"package:app/a.dart", "package:app/b.dart"}},
        {"export 'package:app/a.dart'\npart 'b.dart';\nclass A {}\n", {"package:app/a.dart", "b.dart"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dart_uris(c.text), c.expected);
        EXPECT_EQ(without_tree([&] { return dart_uris(c.text); }), c.expected);
    }
}

// A broken statement before them hides no use declaration, and a trait's `use` in a
// broken class body is none.
TEST_F(ReadWithoutATree, PhpReadsItsRegionsInErrorAsText) {
    // The stray closing brackets outnumber the opening ones, so a depth count that went below zero
    // and stayed there would misplace what follows. Real\B after them is still a declaration of
    // the file, while T sits in the class body and is not one.
    const std::string text =
        "<?php\nnamespace App;\nuse Real\\A;\n$x = (1 + ;\n)]}[(\nuse Real\\B;\nclass C { use T; function f( }\n";
    for (const php::PhpFileFacts& facts :
         {php::read_php_file_facts(text), without_tree([&] { return php::read_php_file_facts(text); })}) {
        std::vector<std::string> names;
        for (const php::UseClause& clause : facts.clauses) names.push_back(clause.text);
        EXPECT_EQ(facts.namespace_name, "App");
        // Holding the names in order shows both that Real\B behind the broken lines is found and
        // that the trait T is left out.
        EXPECT_EQ(names, (std::vector<std::string>{"Real\\A", "Real\\B"}));
    }
}

// A file whose tree is one region in error is read as text: the walks above the
// regions once asked for the root's parent, which it has not.
TEST_F(ReadWithoutATree, PhpTreeWhollyInError) {
    const std::string text =
        "<?php\ndeclarmespace Shop\\Cart;\n\nuse Shop\\Model\\{Product, Price as P};{Product, Price as P};\n"
        "use function Shop\\Util\\helper;\nuse const Shop\\Util\\LI;MT\nIuse Psr\\Log\\LogferInterface;\n\n"
        "final class Cart\n{\n    use TraitA;\n    public function add(Product $p): void {}\n}\n";
    const php::PhpFileFacts tree = php::read_php_file_facts(text);
    const php::PhpFileFacts read = without_tree([&] { return php::read_php_file_facts(text); });
    // The text is too garbled for an expected list to be written down, so the two roads are held
    // to each other: the same namespace, or none in both, and the same number of clauses.
    EXPECT_EQ(tree.namespace_name, read.namespace_name);
    EXPECT_EQ(tree.clauses.size(), read.clauses.size());
}

// The directive forms the tree names oddly are named alike from the text: an alias
// of a type the tree holds no name for is its alias.
TEST_F(ReadWithoutATree, DirectiveFormsReadAsTheTreeReadsThem) {
    const std::string csharp_text =
        "using global::A.B;\nusing X = Func<int>;\nusing Y = A.B<int, string>;\nusing Z = int;\nusing W = A.C;\n"
        "namespace N;\n";
    // An alias gives its target where that is a dotted name, even with type arguments, whose
    // blanks are dropped: "A.B<int, string>" becomes "A.B<int,string>". For "Func<int>" and "int"
    // the alias itself is listed, hence "X" and "Z".
    const std::vector<std::string> usings{"global::A.B", "X", "A.B<int,string>", "Z", "A.C"};
    EXPECT_EQ(csharp::parse_file(csharp_text).usings, usings);
    EXPECT_EQ(without_tree([&] { return csharp::parse_file(csharp_text).usings; }), usings);
    const std::string kotlin_text = "package p\nimport a.`b-c`.D\nimport e.F\n";
    // The backquotes stay part of the name, and the hyphen between them does not end it, so the
    // segment after it still belongs to the same import.
    const std::vector<std::string> imports{"a.`b-c`.D", "e.F"};
    EXPECT_EQ(kotlin::parse_file(kotlin_text).imports, imports);
    EXPECT_EQ(without_tree([&] { return kotlin::parse_file(kotlin_text).imports; }), imports);
}

// A comment or a string left open at the end of a file runs to its end: the text
// in it is never an import, on the tree's road or the text's, whatever the parser's
// error recovery makes of it. Each case holds one real import before the decoy.
TEST_F(ReadWithoutATree, UnterminatedCommentsAndStringsHoldNoImport) {
    using Read = std::vector<std::string> (*)(std::string_view text);
    const Read java_imports = [](std::string_view text) { return java::parse_file(text).imports; };
    const Read kotlin_imports = [](std::string_view text) { return kotlin::parse_file(text).imports; };
    const Read csharp_usings = [](std::string_view text) { return csharp::parse_file(text).usings; };
    // Uses the header helper and drops the namespace, as the cases here compare nothing but the
    // imports.
    const Read php_uses = [](std::string_view text) { return php_header(text).imports; };
    struct Case {
        const char* name;
        std::string text;
        Read read;
        std::vector<std::string> expected;
    };
    // Each decoy stands on a line of its own or right behind the opener, written just as a real
    // import would be, so only the open comment or string keeps it out. The languages differ in
    // which quotes run over lines: a plain single quote does in PHP and a plain double quote does
    // in Rust, whereas Go, Dart, Python and Java need their raw, triple-quoted or text-block
    // forms.
    const Case cases[] = {
        {"Java comment", "package p;\nimport real.A;\nclass X {}\n/* import com.acme.z.Z;", java_imports, {"real.A"}},
        {"Java text block",
         "package p;\nimport real.A;\nclass X { String s = \"\"\"\nimport com.acme.z.Z;\n",
         java_imports,
         {"real.A"}},
        {"Kotlin comment", "package p\nimport real.A\nclass X\n/* import com.acme.z.Z\n", kotlin_imports, {"real.A"}},
        {"Kotlin raw string",
         "package p\nimport real.A\nval s = \"\"\"\nimport com.acme.z.Z\n",
         kotlin_imports,
         {"real.A"}},
        {"Go comment",
         "package b\n\nimport \"example.org/svc/a\"\n\n/* import \"example.org/svc/z\"",
         go_imports,
         {"example.org/svc/a"}},
        {"Go raw string",
         "package b\n\nimport \"example.org/svc/a\"\n\nvar s = `\nimport \"example.org/svc/z\"\n",
         go_imports,
         {"example.org/svc/a"}},
        {"Dart comment",
         "import 'package:app/a.dart';\n/* import 'package:app/z.dart';",
         dart_uris,
         {"package:app/a.dart"}},
        {"Dart string",
         "import 'package:app/a.dart';\nvar s = '''\nimport 'package:app/z.dart';\n",
         dart_uris,
         {"package:app/a.dart"}},
        {"PHP comment", "<?php\nnamespace Shop\\A;\nuse Shop\\B;\n/* use Shop\\Z;", php_uses, {"Shop\\B"}},
        {"PHP string", "<?php\nnamespace Shop\\A;\nuse Shop\\B;\n$s = 'a\nuse Shop\\Z;\n", php_uses, {"Shop\\B"}},
        {"C# comment", "using Acme.A;\nnamespace N;\n/* using Acme.Z;", csharp_usings, {"Acme.A"}},
        {"C# verbatim string",
         "using Acme.A;\nnamespace N;\nclass C { string s = @\"\nusing Acme.Z;\n",
         csharp_usings,
         {"Acme.A"}},
        {"Python string", "import real\ns = \"\"\"\nimport fake\n", python_imports, {"real"}},
        {"TypeScript comment", "import {a} from './a';\n/* import {z} from './z';", script_imports, {"src::a a"}},
        {"TypeScript template",
         "import {a} from './a';\nconst s = `\nimport {z} from './z';\n",
         script_imports,
         {"src::a a"}},
        {"Rust comment", "use crate::b::B;\n/* use crate::z::zz;", rust_uses, {"b B"}},
        {"Rust string", "use crate::b::B;\nconst S: &str = \"\nuse crate::z::zz;\n", rust_uses, {"b B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read with the parser first, where error recovery might turn the open text into
        // declarations, and then from the text alone.
        EXPECT_EQ(c.read(c.text), c.expected);
        EXPECT_EQ(without_tree([&] { return c.read(c.text); }), c.expected);
    }
}

// The WARN of a give-up says what is done with the file instead.
TEST_F(ReadWithoutATree, TheWarningSaysTheImportsAreReadFromTheText) {
    const std::filesystem::path file = "src/A.java";
    // Names the file for messages logged while this object lives, which is how the path gets into
    // the warning although parse_file is given nothing but the text. It has to exist before the
    // parse, and the path is a named variable that outlives it.
    const treesitter::ParsingFile parsing(file);
    const SourceSummary read = without_tree([] { return java::parse_file("import a.B;\n"); });
    EXPECT_EQ(read.imports, std::vector<std::string>{"a.B"});
    // Compares the whole list, so it also checks that one give-up logs exactly one warning. The "0
    // steps" in it is the budget that without_tree sets.
    EXPECT_EQ(log_.warnings(), std::vector<std::string>{"src/A.java: the parser gave up after 0 steps of work; its "
                                                        "imports are read from its text alone, without a syntax tree"});
}

}  // namespace
}  // namespace quillmesh::scanner
