#include "scanner/paths.hpp"

#include <algorithm>

namespace quillmesh::scanner {

std::vector<std::string> path_components(std::string_view path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    if (!path.empty() && path.front() == '/') {
        out.emplace_back("/");
        while (i < path.size() && path[i] == '/') {
            ++i;
        }
    }
    bool first = out.empty();
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view name = path.substr(i, end - i);
        if (!name.empty() && (name != "." || first)) {
            out.emplace_back(name);
        }
        if (!name.empty()) {
            first = false;
        }
        i = end + 1;
    }
    return out;
}

std::vector<std::string> path_components(const std::filesystem::path& path) {
    return path_components(std::string_view(path.native()));
}

std::optional<std::string> strip_path_prefix(const std::filesystem::path& path, const std::filesystem::path& prefix) {
    const std::vector<std::string> parts = path_components(path);
    const std::vector<std::string> head = path_components(prefix);
    if (head.size() > parts.size() || !std::equal(head.begin(), head.end(), parts.begin())) {
        return std::nullopt;
    }
    std::string rest;
    for (std::size_t i = head.size(); i < parts.size(); ++i) {
        if (!rest.empty() && rest.back() != '/') {
            rest += '/';
        }
        rest += parts[i];
    }
    return rest;
}

namespace {

// Length of the well-formed sequence at `i`, or 0 when it is ill-formed; `bad`
// then holds the length of the maximal ill-formed subpart to replace.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    bad = 1;
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        const unsigned char b = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        const std::size_t n = utf8_sequence(bytes, i, bad);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        const std::size_t n = utf8_sequence(bytes, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string path_display(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string path_text(std::string_view path) {
    std::string text = lossy_utf8(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::string path_text(const std::filesystem::path& path) { return path_text(std::string_view(path.native())); }

}  // namespace quillmesh::scanner
