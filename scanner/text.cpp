#include "scanner/text.hpp"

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

}  // namespace quillmesh::scanner
