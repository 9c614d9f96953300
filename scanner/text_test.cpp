#include "scanner/text.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quillmesh::scanner {
namespace {

TEST(BoundedStatement, CutOnlyPastTheBoundAndNeverInsideACharacter) {
    const std::string fits(kStatementBound, 'a');
    EXPECT_EQ(bounded_statement(fits), fits);
    EXPECT_EQ(bounded_statement(fits + "b"), fits + std::string(kStatementCutMarker));
    // "é" (two bytes) across the bound: the character is left out whole.
    const std::string straddling = std::string(kStatementBound - 1, 'a') + "\xC3\xA9" + "zz";
    EXPECT_EQ(bounded_statement(straddling), std::string(kStatementBound - 1, 'a') + std::string(kStatementCutMarker));
    // An ill-formed byte is cut like any single byte.
    const std::string ill_formed = std::string(kStatementBound - 1, 'a') + "\xFF" + "zz";
    EXPECT_EQ(bounded_statement(ill_formed),
              std::string(kStatementBound - 1, 'a') + "\xFF" + std::string(kStatementCutMarker));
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
        if (i % 3 == 0) texts.push_back("m" + std::to_string(i / 2));
    }
    keep_first_occurrences(texts);
    EXPECT_EQ(texts, kept);
}

TEST(SharedStatement, ManyReferencesShareTheTextOfTheirStatement) {
    const std::string own = "import {" + std::string(4 * kStatementBound, 'a') + "} from './a';";
    const std::string cut = bounded_statement(own);
    const std::string line = "import { b, c } from './b'; import x from './x';";
    struct Case {
        const char* name;
        std::string statement;
        std::size_t references;
        std::string expected;
    };
    const Case cases[] = {
        {"one reference keeps its text", cut, 1, cut},
        {"an ordinary line named many times keeps its text", line, kStatementShare / line.size(), line},
        {"32 references of a text cut to the bound keep it", cut, 32, cut},
        {"33 references carry their share of the own text", cut, 33,
         own.substr(0, kStatementShare / 33) + std::string(kStatementCutMarker)},
        {"past the share a line gives way to the own text", line, 400,
         own.substr(0, kStatementShare / 400) + std::string(kStatementCutMarker)},
        {"thousands of references keep the floor", cut, 100000,
         own.substr(0, kStatementFloor) + std::string(kStatementCutMarker)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shared_statement(c.statement, own, c.references), c.expected) << c.name;
    }
    // An own text shorter than the share is carried whole, unmarked.
    EXPECT_EQ(shared_statement(line, "import x from './x';", 1000), "import x from './x';");
}

TEST(StatementLinesWithinBound, WholeLinesAroundTheStatementUpToTheBound) {
    struct Case {
        std::string text;
        std::size_t begin;
        std::size_t end;
        std::optional<std::pair<std::size_t, std::size_t>> span;
    };
    const std::string long_line = "import a;" + std::string(kStatementBound, ' ') + "import b;";
    const std::string exact = std::string(kStatementBound - 9, ' ') + "import a;";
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
        SCOPED_TRACE(c.text.substr(0, 40));
        const std::optional<LineSpan> span = statement_lines_within_bound(c.text, c.begin, c.end);
        ASSERT_EQ(span.has_value(), c.span.has_value());
        if (span) {
            EXPECT_EQ(std::make_pair(span->first, span->last), *c.span);
        }
    }
}

}  // namespace
}  // namespace quillmesh::scanner
