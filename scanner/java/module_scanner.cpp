#include "scanner/java/module_scanner.hpp"
#include "scanner/languages.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scanner/source_tokens.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::java {

namespace ts = treesitter;

namespace {

std::string read_declarations_from_text(std::string_view text, std::vector<NameSpan>& names, std::size_t from,
                                        std::uint32_t line);

// Package and import declarations, as the queries (package_declaration
// [(scoped_identifier) (identifier)]), (import_declaration (scoped_identifier)) and
// (import_declaration "static" (scoped_identifier)) would find them, in one walk
// that leaves the bodies of a file without errors alone. Returns the first package's
// name, "default" without one; the imports' names go to `names`.
std::string read_declarations(const ts::Tree& tree, std::string_view text, std::vector<NameSpan>& names) {
    std::string package_name = "default";
    bool has_package = false;
    // A text wholly in error is read as text.
    if (ts_node_is_error(tree.root())) return read_declarations_from_text(text, names, 0, 1);
    std::uint32_t read_to = 0;  // where the last region in error read as text ends
    ts::for_each_top_level_node(tree, [&](TSNode node) {
        // What the parser could not make sense of is read as text, as a file it gave
        // up on is; the declarations the tree holds there are found twice, and the
        // names are sorted and kept once.
        if (ts_node_is_error(node)) {
            if (ts_node_start_byte(node) < read_to) return;
            read_to = ts_node_end_byte(node);
            std::string read = read_declarations_from_text(text.substr(0, read_to), names, ts_node_start_byte(node),
                                                           ts_node_start_point(node).row + 1);
            if (!has_package && read != "default") {
                package_name = std::move(read);
                has_package = true;
            }
            return;
        }
        if (!ts_node_is_named(node)) return;
        const std::string_view kind = ts::node_type(node);
        const bool package = kind == "package_declaration";
        if (!package && kind != "import_declaration") return;
        bool after_static = false;
        // A declaration under thousands of annotations has as many children.
        ts::for_each_child(node, [&](TSNode child) {
            const std::string_view child_kind = ts::node_type(child);
            if (!ts_node_is_named(child)) {
                after_static = after_static || child_kind == "static";
                return;
            }
            if (package) {
                if (has_package || (child_kind != "scoped_identifier" && child_kind != "identifier")) return;
                std::string name = without_blanks(ts::node_text(child, text));
                if (name.empty()) return;
                package_name = std::move(name);
                has_package = true;  // the first declaration only
                return;
            }
            if (child_kind != "scoped_identifier") return;
            const std::string_view written = ts::node_text(child, text);
            names.push_back({static_cast<std::uint32_t>(written.data() - text.data()),
                             static_cast<std::uint32_t>(written.size()), after_static});
        });
    });
    return package_name;
}

const LexicalSyntax kJavaSyntax{.triple_quotes = true, .word_extras = "_$"};
// The reserved words that begin the declarations read from the text: never a name.
constexpr std::string_view kDeclarationKeywords[] = {"package", "import"};

// The package and import declarations read from the text alone, for a file the
// parser gave up on: `package a.b;`, `import a.b.C;`, `import a.b.*;` and `import
// static a.b.C.m;`, their words outside comments and strings. Both keywords are
// reserved words, which no code but these declarations spells: one after a brace
// left open before it (a `class E {` written above the imports) is still one.
std::string read_declarations_from_text(std::string_view text, std::vector<NameSpan>& names, std::size_t from,
                                        std::uint32_t line) {
    std::string package_name = "default";
    bool has_package = false;
    SourceTokens tokens(text, kJavaSyntax, from, line);
    bool after_dot = false;
    for (const SourceToken* token = tokens.peek(); token != nullptr && names.size() < kMaxImportsWithoutTree;
         token = tokens.peek()) {
        const bool keyword = begins_declaration(*token, after_dot, kDeclarationKeywords);
        after_dot = token->kind == TokenKind::Punctuation && token->text == ".";
        const bool package = keyword && token->text == "package";
        tokens.advance();
        if (!keyword) continue;
        const bool is_static = !package && is_word(tokens, 0, "static");
        if (is_static) tokens.advance();
        const std::optional<JoinedName> name = read_joined_name(tokens, '.', kDeclarationKeywords);
        if (!name) continue;
        if (!package && is_punctuation(tokens, 0, '.') && is_punctuation(tokens, 1, '*')) pass_over(tokens, 2);
        if (!is_punctuation(tokens, 0, ';')) continue;
        tokens.advance();
        if (package && !has_package) {
            package_name = without_blanks(name->in(text));
            has_package = true;
        } else if (!package) {
            names.push_back({name->begin, name->end - name->begin, is_static});
        }
    }
    return package_name;
}

std::string read_declarations_from_text(std::string_view text, std::vector<NameSpan>& names) {
    return read_declarations_from_text(text, names, 0, 1);
}

}  // namespace

SourceSummary parse_file(std::string_view text) {
    SourceSummary parsed;
    parsed.loc = calculate_file_loc(text);
    read_source_declarations(text, language_grammar(core::Language::Java), &read_declarations,
                             &read_declarations_from_text, kJavaSyntax, parsed);
    return parsed;
}

ImportResolver import_resolver(const PackageOwners& owners, const std::vector<std::string>& unit_names,
                               const std::set<std::string>& outside_coordinates) {
    return ImportResolver{&owners, &unit_names, &outside_coordinates, {"java.", "javax.", "sun.", "com.sun.", "jdk."}};
}

}  // namespace quillmesh::scanner::java
