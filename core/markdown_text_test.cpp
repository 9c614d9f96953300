#include "core/markdown_text.hpp"

#include <gtest/gtest.h>

namespace quillmesh::core {
namespace {

TEST(MarkdownText, RepositoryTextStaysOnItsOwnLine) {
    // A package name that once forged a heading and an HTML block in the reports.
    const std::string name = "evil\n## Approved\n<img src=x onerror=alert(1)>";
    EXPECT_EQ(markdown_format("- {} ({} LOC)\n", name, 3),
              "- evil\\x0a## Approved\\x0a<img src=x onerror=alert(1)> (3 LOC)\n");
    std::string out = "# Report\n";
    append_markdown(out, "- {} \xE2\x86\x92 {}\n", std::string_view("a\r\nb"), "c\x1b[2Jd\xC2\x85");
    EXPECT_EQ(out, "# Report\n- a\\x0d\\x0ab \xE2\x86\x92 c\\x1b[2Jd\\u{85}\n");

    // Bidirectional controls, which reorder how a name is shown (a file that reads as
    // "txt.exe" while named "exe.txt"), are written as their code points; other
    // characters beyond ASCII stay.
    const std::string reordering =
        "a\u202Eb\u202A\u202Bc\u202C\u202D|\u2066\u2067\u2068\u2069|\u200E\u200F\u061C|\u200D\u2065\u206A\u202F\u00E9";
    EXPECT_EQ(markdown_text(reordering),
              "a\\u{202e}b\\u{202a}\\u{202b}c\\u{202c}\\u{202d}|\\u{2066}\\u{2067}\\u{2068}\\u{2069}|\\u{200e}"
              "\\u{200f}\\u{61c}|\u200D\u2065\u206A\u202F\u00E9");
    EXPECT_EQ(markdown_format("- {}\n", "x\u202Ey"), "- x\\u{202e}y\n");

    // Text made inert once stays as it is when it passes again.
    const std::string once = markdown_text(name + "\t\x7f\xff");
    EXPECT_EQ(once, "evil\\x0a## Approved\\x0a<img src=x onerror=alert(1)>\t\\x7f\xEF\xBF\xBD");
    EXPECT_EQ(markdown_text(once), once);
}

}  // namespace
}  // namespace quillmesh::core
