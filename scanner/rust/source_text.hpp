#pragma once

// Text rules of the Rust scanner: white-space trimming and the line count of a
// module file. Reading and line splitting are the scanners' shared ones.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scanner/paths.hpp"
#include "scanner/text.hpp"

namespace quillmesh::scanner::rust {

using scanner::LineIndex;
using scanner::quoted_path;
using scanner::read_text_file;
using scanner::split_lines;

// Removes Unicode white space (the White_Space property) at both ends.
std::string_view trim_unicode(std::string_view text);

// Whether a byte can be part of an identifier (ASCII letters, digits, '_', and any
// byte of a multi-byte character).
inline bool is_identifier_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Calls `fn(word_end, next)` for every place the word stands on its own (no
// identifier byte right before or right after it); `next` is the position past the
// blanks that follow it. Stops when `fn` answers true, and answers whether it did.
// A quick look through the text, used to decide what must be parsed.
template <typename Fn>
bool for_each_word(std::string_view text, std::string_view word, Fn&& fn) {
    std::size_t pos = 0;
    while ((pos = text.find(word, pos)) != std::string_view::npos) {
        const std::size_t start = pos;
        pos += word.size();
        if (start > 0 && is_identifier_byte(text[start - 1])) continue;
        std::size_t next = pos;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' ||
                                      text[next] == '\r' || text[next] == '\f' || text[next] == '\v')) {
            ++next;
        }
        if (next == pos && next < text.size() && is_identifier_byte(text[next])) continue;  // `pubx`, `module`
        if (fn(pos, next)) return true;
    }
    return false;
}

// Lines of code: every non-blank trimmed line counts 1 unless it starts with "//"
// or "/*". There is no block-comment state.
std::uint64_t count_lines_of_code(std::string_view text);

}  // namespace quillmesh::scanner::rust
