#include "scanner/kotlin/module_scanner.hpp"
#include "scanner/languages.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "scanner/source_tokens.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::kotlin {

namespace ts = treesitter;

namespace {

// The named child of the first kind `(qualified_identifier)` of a node.
std::optional<TSNode> qualified_identifier_of(TSNode node) {
    // A header under thousands of annotations has as many children.
    std::optional<TSNode> found;
    ts::for_each_child(node, [&](TSNode child) {
        if (!found && ts_node_is_named(child) && ts::node_type(child) == "qualified_identifier") found = child;
    });
    return found;
}

std::string read_declarations_from_text(std::string_view text, std::vector<NameSpan>& names, std::size_t from,
                                        std::uint32_t line);

// The keywords that begin a header's declarations. Neither is a name where it begins
// its line after the keyword or the dot before it: a declaration keyword left alone
// (`import`) or a name left unfinished (`import a.`) stands right before the next
// declaration, whose keyword the grammar and a reader of names would take for a word
// of the name (`import`, no reserved word, may be one elsewhere).
constexpr std::string_view kDeclarationKeywords[] = {"import", "package"};

// Whether a declaration's name holds the next declaration's keyword: a word on a line
// after the token before it (the declaration's keyword or a dot) that is one.
bool takes_next_declaration(TSNode declaration, TSNode name, std::string_view text) {
    bool found = false;
    std::uint32_t row = ts_node_start_point(declaration).row;  // of the token before
    ts::for_each_child(name, [&](TSNode word) {
        if (found) return;
        if (ts_node_is_named(word) && ts_node_start_point(word).row != row) {
            const std::string_view written = ts::node_text(word, text);
            found = std::find(std::begin(kDeclarationKeywords), std::end(kDeclarationKeywords), written) !=
                    std::end(kDeclarationKeywords);
        }
        row = ts_node_end_point(word).row;
    });
    return found;
}

// The package header and the imports, as the queries (package_header
// (qualified_identifier)) and (import (qualified_identifier)) would find them, in one
// walk that leaves the declarations of a file without errors alone. Returns the
// first package's name, "default" without one; the imports' names go to `imports`.
std::string read_declarations(const ts::Tree& tree, std::string_view text, std::vector<NameSpan>& imports) {
    std::optional<std::string> package;
    // A text wholly in error is read as text.
    if (ts_node_is_error(tree.root())) return read_declarations_from_text(text, imports, 0, 1);
    const std::size_t first_import = imports.size();
    // A keyword left alone on its line, or a name left unfinished at its end: the
    // grammar takes the next declaration's keyword, on the line after it, for (a word
    // of) its name and reads the rest of that declaration, and often of those after
    // it, as expressions, without an error. The header is then read from the text,
    // which leaves the keyword to begin its declaration.
    bool left_alone = false;
    std::uint32_t read_to = 0;  // where the last region in error read as text ends
    ts::for_each_top_level_node(tree, [&](TSNode node) {
        if (left_alone) return;
        // What the parser could not make sense of is read as text, as a file it gave
        // up on is (imports after a script's first block, say); the imports the tree
        // holds there are found twice, and the names are sorted and kept once.
        if (ts_node_is_error(node)) {
            if (ts_node_start_byte(node) < read_to) return;
            read_to = ts_node_end_byte(node);
            std::string read = read_declarations_from_text(text.substr(0, read_to), imports, ts_node_start_byte(node),
                                                           ts_node_start_point(node).row + 1);
            if (!package && read != "default") package = std::move(read);
            return;
        }
        if (!ts_node_is_named(node)) return;  // the keyword `import` is no import
        const std::string_view kind = ts::node_type(node);
        if (kind != "package_header" && kind != "import") return;
        const std::optional<TSNode> name = qualified_identifier_of(node);
        if (name && takes_next_declaration(node, *name, text)) {
            left_alone = true;
            return;
        }
        if (kind == "package_header" && !package) {
            if (name) package = without_blanks(ts::node_text(*name, text));
        } else if (kind == "import") {
            if (!name) return;
            const std::string_view written = ts::node_text(*name, text);
            if (!core::is_valid_utf8(written)) return;
            imports.push_back(
                {static_cast<std::uint32_t>(written.data() - text.data()), static_cast<std::uint32_t>(written.size())});
        }
    });
    if (left_alone) {
        imports.resize(first_import);
        return read_declarations_from_text(text, imports, 0, 1);
    }
    return package && !package->empty() ? *package : "default";
}

// Strings hold code in "${...}"; raw strings ("""...""") escape nothing.
const LexicalSyntax kKotlinSyntax{.nested_block_comments = true,
                                  .interpolating_quotes = "\"",
                                  .triple_quotes = true,
                                  .triple_quote_escapes = false,
                                  .word_extras = "_$",
                                  .name_quotes = "`"};

// The package header and the imports read from the text alone, for a file the
// parser gave up on: `package a.b` and `import a.b.C`, `import a.b.*`, `import a.b.C
// as D`, each beginning its line or following a ";" and ending with its line or a
// ";", their words outside comments and strings. No code inside a body has that
// shape (a name after a name on one line), so one after a brace left open before it
// (a `fun f() {` written above the imports) is still a declaration.
std::string read_declarations_from_text(std::string_view text, std::vector<NameSpan>& imports, std::size_t from,
                                        std::uint32_t line) {
    std::optional<std::string> package;
    SourceTokens tokens(text, kKotlinSyntax, from, line);
    bool after_semicolon = false;  // the token before is a ";"
    for (const SourceToken* token = tokens.peek(); token != nullptr && imports.size() < kMaxImportsWithoutTree;
         token = tokens.peek()) {
        const bool keyword = token->kind == TokenKind::Word && (token->line_start || after_semicolon) &&
                             (token->text == "package" || token->text == "import");
        after_semicolon = token->kind == TokenKind::Punctuation && token->text == ";";
        const bool is_package = keyword && token->text == "package";
        const std::uint32_t line = token->line;
        tokens.advance();
        if (!keyword) continue;
        // The name begins on the keyword's line: the word on the next is no name of a
        // keyword left alone but the next declaration's start (`import` is no reserved
        // word here, and may be one).
        const SourceToken* first = tokens.peek();
        if (first == nullptr || first->line != line) continue;
        const std::optional<JoinedName> name = read_joined_name(tokens, '.', {}, kDeclarationKeywords);
        if (!name) continue;
        std::uint32_t last_line = name->line;
        if (!is_package && is_punctuation(tokens, 0, '.') && is_punctuation(tokens, 1, '*')) {
            last_line = tokens.peek(1)->line;
            pass_over(tokens, 2);
        }
        // The declaration ends where its line does, or at a ";" or an alias.
        const SourceToken* after = tokens.peek();
        const bool ends = after == nullptr || after->line != last_line || is_punctuation(tokens, 0, ';') ||
                          (!is_package && is_word(tokens, 0, "as"));
        if (!ends || name->line != line) continue;
        if (is_package && !package) {
            package = without_blanks(name->in(text));
        } else if (!is_package && core::is_valid_utf8(name->in(text))) {
            imports.push_back({name->begin, name->end - name->begin});
        }
    }
    return package && !package->empty() ? *package : "default";
}

std::string read_declarations_from_text(std::string_view text, std::vector<NameSpan>& imports) {
    return read_declarations_from_text(text, imports, 0, 1);
}

}  // namespace

Result<std::string> extract_package_name(std::string_view text) {
    Result<ts::Parser> parser = ts::Parser::create(language_grammar(core::Language::Kotlin));
    if (!parser.ok()) return parser.error();
    SourceSummary summary;
    read_source_declarations(text, language_grammar(core::Language::Kotlin), &read_declarations,
                             &read_declarations_from_text, kKotlinSyntax, summary);
    return summary.package;
}

std::uint64_t count_kotlin_lines(std::string_view text) {
    std::uint64_t count = 0;
    for (std::string_view line : split_lines(text)) {
        line = core::trim_ascii_space(line);
        if (!line.empty() && !line.starts_with("//")) ++count;
    }
    return count;
}

SourceSummary parse_file(std::string_view text) {
    SourceSummary summary;
    summary.loc = count_kotlin_lines(text);
    read_source_declarations(text, language_grammar(core::Language::Kotlin), &read_declarations,
                             &read_declarations_from_text, kKotlinSyntax, summary);
    return summary;
}

ImportResolver import_resolver(const PackageOwners& owners, const std::vector<std::string>& unit_names,
                               const std::set<std::string>& outside_coordinates) {
    return ImportResolver{&owners, &unit_names, &outside_coordinates, {"kotlin.", "java.", "javax.", "android."}};
}

}  // namespace quillmesh::scanner::kotlin
