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

BraceExpansion expand_braces(std::string_view pattern, std::size_t limit) {
    BraceExpansion out;
    // Patterns still to expand, first one last, so they come out in written order.
    std::vector<std::string> pending{std::string(pattern)};
    while (!pending.empty()) {
        std::string current = std::move(pending.back());
        pending.pop_back();
        // The leftmost group with a comma at its own level: its open and close
        // braces and the commas between them, found in one pass (a brace left
        // open, or a group without a comma, is plain text).
        std::size_t open = std::string::npos;
        std::size_t close = std::string::npos;
        std::vector<std::size_t> commas;
        struct Group {
            std::size_t open;
            std::vector<std::size_t> commas;
        };
        std::vector<Group> groups;
        for (std::size_t i = 0; i < current.size(); ++i) {
            const char c = current[i];
            if (c == '{') {
                groups.push_back({i, {}});
            } else if (c == ',' && !groups.empty()) {
                groups.back().commas.push_back(i);
            } else if (c == '}' && !groups.empty()) {
                Group group = std::move(groups.back());
                groups.pop_back();
                if (!group.commas.empty() && group.open < open) {
                    open = group.open;
                    close = i;
                    commas = std::move(group.commas);
                }
            }
        }
        if (open == std::string::npos) {
            if (out.patterns.size() == limit) {
                out.complete = false;
                break;
            }
            out.patterns.push_back(std::move(current));
            continue;
        }
        commas.push_back(close);
        // Every pattern waiting gives at least one result: alternatives beyond the
        // room left are dropped, so groups multiplying past any sensible workspace
        // list cost no more than the limit.
        const std::size_t used = out.patterns.size() + pending.size();
        const std::size_t room = used < limit ? limit - used : 0;
        if (commas.size() > room) {
            out.complete = false;
            commas.resize(room);
        }
        const std::string_view text(current);
        std::size_t from = open + 1;
        std::vector<std::string> alternatives;
        for (std::size_t comma : commas) {
            std::string expanded(text.substr(0, open));
            expanded += text.substr(from, comma - from);
            expanded += text.substr(close + 1);
            alternatives.push_back(std::move(expanded));
            from = comma + 1;
        }
        for (auto it = alternatives.rbegin(); it != alternatives.rend(); ++it) pending.push_back(std::move(*it));
    }
    return out;
}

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
