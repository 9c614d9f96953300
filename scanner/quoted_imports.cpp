#include "scanner/quoted_imports.hpp"

#include <cstdint>
#include <string>

#include "core/utf8.hpp"
#include "scanner/log.hpp"
#include "scanner/text.hpp"

namespace quillmesh::scanner {

ImportMap read_quoted_imports(std::string_view text, const QuotedImportReader& reader) {
    Result<treesitter::Parser> parser = treesitter::Parser::create(reader.language());
    if (!parser.ok()) {
        log_warn("Failed to set tree-sitter {} language — using fallback", reader.language_name);
        return reader.fallback(text);
    }
    Result<treesitter::Tree> tree = parser->parse(text);
    if (!tree.ok()) {
        log_warn("tree-sitter failed to parse {} file — using fallback", reader.language_name);
        return reader.fallback(text);
    }
    const Result<treesitter::Query>& query = reader.query->get();
    if (!query.ok()) return reader.fallback(text);
    ImportMap imports;
    const LineIndex lines(text);
    treesitter::QueryCursor cursor;
    TSQueryMatch match;
    std::uint32_t index = 0;
    const auto is_quote = [&](char c) { return reader.quotes.find(c) != std::string_view::npos; };
    const auto search = [&](TSNode node) {
        cursor.exec(*query, node);
        while (cursor.next_capture(match, index)) {
            const TSNode captured = match.captures[index].node;
            std::string_view target = treesitter::node_text(captured, text);
            if (!core::is_valid_utf8(target)) continue;
            while (!target.empty() && is_quote(target.front())) target.remove_prefix(1);
            while (!target.empty() && is_quote(target.back())) target.remove_suffix(1);
            if (target.empty()) continue;
            const std::uint64_t line = treesitter::node_line(captured);
            imports.add(target, line, std::string(core::trim_unicode_space(lines.line(line))));
        }
    };
    const bool has_error = tree->has_error();
    if (reader.directive_kinds.empty() || has_error) {
        // Error recovery may leave a directive anywhere in the tree.
        search(tree->root());
    } else {
        treesitter::TreeCursor children(tree->root());
        for (bool more = children.goto_first_child(); more; more = children.goto_next_sibling()) {
            const TSNode child = children.node();
            const std::string_view kind = treesitter::node_type(child);
            for (std::string_view wanted : reader.directive_kinds) {
                if (kind == wanted) {
                    search(child);
                    break;
                }
            }
        }
    }
    if (has_error) imports.merge_missing(reader.fallback(text));
    return imports;
}

}  // namespace quillmesh::scanner
