#include "scanner/rust/rust_paths.hpp"

#include <fcntl.h>
#include <unistd.h>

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

bool path_is_within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == outer.end()) break;  // trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

namespace {

// The path with every link resolved. Asking the kernel for the name of an opened
// handle resolves the whole path in one lookup, where resolving it component by
// component costs a lookup per prefix, which adds up on deep module trees.
bool kernel_canonical(const fs::path& path, fs::path& out) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    ::close(fd);
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() || buffer[0] != '/') return false;
    buffer.resize(static_cast<std::size_t>(n));
    if (buffer.ends_with(" (deleted)")) return false;
    out = fs::path(std::move(buffer));
    return true;
}

}  // namespace

fs::path canonical_or_normal(const fs::path& path) {
    fs::path resolved;
    if (kernel_canonical(path, resolved)) return resolved;
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (!ec) return canonical;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

bool resolves_inside(const fs::path& path, const fs::path& canonical_root) {
    fs::path canonical;
    if (!kernel_canonical(path, canonical)) {
        std::error_code ec;
        canonical = fs::canonical(path, ec);
        if (ec) return false;
    }
    return path_is_within(canonical, canonical_root);
}

}  // namespace quillmesh::scanner::rust
