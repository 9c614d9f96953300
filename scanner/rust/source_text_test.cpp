/*
 * Pins down the text rules the Rust scanner relies on, from line counts, splitting and trimming to
 * path quoting and file reading, by comparing exact results, error messages included.
 */
#include "scanner/rust/source_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner::rust {
namespace {

TEST(SourceText, CountLinesOfCode) {
    struct C {
        const char* text;
        std::uint64_t loc;
    };
    const std::vector<C> cases = {
        {"", 0},
        {"\n\n  \t\n", 0},
        {"// a\n/* b */\n   // c", 0},
        {"fn f() {\n/* start\ninside */\n}", 3},  // only the line starting with /* counts 0
        {"/// doc\nfn f() {}", 1},
        {"x\n}\n", 2},  // one-byte lines count
        {"let a = 1; // trailing\n", 1},
        {"fn f() {}\r\n\r\nfn g() {}", 2},
        {"\xC2\xA0\xE3\x80\x80\n\xE3\x80\x80// wide\n", 0},  // Unicode white space trims
    };
    // The text is streamed so that a failure shows which case broke.
    for (const C& c : cases) EXPECT_EQ(count_lines_of_code(c.text), c.loc) << c.text;
}

TEST(SourceText, SplitLinesAndLineIndex) {
    EXPECT_THAT(split_lines("a\r\nb\n\nc"), ::testing::ElementsAre("a", "b", "", "c"));
    // A final newline ends the last line and opens no empty one after it.
    EXPECT_THAT(split_lines("a\n"), ::testing::ElementsAre("a"));
    const LineIndex index("one\ntwo\r\nthree");
    EXPECT_EQ(index.line(2), "two");
    EXPECT_EQ(index.line(4), "");
    EXPECT_EQ(index.join(1, 3), "one\ntwo\nthree");
    // Lines are numbered from 1, so a range starting at 0 is out of bounds and joins to nothing.
    EXPECT_EQ(index.join(0, 1), "");
    EXPECT_EQ(index.join(2, 4), "");
}

TEST(SourceText, TrimAndQuotedPath) {
    EXPECT_EQ(trim_unicode(" \t x y \xE2\x80\xA8"), "x y");
    // The two bytes of one letter must come back whole.
    EXPECT_EQ(trim_unicode("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(quoted_path("src/a\"b\\c\n.rs"), "\"src/a\\\"b\\\\c\\n.rs\"");
    EXPECT_EQ(quoted_path(std::string("bad\xFF.rs")), "\"bad\\xff.rs\"");
}

// Text in another encoding is read with its ill-formed bytes replaced; bytes that are
// no text at all (a NUL among them) are refused.
TEST(SourceText, ReadTextFileReplacesInvalidUtf8AndNamesNoPath) {
    testing::TempTree tree;
    tree.write("ok.rs", "fn main() {}\n");
    tree.write("latin1.rs", std::string("fn main() { \"\xFF\" }\n"));
    // The explicit length carries the string past the NUL, where a plain C string would end after
    // 14 bytes; 18 bytes reach the closing brace and leave out the newline.
    tree.write("bad.rs", std::string("fn main() { \"\xFF\0\" }\n", 18));
    // The trailing slash makes this entry a directory, which the last check reads.
    tree.write("dir/");
    EXPECT_EQ(read_text_file(tree / "ok.rs").value(), "fn main() {}\n");
    EXPECT_EQ(read_text_file(tree / "latin1.rs").value(), "fn main() { \"\uFFFD\" }\n");
    EXPECT_EQ(read_text_file(tree / "bad.rs").message(), "stream did not contain valid UTF-8");
    EXPECT_EQ(read_text_file(tree / "missing.rs").message(), "No such file or directory (os error 2)");
    EXPECT_EQ(read_text_file(tree / "dir").message(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace quillmesh::scanner::rust
