#pragma once

// The quoted targets of a file's import directives (Go import paths, Dart URIs) read
// from its syntax tree by walking the directives: every target, its quotes stripped,
// with its line and the trimmed source line (past the bound on statement lines, the
// text of the statement it stands in, cut to the bound). Where the grammar cannot be
// set or the text cannot be parsed, the language's reader of the text alone takes
// over. A tree with errors (syntax newer than the pinned grammar) is still read whole;
// that reader adds the directives the tree missed.

#include <functional>
#include <span>
#include <string_view>

#include "scanner/import_map.hpp"
#include "scanner/source_tokens.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner {

struct QuotedImportReader {
    const TSLanguage* (*language)();
    std::string_view language_name;                // "Go", "Dart": named when the grammar cannot be set
    std::string_view quotes;                       // the quote characters stripped from both ends
    ImportMap (*fallback)(std::string_view text);  // the reader of the text alone
    // How the language writes comments and strings: in a tree with errors, a target
    // its lexer places in one is none.
    const LexicalSyntax* syntax;
    // The kinds of the root's children that hold every directive, by the grammar, in
    // a tree without error regions (Go: import declarations). In such a tree only
    // those children are read, in order, without walking every function body; in a
    // tree with errors, where a directive may stand anywhere, the whole tree is.
    std::span<const std::string_view> directive_kinds;
    // How the targets below a directive are found; exactly one way is given. Where
    // every target stands in a statement of one shape, "(statement_kind target_field:
    // (target_kind))": such statements are found by walking the directive, and their
    // targets taken.
    std::string_view statement_kind = {};
    std::string_view target_field = {};
    std::string_view target_kind = {};
    // Where the shapes are several (no statement kind): calls `found(target,
    // statement)` for every target below `directive`, in document order, by walking it.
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
