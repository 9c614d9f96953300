#include "scanner/rust/source_text.hpp"

#include "core/utf8.hpp"

namespace quillmesh::scanner::rust {

std::string_view trim_unicode(std::string_view text) { return core::trim_unicode_space(text); }

std::uint64_t count_lines_of_code(std::string_view text) {
    std::uint64_t count = 0;
    for (std::string_view line : split_lines(text)) {
        const std::string_view t = trim_unicode(line);
        if (t.empty()) continue;
        if (t.size() == 1) {
            ++count;
            continue;
        }
        if (t.starts_with("//") || t.starts_with("/*")) continue;
        ++count;
    }
    return count;
}

std::string_view after_visibility(std::string_view text) {
    if (!text.starts_with("pub")) return text;
    std::string_view rest = text.substr(3);
    if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t' && rest.front() != '(') return text;  // `public`
    rest = trim_unicode(rest);
    if (rest.starts_with("(")) {
        const std::size_t close = rest.find(')');
        if (close == std::string_view::npos) return text;
        rest = trim_unicode(rest.substr(close + 1));
    }
    return rest;
}

}  // namespace quillmesh::scanner::rust
