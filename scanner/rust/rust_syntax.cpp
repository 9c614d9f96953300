#include "scanner/rust/rust_syntax.hpp"
#include "scanner/languages.hpp"

#include <algorithm>
#include <cstring>

#include "scanner/rust/text_reader.hpp"
#include "scanner/treesitter/languages.hpp"

namespace quillmesh::scanner::rust {
namespace {

TSSymbol symbol(const TSLanguage* language, const char* name) {
    return ts_language_symbol_for_name(language, name, static_cast<uint32_t>(std::strlen(name)), true);
}

TSFieldId field(const TSLanguage* language, const char* name) {
    return ts_language_field_id_for_name(language, name, static_cast<uint32_t>(std::strlen(name)));
}

// The `use` declarations the reader of the text alone finds in a text.
std::size_t count_use_declarations(std::string_view text) {
    struct Counter final : RustTextSink {
        std::size_t uses = 0;
        void use_declaration(std::string_view, std::size_t, std::size_t, std::uint32_t, std::uint32_t, bool) override {
            ++uses;
        }
        void path(const std::vector<std::string_view>&, std::size_t, std::uint32_t, std::uint32_t) override {}
        void enter_module(std::string_view) override {}
        void leave_module() override {}
    } counter;
    read_rust_text(text, 0, static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), UINT32_MAX)), 1, counter);
    return counter.uses;
}

RustSyntax make_syntax() {
    const TSLanguage* l = language_grammar(core::Language::Rust);
    RustSyntax s{};
    s.source_file = symbol(l, "source_file");
    s.use_declaration = symbol(l, "use_declaration");
    s.mod_item = symbol(l, "mod_item");
    s.declaration_list = symbol(l, "declaration_list");
    s.visibility_modifier = symbol(l, "visibility_modifier");
    s.attribute_item = symbol(l, "attribute_item");
    s.inner_attribute_item = symbol(l, "inner_attribute_item");
    s.line_comment = symbol(l, "line_comment");
    s.block_comment = symbol(l, "block_comment");
    s.outer_doc_comment_marker = symbol(l, "outer_doc_comment_marker");
    s.token_tree = symbol(l, "token_tree");
    s.macro_definition = symbol(l, "macro_definition");
    s.macro_invocation = symbol(l, "macro_invocation");
    s.scoped_identifier = symbol(l, "scoped_identifier");
    s.scoped_type_identifier = symbol(l, "scoped_type_identifier");
    s.generic_type = symbol(l, "generic_type");
    s.bracketed_type = symbol(l, "bracketed_type");
    s.qualified_type = symbol(l, "qualified_type");
    s.scoped_use_list = symbol(l, "scoped_use_list");
    s.use_list = symbol(l, "use_list");
    s.use_as_clause = symbol(l, "use_as_clause");
    s.use_wildcard = symbol(l, "use_wildcard");
    s.identifier = symbol(l, "identifier");
    s.type_identifier = symbol(l, "type_identifier");
    s.self = symbol(l, "self");
    s.super = symbol(l, "super");
    s.crate = symbol(l, "crate");
    s.metavariable = symbol(l, "metavariable");
    s.primitive_type = symbol(l, "primitive_type");
    s.f_name = field(l, "name");
    s.f_path = field(l, "path");
    s.f_body = field(l, "body");
    s.f_argument = field(l, "argument");
    s.f_list = field(l, "list");
    s.f_type = field(l, "type");
    s.f_type_arguments = field(l, "type_arguments");
    s.f_alias = field(l, "alias");
    s.f_outer = field(l, "outer");
    return s;
}

}  // namespace

const RustSyntax& rust_syntax() {
    static const RustSyntax syntax = make_syntax();
    return syntax;
}

ParsedRust parse_rust(std::string_view source) {
    ParsedRust parsed;
    auto parser = treesitter::Parser::create(language_grammar(core::Language::Rust));
    if (!parser) return parsed;
    auto tree = parser->parse(source);
    if (!tree) return parsed;
    parsed.tree.emplace(std::move(tree).value());
    parsed.ok = !parsed.tree->has_error();
    parsed.syntax_errors = !parsed.ok;
    // Error recovery may fold the `use` declarations after an error into other
    // nodes (`<<<` above one takes it into a region in error without its ';'): a
    // file with one at or after its first error is read from its text, as one the
    // parser gave up on.
    {
        const treesitter::TreePasses passes(source.size());
        if (treesitter::header_in_error(*parsed.tree, source,
                                        [](std::string_view part) { return count_use_declarations(part); })) {
            parsed.tree.reset();
            return parsed;
        }
    }
    node_children(parsed.root(), parsed.items);
    return parsed;
}

namespace {

// One cursor per thread, reset onto each node: a fresh cursor per node would
// allocate its stack for every node of every tree walked.
struct ThreadCursor {
    TSTreeCursor cursor{};
    bool made = false;
    ~ThreadCursor() {
        if (made) ts_tree_cursor_delete(&cursor);
    }
};

}  // namespace

std::string_view unraw(std::string_view identifier) {
    if (identifier.size() > 2 && identifier.starts_with("r#")) identifier.remove_prefix(2);
    return identifier;
}

constexpr std::uint32_t kChildrenByIndex = 4;

void node_children(TSNode node, std::vector<TSNode>& out) {
    const std::uint32_t count = ts_node_child_count(node);
    if (count == 0) return;
    // Room for all at once: a generated file's top level can hold a few hundred
    // thousand items, and each doubling would copy them into fresh memory.
    out.reserve(out.size() + count);
    // A few children are taken by index, which walks the node's own child list from
    // its start each time: cheaper for them than a cursor's steps, which pass
    // through the grammar's hidden nodes one level at a time.
    if (count <= kChildrenByIndex) {
        for (std::uint32_t i = 0; i < count && treesitter::tree_pass_step(); ++i) out.push_back(ts_node_child(node, i));
        return;
    }
    thread_local ThreadCursor holder;
    if (!holder.made) {
        holder.cursor = ts_tree_cursor_new(node);
        holder.made = true;
    } else {
        ts_tree_cursor_reset(&holder.cursor, node);
    }
    TSTreeCursor* cursor = &holder.cursor;
    if (treesitter::tree_pass_step() && ts_tree_cursor_goto_first_child(cursor)) {
        do {
            out.push_back(ts_tree_cursor_current_node(cursor));
        } while (treesitter::tree_pass_step() && ts_tree_cursor_goto_next_sibling(cursor));
    }
}

std::string_view field_text(TSNode node, TSFieldId field, std::string_view source) {
    const TSNode child = ts_node_child_by_field_id(node, field);
    if (ts_node_is_null(child)) return {};
    return treesitter::node_text(child, source);
}

bool has_plain_pub(TSNode item, std::string_view source) {
    const RustSyntax& s = rust_syntax();
    const uint32_t count = ts_node_named_child_count(item);
    for (uint32_t i = 0; i < count; ++i) {
        const TSNode child = ts_node_named_child(item, i);
        if (ts_node_symbol(child) == s.visibility_modifier) {
            return treesitter::node_text(child, source) == "pub";
        }
    }
    return false;
}

namespace {

// An identifier written in ASCII, raw (`r#type`) or not.
bool is_plain_identifier(std::string_view text) {
    if (text.size() > 2 && text.starts_with("r#")) text.remove_prefix(2);
    if (text.empty()) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(text[0])) return false;
    return std::all_of(text.begin() + 1, text.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

}  // namespace

bool split_plain_path(std::string_view text, std::vector<std::string_view>& out) {
    const std::size_t first = out.size();
    for (std::size_t at = 0;;) {
        const std::size_t separator = text.find("::", at);
        const std::string_view segment = text.substr(at, separator - at);
        if (!is_plain_identifier(segment)) {
            out.resize(first);
            return false;
        }
        out.push_back(unraw(segment));
        if (separator == std::string_view::npos) return true;
        at = separator + 2;
    }
}

bool plain_path_segments(TSNode path, std::string_view source, std::vector<std::string_view>& out) {
    const RustSyntax& s = rust_syntax();
    const TSSymbol sym = ts_node_symbol(path);
    if ((sym != s.scoped_identifier && sym != s.scoped_type_identifier) || ts_node_has_error(path)) return false;
    return split_plain_path(treesitter::node_text(path, source), out);
}

void path_segments(TSNode path, std::string_view source, std::vector<std::string_view>& out) {
    if (plain_path_segments(path, source, out)) return;
    const RustSyntax& s = rust_syntax();
    const std::size_t first = out.size();
    TSNode current = path;
    while (!ts_node_is_null(current)) {
        const TSSymbol sym = ts_node_symbol(current);
        if (sym == s.scoped_identifier || sym == s.scoped_type_identifier) {
            out.push_back(unraw(field_text(current, s.f_name, source)));
            current = ts_node_child_by_field_id(current, s.f_path);
        } else if (sym == s.generic_type) {
            current = ts_node_child_by_field_id(current, s.f_type);
        } else if (sym == s.bracketed_type) {
            // <T as Trait>::x names Trait::x; <T>::x names only x.
            const TSNode inner = ts_node_named_child(current, 0);
            if (!ts_node_is_null(inner) && ts_node_symbol(inner) == s.qualified_type) {
                current = ts_node_child_by_field_id(inner, s.f_alias);
            } else {
                break;
            }
        } else {
            out.push_back(unraw(treesitter::node_text(current, source)));
            break;
        }
    }
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

}  // namespace quillmesh::scanner::rust
