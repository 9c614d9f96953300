#include "scanner/java/module_scanner.hpp"

#include <array>

#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::java {

namespace ts = treesitter;

namespace {

const ts::LazyQuery kPackageQuery(&ts::java_language,
                                  "(package_declaration [(scoped_identifier) (identifier)] @package_name)",
                                  "valid package query");
const ts::LazyQuery kImportQuery(&ts::java_language, "(import_declaration (scoped_identifier) @import_path)",
                                 "valid import query");
const ts::LazyQuery kStaticImportQuery(&ts::java_language,
                                       "(import_declaration \"static\" (scoped_identifier) @static_import)",
                                       "valid static import query");

// The node's text without line feeds and spaces (package com . acme gives com.acme).
std::string cleaned_text(TSNode node, std::string_view source) {
    std::string out;
    for (char c : ts::node_text(node, source)) {
        if (c != '\n' && c != ' ') out += c;
    }
    return out;
}

template <typename Fn>
void for_each_capture(const ts::LazyQuery& lazy, const ts::Tree& tree, std::string_view source, Fn&& fn) {
    const Result<ts::Query>& query = lazy.get();
    if (!query.ok()) return;
    ts::QueryCursor cursor;
    // Package and import declarations are children of the program: in a tree
    // without error regions the bodies, nearly all of a file, need no walk.
    if (!tree.has_error()) ts_query_cursor_set_max_start_depth(cursor.get(), 1);
    cursor.exec(*query, tree.root());
    TSQueryMatch match;
    while (cursor.next_match(match)) {
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            if (!fn(cleaned_text(match.captures[i].node, source))) return;
        }
    }
}

}  // namespace

SourceSummary parse_file(std::string_view text) {
    SourceSummary parsed;
    parsed.loc = calculate_file_loc(text);
    Result<ts::Parser> parser = ts::Parser::create(ts::java_language());
    if (!parser.ok()) return parsed;
    Result<ts::Tree> tree = parser->parse(text);
    if (!tree.ok()) return parsed;

    for_each_capture(kPackageQuery, *tree, text, [&](std::string name) {
        if (name.empty()) return true;
        parsed.package = std::move(name);
        return false;  // the first declaration only
    });
    for_each_capture(kImportQuery, *tree, text, [&](std::string name) {
        if (name.ends_with(".*")) name.resize(name.size() - 2);
        if (!name.empty()) parsed.imports.insert(std::move(name));
        return true;
    });
    for_each_capture(kStaticImportQuery, *tree, text, [&](std::string name) {
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot != 0) parsed.imports.insert(name.substr(0, dot));
        return true;
    });
    return parsed;
}

ImportResolver import_resolver(const PackageOwners& owners, const std::vector<std::string>& unit_names,
                               const std::set<std::string>& outside_coordinates, bool keep_external_references) {
    return ImportResolver{&owners, &unit_names, &outside_coordinates, keep_external_references,
                          {"java.", "javax.", "sun.", "com.sun.", "jdk."}};
}

}  // namespace quillmesh::scanner::java
