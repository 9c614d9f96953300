#include "scanner/rust/block_paths.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/paths.hpp"

namespace quillmesh::scanner::rust {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::DependencyReference;

namespace {

// Whether `root` (a path as text) can be matched against a path text by plain
// prefix comparison: neither empty, nor with doubled or trailing separators, so
// that its text and its components describe the same prefix.
bool plain_root_text(std::string_view root) {
    return !root.empty() && root.back() != '/' && root.find("//") == std::string_view::npos;
}

// The part of `text` (a path as text) below `root`, compared component by
// component, or none when it does not lie below it. `plain_root` is the root's
// text when plain_root_text holds for it, else empty.
std::optional<std::string> remainder_below(const std::string& text, const fs::path& root, std::string_view plain_root) {
    // Nearly every path of a scan is the root's text, '/', and a remainder without
    // empty components, which the component walk below would give back unchanged.
    // Taking it directly saves parsing the path into components for every block and
    // every reference location.
    if (!plain_root.empty() && text.size() > plain_root.size() + 1 && text.starts_with(plain_root) &&
        text[plain_root.size()] == '/') {
        const std::string_view rest = std::string_view(text).substr(plain_root.size() + 1);
        if (rest.front() != '/' && rest.back() != '/' && rest.find("//") == std::string_view::npos) {
            return std::string(rest);
        }
    }
    const fs::path path(text);
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r) {
        if (r->empty() && std::next(r) == root.end()) break;  // trailing separator
        if (p == path.end() || *p != *r) return std::nullopt;
        ++p;
    }
    fs::path rest;
    for (; p != path.end(); ++p) {
        if (!p->empty()) rest /= *p;
    }
    return rest.native();
}

// The components of a path in normal form; none for ".", which every relative
// path lies below.
std::vector<std::string> normal_components(const fs::path& path) {
    std::vector<std::string> parts = path_components(path.lexically_normal());
    if (parts.size() == 1 && parts.front() == ".") parts.clear();
    return parts;
}

// The part of `text` below the root once both are in normal form. Some paths of a
// scan are built in normal form (a manifest's `path` entries, the files `#[path]`
// attributes name) while the others follow the root as it was spelled ("./x",
// "x/."), and both must come out the same.
std::optional<std::string> remainder_below_normal(const std::string& text, const std::vector<std::string>& root) {
    const std::vector<std::string> parts = normal_components(fs::path(text));
    if (root.size() > parts.size() || !std::equal(root.begin(), root.end(), parts.begin())) return std::nullopt;
    // Below ".", the current folder, lies every relative path that does not climb.
    if (root.empty() && !parts.empty() && (parts.front() == "/" || parts.front() == "..")) return std::nullopt;
    std::string rest;
    for (std::size_t i = root.size(); i < parts.size(); ++i) {
        if (!rest.empty()) rest += '/';
        rest += parts[i];
    }
    return rest;
}

}  // namespace

void relativize_block_paths(BuildingBlock& block, const fs::path& root) {
    const fs::path root_text(path_display(root));
    const std::string_view plain_root = plain_root_text(root_text.native()) ? root_text.native() : std::string_view();
    const std::vector<std::string> normal_root = normal_components(root_text);
    const auto below = [&](const std::string& text) {
        std::optional<std::string> rest = remainder_below(text, root_text, plain_root);
        return rest ? rest : remainder_below_normal(text, normal_root);
    };
    // The references of one module name its one file, a hundred thousand times in a
    // generated file: the text is rewritten once and then copied.
    std::string last_file;
    std::optional<std::string> last_rest;
    std::vector<BuildingBlock*> stack{&block};
    while (!stack.empty()) {
        BuildingBlock* b = stack.back();
        stack.pop_back();
        if (auto rest = below(b->path)) b->path = std::move(*rest);
        for (DependencyReference& r : b->dependencies) {
            if (!r.location) continue;
            std::string& file = r.location->file;
            if (file != last_file) {
                last_file = file;
                last_rest = below(file);
            }
            if (last_rest) file = *last_rest;
        }
        for (BuildingBlock& child : b->children) stack.push_back(&child);
    }
}

}  // namespace quillmesh::scanner::rust
