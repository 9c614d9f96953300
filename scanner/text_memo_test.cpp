#include "scanner/text_memo.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quillmesh::scanner {
namespace {

// A result is handed out again only for the same key and the same whole text; without a
// memo in effect every call computes.
TEST(TextMemo, SameKeyAndTextGiveTheKeptResult) {
    int computed = 0;
    const auto length = [&](std::string_view key, std::string_view text) {
        return *remember<std::size_t>(
            key, text, [&] { return ++computed, key.size() * 1000 + text.size(); }, 8);
    };
    EXPECT_EQ(length("k", "abc"), 1003u);
    EXPECT_EQ(length("k", "abc"), 1003u);
    EXPECT_EQ(computed, 2);  // no memo in effect

    TextMemo memo(1 << 20);
    {
        const TextMemoScope scope(memo);
        computed = 0;
        struct Case {
            std::string key;
            std::string text;
            bool computes;
        };
        const std::vector<Case> cases = {
            {memo_key({"kind", "pkg", "src/a.rs"}), "fn a() {}", true},
            {memo_key({"kind", "pkg", "src/a.rs"}), "fn a() {}", false},
            {memo_key({"kind", "pkg", "src/a.rs"}), "fn b() {}", true},   // another text, same size
            {memo_key({"kind", "pkg", "src/b.rs"}), "fn a() {}", true},   // another place
            {memo_key({"kind", "pkga", "src/b.rs"}), "fn a() {}", true},  // parts do not run together
            {memo_key({"kind", "pkg", "asrc/b.rs"}), "fn a() {}", true},
            {memo_key({"kind", "pkg", "src/b.rs"}), "fn a() {}", false},
        };
        for (const Case& c : cases) {
            const int before = computed;
            length(c.key, c.text);
            EXPECT_EQ(computed - before, c.computes ? 1 : 0) << c.key << " / " << c.text;
        }
        EXPECT_EQ(memo.stand_in("a\nb"), memo.stand_in("a\nb"));
        EXPECT_NE(memo.stand_in("a\nb"), memo.stand_in("a\nc"));
    }
    computed = 0;
    length(memo_key({"kind", "pkg", "src/a.rs"}), "fn a() {}");
    EXPECT_EQ(computed, 1);  // the scope has ended

    // Once the budget is spent nothing more is kept; what is held stays.
    TextMemo small(400);
    const TextMemoScope scope(small);
    computed = 0;
    length("one", std::string(100, 'x'));
    length("two", std::string(100, 'x'));
    length("one", std::string(100, 'x'));
    length("two", std::string(100, 'x'));
    EXPECT_EQ(computed, 3);
}

// Many threads asking for the same results at once each get the one value.
TEST(TextMemo, SharedBetweenThreads) {
    TextMemo memo(1 << 20);
    const TextMemoScope scope(memo);
    std::vector<std::jthread> threads;
    std::vector<std::size_t> sums(8, 0);
    for (std::size_t t = 0; t < sums.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                const std::string text = std::to_string(i % 50);
                sums[t] += *remember<std::size_t>(
                    "n", text, [&] { return text.size(); }, 8);
            }
        });
    }
    threads.clear();
    for (const std::size_t sum : sums) EXPECT_EQ(sum, 10u * 10 + 40u * 20);
}

}  // namespace
}  // namespace quillmesh::scanner
