/*
 * Cuts, joins and rewrites "::" path texts and computes path forms by text alone, without asking
 * the file system. The two text functions first test whether a path is already plain and cut
 * strings if so; otherwise they fall back to the library's lexical forms, and both ways must
 * agree.
 */
#include "scanner/rust/rust_paths.hpp"

#include <string>
#include <system_error>

#include <utf8proc.h>

#include "core/utf8.hpp"

namespace quillmesh::scanner::rust {

namespace fs = std::filesystem;

// The parts are views into `text`, so its storage must outlive them.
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
        // Resumes behind the match in the input, so a `to` that contains `from` is not replaced
        // again.
        start = pos + from.size();
    }
}

bool starts_with_lowercase(std::string_view text) {
    if (text.empty()) return false;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) return c >= 'a' && c <= 'z';
    utf8proc_int32_t cp = 0;
    // Returns a negative count for malformed UTF-8, which then counts as not lower case.
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                    static_cast<utf8proc_ssize_t>(text.size()), &cp);
    return n > 0 && utf8proc_islower(cp);
}

std::size_t component_count(const fs::path& path) {
    std::size_t count = 0;
    // The root directory is a component too: "/a/b" gives 3, "a/b" gives 2.
    for (const fs::path& part : path) {
        if (!part.empty()) ++count;
    }
    return count;
}

namespace {

// No "." or ".." component, no empty one (doubled or trailing '/'): the text is
// its own normal form.
bool is_plain(std::string_view text) {
    if (text.empty()) return false;
    std::size_t begin = text.front() == '/' ? 1 : 0;
    // `<=` lets a trailing '/' yield one last empty part, so "a/" is refused.
    while (begin <= text.size()) {
        std::size_t end = text.find('/', begin);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(begin, end - begin);
        if (part.empty() || part == "." || part == "..") return false;
        begin = end + 1;
    }
    return true;
}

}  // namespace

std::string normal_text(const std::filesystem::path& path) {
    if (is_plain(path.native())) return path.native();
    return path.lexically_normal().native();
}

std::string relative_text(const std::filesystem::path& file, const std::filesystem::path& dir) {
    const std::string& whole = file.native();
    const std::string& head = dir.native();
    // The length test keeps the index below in range and leaves equal paths to the library, which
    // gives ".". The '/' test stops "/ws/srcx/a.rs" from counting as below "/ws/src".
    if (is_plain(whole) && is_plain(head) && whole.size() > head.size() + 1 && whole.starts_with(head) &&
        whole[head.size()] == '/') {
        return core::lossy_utf8(std::string_view(whole).substr(head.size() + 1));
    }
    return path_display(file.lexically_relative(dir));
}

std::optional<std::filesystem::path> normal_below(const std::filesystem::path& path, const std::filesystem::path& dir) {
    // "/ws/lib/a.rs" against "/ws/src" gives "../lib/a.rs", whose first component shows it lies
    // outside.
    const std::filesystem::path rest = path.lexically_normal().lexically_relative(dir.lexically_normal());
    // Empty when one is absolute and the other is not.
    if (rest.empty() || *rest.begin() == "..") return std::nullopt;
    // Joining "." would spell the directory as "src/.".
    if (rest == ".") return dir;
    return dir / rest;
}

}  // namespace quillmesh::scanner::rust
