#include "scanner/rust/module_naming.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "scanner/rust/rust_syntax.hpp"
#include "scanner/rust/source_text.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::rust {

namespace fs = std::filesystem;

std::optional<fs::path> find_source_directory(const fs::path& package_dir) {
    std::error_code ec;
    const fs::path src = package_dir / "src";
    if (fs::symlink_status(src, ec).type() == fs::file_type::directory) return src;

    // Fallback: the candidates in name order, so the choice never depends on the
    // order in which the file system lists them.
    std::vector<std::string> names;
    fs::directory_iterator it(package_dir, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() != fs::file_type::directory) continue;
        std::string name = it->path().filename().native();
        if (!is_valid_utf8(name) || name.find("src") == std::string::npos) continue;
        names.push_back(std::move(name));
    }
    if (names.empty()) return std::nullopt;
    std::sort(names.begin(), names.end());
    return package_dir / names.front();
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

bool add_plain_list(TSNode list, std::string_view source, const std::string& prefix, UseTexts& out,
                    std::vector<std::string_view>& segments) {
    if (ts_node_has_error(list)) return false;
    std::string_view text = treesitter::node_text(list, source);
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
    text = text.substr(1, text.size() - 2);
    const std::size_t first = out.size();
    // Room for every member at once: a member's text is the prefix, "::" and the
    // member's own bytes at most.
    const auto members = static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1;
    out.make_room(members, members * (prefix.size() + 2) + text.size());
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
            out.append(prefix);
            for (const std::string_view segment : segments) {
                out.append("::");
                out.append(segment);
            }
            out.end();
        }
        at = comma + 1;
    }
    return true;
}

void extract_use_paths_from_tree(TSNode tree, std::string_view source, std::vector<std::string>& out,
                                 std::string prefix) {
    UseTexts texts;
    extract_use_paths_from_tree(tree, source, texts, std::move(prefix));
    for (std::size_t i = 0; i < texts.size(); ++i) out.emplace_back(texts[i]);
}

void extract_use_paths_from_tree(TSNode tree, std::string_view source, UseTexts& out, std::string prefix) {
    const RustSyntax& s = rust_syntax();
    // Explicit stack of (node, prefix): groups nest as deep as the source writes them.
    // The working lists are kept per thread: a file of many `use` declarations
    // would otherwise make them afresh for every one.
    thread_local std::vector<std::pair<TSNode, std::string>> stack;
    thread_local std::vector<std::string_view> segments;
    thread_local std::vector<TSNode> children;
    stack.clear();
    stack.emplace_back(tree, std::move(prefix));
    const auto join_onto = [&](std::string base, TSNode path) {
        segments.clear();
        path_segments(path, source, segments);
        for (std::string_view seg : segments) {
            base += "::";
            base.append(seg);
        }
        return base;
    };
    const auto add = [&](std::string_view text) {
        out.append(text);
        out.end();
    };
    while (!stack.empty()) {
        auto [node, pre] = std::move(stack.back());
        stack.pop_back();
        const TSSymbol sym = ts_node_symbol(node);
        if (sym == s.use_wildcard) continue;
        if (sym == s.use_as_clause) {
            const TSNode path = ts_node_child_by_field_id(node, s.f_path);
            if (!ts_node_is_null(path)) add(join_onto(std::move(pre), path));
            continue;
        }
        if (sym == s.scoped_use_list) {
            const TSNode path = ts_node_child_by_field_id(node, s.f_path);
            const TSNode list = ts_node_child_by_field_id(node, s.f_list);
            if (ts_node_is_null(list)) continue;
            std::string next = ts_node_is_null(path) ? std::move(pre) : join_onto(std::move(pre), path);
            stack.emplace_back(list, std::move(next));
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
        segments.clear();
        path_segments(node, source, segments);
        out.append(pre);
        for (const std::string_view seg : segments) {
            out.append("::");
            out.append(seg);
        }
        out.end();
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
