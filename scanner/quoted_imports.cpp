#include "scanner/quoted_imports.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8.hpp"
#include "log/log.hpp"
#include "scanner/text.hpp"

namespace quillmesh::scanner {

ImportMap read_quoted_imports(std::string_view text, const QuotedImportReader& reader) {
    Result<treesitter::Parser> parser = treesitter::Parser::create(reader.language());
    if (!parser.ok()) {
        log_warn("Failed to set tree-sitter {} language — using fallback", reader.language_name);
        return reader.fallback(text);
    }
    Result<treesitter::Tree> parsed = parser->parse(text);
    if (!parsed.ok()) return reader.fallback(text);  // named by the parse, with the file
    std::optional<treesitter::Tree> tree(std::move(parsed.value()));
    treesitter::TreePasses passes(text.size());
    // What the tree shows, as views of the text: the map is built once the tree is
    // gone, so that a generated file of hundreds of thousands of imports fills the
    // memory the tree gave back instead of taking as much again while the tree still
    // holds its own.
    // Byte offsets into the text (below 4 GiB, as every parsed text is) keep each
    // record small; a deque grows without copying what it holds.
    struct Found {
        std::uint32_t target_at = 0;
        std::uint32_t target_size = 0;
        std::uint32_t line = 0;
        std::uint32_t statement_at = 0;  // the trimmed lines, or else the statement's own text
        std::uint32_t statement_size = 0;
    };
    std::deque<Found> found_imports;
    const auto offset = [&](std::string_view part) { return static_cast<std::uint32_t>(part.data() - text.data()); };
    const auto size = [](std::string_view part) { return static_cast<std::uint32_t>(part.size()); };
    const auto is_quote = [&](char c) { return reader.quotes.find(c) != std::string_view::npos; };
    const bool has_error = tree->has_error();
    std::optional<CodeMap> code;
    if (has_error) code.emplace(text, *reader.syntax);
    // Whether a target the tree shows is none, and the text is read for what it hides.
    bool read_text = has_error;
    const auto take = [&](TSNode target_node, TSNode statement) {
        if (code && !code->is_code(ts_node_start_byte(target_node))) return;
        std::string_view target = treesitter::node_text(target_node, text);
        if (!core::is_valid_utf8(target)) return;
        while (!target.empty() && is_quote(target.front())) target.remove_prefix(1);
        while (!target.empty() && is_quote(target.back())) target.remove_suffix(1);
        if (target.empty()) return;
        // A target over lines or holding a quote is the text between two targets, the
        // grammar having joined them as adjacent strings (a directive left without its
        // `;`): no target, but a region the reader of the text reads directive by
        // directive.
        if (std::any_of(target.begin(), target.end(), [&](char c) { return c == '\n' || is_quote(c); })) {
            read_text = true;
            return;
        }
        const std::size_t at = ts_node_start_byte(target_node);
        const std::optional<LineSpan> span = statement_lines_within_bound(text, at, at);
        const std::string_view written =
            span ? core::trim_unicode_space(text.substr(span->first, span->last - span->first))
                 : treesitter::node_text(statement, text);
        const auto line = static_cast<std::uint32_t>(treesitter::node_line(target_node));
        found_imports.push_back({offset(target), size(target), line, offset(written), size(written)});
    };
    // Walks a directive down to its statements. A directive is a few nodes deep and
    // wide (a keyword and a spec, or a list of specs), so its children are reached
    // by index, not with a cursor, whose steps cost several times as much.
    const auto take_statement = [&](TSNode statement) {
        const TSNode target = treesitter::child_by_field(statement, reader.target_field);
        if (!ts_node_is_null(target) && treesitter::node_type(target) == reader.target_kind) take(target, statement);
    };
    const auto walk = [&](const auto& self, TSNode node) -> void {
        if (!treesitter::tree_pass_step()) return;
        if (treesitter::node_type(node) == reader.statement_kind) {
            take_statement(node);
            return;
        }
        // Statements are named nodes, and tokens have no children: only the named
        // children are entered.
        const std::uint32_t named = ts_node_named_child_count(node);
        if (named <= treesitter::kFewChildren) {
            for (std::uint32_t i = 0; i < named; ++i) self(self, ts_node_named_child(node, i));
            return;
        }
        treesitter::for_each_child(node, [&](TSNode child) {
            if (ts_node_is_named(child)) self(self, child);
        });
    };
    const auto fill = [&](ImportMap& imports) {
        // Room for every text at once; a statement past the bound is held cut.
        std::size_t bytes = 0;
        for (const Found& found : found_imports) {
            bytes += found.target_size +
                     std::min<std::size_t>(found.statement_size, kStatementTextBound + kStatementCutMarker.size());
        }
        imports.reserve(found_imports.size(), bytes);
        for (const Found& found : found_imports) {
            const std::string_view statement = text.substr(found.statement_at, found.statement_size);
            const std::string_view target = text.substr(found.target_at, found.target_size);
            // Lines within the bound are never cut, and a statement within it is its own text.
            if (statement.size() <= kStatementTextBound) {
                imports.add(target, found.line, statement);
            } else {
                imports.add(target, found.line, bounded_statement(statement));
            }
        }
        found_imports = {};
    };
    if (has_error && !reader.statement_kind.empty()) {
        // Error recovery may leave a statement anywhere in the tree: every node is
        // looked at, in document order, by one cursor, whose walk takes time in
        // proportion to the tree however deep it nests (a Go file of `{` lines nests
        // as deep as it is long).
        treesitter::TreeCursor all(tree->root());
        for (bool more = true; more;) {
            const TSNode node = all.node();
            if (ts_node_is_named(node) && treesitter::node_type(node) == reader.statement_kind) take_statement(node);
            if (all.goto_first_child()) continue;
            while (!all.goto_next_sibling()) {
                if (!all.goto_parent()) {
                    more = false;
                    break;
                }
            }
        }
    } else if (has_error) {
        // Error recovery may leave a directive anywhere in the tree: the walk that
        // reads one directive reads them all, in one pass over the tree.
        reader.read_directive(tree->root(), take);
    } else {
        const std::function<void(TSNode, TSNode)> found = take;
        treesitter::TreeCursor children(tree->root());
        for (bool more = children.goto_first_child(); more; more = children.goto_next_sibling()) {
            const TSNode child = children.node();
            if (!ts_node_is_named(child)) continue;  // a separator: directives are named nodes
            const std::string_view kind = treesitter::node_type(child);
            for (std::string_view wanted : reader.directive_kinds) {
                if (kind == wanted) {
                    if (reader.statement_kind.empty()) {
                        reader.read_directive(child, found);
                    } else {
                        walk(walk, child);
                    }
                    break;
                }
            }
        }
    }
    if (passes.gave_up()) return reader.fallback(text);
    ImportMap imports;
    tree.reset();
    fill(imports);
    // Where the tree holds errors or a target that is none, the reader of the text adds
    // what the tree missed: it reads the directives as the grammar writes them, and
    // nothing in comments or strings, so on a tree without errors it finds what the
    // tree finds.
    if (read_text) imports.merge_missing(reader.fallback(text), [](const ImportOccurrence&) { return true; });
    return imports;
}

void add_quoted_target(ImportMap& imports, std::string_view text, const SourceToken& target,
                       std::size_t statement_begin, std::size_t statement_end, std::string_view quotes) {
    std::string_view written = text.substr(target.begin, target.end - target.begin);
    if (!core::is_valid_utf8(written)) return;
    const auto is_quote = [&](char c) { return quotes.find(c) != std::string_view::npos; };
    while (!written.empty() && is_quote(written.front())) written.remove_prefix(1);
    while (!written.empty() && is_quote(written.back())) written.remove_suffix(1);
    if (written.empty()) return;
    const std::optional<LineSpan> span = statement_lines_within_bound(text, target.begin, target.begin);
    const std::string_view statement =
        span ? core::trim_unicode_space(text.substr(span->first, span->last - span->first))
             : text.substr(statement_begin, statement_end - statement_begin);
    if (statement.size() <= kStatementTextBound) {
        imports.add(written, target.line, statement);
    } else {
        imports.add(written, target.line, bounded_statement(statement));
    }
}

}  // namespace quillmesh::scanner
