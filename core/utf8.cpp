#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace quillmesh::core {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `pos`, or 0 when it is ill-formed; `taken`
// then holds the length of the maximal ill-formed subpart (at least 1), the bytes a
// lossy conversion replaces with one U+FFFD.
std::size_t scan_sequence(std::string_view text, std::size_t pos, std::size_t& taken) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(pos);
    taken = 1;
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    // The second byte's range is narrower after some leads: that is where overlong
    // forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4) are refused.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (pos + k >= text.size()) {
            taken = k;
            return 0;
        }
        const unsigned char next = byte(pos + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
            taken = k;
            return 0;
        }
    }
    return need + 1;
}

// The end of the run of ASCII bytes starting at `pos`, read eight bytes at a time:
// source text is mostly ASCII, and a byte-by-byte decode of it dominates reading.
std::size_t ascii_run_end(std::string_view text, std::size_t pos) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    while (pos + 8 <= text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + pos, sizeof word);
        if ((word & kHighBits) != 0) break;
        pos += 8;
    }
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
    return pos;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    std::size_t taken = 0;
    return scan_sequence(text, pos, taken);
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        i = ascii_run_end(text, i);
        if (i == text.size()) break;
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t ascii_end = ascii_run_end(text, i);
        out.append(text.substr(i, ascii_end - i));
        i = ascii_end;
        if (i == text.size()) break;
        std::size_t taken = 0;
        const std::size_t length = scan_sequence(text, i, taken);
        if (length == 0) {
            out += kReplacement;
            i += taken;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::size_t unicode_space_length(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    // Matched as bytes: the callers walk long texts and most characters are ASCII.
    auto at = [&](std::size_t k) { return pos + k < text.size() ? static_cast<unsigned char>(text[pos + k]) : 0u; };
    if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
    if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;
    if (c == 0xE2 && at(1) == 0x80 &&
        ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF))
        return 3;
    if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;
    if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;
    return 0;
}

std::string_view trim_unicode_space(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = unicode_space_length(text, 0);
        if (length == 0) break;
        text.remove_prefix(length);
    }
    // From the end: a white-space character is one to three bytes long, so the last
    // one, if any, is the suffix of that length which reads as white space in full.
    for (;;) {
        std::size_t trailing = 0;
        for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
            if (unicode_space_length(text, text.size() - length) == length) {
                trailing = length;
                break;
            }
        }
        if (trailing == 0) return text;
        text.remove_suffix(trailing);
    }
}

std::string_view without_byte_order_mark(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

namespace {

// U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069 as the code point of a
// well-formed sequence of `length` bytes at the start of `at`; 0 for anything else.
std::uint32_t bidi_control(std::string_view at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(at[i]); };
    if (length == 2 && byte(0) == 0xD8 && byte(1) == 0x9C) return 0x061C;
    if (length != 3 || byte(0) != 0xE2) return 0;
    const std::uint32_t code = 0x2000 | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    const bool control =
        code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
    return control ? code : 0;
}

std::string escape_controls(std::string_view text, bool bidi) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (length == 1) {
            if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
                out += fmt::format("\\x{:02x}", byte);
            } else {
                out += static_cast<char>(byte);
            }
        } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: the C1 controls (CSI among them).
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
        } else if (const std::uint32_t code = bidi ? bidi_control(text.substr(i), length) : 0; code != 0) {
            out += fmt::format("\\u{{{:x}}}", code);
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace

std::string escape_control_chars(std::string_view text) { return escape_controls(text, false); }

std::string escape_control_and_bidi_chars(std::string_view text) { return escape_controls(text, true); }

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t characters) {
    std::size_t end = 0;
    for (std::size_t taken = 0; end < text.size() && taken < characters; ++taken) {
        const std::size_t length = utf8_sequence_length(text, end);
        end += length == 0 ? 1 : length;
    }
    return end;
}

std::size_t utf8_boundary_at_most(std::string_view text, std::size_t bytes) {
    if (bytes >= text.size()) return text.size();
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0U) == 0x80U) --bytes;
    return bytes;
}

std::string text_excerpt(std::string_view text, std::size_t characters) {
    const std::size_t end = utf8_prefix_bytes(text, characters);
    std::string out = lossy_utf8(text.substr(0, end));
    if (end < text.size()) out += "\xE2\x80\xA6";  // …
    return out;
}

}  // namespace quillmesh::core
