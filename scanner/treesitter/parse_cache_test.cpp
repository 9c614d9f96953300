#include "scanner/treesitter/parse_cache.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
    const Result<Tree> spent = parser->parse(long_text, ParseBudget{0, kMaxParseMemory});
    ASSERT_FALSE(spent.ok());
    EXPECT_EQ(cache.counts().entries, 3u);
}

// A text one thread is parsing is waited for by the others, who then take its tree
// instead of parsing it again; when that parse leaves nothing behind, the next one
// parses it itself.
TEST(ParseCache, ATextBeingParsedIsWaitedFor) {
    const TSLanguage* rust = grammar_language(Grammar::Rust);
    Result<Parser> plain = Parser::create(rust);
    ASSERT_TRUE(plain.ok());
    ParseCache cache(ParseCache::default_budget());
    for (const bool kept : {true, false}) {
        const std::string text = kept ? "fn kept() {}\n" : "fn dropped() {}\n";
        ASSERT_FALSE(cache.find(rust, text).has_value());  // this thread parses it now
        std::atomic<bool> answered{false};
        std::optional<Tree> other;
        std::thread waiter([&] {
            other = cache.find(rust, text);
            answered = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(answered.load()) << kept;
        const Result<Tree> tree = plain->parse(text);
        ASSERT_TRUE(tree.ok());
        if (kept) cache.keep(rust, text, *tree);
        cache.done(rust, text);
        waiter.join();
        EXPECT_EQ(other.has_value(), kept);
        if (kept) {
            EXPECT_EQ(shape(*other), shape(*tree));
        } else {
            cache.done(rust, text);  // the waiter was handed the parse
        }
    }
    EXPECT_EQ(cache.counts().hits, 1u);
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
