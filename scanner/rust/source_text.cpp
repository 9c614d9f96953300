#include "scanner/rust/source_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace quillmesh::scanner::rust {
namespace {

// Length of the well-formed UTF-8 sequence starting at `i`, or 0 when ill-formed;
// `prefix` receives the length of the longest well-formed prefix (the maximal
// subpart) in that case, at least 1.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& prefix) {
    const auto b = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    prefix = 1;
    if (c < 0x80) return 1;
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) return 0;
        const unsigned x = b(i + k);
        const unsigned l = k == 1 ? lo : 0x80;
        const unsigned h = k == 1 ? hi : 0xBF;
        if (x < l || x > h) return 0;
        prefix = k + 1;
    }
    return len;
}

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

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length of the white-space character that ends at `end` (exclusive), or 0.
std::size_t trailing_space(std::string_view s, std::size_t end) {
    for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
        const std::size_t start = end - len;
        const auto lead = static_cast<unsigned char>(s[start]);
        if ((lead & 0xC0) == 0x80) continue;  // continuation byte: look further back
        std::size_t prefix = 0;
        if (utf8_sequence(s, start, prefix) != len) return 0;
        return is_white_space(decode(s, start, len)) ? len : 0;
    }
    return 0;
}

}  // namespace

std::string quoted_path(const std::filesystem::path& path) {
    const std::string& s = path.native();
    std::string out = "\"";
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t prefix = 0;
        const std::size_t len = utf8_sequence(s, i, prefix);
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

Result<std::string> read_text_file(const std::filesystem::path& path) {
    const auto os_error = [](int code) {
        return Result<std::string>::failure(
            fmt::format("{} (os error {})", std::error_code(code, std::generic_category()).message(), code));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    std::string data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        data.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return os_error(code);
        }
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!is_valid_utf8(data)) return Result<std::string>::failure("stream did not contain valid UTF-8");
    return data;
}

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t prefix = 0;
        const std::size_t len = utf8_sequence(text, begin, prefix);
        if (len == 0 || !is_white_space(decode(text, begin, len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t len = trailing_space(text, end);
        if (len == 0) break;
        end -= len;
    }
    return text.substr(begin, end - begin);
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

}  // namespace quillmesh::scanner::rust
