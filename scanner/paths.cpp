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

std::string path_display(const std::filesystem::path& path) { return core::lossy_utf8(path.native()); }

std::string path_text(std::string_view path) {
    std::string text = core::lossy_utf8(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::string path_text(const std::filesystem::path& path) { return path_text(std::string_view(path.native())); }

}  // namespace quillmesh::scanner
