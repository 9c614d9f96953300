#include "scanner/rust/block_paths.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/block_walk.hpp"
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

}  // namespace

void relativize_block_paths(BuildingBlock& block, const fs::path& root) {
    const fs::path root_text(path_display(root));
    const std::string_view plain_root = plain_root_text(root_text.native()) ? root_text.native() : std::string_view();
    // The references of one module name its one file, a hundred thousand times in a
    // generated file: the text is rewritten once and then copied.
    std::string last_file;
    std::optional<std::string> last_rest;
    core::walk_blocks(std::span<BuildingBlock>(&block, 1), [&](BuildingBlock& b) {
        if (auto rest = remainder_below(b.path, root_text, plain_root)) b.path = std::move(*rest);
        for (DependencyReference& r : b.dependencies) {
            if (!r.location) continue;
            std::string& file = r.location->file;
            if (file != last_file) {
                last_file = file;
                last_rest = remainder_below(file, root_text, plain_root);
            }
            if (last_rest) file = *last_rest;
        }
    });
}

}  // namespace quillmesh::scanner::rust
