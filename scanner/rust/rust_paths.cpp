#include "scanner/rust/rust_paths.hpp"

#include <string>
#include <system_error>

#include <utf8proc.h>

namespace quillmesh::scanner::rust {

namespace fs = std::filesystem;

std::vector<std::string_view> split_path(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t sep = text.find("::", start);
        if (sep == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, sep - start));
        start = sep + 2;
    }
}

std::string join_path(const std::vector<std::string_view>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += "::";
        out.append(parts[i]);
    }
    return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = text.find(from, start);
        if (pos == std::string_view::npos) {
            out.append(text.substr(start));
            return out;
        }
        out.append(text.substr(start, pos - start));
        out.append(to);
        start = pos + from.size();
    }
}

bool starts_with_lowercase(std::string_view text) {
    if (text.empty()) return false;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) return c >= 'a' && c <= 'z';
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                    static_cast<utf8proc_ssize_t>(text.size()), &cp);
    return n > 0 && utf8proc_islower(cp);
}

std::size_t component_count(const fs::path& path) {
    std::size_t count = 0;
    for (const fs::path& part : path) {
        if (!part.empty()) ++count;
    }
    return count;
}

}  // namespace quillmesh::scanner::rust
