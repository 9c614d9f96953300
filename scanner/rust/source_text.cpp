/*
 * Splits text into lines and trims each before looking at it, so an indented comment marker still
 * stands at the line's start.
 */
#include "scanner/rust/source_text.hpp"

#include "core/utf8.hpp"

namespace quillmesh::scanner::rust {

std::string_view trim_unicode(std::string_view text) { return core::trim_unicode_space(text); }

std::uint64_t count_lines_of_code(std::string_view text) {
    std::uint64_t count = 0;
    for (std::string_view line : split_lines(text)) {
        const std::string_view t = trim_unicode(line);
        if (t.empty()) continue;
        // A lone "}" counts here; one byte cannot hold a two-byte comment marker.
        if (t.size() == 1) {
            ++count;
            continue;
        }
        if (t.starts_with("//") || t.starts_with("/*")) continue;
        ++count;
    }
    return count;
}

}  // namespace quillmesh::scanner::rust
