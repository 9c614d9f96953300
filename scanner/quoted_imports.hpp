#pragma once

// The quoted targets of a file's import directives (Go import paths, Dart URIs) read
// with a tree-sitter query: every capture of the query, its quotes stripped, with its
// line and the trimmed source line (past the bound on statement lines, the text of
// the statement it stands in, cut to the bound). Where the grammar cannot be set or
// the text cannot be parsed, the language's reader of the text alone takes over. A
// tree with errors (syntax newer than the pinned grammar) is still read whole; that
// reader adds the directives the tree missed.

#include <functional>
#include <span>
#include <string_view>

#include "scanner/import_map.hpp"
#include "scanner/source_tokens.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner {

struct QuotedImportReader {
    treesitter::LazyQuery::LanguageFn language;
    // One capture per quoted target, and in the same match, under the name
    // "statement", the statement it stands in: its text is what a location carries
    // when the target's line is too long to carry whole.
    const treesitter::LazyQuery* query;
    std::string_view language_name;                // "Go", "Dart": named when the grammar cannot be set
    std::string_view quotes;                       // the quote characters stripped from both ends
    ImportMap (*fallback)(std::string_view text);  // the reader of the text alone
    // The kinds of the root's children that hold every match of the query, by the
    // grammar, in a tree without error regions (Go: import declarations). In such a
    // tree only those children are searched, in order: the same captures in the same
    // order, without walking every function body. Empty: the whole tree is searched.
    std::span<const std::string_view> directive_kinds = {};
    // What the query matches below a directive, when its one pattern is as simple as
    // "(statement_kind target_field: (target_kind) @target) @statement": such
    // directives are then read by walking them, without the query engine, whose cost
    // per directive is many times the walk's (a generated file holds hundreds of
    // thousands of them). Empty kinds: the query reads them.
    std::string_view statement_kind = {};
    std::string_view target_field = {};
    std::string_view target_kind = {};
    // For a query of several patterns: calls `found(target, statement)` for every
    // capture the query makes below `directive`, in document order, by walking it.
    // Used in place of the query when set (and no statement kind is).
    void (*read_directive)(TSNode directive, const std::function<void(TSNode, TSNode)>& found) = nullptr;
};

ImportMap read_quoted_imports(std::string_view text, const QuotedImportReader& reader);

// Adds a quoted target that a reader of the text alone found as the tree's reading
// adds its capture: the target's written text, without the `quotes` at its ends, at
// its line, with the trimmed source line or, past the bound on statement lines, the
// statement's text [statement_begin, statement_end) cut to the bound.
void add_quoted_target(ImportMap& imports, std::string_view text, const SourceToken& target,
                       std::size_t statement_begin, std::size_t statement_end, std::string_view quotes);

}  // namespace quillmesh::scanner
