#include "scanner/kotlin/module_scanner.hpp"

#include <array>

#include "core/utf8.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::kotlin {

namespace ts = treesitter;

namespace {

const ts::LazyQuery kPackageQuery(&ts::kotlin_language, "(package_header (qualified_identifier) @package_name)",
                                  "valid package query");
const ts::LazyQuery kImportQuery(&ts::kotlin_language, "(import (qualified_identifier) @import_path)",
                                 "valid import query");

std::string cleaned_text(TSNode node, std::string_view source) {
    std::string out;
    for (char c : ts::node_text(node, source)) {
        if (c != '\n' && c != ' ') out += c;
    }
    return out;
}

// Package headers and imports are children of the source file: in a tree without
// error regions the declarations, nearly all of a file, need no walk.
void limit_to_top_level(ts::QueryCursor& cursor, const ts::Tree& tree) {
    if (!tree.has_error()) ts_query_cursor_set_max_start_depth(cursor.get(), 1);
}

std::string first_package(const ts::Tree& tree, std::string_view text) {
    const Result<ts::Query>& query = kPackageQuery.get();
    if (!query.ok()) return "default";
    ts::QueryCursor cursor;
    limit_to_top_level(cursor, tree);
    cursor.exec(*query, tree.root());
    TSQueryMatch match;
    if (cursor.next_match(match) && match.capture_count > 0) {
        std::string name = cleaned_text(match.captures[0].node, text);
        if (!name.empty()) return name;
    }
    return "default";
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

Result<std::string> extract_package_name(std::string_view text) {
    Result<ts::Parser> parser = ts::Parser::create(ts::kotlin_language());
    if (!parser.ok()) return parser.error();
    Result<ts::Tree> tree = parser->parse(text);
    if (!tree.ok()) return Result<std::string>::failure("Failed to parse Kotlin content");
    return first_package(*tree, text);
}

std::uint64_t count_kotlin_lines(std::string_view text) {
    std::uint64_t count = 0;
    for (std::string_view line : split_lines(text)) {
        while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
        while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
        if (!line.empty() && !line.starts_with("//")) ++count;
    }
    return count;
}

SourceSummary parse_file(std::string_view text) {
    SourceSummary summary;
    summary.loc = count_kotlin_lines(text);
    Result<ts::Parser> parser = ts::Parser::create(ts::kotlin_language());
    if (!parser.ok()) return summary;
    Result<ts::Tree> tree = parser->parse(text);
    if (!tree.ok()) return summary;
    summary.package = first_package(*tree, text);
    const Result<ts::Query>& query = kImportQuery.get();
    if (!query.ok()) return summary;
    ts::QueryCursor cursor;
    limit_to_top_level(cursor, *tree);
    cursor.exec(*query, tree->root());
    TSQueryMatch match;
    while (cursor.next_match(match)) {
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            const std::string_view raw = ts::node_text(match.captures[i].node, text);
            if (!core::is_valid_utf8(raw)) continue;
            std::string name = cleaned_text(match.captures[i].node, text);
            if (name.ends_with(".*")) name.resize(name.size() - 2);
            if (!name.empty()) summary.imports.insert(std::move(name));
        }
    }
    return summary;
}

ImportResolver import_resolver(const PackageOwners& owners, const std::vector<std::string>& unit_names,
                               const std::set<std::string>& outside_coordinates, bool keep_external_references) {
    return ImportResolver{&owners, &unit_names, &outside_coordinates, keep_external_references,
                          {"kotlin.", "java.", "javax.", "android."}};
}

}  // namespace quillmesh::scanner::kotlin
