#include "scanner/text.hpp"

#include <string.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace quillmesh::scanner {
namespace {

// Decodes the code point of a well-formed sequence of `len` bytes at `i`.
char32_t decode(std::string_view s, std::size_t i, std::size_t len) {
    const auto b = [&](std::size_t k) -> char32_t { return static_cast<unsigned char>(s[k]); };
    switch (len) {
        case 1: return b(i);
        case 2: return ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F);
        case 3: return ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        default:
            return ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
    }
}

}  // namespace

std::string quoted_path(const std::filesystem::path& path) {
    const std::string& s = path.native();
    std::string out = "\"";
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t len = core::utf8_sequence_length(s, i);
        if (len == 0) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        const char32_t c = decode(s, i, len);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
                } else {
                    out.append(s, i, len);
                }
        }
        i += len;
    }
    out += '"';
    return out;
}

std::string without_blanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\n' && c != ' ') out += c;
    }
    return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t end = nl;
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = nl + 1;
    }
    return lines;
}

LineIndex::LineIndex(std::string_view text) : lines_(split_lines(text)) {}

std::string_view LineIndex::line(std::size_t number) const {
    if (number == 0 || number > lines_.size()) return {};
    return lines_[number - 1];
}

std::string LineIndex::join(std::size_t first, std::size_t last) const {
    if (first == 0 || last > lines_.size() || first > last) return {};
    std::string out;
    for (std::size_t n = first; n <= last; ++n) {
        if (n > first) out += '\n';
        out.append(lines_[n - 1]);
    }
    return out;
}

std::optional<LineSpan> statement_lines_within_bound(std::string_view text, std::size_t begin, std::size_t end) {
    begin = std::min(begin, text.size());
    end = std::max(std::min(end, text.size()), begin);
    if (end - begin > kStatementBound) return std::nullopt;
    const std::size_t room = kStatementBound - (end - begin);
    // The line breaks around the statement, searched no further than the lines may
    // reach: `room` bytes beside it, the break itself one further.
    const std::size_t before = std::min(room + 1, begin);
    const void* found = ::memrchr(text.data() + begin - before, '\n', before);
    std::size_t first = 0;
    if (found != nullptr) {
        first = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
    } else if (begin > room) {
        return std::nullopt;
    }
    const std::size_t left = room - (begin - first);
    found = std::memchr(text.data() + end, '\n', std::min(left + 1, text.size() - end));
    std::size_t last = text.size();
    if (found != nullptr) {
        last = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    } else if (text.size() - end > left) {
        return std::nullopt;
    }
    return LineSpan{first, last};
}

void keep_first_occurrences(std::vector<std::string>& texts) {
    const std::hash<std::string_view> hash;
    const std::vector<bool> first = first_occurrences(
        texts.size(), [&](std::size_t i) { return hash(texts[i]); },
        [&](std::size_t i, std::size_t j) { return texts[i] == texts[j]; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!first[i]) continue;
        if (kept != i) texts[kept] = std::move(texts[i]);
        ++kept;
    }
    texts.resize(kept);
}

std::string bounded_statement(std::string_view text, std::size_t bound) {
    if (text.size() <= bound) return std::string(text);
    std::size_t cut = 0;
    while (cut < text.size()) {
        const std::size_t length = std::max<std::size_t>(core::utf8_sequence_length(text, cut), 1);
        if (cut + length > bound) break;
        cut += length;
    }
    std::string out(text.substr(0, cut));
    out += kStatementCutMarker;
    return out;
}

std::string shared_statement(std::string statement, std::string_view own, std::size_t references) {
    if (references <= 1) return statement;
    // A text cut to the bound is longer than the bound, marker and all.
    if (statement.size() <= kStatementTextBound &&
        references <= kOrdinaryShare / std::max<std::size_t>(statement.size(), 1)) {
        return statement;
    }
    // A text already cut to the bound carries the marker beside its share.
    const std::size_t share = kStatementShare / references;
    if (statement.size() <= share + kStatementCutMarker.size()) return statement;
    return bounded_statement(own, std::max(share, kStatementFloor));
}

namespace {

// The end of the statement that starts at `at`: the first ';' (kept) or line break
// (left out) outside brackets, strings and comments, or a bracket closing one the
// statement did not open, at or after `from`; npos when the text ends first. A
// statement that starts with an attribute ends at a ';' only.
std::size_t statement_end(std::string_view text, std::size_t at, std::size_t from) {
    // Attributes on lines of their own (#[cfg(x)] above a Rust or PHP `use`) belong
    // to a statement that only a ';' ends.
    const bool attributed = text[at] == '#';
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        const bool may_end = i >= from && depth == 0;
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            // A line comment runs up to the break, which may end the statement.
            const std::size_t end = text.find('\n', i);
            if (end == std::string_view::npos) return std::string_view::npos;
            i = end - 1;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) return std::string_view::npos;
            i = end + 1;
        } else if (c == '"' || c == '\'' || c == '`') {
            // A quote left open (a Rust lifetime, say) ends at the line's break.
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != c && (c == '`' || text[j] != '\n')) j += text[j] == '\\' ? 2 : 1;
            if (j >= text.size()) return std::string_view::npos;
            i = text[j] == c ? j : j - 1;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (may_end) return i;
            --depth;
        } else if (c == ';' && may_end) {
            return i + 1;
        } else if (c == '\n' && may_end && !attributed) {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<std::string> whole_statement(std::string_view text, std::string_view line, std::string_view stored,
                                           std::size_t most, std::size_t* looked) {
    if (looked != nullptr) *looked = 0;
    if (!stored.ends_with(kStatementCutMarker) || line.data() == nullptr || line.data() < text.data() ||
        line.data() > text.data() + text.size()) {
        return std::nullopt;
    }
    const std::string_view start = stored.substr(0, stored.size() - kStatementCutMarker.size());
    if (start.empty()) return std::nullopt;
    const std::size_t line_begin = static_cast<std::size_t>(line.data() - text.data());
    const std::size_t line_end = line_begin + line.size();
    // What may be looked at: from the line's start, `most` bytes at the most.
    const std::string_view allowed = text.substr(0, line_begin + std::min(most, text.size() - line_begin));
    // The first start on the line. A search in linear time: a generated line can
    // be megabytes long and repeat the start's first bytes all along.
    const std::size_t window = std::min(allowed.size(), line_end + start.size()) - line_begin;
    const void* found = ::memmem(text.data() + line_begin, window, start.data(), start.size());
    if (found == nullptr) {
        if (looked != nullptr) *looked = window;
        return std::nullopt;
    }
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    std::size_t end = statement_end(allowed, at, at + start.size());
    if (looked != nullptr) *looked = (end == std::string_view::npos ? allowed.size() : end) - line_begin;
    if (end == std::string_view::npos) {
        // Cut short by what may be looked at: longer than asked for.
        if (allowed.size() < text.size()) return std::nullopt;
        end = text.size();
    }
    while (end > at && (text[end - 1] == '\r' || text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (end <= at + start.size()) return std::nullopt;
    return std::string(text.substr(at, end - at));
}

void cut_shared_text(std::string& text, std::size_t bound) {
    if (text.size() > bound) text = bounded_statement(text, bound);
}

}  // namespace quillmesh::scanner
