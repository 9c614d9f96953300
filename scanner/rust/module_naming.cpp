#include "scanner/rust/module_naming.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "scanner/rust/rust_syntax.hpp"
#include "scanner/rust/source_text.hpp"
#include "scanner/treesitter/syntax.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::rust {

namespace fs = std::filesystem;

std::optional<fs::path> find_source_directory(const fs::path& package_dir) {
    std::error_code ec;
    const fs::path src = package_dir / "src";
    if (fs::symlink_status(src, ec).type() == fs::file_type::directory) return src;

    // Fallback: the candidates in name order, so the choice never depends on the
    // order in which the file system lists them.
    std::vector<DirectoryEntry> entries = sorted_entries(package_dir, ec);
    if (ec) return std::nullopt;
    for (const DirectoryEntry& entry : entries) {
        if (!entry.is_directory || entry.is_link) continue;
        const std::string name = entry.path.filename().native();
        if (is_valid_utf8(name) && name.find("src") != std::string::npos) return package_dir / name;
    }
    return std::nullopt;
}

std::string path_to_module_name(const fs::path& path) {
    std::string text = path_display(path);
    if (text.size() >= 3 && text.ends_with(".rs")) text.resize(text.size() - 3);
    if (text.ends_with("/mod")) text.resize(text.size() - 4);
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool add_plain_list(TSNode list, std::string_view source, UseTexts::Prefix prefix, UseTexts& out,
                    std::vector<std::string_view>& segments) {
    if (ts_node_has_error(list)) return false;
    std::string_view text = treesitter::node_text(list, source);
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
    text = text.substr(1, text.size() - 2);
    // A plain member holds no brace: a list holding a group is told at its first
    // '{', before the count below reads the whole text, which at every level of a
    // deeply nested group holds every deeper level as well.
    if (text.find('{') != std::string_view::npos) return false;
    const std::size_t first = out.size();
    // Room for every member at once: a member's own text is "::" and the member's
    // own bytes at most, the prefix kept once for all.
    const auto members = static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1;
    out.make_room(members, members * 2 + text.size());
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view member = text.substr(at, comma - at);
        while (!member.empty() && is_blank(member.front())) member.remove_prefix(1);
        while (!member.empty() && is_blank(member.back())) member.remove_suffix(1);
        // Only the last member may be empty: after a trailing comma, or in `{}`.
        const bool last = comma == text.size();
        segments.clear();
        if (member.empty() ? !last : !split_plain_path(member, segments)) {
            out.truncate(first);
            return false;
        }
        if (!member.empty()) {
            for (const std::string_view segment : segments) {
                out.append("::");
                out.append(segment);
            }
            out.end(prefix);
        }
        at = comma + 1;
    }
    return true;
}

void extract_use_paths_from_tree(TSNode tree, std::string_view source, std::vector<std::string>& out,
                                 std::string prefix) {
    UseTexts texts;
    extract_use_paths_from_tree(tree, source, texts);
    std::string whole;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts.write_whole(i, whole);
        out.push_back(prefix + whole);
    }
}

void extract_use_paths_from_tree(TSNode tree, std::string_view source, UseTexts& out) {
    const RustSyntax& s = rust_syntax();
    // Explicit stack of (node, prefix): groups nest as deep as the source writes them.
    // A group's path is kept once, as the prefix of its members; a nested group's
    // prefix follows its outer group's, holding its own path alone.
    // The working lists are kept per thread: a file of many `use` declarations
    // would otherwise make them afresh for every one.
    thread_local std::vector<std::pair<TSNode, UseTexts::Prefix>> stack;
    thread_local std::vector<std::string_view> segments;
    thread_local std::vector<TSNode> children;
    stack.clear();
    stack.emplace_back(tree, UseTexts::kNoPrefix);
    const auto append_path = [&](TSNode path, auto&& append) {
        segments.clear();
        path_segments(path, source, segments);
        for (const std::string_view seg : segments) {
            append("::");
            append(seg);
        }
    };
    const auto add_path = [&](UseTexts::Prefix pre, TSNode path) {
        append_path(path, [&](std::string_view piece) { out.append(piece); });
        out.end(pre);
    };
    while (!stack.empty()) {
        const auto [node, pre] = stack.back();
        stack.pop_back();
        const TSSymbol sym = ts_node_symbol(node);
        if (sym == s.use_wildcard) continue;
        if (sym == s.use_as_clause) {
            const TSNode path = ts_node_child_by_field_id(node, s.f_path);
            if (!ts_node_is_null(path)) add_path(pre, path);
            continue;
        }
        if (sym == s.scoped_use_list) {
            const TSNode path = ts_node_child_by_field_id(node, s.f_path);
            const TSNode list = ts_node_child_by_field_id(node, s.f_list);
            if (ts_node_is_null(list)) continue;
            UseTexts::Prefix next = pre;
            if (!ts_node_is_null(path)) {
                append_path(path, [&](std::string_view piece) { out.append_to_prefix(piece); });
                next = out.end_prefix(pre);
            }
            stack.emplace_back(list, next);
            continue;
        }
        if (sym == s.use_list) {
            if (add_plain_list(node, source, pre, out, segments)) continue;
            children.clear();
            node_children(node, children);
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                const TSSymbol cs = ts_node_symbol(*it);
                if (!ts_node_is_named(*it) || cs == s.line_comment || cs == s.block_comment) continue;
                stack.emplace_back(*it, pre);
            }
            continue;
        }
        // A plain path: identifier, self, super, crate or a scoped identifier.
        add_path(pre, node);
    }
}

std::set<std::string, std::less<>> declared_module_names(const ParsedRust& parsed, std::string_view source) {
    const RustSyntax& s = rust_syntax();
    std::set<std::string, std::less<>> names;
    for (const TSNode child : parsed.items) {
        if (ts_node_symbol(child) != s.mod_item) continue;
        const std::string_view name = unraw(field_text(child, s.f_name, source));
        if (!name.empty()) names.emplace(name);
    }
    return names;
}

}  // namespace quillmesh::scanner::rust
