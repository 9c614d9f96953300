#include "scanner/glob.hpp"

#include <string>

namespace quillmesh::scanner {

namespace {

std::u32string decode_lossy(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + len > text.size()) len = 1;
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Matches one character against a class starting at pattern[p] == '['; sets `end`
// to the index after the closing ']'. Returns false with end == npos when the class
// is not closed (then '[' is an ordinary character).
bool class_matches(const std::u32string& pattern, std::size_t p, char32_t c, std::size_t& end) {
    std::size_t i = p + 1;
    bool negate = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negate = true;
        ++i;
    }
    bool matched = false;
    bool first = true;
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        char32_t lo = pattern[i];
        char32_t hi = lo;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            hi = pattern[i + 2];
            i += 3;
        } else {
            ++i;
        }
        if (c >= lo && c <= hi) matched = true;
    }
    if (i >= pattern.size()) {
        end = std::u32string::npos;
        return false;
    }
    end = i + 1;
    return matched != negate;
}

}  // namespace

bool glob_component_matches(std::string_view pattern_text, std::string_view name_text) {
    const std::u32string pattern = decode_lossy(pattern_text);
    const std::u32string name = decode_lossy(name_text);
    // Classic wildcard matching with one backtrack point for the last '*'.
    std::size_t p = 0, n = 0;
    std::size_t star = std::u32string::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size()) {
            const char32_t pc = pattern[p];
            if (pc == '*') {
                while (p < pattern.size() && pattern[p] == '*') ++p;
                star = p;
                star_n = n;
                continue;
            }
            if (pc == '?') {
                ++p;
                ++n;
                continue;
            }
            if (pc == '[') {
                std::size_t end = 0;
                const bool ok = class_matches(pattern, p, name[n], end);
                if (end != std::u32string::npos) {
                    if (ok) {
                        p = end;
                        ++n;
                        continue;
                    }
                } else if (name[n] == '[') {
                    ++p;
                    ++n;
                    continue;
                }
            } else if (pc == name[n]) {
                ++p;
                ++n;
                continue;
            }
        }
        if (star == std::u32string::npos) return false;
        p = star;
        n = ++star_n;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace quillmesh::scanner
