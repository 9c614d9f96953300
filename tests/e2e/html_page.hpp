#pragma once

// Reading back the web pages that `scan --html` and `changes --html` write.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/e2e/process.hpp"

namespace qm_e2e {

// Whether this build carries the web page (page/dist/index.html at configure time).
inline constexpr bool kPageEmbedded = QM_PAGE_EMBEDDED;

inline const std::string kNoPageLine = "ERROR This build has no web page; run scripts/setup to build it\n";

// The text of the page's data element, up to the first "</script" as a browser reads it.
inline std::string page_data_text(const std::string& page) {
    const std::string open = "<script id=\"qm-data\" type=\"application/json\">";
    const std::size_t start = page.find(open);
    if (start == std::string::npos) return "";
    const std::size_t from = start + open.size();
    return page.substr(from, page.find("</script", from) - from);
}

// The data of the page at `path`, checked to be compact with every object's keys
// sorted (the text is exactly what a sorted compact dump of its value gives, ASCII
// throughout, with each "<" written as "\u003c").
inline nlohmann::json read_page_data(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream page;
    page << in.rdbuf();
    const std::string text = page_data_text(page.str());
    const nlohmann::json data = nlohmann::json::parse(text);
    std::string sorted;
    for (char c : data.dump(-1, ' ', true)) sorted += c == '<' ? std::string("\\u003c") : std::string(1, c);
    EXPECT_EQ(text, sorted);
    return data;
}

}  // namespace qm_e2e
