#pragma once

// Text helpers for what is ASCII by definition: file extensions, format and language
// names, keywords, the output of git. Bytes beyond ASCII are kept as they are, and no
// locale takes part. Text whose white space may be Unicode goes through
// trim_unicode_space (core/utf8.hpp) instead.

#include <algorithm>
#include <string>
#include <string_view>

namespace quillmesh::core {

// Space, tab, line feed, vertical tab, form feed, carriage return: the white space
// of the "C" locale.
constexpr bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// `text` without the ASCII white space at either end.
constexpr std::string_view trim_ascii_space(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

// 'A' to 'Z' lower-cased; every other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Whether the texts are equal with 'A' to 'Z' read as 'a' to 'z'.
constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace quillmesh::core
