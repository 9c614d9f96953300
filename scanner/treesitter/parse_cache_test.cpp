#include "scanner/treesitter/parse_cache.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "scanner/treesitter/languages.hpp"

namespace quillmesh::scanner::treesitter {
namespace {

std::string shape(const Tree& tree) {
    const std::unique_ptr<char, decltype(&std::free)> text(ts_node_string(tree.root()), &std::free);
    return text.get();
}

// With a cache in effect a text is parsed once per grammar; the tree handed out again is
// the one a fresh parse gives, and a parse that gave up is not kept.
TEST(ParseCache, SameGrammarAndTextGiveTheSameTree) {
    const std::string rust = "use a::b;\nfn main() {}\n";
    const std::string other = "use a::b::c;\nfn main() {}\n";
    Result<Parser> plain = Parser::create(grammar_language(Grammar::Rust));
    ASSERT_TRUE(plain.ok());
    const std::string fresh = shape(*plain->parse(rust));

    ParseCache cache(ParseCache::default_budget());
    const ParseCacheScope scope(cache);
    Result<Parser> parser = Parser::create(grammar_language(Grammar::Rust));
    Result<Parser> python = Parser::create(grammar_language(Grammar::Python));
    ASSERT_TRUE(parser.ok() && python.ok());
    ASSERT_TRUE(parser->parse(rust).ok());
    const Result<Tree> again = parser->parse(rust);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(shape(*again), fresh);
    EXPECT_EQ(cache.counts().hits, 1u);
    EXPECT_NE(shape(*parser->parse(other)), fresh);
    EXPECT_EQ(shape(*parser->parse(other, parse_budget_for(other.size()))), shape(*plain->parse(other)));
    ASSERT_TRUE(python->parse(rust).ok());  // the same text in another grammar is another tree
    EXPECT_NE(shape(*python->parse(rust)), fresh);
    EXPECT_EQ(cache.counts().entries, 3u);

    std::string long_text;
    for (int i = 0; i < 5000; ++i) long_text += "fn f" + std::to_string(i) + "() {}\n";
    const Result<Tree> spent = parser->parse(long_text, ParseBudget{std::chrono::seconds(-1)});
    ASSERT_FALSE(spent.ok());
    EXPECT_EQ(cache.counts().entries, 3u);
}

// Nothing is kept beyond the budget; parses still succeed.
TEST(ParseCache, BudgetBoundsWhatIsKept) {
    ParseCache cache(2000);
    const ParseCacheScope scope(cache);
    Result<Parser> parser = Parser::create(grammar_language(Grammar::Rust));
    ASSERT_TRUE(parser.ok());
    ASSERT_TRUE(parser->parse("fn a() {}\n").ok());
    ASSERT_TRUE(parser->parse(std::string(4000, ' ') + "fn b() {}\n").ok());
    EXPECT_EQ(cache.counts().entries, 1u);
    EXPECT_LE(cache.counts().bytes, 2000u);
}

}  // namespace
}  // namespace quillmesh::scanner::treesitter
