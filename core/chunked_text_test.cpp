#include "core/chunked_text.hpp"

#include <gtest/gtest.h>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

namespace quillmesh::core {
namespace {

// One write: a text, or a run of one character.
using Put = std::variant<std::string, std::pair<std::size_t, char>>;

std::string joined(const ChunkedText& text) {
    std::string all;
    for (const std::string_view chunk : text.chunks()) {
        EXPECT_FALSE(chunk.empty());
        all.append(chunk);
    }
    return all;
}

// Whatever the writes and wherever the chunks end, the text is the writes in order.
TEST(ChunkedText, HoldsTheWritesInOrderAcrossChunkEnds) {
    const std::string pattern = "0123456789abcdef";
    auto long_text = [&](std::size_t n) {
        std::string s;
        while (s.size() < n) s += pattern;
        s.resize(n);
        return s;
    };
    const std::vector<std::vector<Put>> cases = {
        {},
        {std::string()},
        {std::string("x")},
        {std::pair<std::size_t, char>{0, ' '}},
        // Ends exactly at the first chunk's end, then one more byte.
        {long_text(16 << 10), std::string("!")},
        // One text longer than several chunks, the largest included.
        {std::string("a"), long_text(3 << 20), std::string("z")},
        // A run of spaces across chunk ends, between texts.
        {long_text(16383), std::pair<std::size_t, char>{70000, ' '}, long_text(5)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ChunkedText text;
        std::string expected;
        for (const Put& put : cases[i]) {
            if (const auto* s = std::get_if<std::string>(&put)) {
                text.put(std::string_view(*s));
                expected += *s;
            } else {
                const auto [count, c] = std::get<std::pair<std::size_t, char>>(put);
                text.put(count, c);
                expected.append(count, c);
            }
        }
        // Compared whole, not by EXPECT_EQ: its report of megabytes that differ takes long.
        EXPECT_EQ(text.size(), expected.size()) << i;
        EXPECT_TRUE(text.str() == expected) << i;
        EXPECT_TRUE(joined(text) == expected) << i;
    }

    // Single characters across many chunk ends.
    ChunkedText chars;
    std::string expected;
    for (std::size_t i = 0; i < (2 << 20) + 7; ++i) {
        const char c = pattern[i % pattern.size()];
        chars.put(c);
        expected += c;
    }
    EXPECT_GT(chars.chunks().size(), 2u);
    EXPECT_TRUE(chars.str() == expected);
}

TEST(ChunkedText, MovedFromIsEmptyAndWritable) {
    ChunkedText text;
    text.put(std::string_view("kept"));
    ChunkedText moved = std::move(text);
    EXPECT_EQ(moved.str(), "kept");
    EXPECT_EQ(text.size(), 0u);  // NOLINT(bugprone-use-after-move): the state after a move is the point
    text.put(std::string_view("new"));
    EXPECT_EQ(text.str(), "new");
    moved.put('!');
    EXPECT_EQ(moved.str(), "kept!");
}

// A text of tens of megabytes outgrows what the heap has free and goes on in chunks
// of its own: the text stays whole through writes across those chunks, a move, and
// a move onto a text that holds such chunks itself.
TEST(ChunkedText, LongTextStaysWholeBeyondTheHeap) {
    // Longer than what the heap has free now, which earlier tests in this process
    // may have left there.
    std::size_t length = std::size_t{24} << 20;
#if defined(__linux__) && defined(__GLIBC__)
    length = std::max(length, mallinfo2().fordblks + (std::size_t{8} << 20));
#endif
    const auto write_long = [&](ChunkedText& text, std::string& expected, char salt) {
        std::string word;
        for (std::size_t i = 0; expected.size() < length; ++i) {
            word = std::to_string(i * 7919 + static_cast<std::size_t>(salt));
            word += salt;
            text.put(std::string_view(word));
            expected += word;
            if (i % 1000 == 0) {
                text.put(std::size_t{300}, ' ');
                expected.append(300, ' ');
            }
        }
    };
    ChunkedText first;
    std::string first_expected;
    write_long(first, first_expected, 'a');
    EXPECT_EQ(first.size(), first_expected.size());
    EXPECT_TRUE(joined(first) == first_expected);
#if defined(__linux__) && defined(__GLIBC__)
    // The chunks from the heap are at most 64 KiB; larger ones are the text's own.
    std::size_t largest = 0;
    for (const std::string_view chunk : first.chunks()) largest = std::max(largest, chunk.size());
    EXPECT_GT(largest, std::size_t{64} << 10);
#endif

    ChunkedText second;
    std::string second_expected;
    write_long(second, second_expected, 'b');
    ChunkedText moved = std::move(first);
    EXPECT_TRUE(moved.str() == first_expected);
    moved = std::move(second);
    EXPECT_TRUE(moved.str() == second_expected);
    moved.put(std::string_view("end"));
    second_expected += "end";
    EXPECT_TRUE(joined(moved) == second_expected);
}

}  // namespace
}  // namespace quillmesh::core
