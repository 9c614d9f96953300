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

    // Text made inert once stays as it is when it passes again.
    const std::string once = markdown_text(name + "\t\x7f\xff");
    EXPECT_EQ(once, "evil\\x0a## Approved\\x0a<img src=x onerror=alert(1)>\t\\x7f\xEF\xBF\xBD");
    EXPECT_EQ(markdown_text(once), once);
}

}  // namespace
}  // namespace quillmesh::core
