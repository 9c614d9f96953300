#pragma once

// The tree-sitter-rust node kinds and fields the Rust scanner reads, resolved to
// numeric ids once, and the parse of one source file. Comparing ids keeps the
// full-tree walks cheap; the table is built on first use and then only read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::rust {

struct RustSyntax {
    // node kinds
    TSSymbol source_file, use_declaration, mod_item, declaration_list, visibility_modifier;
    TSSymbol attribute_item, inner_attribute_item, line_comment, block_comment, outer_doc_comment_marker;
    TSSymbol token_tree, macro_definition, macro_invocation;
    TSSymbol scoped_identifier, scoped_type_identifier, generic_type, bracketed_type, qualified_type;
    TSSymbol scoped_use_list, use_list, use_as_clause, use_wildcard;
    TSSymbol identifier, type_identifier, self, super, crate, metavariable, primitive_type;
    // fields
    TSFieldId f_name, f_path, f_body, f_argument, f_list, f_type, f_type_arguments, f_alias, f_outer;
};

const RustSyntax& rust_syntax();

// A parsed Rust file. `ok` is false when the text did not parse cleanly (error or
// missing nodes anywhere): callers then fall back to what they can read without a
// syntax tree, as if the parse had failed.
struct ParsedRust {
    std::optional<treesitter::Tree> tree;
    bool ok = false;
    // The parse met syntax errors; where one stands before or around a `use`
    // declaration, the tree is not kept and the file is read from its text.
    bool syntax_errors = false;
    // The root's children, in order. Every reader of a file starts from them, and
    // listing them again costs each reader as much as a walk of the file's items.
    std::vector<TSNode> items;
    TSNode root() const { return tree->root(); }
};

// Parses with a parser kept per thread, so a pool worker builds its parser once.
ParsedRust parse_rust(std::string_view source);

// What `read(parsed)` reads of a file, its passes over the tree counted
// (`treesitter::TreePasses`): when they run out, the file is read again as one the
// parser gave up on, from its text alone.
template <typename Read>
auto read_within_passes(std::string_view source, const ParsedRust& parsed, Read&& read) -> decltype(read(parsed)) {
    if (!parsed.tree) return read(parsed);
    {
        treesitter::TreePasses passes(source.size());
        auto out = read(parsed);
        if (!passes.gave_up()) return out;
    }
    return read(ParsedRust{});
}

// An identifier as the name it stands for: `r#type` names `type`.
std::string_view unraw(std::string_view identifier);

// The children of a node, in order.
void node_children(TSNode node, std::vector<TSNode>& out);

// The text of the node's `field` child; empty when there is none.
std::string_view field_text(TSNode node, TSFieldId field, std::string_view source);

// Whether an item (mod, use) carries plain `pub` visibility, not `pub(crate)`,
// `pub(super)`, `pub(in …)` or `crate`.
bool has_plain_pub(TSNode item, std::string_view source);

// Segment names of a path node (identifier, self, super, crate, scoped_identifier
// …), outermost first, raw identifiers without their prefix. A leading "::" adds no segment. Generic arguments and
// qualified-self types are not part of the segments.
void path_segments(TSNode path, std::string_view source, std::vector<std::string_view>& out);

// The same, read from the text alone, for a scoped path free of errors written as
// plain identifiers joined by "::" with nothing between them (no spaces, comments,
// generic arguments or leading "::"): the segments are then the text's own, and
// no field of the tree need be looked up. False, adding nothing, for any other.
bool plain_path_segments(TSNode path, std::string_view source, std::vector<std::string_view>& out);

// The segments of a path text written as ASCII identifiers (raw ones without their
// prefix) joined by "::" with nothing between them; false, adding nothing, when the
// text is not written so.
bool split_plain_path(std::string_view text, std::vector<std::string_view>& out);

}  // namespace quillmesh::scanner::rust
