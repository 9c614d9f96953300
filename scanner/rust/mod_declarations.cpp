#include "scanner/rust/mod_declarations.hpp"

#include <algorithm>
#include <set>
#include <span>
#include <tuple>
#include <utility>

#include "scanner/rust/source_text.hpp"
#include "scanner/rust/text_reader.hpp"
#include "scanner/source_tokens.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::rust {

namespace {

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// `path = "x.rs"` at the start of `text`: the file name, else empty. Only plain
// string literals without escapes are taken: file names need no others.
std::string_view path_setting(std::string_view text) {
    text = trim_unicode(text);
    if (!text.starts_with("path")) return {};
    text = trim_unicode(text.substr(4));
    if (!text.starts_with("=")) return {};
    text = trim_unicode(text.substr(1));
    if (text.size() < 2 || text.front() != '"') return {};
    const std::size_t close = text.find('"', 1);
    if (close == std::string_view::npos || close == 1) return {};
    const std::string_view value = text.substr(1, close - 1);
    if (value.find('\\') != std::string_view::npos) return {};
    return value;
}

// The file named by an outer attribute's text, `#[path = "x.rs"]` or its bracketed
// body `[path = "x.rs"]` as a macro body holds it, also behind a condition
// (`#[cfg_attr(unix, path = "x.rs")]`); empty for any other attribute.
std::string_view path_attribute_value(std::string_view text) {
    text = trim_unicode(text);
    if (text.starts_with("#")) text = skip_blanks(text.substr(1));
    if (!text.starts_with("[") || !text.ends_with("]")) return {};
    text = trim_unicode(text.substr(1, text.size() - 2));
    if (!text.starts_with("cfg_attr")) {
        const std::string_view value = path_setting(text);
        // Nothing may follow the literal but the end of the attribute.
        return trim_unicode(text).ends_with("\"") ? value : std::string_view();
    }
    // The settings after the condition, at the top level of the parentheses.
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) return {};
            i = close;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 1) {
            const std::string_view value = path_setting(text.substr(i + 1));
            if (!value.empty()) return value;
        }
    }
    return {};
}

class Collector {
public:
    // The directory of the file's own items, outside every inline module.
    static constexpr std::size_t kTopLevel = static_cast<std::size_t>(-1);

    explicit Collector(std::string_view source) : source_(source), syntax_(rust_syntax()) {}

    void add(std::string_view name, std::size_t directory, std::string_view path = {}) {
        if (name.empty()) return;
        ModDeclaration d{std::string(name), directory_text(directory), std::string(path)};
        if (seen_.insert({d.directory, d.name, d.path}).second) out_.push_back(std::move(d));
    }

    // Items of a file, of inline module bodies and of macro bodies, depth first in
    // source order. An explicit stack: modules nest as deep as the source writes them.
    void items(const ParsedRust& parsed) {
        // The file's items are read where the parse keeps them: a generated file's top
        // level can hold a few hundred thousand.
        Frame frame;
        frame.children = parsed.items;
        frame.directory = kTopLevel;
        frames_.push_back(std::move(frame));
        while (!frames_.empty()) {
            Frame& top = frames_.back();
            if (top.next >= top.children.size()) {
                frames_.pop_back();
                continue;
            }
            if (top.tokens) {
                token(top);
            } else {
                const std::size_t i = top.next++;
                item(top.children, i, top.directory);
            }
        }
    }

    std::vector<ModDeclaration> take() { return std::move(out_); }

private:
    // The inline modules a frame lies in, as an index into `directories_`: each
    // entry names one module and the entry of the module around it. Modules nest as
    // deep as the source writes them, so no frame holds the whole path; it is
    // spelled out only for a declaration found inside.
    struct Directory {
        std::size_t parent;
        std::string_view name;
    };
    struct Frame {
        std::vector<TSNode> own;  // the children, unless they are the file's items
        std::span<const TSNode> children;
        std::size_t next = 0;
        std::size_t directory = kTopLevel;
        bool tokens = false;  // a macro body: tokens, not items
    };

    // Opens a node's children as a new frame; `frames_` may move, so callers do not
    // keep references into it across this call.
    void open(TSNode node, std::size_t directory, bool tokens) {
        Frame frame;
        node_children(node, frame.own);
        frame.children = frame.own;  // stays valid when the frame moves
        frame.directory = directory;
        frame.tokens = tokens;
        frames_.push_back(std::move(frame));
    }

    std::size_t enter(std::size_t directory, std::string_view name) {
        directories_.push_back({directory, name});
        return directories_.size() - 1;
    }

    // The inline modules around a declaration, outermost first, joined with '/'.
    std::string directory_text(std::size_t directory) const {
        std::vector<std::string_view> names;
        for (std::size_t at = directory; at != kTopLevel; at = directories_[at].parent) {
            names.push_back(directories_[at].name);
        }
        std::string out;
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            if (!out.empty()) out += '/';
            out.append(*it);
        }
        return out;
    }

    // The `#[path]` values among the outer attributes right before item `i`, in
    // source order: alternatives behind `cfg_attr` may name several files.
    std::vector<std::string_view> item_path_attributes(std::span<const TSNode> siblings, std::size_t i) const {
        const RustSyntax& s = syntax_;
        std::vector<std::string_view> found;
        while (i > 0) {
            const TSNode before = siblings[--i];
            const TSSymbol sym = ts_node_symbol(before);
            if (sym == s.line_comment || sym == s.block_comment) continue;
            if (sym != s.attribute_item) break;
            const std::string_view value = path_attribute_value(treesitter::node_text(before, source_));
            if (!value.empty()) found.push_back(value);
        }
        std::reverse(found.begin(), found.end());
        return found;
    }

    // The same inside a macro body, where attributes are the tokens `#` and `[...]`
    // and a visibility may stand between them and `mod`.
    std::string_view token_path_attribute(std::span<const TSNode> tokens, std::size_t i) const {
        const RustSyntax& s = syntax_;
        std::string_view found;
        while (i > 0) {
            const TSNode before = tokens[i - 1];
            const std::string_view text = treesitter::node_text(before, source_);
            if (ts_node_symbol(before) == s.token_tree && text.starts_with("(")) {
                --i;  // pub(crate)
            } else if (text == "pub" || text == "crate") {
                --i;
            } else if (ts_node_symbol(before) == s.token_tree && text.starts_with("[") && i >= 2 &&
                       treesitter::node_text(tokens[i - 2], source_) == "#") {
                const std::string_view value = path_attribute_value(text);
                if (!value.empty() && found.empty()) found = value;
                i -= 2;
            } else {
                break;
            }
        }
        return found;
    }

    // Item `i` of `siblings`. Only a module declaration looks back at the attributes
    // before it: a file of attributes alone would otherwise be read back to its start
    // once for each of them.
    void item(std::span<const TSNode> siblings, std::size_t i, std::size_t directory) {
        const RustSyntax& s = syntax_;
        const TSNode node = siblings[i];
        if (ts_node_is_error(node)) {
            error_region(node, directory);
            return;
        }
        const TSSymbol sym = ts_node_symbol(node);
        if (sym == s.mod_item) {
            const std::string_view name = unraw(field_text(node, s.f_name, source_));
            const TSNode body = ts_node_child_by_field_id(node, s.f_body);
            if (ts_node_is_null(body)) {
                const std::vector<std::string_view> paths = item_path_attributes(siblings, i);
                if (paths.empty()) add(name, directory);
                for (const std::string_view path : paths) add(name, directory, path);
            } else if (!name.empty()) {
                open(body, enter(directory, name), false);
            }
        } else if (sym == s.macro_invocation) {
            const uint32_t count = ts_node_named_child_count(node);
            for (uint32_t i = 0; i < count; ++i) {
                const TSNode child = ts_node_named_child(node, i);
                if (ts_node_symbol(child) == s.token_tree) open(child, directory, true);
            }
        }
    }

    // One step inside a macro body: `mod name ;` declares, `mod name { … }` opens an
    // inline module, and nested token trees (a macro invoked inside the body) are
    // read the same way.
    void token(Frame& top) {
        const RustSyntax& s = syntax_;
        const std::size_t i = top.next++;
        const TSNode node = top.children[i];
        if (ts_node_symbol(node) == s.token_tree) {
            open(node, top.directory, true);
            return;
        }
        if (ts_node_is_named(node) || treesitter::node_text(node, source_) != "mod") return;
        if (i + 2 >= top.children.size() || ts_node_symbol(top.children[i + 1]) != s.identifier) return;
        const std::string_view name = unraw(treesitter::node_text(top.children[i + 1], source_));
        const TSNode next = top.children[i + 2];
        if (ts_node_symbol(next) == s.token_tree) {
            if (!treesitter::node_text(next, source_).starts_with("{")) return;
            top.next = i + 3;
            const std::size_t directory = top.directory;
            open(next, enter(directory, name), true);
        } else if (treesitter::node_text(next, source_).starts_with(";")) {
            top.next = i + 3;
            add(name, top.directory, token_path_attribute(top.children, i));
        }
    }

    // A region the parser could not read, from the start of its first line on.
    void error_region(TSNode node, std::size_t directory) {
        const std::uint32_t at = ts_node_start_byte(node);
        const std::uint32_t begin = at - std::min(ts_node_start_point(node).column, at);
        text(begin, ts_node_end_byte(node), directory);
    }

public:
    // The declarations of bytes [begin, end) read from their tokens alone, as the
    // items of a tree are read: `mod name;` with the `#[path]` attributes before it,
    // inline modules, the bodies of macros invoked; not function bodies, macro
    // definitions, comments or strings.
    void text(std::uint32_t begin, std::uint32_t end, std::size_t directory) {
        SourceTokens tokens(source_.substr(begin, end - begin), rust_lexical_syntax());
        std::vector<std::pair<std::size_t, std::size_t>> modules;  // brace depth inside, and the directory
        std::vector<std::string_view> paths;                       // the `#[path]` values before the next item
        std::size_t depth = 0;
        bool function = false;  // a `fn` whose body is next
        for (const SourceToken* token = tokens.peek(); token != nullptr; token = tokens.peek()) {
            const std::size_t here = modules.empty() ? directory : modules.back().second;
            if (is_punctuation(tokens, 0, '#') && is_punctuation(tokens, 1, '[')) {
                const std::uint32_t from = token->begin;
                tokens.advance();
                const std::uint32_t to = std::max(pass_over_group(tokens), from);
                const std::string_view value = path_attribute_value(source_.substr(begin + from, to - from));
                if (!value.empty()) paths.push_back(value);
                continue;
            }
            if (is_word(tokens, 0, "mod") && tokens.peek(1) != nullptr && tokens.peek(1)->kind == TokenKind::Word) {
                std::size_t after = 2;
                std::string_view name = tokens.peek(1)->text;
                if (name == "r" && is_punctuation(tokens, 2, '#') && tokens.peek(3) != nullptr &&
                    tokens.peek(3)->kind == TokenKind::Word) {
                    name = tokens.peek(3)->text;
                    after = 4;
                }
                if (is_punctuation(tokens, after, ';')) {
                    if (paths.empty()) add(name, here);
                    for (const std::string_view path : paths) add(name, here, path);
                    pass_over(tokens, after + 1);
                    paths.clear();
                    continue;
                }
                if (is_punctuation(tokens, after, '{')) {
                    pass_over(tokens, after + 1);
                    ++depth;
                    modules.emplace_back(depth, enter(here, name));
                    paths.clear();
                    continue;
                }
            }
            if (is_word(tokens, 0, "pub") || is_word(tokens, 0, "crate")) {
                // A visibility between the attributes and `mod`, `pub(crate)` whole.
                tokens.advance();
                if (is_punctuation(tokens, 0, '(')) pass_over_group(tokens);
                continue;
            }
            paths.clear();
            if (is_word(tokens, 0, "macro_rules") && is_punctuation(tokens, 1, '!')) {
                // A macro's definition declares nothing until the macro is used.
                pass_over(tokens, 3);
                pass_over_group(tokens);
                continue;
            }
            if (is_word(tokens, 0, "fn")) function = true;
            if (is_punctuation(tokens, 0, ';')) function = false;
            if (is_punctuation(tokens, 0, '{') && function) {
                function = false;
                pass_over_group(tokens);
                continue;
            }
            if (is_punctuation(tokens, 0, '{')) ++depth;
            if (is_punctuation(tokens, 0, '}')) {
                if (!modules.empty() && modules.back().first == depth) modules.pop_back();
                if (depth > 0) --depth;
            }
            tokens.advance();
        }
    }

private:
    std::string_view source_;
    const RustSyntax& syntax_;
    std::vector<Frame> frames_;
    std::vector<Directory> directories_;
    std::vector<ModDeclaration> out_;
    std::set<std::tuple<std::string, std::string, std::string>> seen_;
};

}  // namespace

std::vector<ModDeclaration> extract_mod_declarations(const ParsedRust& parsed, std::string_view source) {
    Collector collector(source);
    if (!parsed.tree || ts_node_is_error(parsed.root())) {
        // No tree at all, or one that is wholly in error: the whole text is read.
        collector.text(0, static_cast<std::uint32_t>(std::min<std::size_t>(source.size(), UINT32_MAX)),
                       Collector::kTopLevel);
        return collector.take();
    }
    collector.items(parsed);
    return collector.take();
}

std::vector<ModDeclaration> extract_mod_declarations(std::string_view source) {
    return read_within_passes(source, parse_rust(source),
                              [&](const ParsedRust& parsed) { return extract_mod_declarations(parsed, source); });
}

}  // namespace quillmesh::scanner::rust
