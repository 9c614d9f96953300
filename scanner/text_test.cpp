/*
 * Checks the helpers that cut, share and find again the statement text a reference carries,
 * together with the removal of repeated texts. The tests mostly run tables of cases whose sizes
 * are computed from the bounds in the header, so they sit exactly on a limit or one step past it.
 * The tests share no state and can run in any order.
 */
#include "scanner/text.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quillmesh::scanner {
namespace {

// The bound counts the text without the marker: 4096 bytes come back unchanged, while 4097 give
// 4096 bytes plus the three bytes of the marker, so a cut result may be longer than the bound.
TEST(BoundedStatement, CutOnlyPastTheBoundAndNeverInsideACharacter) {
    const std::string fits(kStatementTextBound, 'a');
    EXPECT_EQ(bounded_statement(fits), fits);
    EXPECT_EQ(bounded_statement(fits + "b"), fits + std::string(kStatementCutMarker));
    // "é" (two bytes) across the bound: the character is left out whole.
    const std::string straddling = std::string(kStatementTextBound - 1, 'a') + "\xC3\xA9" + "zz";
    // The bound of 4096 falls between the two bytes of the character, so the cut moves back to
    // 4095.
    EXPECT_EQ(bounded_statement(straddling),
              std::string(kStatementTextBound - 1, 'a') + std::string(kStatementCutMarker));
    // An ill-formed byte is cut like any single byte.
    const std::string ill_formed = std::string(kStatementTextBound - 1, 'a') + "\xFF" + "zz";
    // Here the stray byte is the 4096th, which still fits, so it stays in front of the marker.
    EXPECT_EQ(bounded_statement(ill_formed),
              std::string(kStatementTextBound - 1, 'a') + "\xFF" + std::string(kStatementCutMarker));
}

TEST(KeepFirstOccurrences, RepeatsLeaveAndFirstPlacesStay) {
    struct Case {
        std::vector<std::string> texts;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"a"}, {"a"}},
        {{"b", "a", "b", "b", "c", "a"}, {"b", "a", "c"}},
        // The empty text is a text like any other; long texts compare whole.
        {{"", "x", "", std::string(40, 'y'), std::string(40, 'y') + "z", std::string(40, 'y')},
         {"", "x", std::string(40, 'y'), std::string(40, 'y') + "z"}},
    };
    for (const Case& c : cases) {
        // The function changes its argument in place, so each case works on a copy.
        std::vector<std::string> texts = c.texts;
        keep_first_occurrences(texts);
        EXPECT_EQ(texts, c.kept);
    }
    // Enough texts that many share a slot of the table: every third one a repeat.
    std::vector<std::string> texts;
    std::vector<std::string> kept;
    for (int i = 0; i < 5000; ++i) {
        texts.push_back("m" + std::to_string(i));
        kept.push_back(texts.back());
        // Since i / 2 is never above i, this text is already in the list and must vanish: i = 0
        // repeats "m0" at once, i = 9 repeats "m4". That is why `kept` does not receive it.
        if (i % 3 == 0) texts.push_back("m" + std::to_string(i / 2));
    }
    keep_first_occurrences(texts);
    EXPECT_EQ(texts, kept);
}

TEST(SharedStatement, ManyReferencesShareTheTextOfTheirStatement) {
    const std::string own = "import {" + std::string(4 * kStatementTextBound, 'a') + "} from './a';";
    // The 4096 bytes of the own text's start and the marker, as a location would carry it for an
    // oversized statement.
    const std::string cut = bounded_statement(own);
    const std::string line = "import { b, c } from './b'; import x from './x';";
    // An import of 120 names over 741 bytes, and one as long as the bound.
    std::string names = "import {";
    for (int i = 0; names.size() < 720; ++i) names += "n" + std::to_string(i) + ", ";
    names.resize(720);
    names += "} from './names';";
    const std::string at_bound(kStatementTextBound, 'o');
    struct Case {
        const char* name;
        std::string statement;
        std::string own;
        std::size_t references;
        std::string expected;
    };
    // With an ordinary share of 1048576 bytes, a 4096-byte statement fits exactly 256 times. One
    // reference more falls back to the share of 16384 bytes: 16384 / 257 gives 63 bytes each. For
    // the oversized statement, 16384 / 4 is 4096, the very bound `cut` was made with, so four
    // references see no change, while five get 3276 bytes. The 48-byte line fits 21845 times; at
    // 21846 the division gives 0 and the floor of 32 bytes applies.
    const Case cases[] = {
        {"one reference keeps its text", cut, own, 1, cut},
        {"an ordinary line named many times keeps its text", line, own, kOrdinaryShare / line.size(), line},
        {"a large import keeps its text for each of its names", names, names, 120, names},
        {"a statement at the bound keeps it for 256 references", at_bound, at_bound, 256, at_bound},
        {"257 references carry their share", at_bound, at_bound, 257,
         at_bound.substr(0, kStatementShare / 257) + std::string(kStatementCutMarker)},
        {"4 references of a text cut to the bound keep it", cut, own, 4, cut},
        {"5 references carry their share of the own text", cut, own, 5,
         own.substr(0, kStatementShare / 5) + std::string(kStatementCutMarker)},
        {"past the ordinary share a line gives way to the own text", line, own, kOrdinaryShare / line.size() + 1,
         own.substr(0, kStatementFloor) + std::string(kStatementCutMarker)},
        {"thousands of references keep the floor", cut, own, 100000,
         own.substr(0, kStatementFloor) + std::string(kStatementCutMarker)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shared_statement(c.statement, c.own, c.references), c.expected) << c.name;
    }
    // Pins the size of the large import, so that the case above keeps testing a statement over 512
    // bytes but within 4096.
    EXPECT_EQ(names.size(), 737u);
    // An own text shorter than the share is carried whole, unmarked.
    EXPECT_EQ(shared_statement(line, "import x from './x';", 100000), "import x from './x';");
}

// A cut text is found again in its file, and the statement runs on to its end as
// the languages end one: a ';' or a line break outside brackets, strings and
// comments.
TEST(WholeStatement, TheStatementACutTextStarts) {
    // Appends the marker to any prefix, however short, so a case can choose where the stored text
    // breaks off without reaching the real bound.
    const auto cut = [](std::string_view text) { return std::string(text) + std::string(kStatementCutMarker); };
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t line;
        std::string stored;
        std::optional<std::string> whole;
    };
    // The stored text has to begin on the given line, and its first match there counts. With
    // 100000 times 'a' on the line, 3000 of them match at offset 0 and give the whole line, but
    // 3000 followed by 'b' match only at offset 97000. A line break ends a statement only outside
    // brackets, so the imports without a semicolon run to the break after their closing part.
    // After an attribute the break does not count, and the statement goes on to its ';'.
    const std::vector<Case> cases = {
        {"an import over several lines", "x\nimport {\n  a,\n  b\n} from './m';\nconst y = 1;\n", 2,
         cut("import {\n  a,"), "import {\n  a,\n  b\n} from './m';"},
        {"one without a semicolon", "import {\n  a,\n  b\n} from './m'\nfoo()\n", 1, cut("import {\n  a"),
         "import {\n  a,\n  b\n} from './m'"},
        {"separators inside strings and comments", "use crate::{\n  a::A, // ; }\n  b::{B, /* ; */ C},\n};\n", 1,
         cut("use crate::{\n  a"), "use crate::{\n  a::A, // ; }\n  b::{B, /* ; */ C},\n};"},
        {"an attribute above", "#[cfg(feature = \"x;\")]\nuse a::{\n  B,\n};\n", 1, cut("#[cfg(feature = \"x"),
         "#[cfg(feature = \"x;\")]\nuse a::{\n  B,\n};"},
        {"a string holding what ends statements", "import { a } from './x;}';\n", 1, cut("import { a"),
         "import { a } from './x;}';"},
        {"the second of two on one line", "import {a} from 'a'; import {b} from 'b';", 1, cut("import {b"),
         "import {b} from 'b';"},
        {"a block", "package p\nimport (\n\t\"a\"\n\t\"b\"\n)\nfunc f() {}\n", 2, cut("import (\n\t\"a"),
         "import (\n\t\"a\"\n\t\"b\"\n)"},
        {"a statement that starts before the line", "import (\n\t\"a\"\n\t\"b\"\n)\n", 2, cut("import (\n\t\"a"),
         std::nullopt},
        {"a long line of repeats", std::string(100000, 'a') + "b;", 1, cut(std::string(3000, 'a')),
         std::string(100000, 'a') + "b;"},
        {"found past repeats", std::string(100000, 'a') + "b;", 1, cut(std::string(3000, 'a') + "b"),
         std::string(3000, 'a') + "b;"},
        {"carriage returns", "use a::{\r\n  b,\r\n};\r\n", 1, cut("use a::{\r\n"), "use a::{\r\n  b,\r\n};"},
        {"a statement that ends before the line", "import {a} from 'a';\n\nx\n", 3, cut("import {a"), std::nullopt},
        {"no marker", "import {a} from 'a';\n", 1, "import {a", std::nullopt},
        {"not in the file", "import {a} from 'a';\n", 1, cut("import {b"), std::nullopt},
        {"a line past the end", "import {a} from 'a';\n", 4, cut("import {a"), std::nullopt},
    };
    for (const Case& c : cases) {
        // The lines are views into `c.text`, which is what `whole_statement` needs: it reads on
        // from the line into the rest of that same text.
        const LineIndex lines(c.text);
        EXPECT_EQ(whole_statement(c.text, lines.line(c.line), c.stored), c.whole) << c.name;
    }
    // No more looked at than allowed, and what was looked at told.
    const std::string text = "x;\nimport {\n  a,\n  b\n} from './m';\n";
    const std::string whole = "import {\n  a,\n  b\n} from './m';";
    const LineIndex lines(text);
    std::size_t looked = 0;
    // The statement starts its line, so no bytes are spent on searching: its 31 bytes are both the
    // least allowance that works and the count reported.
    EXPECT_EQ(whole_statement(text, lines.line(2), cut("import {"), whole.size(), &looked), whole);
    EXPECT_EQ(looked, whole.size());
    // One byte less gives nothing rather than a shortened statement, and the count stops at the
    // allowance.
    EXPECT_EQ(whole_statement(text, lines.line(2), cut("import {"), whole.size() - 1, &looked), std::nullopt);
    EXPECT_EQ(looked, whole.size() - 1);
    EXPECT_EQ(whole_statement(text, lines.line(2), cut("import {b"), 1000, &looked), std::nullopt);
    // A failed search is counted too: 8 bytes of line plus the 9 of "import {b", the marker not
    // included, make 17.
    EXPECT_EQ(looked, lines.line(2).size() + 9);
}

TEST(StatementLinesWithinBound, WholeLinesAroundTheStatementUpToTheBound) {
    struct Case {
        std::string text;
        std::size_t begin;
        std::size_t end;
        std::optional<std::pair<std::size_t, std::size_t>> span;
    };
    // Two short statements on one line of 530 bytes: each is far below the bound, but the line
    // they share is not.
    const std::string long_line = "import a;" + std::string(kStatementBound, ' ') + "import b;";
    // Exactly 512 bytes with the statement at the end, so that one more byte on either side passes
    // the bound.
    const std::string exact = std::string(kStatementBound - 9, ' ') + "import a;";
    // Offsets are bytes, with the end exclusive. Blanks beside the statement belong to its line,
    // so bytes 2 to 11 widen to 0 to 13. In the case with "\r\n" the span ends at 26, not 25: the
    // '\r' is kept and only the '\n' left out. A '\n' next to a span of 512 bytes does not count
    // towards the bound, whereas a space there does.
    const Case cases[] = {
        {"x\nimport a;\ny\n", 2, 11, std::pair<std::size_t, std::size_t>{2, 11}},
        {"x\nimport {\n a\n} from 'm';\r\ny", 2, 25, std::pair<std::size_t, std::size_t>{2, 26}},
        {"  import a;  ", 2, 11, std::pair<std::size_t, std::size_t>{0, 13}},
        {exact + "\nnext", kStatementBound - 9, kStatementBound,
         std::pair<std::size_t, std::size_t>{0, kStatementBound}},
        {exact + " ", kStatementBound - 9, kStatementBound, std::nullopt},
        {exact, kStatementBound - 9, kStatementBound, std::pair<std::size_t, std::size_t>{0, kStatementBound}},
        {"x\n" + exact, kStatementBound - 7, kStatementBound + 2,
         std::pair<std::size_t, std::size_t>{2, kStatementBound + 2}},
        {" " + exact, kStatementBound - 8, kStatementBound + 1, std::nullopt},
        {"import a;" + std::string(kStatementBound - 9, ' ') + "\n", 0, 9,
         std::pair<std::size_t, std::size_t>{0, kStatementBound}},
        {"import a;" + std::string(kStatementBound - 8, ' '), 0, 9, std::nullopt},
        {long_line, 0, 9, std::nullopt},
        {long_line, long_line.size() - 9, long_line.size(), std::nullopt},
        {"a\n" + std::string(kStatementBound + 1, 'x') + "\nb", 2, kStatementBound + 3, std::nullopt},
    };
    for (const Case& c : cases) {
        // The cases have no names, so a failure is told by the first 40 bytes of its text.
        SCOPED_TRACE(c.text.substr(0, 40));
        const std::optional<LineSpan> span = statement_lines_within_bound(c.text, c.begin, c.end);
        // Ends the test on a mismatch, so that `*c.span` below is read only when it holds a value.
        ASSERT_EQ(span.has_value(), c.span.has_value());
        if (span) {
            // `LineSpan` has no equality operator, hence the comparison as pairs.
            EXPECT_EQ(std::make_pair(span->first, span->last), *c.span);
        }
    }
}

}  // namespace
}  // namespace quillmesh::scanner
