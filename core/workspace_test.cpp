/*
 * Covers the workspace model: finding packages and groups, comparing package names, splitting
 * qualified names, and writing the tree as JSON. The JSON tests come in two sorts. Golden texts
 * fix the exact form, and comparisons with the JSON library's output check the direct writer on
 * awkward strings, repeated texts and outputs of several blocks. Helpers build single blocks,
 * which each test joins into its own tree.
 */
#include "core/workspace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/chunked_text.hpp"

namespace quillmesh::core {
namespace {

BuildingBlock package(std::string name) {
    return BuildingBlock::create(std::move(name), BuildingBlockKind::Package, Language::Rust);
}
BuildingBlock group(std::string name) {
    return BuildingBlock::create(std::move(name), BuildingBlockKind::Workspace, Language::Rust);
}

TEST(Workspace, EmptyWorkspace) {
    Workspace w;
    EXPECT_TRUE(w.packages().empty());
    EXPECT_TRUE(w.package_names().empty());
    EXPECT_FALSE(w.groups());
    // The `roots` key is written even when there is nothing in it; the reader requires it.
    EXPECT_EQ(to_json_compact(w), R"({"roots":[]})");
    EXPECT_EQ(to_json_text(w, true).str(), "{\n  \"roots\": []\n}");
}

TEST(Workspace, PackagesLookThroughNestedGroups) {
    Workspace w;
    BuildingBlock outer = group("outer");
    outer.children.push_back(package("a"));
    BuildingBlock inner = group("inner");
    inner.children.push_back(package("b"));
    inner.children.push_back(package("c"));
    outer.children.push_back(inner);
    w.roots.push_back(outer);
    std::vector<std::string> names;
    for (const auto* p : w.packages()) names.push_back(p->name);
    // Groups are looked through and not listed themselves, and the packages come in the order of
    // the tree: a from `outer`, then b and c from `inner`.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(w.groups());  // one root only
}

TEST(Workspace, GroupsNeedTwoWorkspaceRootsWithEmptyPaths) {
    Workspace w;
    w.roots = {group("rust"), group("go")};
    // Stops the test here on failure, since the next line dereferences the result.
    ASSERT_TRUE(w.groups());
    EXPECT_EQ(w.groups()->size(), 2u);
    // A path on one root is enough to lose the grouping.
    w.roots[1].path = "x";
    EXPECT_FALSE(w.groups());
    // The new root has an empty path again, so here it is the kind alone that rules the grouping
    // out.
    w.roots[1] = package("go");
    EXPECT_FALSE(w.groups());
}

TEST(Workspace, ClassifyNormalizesDashes) {
    Workspace w;
    w.roots = {package("my-lib"), package("other")};
    auto names = w.package_names();
    // A name with a dash is entered in both spellings, so a lookup with either one finds it.
    EXPECT_TRUE(names.count("my-lib"));
    EXPECT_TRUE(names.count("my_lib"));
    // `names` holds my_lib too, so this also shows that the referring package itself is recognised
    // before the workspace's packages are considered.
    EXPECT_EQ(DependencyReference::external("my_lib", "x").classify("my-lib", names), ReferenceScope::SamePackage);
    // With only the underscore spelling in the set, a reference spelled with a dash must still be
    // found, so the lookup can't rest on the literal name alone.
    PackageNameSet only_underscore{"my_lib"};
    EXPECT_EQ(DependencyReference::external("my-lib", "x").classify("other", only_underscore),
              ReferenceScope::WorkspacePackage);
    // The same reference with no known packages is external.
    EXPECT_EQ(DependencyReference::external("my-lib", "x").classify("other", {}), ReferenceScope::External);
}

TEST(PackageNames, SameWithDashAndUnderscoreReadAsOne) {
    const struct {
        std::string_view a, b;
        bool same;
    } cases[] = {
        {"my-lib", "my_lib", true},   {"my_lib", "my-lib", true},
        {"a-b_c", "a_b-c", true},     {"", "", true},
        {"my-lib", "my-lib", true},   {"my-lib", "mylib", false},
        {"my-lib", "my-lib2", false}, {"My-lib", "my_lib", false},  // case is kept
        {"a.b", "a_b", false},                                      // only '-' is folded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_package_name(c.a, c.b), c.same) << c.a << " / " << c.b;
        // Ties the direct comparison to the normalized names: both must give the same verdict for
        // each pair, so a change to one needs the same change in the other.
        EXPECT_EQ(same_package_name(c.a, c.b), normalize_package_name(c.a) == normalize_package_name(c.b));
    }
}

// There is one part more than there are separators, so an empty text gives one empty part. In
// "a::::b" the second separator starts right after the first, leaving an empty part between them.
// In ":::" the first two colons are taken as the separator and the third is left as a part.
TEST(QualifiedNames, SplitAtEachSeparatorLeftToRight) {
    using Views = std::vector<std::string_view>;
    const std::pair<std::string_view, Views> cases[] = {
        {"a", {"a"}},       {"a::b::c", {"a", "b", "c"}}, {"", {""}},         {"a::", {"a", ""}},
        {"::a", {"", "a"}}, {"a::::b", {"a", "", "b"}},   {":::", {"", ":"}}, {"a:b", {"a:b"}},
    };
    // Starts with an entry and is passed on from case to case, so the overload that fills a given
    // vector must replace its contents and not append to them.
    Views reused{"left over"};
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(split_qualified_name(text), expected) << text;
        split_qualified_name(text, reused);
        EXPECT_EQ(reused, expected) << text;
    }
}

TEST(Workspace, JsonForms) {
    Workspace w;
    BuildingBlock b = BuildingBlock::with_path("core", "crates/core", BuildingBlockKind::Package, Language::Rust);
    b.dependencies.push_back(DependencyReference::external("serde", "Serialize"));
    b.dependencies.push_back(DependencyReference::with_location(DependencyReference::create("util", "a::b", "C"),
                                                                SourceLocation{"src/lib.rs", 3, "use util::a::b::C;"}));
    BuildingBlock m = BuildingBlock::create("é", BuildingBlockKind::Module, Language::Rust);
    m.loc = 12;
    b.children.push_back(m);
    w.roots.push_back(b);
    // An unset loc or module_path is written as null, but a missing location leaves its key out
    // altogether. The "é" goes out as it is, without an escape.
    EXPECT_EQ(to_json_compact(w),
              R"({"roots":[{"name":"core","path":"crates/core","loc":null,"kind":"Package","language":"rust",)"
              R"("dependencies":[{"package":"serde","module_path":null,"item":"Serialize"},)"
              R"({"package":"util","module_path":"a::b","item":"C","location":{"file":"src/lib.rs","line":3,)"
              R"("statement":"use util::a::b::C;"}}],"children":[{"name":"é","path":"","loc":12,"kind":"Module",)"
              R"("language":"rust","dependencies":[],"children":[]}]}]})");
    // Going through to_json_value sorts the keys, so `item` comes first here, where the direct
    // text starts with `package`.
    EXPECT_EQ(dump_json(to_json_value(w.roots[0].dependencies[1])),
              R"({"item":"C","location":{"file":"src/lib.rs","line":3,"statement":"use util::a::b::C;"},)"
              R"("module_path":"a::b","package":"util"})");
}

TEST(Workspace, PrettyJsonGolden) {
    Workspace w;
    BuildingBlock b = BuildingBlock::with_path("app", "app", BuildingBlockKind::Package, Language::Rust);
    b.loc = 3;
    b.dependencies.push_back(DependencyReference::with_location(
        DependencyReference::create("core", "m", "T"), SourceLocation{"app/src/lib.rs", 1, "use core::m::T;"}));
    b.children.push_back(BuildingBlock::create("lib", BuildingBlockKind::Module, Language::Rust));
    w.roots.push_back(b);
    // Two blanks for each level, and an empty list stays on one line as `[]`.
    EXPECT_EQ(to_json_text(w, true).str(), R"({
  "roots": [
    {
      "name": "app",
      "path": "app",
      "loc": 3,
      "kind": "Package",
      "language": "rust",
      "dependencies": [
        {
          "package": "core",
          "module_path": "m",
          "item": "T",
          "location": {
            "file": "app/src/lib.rs",
            "line": 1,
            "statement": "use core::m::T;"
          }
        }
      ],
      "children": [
        {
          "name": "lib",
          "path": "",
          "loc": null,
          "kind": "Module",
          "language": "rust",
          "dependencies": [],
          "children": []
        }
      ]
    }
  ]
})");
}

// The scan JSON is written straight from the workspace; it must equal, byte for byte,
// what the JSON library writes for the same document, whatever the strings hold.
TEST(Workspace, JsonTextEqualsTheLibrarysForAnyStrings) {
    // The zero byte is added as a string of length one, because inside the literal it would end
    // the text. The last four entries are not valid UTF-8: a byte that can't occur, a character
    // cut short, a lone lead byte and an overlong form. The writer must treat them just as the
    // library does.
    const std::string texts[] = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        std::string("controls ") + std::string(1, '\0') + "\x01\x08\x09\x0a\x0c\x0d\x1f del \x7f",
        "caf\xC3\xA9 \xF0\x9F\x98\x80",
        "bad \xFF byte",
        "cut \xE2\x82",
        "\xC3",
        "over \xC0\xAF long",
    };
    Workspace empty;
    // An indent of -1 gives the library's compact form and 2 its pretty form, the counterparts of
    // the two direct writers.
    EXPECT_EQ(to_json_compact(empty), dump_json(to_ordered_json(empty), -1));
    EXPECT_EQ(to_json_text(empty, true).str(), dump_json(to_ordered_json(empty), 2));
    for (const std::string& text : texts) {
        Workspace w;
        // The same text goes into each free string field, so names, paths, packages, items, files
        // and statements are all put through the escaping.
        BuildingBlock top = BuildingBlock::with_path(text, text, BuildingBlockKind::Package, Language::Rust);
        top.dependencies.push_back(DependencyReference::with_location(DependencyReference::create(text, text, text),
                                                                      SourceLocation{text, 7, text}));
        top.dependencies.push_back(DependencyReference::external(text, text));
        BuildingBlock middle = BuildingBlock::create(text, BuildingBlockKind::Module, Language::Rust);
        // A count of zero is a value and must come out as 0, not as null.
        middle.loc = 0;
        middle.children.push_back(BuildingBlock::create("leaf", BuildingBlockKind::Module, Language::Rust));
        top.children.push_back(middle);
        // A sibling after a block with children of its own, and below a second root, check the
        // commas and closing brackets where the writer climbs back up.
        top.children.push_back(BuildingBlock::create("second", BuildingBlockKind::Module, Language::Rust));
        w.roots.push_back(top);
        w.roots.push_back(BuildingBlock::create("other", BuildingBlockKind::Package, Language::Python));
        EXPECT_EQ(to_json_compact(w), dump_json(to_ordered_json(w), -1)) << text;
        EXPECT_EQ(to_json_text(w, true).str(), dump_json(to_ordered_json(w), 2)) << text;
    }
}

// Plain text is copied eight bytes at a time: a byte that needs escaping (or starts
// a multi-byte character) is found wherever it sits in a word or in the tail, also
// in a text that holds characters beyond ASCII elsewhere.
TEST(Workspace, JsonTextFindsAnEscapeAtEveryPlaceOfALongText) {
    const std::string specials[] = {"\"", "\\", std::string(1, '\0'), "\x1f", "\n", "\xC3\xA9", "\xFF"};
    for (const std::string& special : specials) {
        // Runs from 0 to 39. `at % 20` is the place of insertion, from before the first of the 19
        // characters to after the last, and the second half of the range repeats these places with
        // an ellipsis at the end. So 25 inserts at place 5 and adds the ellipsis.
        for (std::size_t at = 0; at <= 2 * 19 + 1; ++at) {
            // Nineteen bytes make two words of eight and a tail of three, so the places tried fall
            // in both words and in the tail.
            std::string text(19, 'a');
            text[3] = ' ';   // the lowest plain byte
            text[11] = '~';  // and the highest two
            text[12] = '\x7f';
            // Replacing zero characters inserts. What stood at and after that place moves back by
            // the length of the special, which is one or two bytes.
            text.replace(at % 20, 0, special);
            if (at >= 20) text += "\xE2\x80\xA6";  // an ellipsis after it
            Workspace w;
            BuildingBlock top = BuildingBlock::with_path(text, text, BuildingBlockKind::Package, Language::Rust);
            top.dependencies.push_back(DependencyReference::with_location(DependencyReference::create(text, text, text),
                                                                          SourceLocation{text, 7, text}));
            w.roots.push_back(top);
            EXPECT_EQ(to_json_compact(w), dump_json(to_ordered_json(w), -1)) << at;
        }
        // Texts shorter than a word, and just longer, whose last bytes are looked at
        // together.
        for (std::size_t size = 0; size <= 9; ++size) {
            // `at` may equal `size`, which appends. With size 0 the special is the whole text.
            for (std::size_t at = 0; at <= size; ++at) {
                std::string text(size, 'b');
                text.replace(at, 0, special);
                Workspace w;
                BuildingBlock top = BuildingBlock::with_path(text, text, BuildingBlockKind::Package, Language::Rust);
                top.dependencies.push_back(DependencyReference::with_location(
                    DependencyReference::create(text, text, text), SourceLocation{text, 7, text}));
                w.roots.push_back(top);
                EXPECT_EQ(to_json_compact(w), dump_json(to_ordered_json(w), -1)) << size << ' ' << at;
            }
        }
    }
}

// A file's references repeat their file and statement from one to the next; texts
// that need escapes, invalid UTF-8 and empty texts among them, in every order, give
// the library's text, also with references without a location between them.
TEST(Workspace, JsonTextOfRepeatedLocationTextsEqualsTheLibrarys) {
    // Valid text beyond ASCII that needs no escape. Equal neighbours in the list below give direct
    // repeats, and the later copies bring a text back after others have come between.
    const std::string plain = "use crate::a::{A0, A1, A2, A3, A\xE2\x80\xA6";
    const std::string texts[] = {plain, plain, "say \"hi\"\n", "say \"hi\"\n", "bad \xFF byte", "bad \xFF byte", plain,
                                 "",    "",    plain,          "tab\there"};
    // Each shift starts the cycle at another entry, so each of the texts gets to be the first one
    // written.
    for (std::size_t shift = 0; shift < std::size(texts); ++shift) {
        Workspace w;
        BuildingBlock top = BuildingBlock::create("top", BuildingBlockKind::Package, Language::Rust);
        BuildingBlock child = BuildingBlock::create("child", BuildingBlockKind::Module, Language::Rust);
        // Two rounds through the eleven texts, 22 references in all.
        for (std::size_t i = 0; i < 2 * std::size(texts); ++i) {
            const std::string& statement = texts[(i + shift) % std::size(texts)];
            // The file index moves on at every second reference and the statement index at each
            // one, so the two don't change in step: references 0 and 1 take the same file entry
            // but different statement entries.
            const std::string& file = texts[(i / 2 + shift) % std::size(texts)];
            // Every third reference has no module path, which varies what is written between two
            // locations.
            auto reference = DependencyReference::create(
                "p", i % 3 == 0 ? std::nullopt : std::optional<std::string>("m"), "I" + std::to_string(i));
            // References 4, 9, 14 and 19 stay without a location, so a repeated text can also
            // follow a reference that has none.
            if (i % 5 != 4) reference.location.emplace(SourceLocation{file, i + 1, statement});
            // Runs of seven in either block, written one after the other.
            (i / 7 % 2 == 0 ? top : child).dependencies.push_back(reference);
        }
        // Added only after the loop, because push_back copies the child with the references it
        // holds by then. In the text `dependencies` comes before `children`, so the order is 0 to
        // 6 and 14 to 20 from the top block, then 7 to 13 and 21 from the child.
        top.children.push_back(child);
        w.roots.push_back(top);
        EXPECT_EQ(to_json_compact(w), dump_json(to_ordered_json(w), -1)) << shift;
        EXPECT_EQ(to_json_text(w, true).str(), dump_json(to_ordered_json(w), 2)) << shift;
    }
}

// A JSON text of megabytes is written in several blocks: joined, they are the same
// text, and no byte is lost or doubled where one block ends.
TEST(Workspace, JsonTextOfManyBlocksEqualsTheLibrarys) {
    Workspace w;
    BuildingBlock top = BuildingBlock::create("top", BuildingBlockKind::Package, Language::Go);
    // Each reference carries the text three times, as package, item and statement. At about 1000
    // characters each, 3000 references come to some nine million.
    for (std::size_t i = 0; i < 3000; ++i) {
        // Lengths that differ, so that block ends fall inside texts, escapes and keys.
        const std::string text = std::string(500 + i % 997, static_cast<char>('a' + i % 26)) + "\\\"\n";
        top.dependencies.push_back(DependencyReference::with_location(
            DependencyReference::create(text, std::to_string(i), text), SourceLocation{"p.go", i, text}));
    }
    w.roots.push_back(top);
    for (const bool pretty : {false, true}) {
        const std::string expected = dump_json(to_ordered_json(w), pretty ? 2 : -1);
        const ChunkedText text = to_json_text(w, pretty);
        // Guards the test itself: with a single block there would be no joins to check.
        EXPECT_GT(text.chunks().size(), 2u);
        std::string joined;
        for (const std::string_view chunk : text.chunks()) joined.append(chunk);
        // Compared whole, not by EXPECT_EQ: its report of megabytes that differ takes minutes.
        const auto first_difference = [&](const std::string& text) {
            // The four-iterator form stops at the end of the shorter text, so for an output that
            // is merely cut off the offset is its length.
            return std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first - text.begin();
        };
        // The message is built only when the check fails, so the search for the difference costs
        // nothing on success.
        EXPECT_TRUE(joined == expected) << pretty << " differs at " << first_difference(joined);
        // The functions that return one whole string are checked as well, on a fresh write of the
        // same workspace.
        const std::string whole = pretty ? to_json_text(w, true).str() : to_json_compact(w);
        EXPECT_TRUE(whole == expected) << pretty << " differs at " << first_difference(whole);
    }
}

// File, line and statement all differ here and the references still count as equal. A test that
// must notice a changed location has to compare the location itself or the JSON text.
TEST(Workspace, ReferencesEqualIgnoringLocation) {
    auto a = DependencyReference::with_location(DependencyReference::external("p", "i"), SourceLocation{"a", 1, "x"});
    auto b = DependencyReference::with_location(DependencyReference::external("p", "i"), SourceLocation{"b", 2, "y"});
    EXPECT_EQ(a, b);
}

TEST(SourceLocation, StatementOneLine) {
    // Each run of white space, line breaks and tabs included, becomes one blank, and the ends are
    // trimmed. The no-break space between c and d counts as white space too.
    SourceLocation l{"f", 1, "  use a::{\n    b,\n\tc\u00a0d,\n};  \n"};
    EXPECT_EQ(l.statement_one_line(), "use a::{ b, c d, };");
    // A statement of nothing but white space gives an empty text, not a single blank.
    EXPECT_EQ(SourceLocation({"f", 1, " \n\t "}).statement_one_line(), "");
}

}  // namespace
}  // namespace quillmesh::core
