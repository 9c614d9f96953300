/*
 * Runs the extraction of Rust dependency references on short source texts and compares packages,
 * module paths, items, lines and statement texts with what is expected. One table of snippets is
 * read twice, with the parser at work and with a parse budget of zero, so the syntax tree and the
 * plain text have to give the same rows. Later tests take the two steps apart, collecting
 * candidates and resolving them, and check how long module paths are stored and cut. The contexts
 * only borrow the name sets and re-export maps of a fixture, so the fixture has to outlive the
 * calls, and names inserted into it later are seen through an existing context.
 */
#include "scanner/rust/use_paths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log_test_support.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::rust {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Package my-pkg (with a hyphen), a second workspace package other-pkg and a
// declared dependency loglib; no re-exports.
struct Fixture {
    // The packages are spelled with hyphens as in a manifest, while the snippets write
    // `other_pkg`. A match therefore depends on treating the two spellings as one name, and the
    // expected rows show that the reference keeps the underscore of the source.
    NameSet packages{"my-pkg", "other-pkg"};
    NameSet dependencies{"loglib", "serde"};
    ReExportMap items;
    ReExportMap modules;

    // "package|module_path|item@line", module path "~" when absent.
    std::vector<std::string> extract(std::string_view source, std::string_view current_path) {
        // The context is built per call because the module path differs from row to row. It holds
        // references to the four members, so whatever a test inserted before calling `extract`
        // takes part.
        const UseExtractionContext context{"/ws/src/file.rs", current_path, "my-pkg", packages,
                                           dependencies,      items,        modules};
        std::vector<std::string> out;
        for (const auto& r : extract_use_statements_with_re_exports(source, context)) {
            // "~" stands for an absent module path, so a path that is present but empty would show
            // as "||" and fail the comparison. The location is read without a check: a reference
            // lacking one breaks this helper instead of giving a row.
            out.push_back(r.package + "|" + r.module_path.value_or("~") + "|" + r.item + "@" +
                          std::to_string(r.location->line));
        }
        return out;
    }
};

// One snippet with the references it must give. The order of `expected` counts, because the tests
// compare element by element, and `name` is printed with a failure to tell which row broke.
struct Case {
    const char* name;
    const char* current_path;
    const char* source;
    std::vector<std::string> expected;
};

std::vector<Case> reference_cases() {
    // How a row resolves, taking "super twice": from `my-pkg::a::b::c` two `super` steps climb to
    // `my-pkg::a`, so `super::super::Z` becomes `my-pkg::a::Z` and is expected as package my-pkg,
    // module path a, item Z. An expected list that is empty is a real check too: the snippet holds
    // something that resembles a reference and must yield nothing.
    return {
        {"crate path", "my-pkg::a::b", "use crate::x::y::Z;", {"my-pkg|x::y|Z@1"}},
        {"super", "my-pkg::a::b", "use super::Z;", {"my-pkg|a|Z@1"}},
        {"self", "my-pkg::a::b", "use self::c::Z;", {"my-pkg|a::b::c|Z@1"}},
        {"crate in lib", "my-pkg::lib", "use crate::Z;", {"my-pkg|~|Z@1"}},
        {"self in lib", "my-pkg::lib", "use self::Z;", {"my-pkg|~|Z@1"}},
        {"super from mod.rs", "my-pkg::net::mod", "use super::Z;", {"my-pkg|~|Z@1"}},
        {"super twice", "my-pkg::a::b::c", "use super::super::Z;", {"my-pkg|a|Z@1"}},
        {"workspace package with underscore", "my-pkg::lib", "use other_pkg::x::Y;", {"other_pkg|x|Y@1"}},
        {"group with glob, rename and self",
         "my-pkg::lib",
         "use other_pkg::{a::B, c::*, d as e, self};",
         {"other_pkg|a|B@1", "other_pkg|~|d@1", "other_pkg|~|self@1"}},
        {"outside references keep their crate and item only",
         "my-pkg::lib",
         "use loglib::Logger;\nfn f(p: &str) { std::fs::read(p); }",
         {"loglib|~|Logger@1", "std|~|read@2"}},
        {"type-like paths never count",
         "my-pkg::lib",
         "fn f() { Foo::new(); let _ = Self::CONST; match s { Shape::Circle(r) => {} } }",
         {}},
        {"macro tokens are not read, the macro path is",
         "my-pkg::lib",
         "fn f() {\n    println!(\"{}\", other_pkg::f());\n    other_pkg::log!(\"x\");\n}",
         {"other_pkg|~|log@3"}},
        {"macro_rules bodies are not read", "my-pkg::lib", "macro_rules! m { () => { other_pkg::x::f() } }", {}},
        {"attribute arguments are not read, attribute paths are",
         "my-pkg::lib",
         "#[derive(other_pkg::Make)]\nstruct S;\n#[other_pkg::attr]\nfn f() {}",
         {"other_pkg|~|attr@3"}},
        {"types and their generic arguments",
         "my-pkg::lib",
         "fn f(v: other_pkg::x::T) -> List<other_pkg::y::U> { todo!() }",
         {"other_pkg|x|T@1", "other_pkg|y|U@1"}},
        {"restricted visibility", "my-pkg::lib", "pub(in crate::a) fn f() {}\npub(crate) fn g() {}", {"my-pkg|~|a@1"}},
        {"use inside an inline module", "my-pkg::lib", "mod inner { use super::Z; }", {"my-pkg|~|Z@1"}},
        {"path through a declared module", "my-pkg::lib", "mod inner;\nfn f() { inner::f(); }", {"my-pkg|inner|f@2"}},
        {"declared module wins over a dependency",
         "my-pkg::lib",
         "mod loglib;\nfn f() -> loglib::X { todo!() }",
         {"my-pkg|loglib|X@2"}},
        {"duplicates keep the first location",
         "my-pkg::lib",
         "use other_pkg::x::Y;\n\nfn f(y: other_pkg::x::Y) {}",
         {"other_pkg|x|Y@1"}},
        {"a use of a crate no manifest names", "my-pkg::lib", "use a::b::c;", {"a|~|c@1"}},
        {"use inside a function body", "my-pkg::a", "fn f() { use crate::m::N; }", {"my-pkg|m|N@1"}},
        {"qualified self type",
         "my-pkg::lib",
         "fn f() -> <T as other_pkg::Tr>::Out { todo!() }",
         {"other_pkg|Tr|Out@1"}},
        {"a region in error is read as text, the rest of the tree as usual",
         "my-pkg::lib",
         "use other_pkg::{A, B};\nuse other_pkg::{A, B};\npub use other_pkg::c::D;\nfn (",
         {"other_pkg|~|A@1", "other_pkg|~|B@1", "other_pkg|c|D@3"}},
        {"brace lists in a region in error give their members",
         "my-pkg::lib",
         "fn (\nuse other_pkg::{c::D, e::{F, G as H}, i::*, r#type::J};\npub(crate) use crate::{\n    k::L,\n};\n"
         "fn ok(v: other_pkg::m::N) {}",
         {"other_pkg|c|D@2", "other_pkg|e|F@2", "other_pkg|e|G@2", "other_pkg|type|J@2", "my-pkg|k|L@3",
          "other_pkg|m|N@6"}},
        // Error recovery once took the `use` after it into a region in error without
        // its ';', where the reader of the region found no declaration.
        {"an error above the last use hides none, and the rest is read as the tree reads it",
         "my-pkg::lib",
         "use other_pkg::a::B;\n<<<\nuse other_pkg::c::D;\n\npub(super) fn f(x: other_pkg::e::F) {}\n",
         {"other_pkg|a|B@1", "other_pkg|c|D@3", "other_pkg|e|F@5"}},
        {"a lone ':' in a region in error makes no use tree",
         "my-pkg::lib",
         "use :;\nuse other_pkg::e::F;\n",
         {"other_pkg|e|F@2"}},
        {"newer syntax: unsafe extern blocks and safe items",
         "my-pkg::lib",
         "use other_pkg::a::B;\nunsafe extern \"C\" {\n    pub safe fn f() -> i32;\n}\nuse other_pkg::{c::D, E};\n"
         "fn g(x: other_pkg::f::G) {}",
         {"other_pkg|a|B@1", "other_pkg|c|D@5", "other_pkg|~|E@5", "other_pkg|f|G@6"}},
        {"raw identifiers name the module",
         "my-pkg::lib",
         "use crate::r#type::Kind;\nfn f() -> other_pkg::r#mod::T { todo!() }\nmod r#async { use super::Z; }",
         {"my-pkg|type|Kind@1", "other_pkg|mod|T@2", "my-pkg|~|Z@3"}},
        {"empty file", "my-pkg::lib", "", {}},
        {"lists over lines, with a trailing comma, a comment, raw names, nothing or one member",
         "my-pkg::lib",
         "use other_pkg::{\n    a::B,\n\tC,\n};\nuse other_pkg::{d::E, /* F, */ G};\nuse other_pkg::{r#type::H, I ,};\n"
         "use other_pkg::{};\nuse other_pkg::{ j::K };\nuse other_pkg::{l::{M}, n::O};",
         {"other_pkg|a|B@1", "other_pkg|~|C@1", "other_pkg|d|E@5", "other_pkg|~|G@5", "other_pkg|type|H@6",
          "other_pkg|~|I@6", "other_pkg|j|K@8", "other_pkg|l|M@9", "other_pkg|n|O@9"}},
        {"paths written with spaces, comments, a leading '::' or letters beyond ASCII",
         "my-pkg::lib",
         "use other_pkg :: a::B;\nuse other_pkg::/* c */c::D;\nuse ::other_pkg::e::F;\npub use "
         "other_pkg::\u00e9t\u00e9::G;\n"
         "pub(crate) use other_pkg::h::I;\nfn f(x: other_pkg :: j::K, y: ::other_pkg::l::M) { "
         "other_pkg::n::O::<u8>::p(); }",
         {"other_pkg|a|B@1", "other_pkg|c|D@2", "other_pkg|e|F@3", "other_pkg|\u00e9t\u00e9|G@4", "other_pkg|h|I@5",
          "other_pkg|j|K@6", "other_pkg|l|M@6", "other_pkg|n::O|p@6"}},
        {"groups from the crate, self, super, a declared module and a leading '::'",
         "my-pkg::a::b",
         "mod m;\nuse crate::x::{Y, z::W, self};\nuse self::{P, q::R};\nuse super::{S, super::T};\nuse m::{U, v::V};\n"
         "use ::other_pkg::{A, b::C};\nuse crate::{D};",
         {"my-pkg|x|Y@2", "my-pkg|x::z|W@2", "my-pkg|x|self@2", "my-pkg|a::b|P@3", "my-pkg|a::b::q|R@3", "my-pkg|a|S@4",
          "my-pkg|~|T@4", "my-pkg|a::b::m|U@5", "my-pkg|a::b::m::v|V@5", "other_pkg|~|A@6", "other_pkg|b|C@6",
          "my-pkg|~|D@7"}},
        {"attribute path of an inline module whose body names nothing",
         "my-pkg::lib",
         "#[other_pkg::attr]\n// note\nmod quiet {\n    fn g() {}\n}",
         {"other_pkg|~|attr@1"}},
        {"runs of attributes and comments belong to the item after them, at the top and in a body",
         "my-pkg::lib",
         "#[other_pkg::a]\n#[cfg(x)]\n// c\n#[other_pkg::b]\nuse other_pkg::c::D;\n#[other_pkg::e]\n/// doc\n"
         "#[other_pkg::f]\nfn g() {\n    #[other_pkg::h]\n    #[other_pkg::i]\n    use other_pkg::j::K;\n"
         "    #[other_pkg::l]\n    #[other_pkg::m]\n    let x = 1;\n}\n#[other_pkg::n]\n#[other_pkg::o]\nmod p {}",
         {"other_pkg|c|D@1", "other_pkg|~|e@6", "other_pkg|~|f@8", "other_pkg|j|K@10", "other_pkg|~|l@13",
          "other_pkg|~|m@14", "other_pkg|~|n@17", "other_pkg|~|o@18"}},
        {"a region in error: a use runs up to the next ';', groups left open at its end give nothing",
         "my-pkg::lib",
         "fn (\nuse other_pkg::{\n    c::D,\n};\nuse other_pkg::e::F;\nuse other_pkg::{g::H,\nuse other_pkg::{\n",
         {"other_pkg|c|D@2", "other_pkg|e|F@5"}},
        {"single-segment use in a body without any path",
         "my-pkg::a",
         "fn f() {\n    let x = 1;\n    {\n        use other_pkg;\n    }\n}",
         {"other_pkg|~|other_pkg@4"}},
        {"path texts in strings and comments name nothing",
         "my-pkg::lib",
         "/* other_pkg::x::Y use */\nconst S: &str = \"other_pkg::x::Y\";\nfn used(user: u8) {}",
         {}},
        // What the text alone must not be misled by: every form of comment and string
        // the language writes, and quotes that open none.
        {"uses in nested comments, multi-line, raw and byte strings name nothing",
         "my-pkg::lib",
         "/* a /* nested */\nuse other_pkg::a::A;\n*/\nconst S: &str = \"x\n  use other_pkg::b::B;\n\";\n"
         "const R: &str = r#\"\"\n use other_pkg::c::C; \"#;\nconst T: &[u8] = br\"\\\";\nconst U: &[u8] = "
         "b\"\\\"\nuse other_pkg::d::D;\";\nuse other_pkg::e::E;",
         {"other_pkg|e|E@12"}},
        {"character literals and lifetimes",
         "my-pkg::lib",
         "fn f<'a>(x: &'a str) -> char { '\"' }\nuse other_pkg::a::A;\nconst C: char = '\\'';\n"
         "const D: u8 = b'\"';\nuse other_pkg::b::B;\nfn g<'b>(y: &'b other_pkg::c::C) {}",
         {"other_pkg|a|A@2", "other_pkg|b|B@5", "other_pkg|c|C@6"}},
        {"visibilities, doc comments and groups over lines",
         "my-pkg::lib",
         "pub use other_pkg::a::A;\npub(crate) use other_pkg::b::B;\n/// doc\n// plain\n#[cfg(x)]\n"
         "pub(in crate::m) use other_pkg::{\n    c::C,\n    d::{self, D as E},\n};\n//// no doc\n"
         "use other_pkg::f::F;\n/** doc */ use other_pkg::g::G;",
         {"other_pkg|a|A@1", "other_pkg|b|B@2", "other_pkg|c|C@3", "other_pkg|d|self@3", "other_pkg|d|D@3",
          "other_pkg|f|F@11", "other_pkg|g|G@12"}},
        {"ranges, generic arguments between segments and generic traits of qualified paths",
         "my-pkg::lib",
         "fn f() {\n    for _ in 0..std::cmp::min(a, b) {}\n    let s = &b[..crate::io::X];\n"
         "    let m = std::mem::MaybeUninit::<other_pkg::a::T>::zeroed();\n"
         "    <Vec<T> as other_pkg::Tr<other_pkg::b::U>>::g();\n    other_pkg::V::<[u8; 0]>::new();\n}",
         {"std|~|min@2", "my-pkg|io|X@3", "std|~|zeroed@4", "other_pkg|a|T@4", "other_pkg|Tr|g@5", "other_pkg|b|U@5",
          "other_pkg|V|new@6"}},
    };
}

// The matcher wants the same length and order, so a surplus reference fails a row as surely as a
// lost one.
TEST(UsePaths, ReferencesOfUseDeclarationsAndPaths) {
    for (const Case& c : reference_cases()) {
        // A new fixture per row keeps the re-export maps empty, so these rows test reading and
        // path resolution alone.
        Fixture f;
        EXPECT_THAT(f.extract(c.source, c.current_path), ElementsAreArray(c.expected)) << c.name;
    }
}

// A file the parser gives up on is read from its text alone, and gives what its
// tree gives: the same references on the same lines.
TEST(UsePaths, TheTextAloneReadsWhatTheTreeReads) {
    // Nothing asserts on the captured log; the object matters for its lifetime only. Being
    // declared before the budget, it is destroyed after it.
    testing::LogCapture log;
    // The first limit of zero makes the parser give up on the snippets, while the memory limit
    // stays at its usual maximum. The budget holds for the lifetime of this object, so it needs a
    // name: a temporary would be gone before the loop starts.
    const treesitter::BudgetInEffect none(treesitter::ParseBudget{0, treesitter::kMaxParseMemory});
    for (const Case& c : reference_cases()) {
        Fixture f;
        EXPECT_THAT(f.extract(c.source, c.current_path), ElementsAreArray(c.expected)) << c.name;
    }
}

// A file with syntax errors gives whole statements, as a file without them does: its
// tree is read where it is sound, and each region in error, or the whole text when
// the parser gives up, is read statement by statement from its tokens. So a `use`
// counts behind any visibility and over any number of lines, a group gives its
// members, a path outside a `use` counts, and a declaration written twice gives its
// references once; never one-line `use` lines alone, groups cut to their prefix and
// repeats kept. The rows hold on the tree's road and on the text's.
TEST(UsePaths, FilesWithSyntaxErrorsGiveWholeStatements) {
    const Case cases[] = {
        {"the same line twice gives one reference",
         "my-pkg::lib",
         "fn (\nuse other_pkg::x::Y;\nuse other_pkg::x::Y;\n",
         {"other_pkg|x|Y@2"}},
        {"a group gives its members, not its prefix",
         "my-pkg::lib",
         "fn (\nuse other_pkg::{a::B, C};\n",
         {"other_pkg|a|B@2", "other_pkg|~|C@2"}},
        {"pub use and declarations over lines count",
         "my-pkg::lib",
         "fn (\npub use other_pkg::a::B;\nuse other_pkg::{\n    c::D,\n};\n",
         {"other_pkg|a|B@2", "other_pkg|c|D@3"}},
        {"paths outside use declarations count",
         "my-pkg::lib",
         "use other_pkg::a::B;\nfn (\nfn f(x: other_pkg::e::F) -> crate::g::H {}\n",
         {"other_pkg|a|B@1", "other_pkg|e|F@3", "my-pkg|g|H@3"}},
    };
    testing::LogCapture log;
    for (const Case& c : cases) {
        Fixture f;
        // This extraction must come before the budget below is constructed, since it is the one
        // that reads through the tree.
        EXPECT_THAT(f.extract(c.source, c.current_path), ElementsAreArray(c.expected)) << c.name << " (tree)";
        // Scoped to the loop body on purpose: the zero budget ends with this iteration, and the
        // next row's first extraction has the parser back. Moving it out of the loop would make
        // the "(tree)" check a second text check.
        const treesitter::BudgetInEffect none(treesitter::ParseBudget{0, treesitter::kMaxParseMemory});
        EXPECT_THAT(f.extract(c.source, c.current_path), ElementsAreArray(c.expected)) << c.name << " (text alone)";
    }
}

// Covers what a location holds: the file path as the context gives it, the first line of the
// statement, and the statement's text after tidying.
TEST(UsePaths, LocationsCarryFileLineAndStatement) {
    Fixture f;
    const UseExtractionContext context{"/ws/src/a.rs", "my-pkg::a", "my-pkg", f.packages,
                                       f.dependencies, f.items,     f.modules};
    // The snippet mixes the cases that affect the text: a plain comment that is not part of the
    // next statement, an attribute that is, one line ending in "\r\n", and trailing spaces after
    // the last function.
    const std::string source =
        "// header\n"
        "#[cfg(test)]\n"
        "use other_pkg::x::Y;\n"
        "use other_pkg::{\r\n"
        "    a::B,\n"
        "    c::D,\n"
        "};\n"
        "fn f(v: other_pkg::q::T) {}   \n";
    const auto refs = extract_use_statements_with_re_exports(source, context);
    // Fatal on a mismatch, because the checks below index into `refs`.
    ASSERT_EQ(refs.size(), 4u);
    EXPECT_EQ(refs[0].location->file, "/ws/src/a.rs");
    EXPECT_EQ(refs[0].location->line, 2u);
    EXPECT_EQ(refs[0].location->statement, "#[cfg(test)]\nuse other_pkg::x::Y;");
    EXPECT_EQ(refs[1].location->line, 4u);
    // The carriage return after the opening brace is gone from the expected text, so statements
    // read the same whatever line endings the file has.
    EXPECT_EQ(refs[1].location->statement, "use other_pkg::{\n    a::B,\n    c::D,\n};");
    // Both members come from one declaration, so both carry the whole declaration as their
    // statement and not just their own part of it.
    EXPECT_EQ(refs[2].location->statement, refs[1].location->statement);
    EXPECT_EQ(refs[3].location->line, 8u);
    // A path outside a `use` takes the line it stands on as its statement, here without the three
    // trailing spaces.
    EXPECT_EQ(refs[3].location->statement, "fn f(v: other_pkg::q::T) {}");
}

// Several statements share one line that is longer than the bound on a statement's text, followed
// by a long but ordinary group. Each reference must still show text that belongs to it.
TEST(UsePaths, AnOverlongLineGivesEachStatementItsOwnText) {
    Fixture f;
    const UseExtractionContext context{"/ws/src/a.rs", "my-pkg::a", "my-pkg", f.packages,
                                       f.dependencies, f.items,     f.modules};
    std::string group = "use other_pkg::{";
    // Every member goes on a line of its own, which makes the declaration 62 lines: the opening
    // line, 60 members and the closing one.
    for (int i = 0; i < 60; ++i) group += "\n    m" + std::to_string(i) + "::T,";
    group += "\n};";
    // The run of `kStatementBound` spaces alone fills the bound, so the first line exceeds it
    // whatever value the constant has.
    const std::string source = "#[cfg(test)] use other_pkg::x::Y; use other_pkg::{a::B, c::D}; fn f() { " +
                               std::string(kStatementBound, ' ') + "other_pkg::q::g(); }\n" + group + "\n";
    const auto refs = extract_use_statements_with_re_exports(source, context);
    // 64 is one reference for `x::Y`, two for the group `{a::B, c::D}`, one for the call of `q::g`
    // and 60 for the members of the second declaration.
    ASSERT_EQ(refs.size(), 64u);
    EXPECT_EQ(refs[0].location->statement, "#[cfg(test)] use other_pkg::x::Y;");
    EXPECT_EQ(refs[1].location->statement, "use other_pkg::{a::B, c::D};");
    EXPECT_EQ(refs[2].location->statement, refs[1].location->statement);
    // The call would normally show its whole line. That line is over the bound, so the path's own
    // text stands in for it.
    EXPECT_EQ(refs[3].location->statement, "other_pkg::q::g");
    // Lines that together pass the bound on lines, naming 60 paths: an ordinary
    // declaration, whole in each reference.
    EXPECT_EQ(refs[4].location->line, 2u);
    EXPECT_EQ(refs[4].location->statement, group);
    EXPECT_EQ(refs[63].location->statement, refs[4].location->statement);
}

TEST(UsePaths, AStatementsReferencesShareItsModulePath) {
    // A path of `depth` modules naming `names` items, written as one path before a
    // group or as groups nested one in the other; an item named again is one
    // reference, told from its first by its whole path however much of it is kept.
    enum class Again { kNone, kInTheGroup, kInASecondGroup };
    // Describes one generated declaration. `depth` counts the modules after the leading `a`,
    // `nested` gives each module a group of its own, and `cut` says whether the module path is
    // expected to be shortened.
    struct Shape {
        const char* name;
        int depth;
        int names;
        bool nested;
        bool cut;
        Again again = Again::kNone;
    };
    // The rows lie on both sides of the limit. With 400 modules the path is 2291 characters long,
    // so 100 names carry 229100 characters and stay whole, while 500 names would carry 1145500 and
    // are cut. Neither a long path nor many names is enough by itself: 3 names under the long path
    // and 3000 names under a short one stay whole.
    const Shape shapes[] = {
        {"an ordinary group", 3, 4, false, false},
        {"a long path naming a few items", 400, 3, false, false},
        {"a long path naming a hundred items", 400, 100, false, false},
        {"a long path naming many items", 400, 500, false, true},
        {"groups nested deep naming many items", 400, 500, true, true},
        {"a short path naming many items", 1, 3000, false, false},
        {"a long path naming an item twice", 400, 500, false, true, Again::kInTheGroup},
        {"groups nested deep naming an item twice", 400, 500, true, true, Again::kInTheGroup},
        {"a long path naming an item in two nested groups", 400, 500, false, true, Again::kInASecondGroup},
        {"a short path naming an item twice", 1, 3, false, false, Again::kInTheGroup},
    };
    Fixture f;
    const UseExtractionContext context{"/ws/src/lib.rs", "my-pkg::lib", "my-pkg", f.packages,
                                       f.dependencies,   f.items,       f.modules};
    for (const Shape& shape : shapes) {
        // `module` and `source` grow side by side: the first is the path every reference should
        // have, the second the declaration that spells it.
        std::string module = "a";
        std::string source = shape.nested ? "use crate::{a::{" : "use crate::a::";
        const bool two_groups = shape.again == Again::kInASecondGroup;
        for (int i = 0; i < shape.depth; ++i) {
            module += "::m" + std::to_string(i);
            // A second group names the last module again: `m398::{m399::{...}, m399::{X1}}`.
            const bool opens = shape.nested || (two_groups && i + 2 >= shape.depth);
            source += "m" + std::to_string(i) + (opens ? "::{" : "::");
        }
        // With nested or double groups the last module has already opened its brace in the loop
        // above, so only the plain form needs one here.
        if (!shape.nested && !two_groups) source += "{";
        for (int i = 0; i < shape.names; ++i) source += (i == 0 ? "X" : ", X") + std::to_string(i);
        if (shape.again == Again::kInTheGroup) source += ", X0";
        // Closes the group of the last module and names that module again beside it, so `X1` is
        // reached twice by the same whole path through different groups.
        if (two_groups) source += "}, m" + std::to_string(shape.depth - 1) + "::{X1}";
        // The braces have to balance or the snippet would be read as a region in error. The nested
        // form has opened one after `crate`, one after `a` and one per module, hence `depth + 2`;
        // in the other forms one is still open here.
        source += std::string(shape.nested ? shape.depth + 2 : 1, '}') + ";\n";
        const auto refs = extract_use_statements_with_re_exports(source, context);
        // A repeated item adds no reference, even where the module path is cut and the kept part
        // alone could not tell two paths apart.
        ASSERT_EQ(refs.size(), static_cast<std::size_t>(shape.names)) << shape.name;
        // The share is divided by candidates, not by references, so a repeated item still counts
        // here: 500 names with one repeated make 501.
        const std::size_t candidates = static_cast<std::size_t>(shape.names) + (shape.again == Again::kNone ? 0 : 1);
        // A cut path keeps its beginning, as many characters as one candidate's part of
        // `kStatementShare`, and ends in the marker.
        const std::string expected =
            shape.cut ? module.substr(0, kStatementShare / candidates) + std::string(kStatementCutMarker) : module;
        std::size_t carried = 0;
        for (const auto& r : refs) {
            EXPECT_EQ(r.package, "my-pkg") << shape.name;
            EXPECT_EQ(r.module_path, expected) << shape.name;
            carried += r.module_path->size();
        }
        // The repeated item stands last in the source but was already given at its first place, so
        // the last reference is still the highest-numbered name.
        EXPECT_EQ(refs.back().item, "X" + std::to_string(shape.names - 1)) << shape.name;
        if (shape.cut) {
            // The cut parts together stay within the share, since there are at most as many
            // references as candidates; the markers come on top, one per reference.
            EXPECT_LE(carried, kStatementShare + refs.size() * kStatementCutMarker.size()) << shape.name;
        }
    }
    // A workspace package's name is as long as its manifest makes it: whole in
    // every reference, however many the statement gives.
    const std::string crate(40, 'w');
    // Inserted after `context` was built, which works because the context refers to the fixture's
    // set and holds no copy.
    f.packages.insert(crate);
    std::string source = "use " + crate + "::a::{";
    for (int i = 0; i < 600; ++i) source += (i == 0 ? "X" : ", X") + std::to_string(i);
    source += "};\n";
    const auto refs = extract_use_statements_with_re_exports(source, context);
    ASSERT_EQ(refs.size(), 600u);
    EXPECT_EQ(refs.back().package, crate);
    EXPECT_EQ(refs.back().module_path, "a");
}

// Looks at the candidates between the two steps, where duplicates are still present and paths are
// resolved but re-exports are not yet applied.
TEST(UsePaths, AGroupKeepsItsLongPathOnceAndResolvesEachMemberWhole) {
    // A path of 300 modules before groups of 200 members: each candidate reads as the
    // group's resolved path followed by the member, while the candidates hold the
    // path once, not once per member.
    std::string long_path = "p0";
    // The finished path is 1688 characters long, so keeping it per member would take over 337000
    // bytes for 200 members. For the plain list the bound checked below comes to 5992: a source of
    // 2792 bytes plus 16 for each of the 200 paths.
    for (int i = 1; i < 300; ++i) long_path += "::p" + std::to_string(i);
    std::string members;
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) {
        names.push_back("X" + std::to_string(i));
        members += (i == 0 ? "" : ", ") + names.back();
    }
    // Gives the expected paths of a group holding the 200 members under `start` and the long path,
    // followed by the paths in `tail`. `tail` is taken by value so that its strings can be moved
    // out.
    const auto under = [&](const std::string& start, std::vector<std::string> tail) {
        std::vector<std::string> out;
        for (const std::string& name : names) out.push_back(start + "::" + long_path + "::" + name);
        for (std::string& t : tail) out.push_back(std::move(t));
        return out;
    };
    const std::string P = long_path;
    // Owns its strings, unlike `Case`, because sources and expected paths are put together at run
    // time.
    struct GroupCase {
        std::string name;
        std::string source;
        std::vector<std::string> expected;
    };
    // Groups nested level inside level with a member at every level, then a group
    // beside them: each level reads on from the one around it.
    const GroupCase nested = [&] {
        std::string source = "use crate::" + P + "::{";
        std::vector<std::string> expected;
        // Follows the path of the group that is open at the moment, which is the prefix the next
        // member must be read with.
        std::string at = "my-pkg::" + P;
        for (int i = 0; i < 40; ++i) {
            // Level 0 writes `X0, m0::{`, level 1 `X1, m1::{` and so on, so a member comes before
            // each deeper group.
            source += "X" + std::to_string(i) + ", m" + std::to_string(i) + "::{";
            expected.push_back(at + "::X" + std::to_string(i));
            at += "::m" + std::to_string(i);
        }
        // The 40 braces close the `m` groups and leave the outermost one open, so `n` must
        // continue from the long path again and not from the deepest level.
        source += "Z" + std::string(40, '}') + ", n::{Y, o::{W}}};";
        expected.push_back(at + "::Z");
        expected.push_back("my-pkg::" + P + "::n::Y");
        expected.push_back("my-pkg::" + P + "::n::o::W");
        return GroupCase{"nested at every level, a group beside them", source, expected};
    }();
    // Some rows fix rules that are easy to break. A member `self` stays as a last segment `self`,
    // and a glob gives nothing. A member `super` is resolved only when the path before it consists
    // of supers: from `my-pkg::a::b`, `super::{super::Q}` gives `my-pkg::Q`, whereas after the
    // long path the segment `super` is kept as written.
    const std::vector<GroupCase> cases = {
        nested,
        {"a plain list from the crate", "use crate::" + P + "::{" + members + "};", under("my-pkg", {})},
        {"renames, nested groups, self, a glob and a trailing comma",
         "use crate::" + P + "::{" + members + ", Y as Z, c::{D, e::{F}}, self, g::*,};",
         under("my-pkg", {"my-pkg::" + P + "::Y", "my-pkg::" + P + "::c::D", "my-pkg::" + P + "::c::e::F",
                          "my-pkg::" + P + "::self"})},
        {"from self", "use self::" + P + "::{" + members + "};", under("my-pkg::a::b", {})},
        {"from super, a member climbing further", "use super::" + P + "::{" + members + ", super::Q};",
         under("my-pkg::a", {"my-pkg::a::" + P + "::super::Q"})},
        {"through supers alone, which a member may continue",
         "use super::{super::Q, R};",
         {"my-pkg::Q", "my-pkg::a::R"}},
        {"from a declared module", "mod m;\nuse m::" + P + "::{" + members + "};", under("my-pkg::a::b::m", {})},
        {"a leading '::' and another package", "use ::other_pkg::" + P + "::{" + members + "};",
         under("other_pkg", {})},
        {"the crate's group holding the long group", "use crate::{" + P + "::{" + members + "}, K};",
         under("my-pkg", {"my-pkg::K"})},
        {"an empty group", "use crate::" + P + "::{};", {}},
        {"members repeated, and named before the group",
         "fn f(x: crate::" + P + "::X1) {}\nuse crate::" + P + "::{" + members + ", X1, c::D};\nuse crate::" + P +
             "::c::D;",
         [&] {
             // The expected order is that of the source: the parameter type first, then the group
             // with its repeated `X1`, then the last `use`. `X1` thus appears three times, since
             // duplicates are dropped only on resolving.
             std::vector<std::string> out{"my-pkg::" + P + "::X1"};
             for (std::string& t : under("my-pkg", {"my-pkg::" + P + "::X1", "my-pkg::" + P + "::c::D"})) {
                 out.push_back(std::move(t));
             }
             out.push_back("my-pkg::" + P + "::c::D");
             return out;
         }()},
        {"a region in error, read from its text", "fn (\nuse crate::" + P + "::{" + members + ", c::{D, E as F}, G,};",
         under("my-pkg", {"my-pkg::" + P + "::c::D", "my-pkg::" + P + "::c::E", "my-pkg::" + P + "::G"})},
        {"a region in error, members repeated",
         "fn (\nuse crate::" + P + "::{X1, c::{D}, X1, c::D};",
         {"my-pkg::" + P + "::X1", "my-pkg::" + P + "::c::D", "my-pkg::" + P + "::X1", "my-pkg::" + P + "::c::D"}},
        {"a region in error from super", "fn (\nuse super::{" + P + "::{" + members + "}, super::Q};",
         under("my-pkg::a", {"my-pkg::Q"})},
    };
    Fixture f;
    const UseExtractionContext context{"/ws/src/a/b.rs", "my-pkg::a::b", "my-pkg", f.packages,
                                       f.dependencies,   f.items,        f.modules};
    for (const GroupCase& c : cases) {
        // The tree has to come from the very text that is handed to the collecting call with it.
        const ParsedRust parsed = parse_rust(c.source);
        const UseCandidates candidates = collect_use_candidates(c.source, parsed, context);
        std::vector<std::string> paths;
        std::string whole;
        for (std::size_t i = 0; i < candidates.paths.size(); ++i) {
            // `whole` is reused from path to path, so the call must replace its content with
            // prefix and member; anything left from the path before would show in the comparison.
            candidates.paths.write_whole(i, whole);
            paths.push_back(whole);
        }
        EXPECT_THAT(paths, ElementsAreArray(c.expected)) << c.name;
        // The members' own texts and the prefixes together stay within the
        // declaration's size and the package's name, once per member at most.
        EXPECT_LE(candidates.paths.bytes(), c.source.size() + paths.size() * 16) << c.name;
        // Resolved, they give the references their whole paths give: the same
        // targets, the module path cut to the same share, through re-exports too.
        UseCandidates flat;
        // `i` runs on from one statement to the next and is not reset, because `end` counts from
        // the start of the whole path list and not from the statement's first candidate.
        for (std::size_t k = 0, i = 0; k < candidates.places.size(); ++k) {
            // Adds the path in one piece without a prefix, which makes `flat` the plain form the
            // prefixed candidates are measured against.
            for (; i < candidates.places[k].end; ++i) flat.add_path(paths[i]);
            // Has to follow the paths of its statement, because it records the number of paths so
            // far as the statement's end.
            flat.add_statement(candidates.statements.own(k), candidates.places[k].line);
        }
        for (const bool re_exported : {false, true}) {
            // A separate fixture keeps the re-exports inserted below away from `f`, which the next
            // rows still use for collecting.
            Fixture g;
            if (re_exported) {
                // One entry moves a single item of the long path's last module, the other the
                // first module below the crate root, so both kinds of lookup meet paths that are
                // split into prefix and member.
                g.items.insert("my-pkg::" + P, "X7", "my-pkg::elsewhere");
                g.modules.insert("my-pkg::lib", "p0", "my-pkg::moved");
            }
            const UseExtractionContext with{"/ws/src/a/b.rs", "my-pkg::a::b", "my-pkg", g.packages,
                                            g.dependencies,   g.items,        g.modules};
            // Includes the statement's text, so the two forms must agree on location as well as on
            // target.
            const auto show = [](const std::vector<core::DependencyReference>& refs) {
                std::vector<std::string> out;
                for (const auto& r : refs) {
                    out.push_back(r.package + "|" + r.module_path.value_or("~") + "|" + r.item + "@" +
                                  std::to_string(r.location->line) + "|" + r.location->statement);
                }
                return out;
            };
            // Compares the two results with each other and not with fixed rows: how a candidate is
            // stored must not change what it resolves to.
            EXPECT_EQ(show(resolve_use_candidates(candidates, with)), show(resolve_use_candidates(flat, with)))
                << c.name << (re_exported ? ", re-exported" : "");
        }
    }
}

TEST(UsePaths, ReExportsRewriteReferences) {
    Fixture f;
    // `engine` has to be a workspace package here, because a path outside the workspace would lose
    // its module path and leave nothing to compare.
    f.packages.insert("engine");
    // The crate root is keyed as `engine::lib`. `use engine::Thing` looks up `Thing` there and
    // lands in `engine::inner`, hence the module path `inner`.
    f.items.insert("engine::lib", "Thing", "engine::inner");
    // Here a module is re-exported and not an item: `api` at the root leads to `engine::modern`,
    // and `Client` keeps its name below it.
    f.modules.insert("engine::lib", "api", "engine::modern");
    EXPECT_THAT(f.extract("use engine::Thing;\nuse engine::api::Client;", "my-pkg::lib"),
                ElementsAre("engine|inner|Thing@1", "engine|modern|Client@2"));
}

// A last segment `mod`, `lib` or `main` names a file and not a module, so it is dropped before
// climbing: `super::x` from `p::a::mod` gives `p::x`. More supers than there are segments leave no
// prefix at all: three of them from `p::a` give just `x`.
TEST(UsePaths, NormalizeUsePath) {
    struct N {
        const char* path;
        const char* module;
        const char* expected;
    };
    const std::vector<N> cases = {
        {"self::x", "p::a::b", "p::a::b::x"},    {"super::x", "p::a::b", "p::a::x"},
        {"super::x", "p::a::mod", "p::x"},       {"super::super::x", "p::a::b::c", "p::a::x"},
        {"super::super::super::x", "p::a", "x"}, {"crate::x", "p::a", "p::x"},
        {"self::x", "p::lib", "p::x"},           {"self::x", "p::main", "p::x"},
        {"other::x", "p::a", "other::x"},
    };
    for (const N& c : cases) EXPECT_EQ(normalize_use_path(c.path, c.module, "p"), c.expected) << c.path;
}

// The first segment becomes the package, the last the item and those between them the module path,
// which is absent when there are none.
TEST(UsePaths, ParseDependencyPath) {
    // `serde` is left out of the set on purpose, so that its path counts as outside the workspace
    // and loses the segment `de`.
    const NameSet names{"my-pkg", "other-pkg"};
    const auto text = [&](std::string_view path) -> std::string {
        const auto r = parse_dependency_path(path, "my-pkg", names);
        if (!r) return "none";
        return r->package + "|" + r->module_path.value_or("~") + "|" + r->item;
    };
    EXPECT_EQ(text(""), "none");
    EXPECT_EQ(text("my-pkg::a::b::C"), "my-pkg|a::b|C");
    EXPECT_EQ(text("crate::C"), "my-pkg|~|C");
    EXPECT_EQ(text("other_pkg::x::Y"), "other_pkg|x|Y");
    // Outside the workspace only the crate and the item are known.
    EXPECT_EQ(text("serde::de::Deserialize"), "serde|~|Deserialize");
    // A single segment serves as both package and item.
    EXPECT_EQ(text("foo"), "foo|~|foo");
}

}  // namespace
}  // namespace quillmesh::scanner::rust
