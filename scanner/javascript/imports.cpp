#include "scanner/javascript/imports.hpp"
#include "scanner/languages.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <system_error>
#include <utility>

#include "log/log.hpp"
#include "scanner/source_tokens.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::javascript {

namespace fs = std::filesystem;
using core::DependencyReference;
using treesitter::node_text;
using treesitter::node_type;

namespace {

const TSLanguage* grammar_language(SourceGrammar grammar) {
    switch (grammar) {
        case SourceGrammar::TypeScript: return treesitter::grammar_language(treesitter::Grammar::TypeScript);
        case SourceGrammar::Tsx: return treesitter::grammar_language(treesitter::Grammar::Tsx);
        case SourceGrammar::JavaScript: break;
    }
    return language_grammar(core::Language::JavaScript);
}

std::string_view strip_quotes(std::string_view text) {
    for (const char quote : {'"', '\''}) {
        while (!text.empty() && text.front() == quote) text.remove_prefix(1);
        while (!text.empty() && text.back() == quote) text.remove_suffix(1);
    }
    return text;
}

std::string_view last_segment(std::string_view module_path) {
    const std::size_t at = module_path.rfind("::");
    return at == std::string_view::npos ? module_path : module_path.substr(at + 2);
}

// A module path built one segment at a time in one text ("a::b::c"), with where each
// segment starts, so that ".." can drop the last one without splitting the text
// again: a generated file resolves hundreds of thousands of specifiers.
class ModulePath {
public:
    void push(std::string_view segment) {
        starts_.push_back(starts_.empty() ? 0 : text_.size() + 2);
        if (starts_.size() > 1) text_ += "::";
        text_ += segment;
    }
    void pop() {
        if (starts_.empty()) return;
        const std::size_t start = starts_.back();
        starts_.pop_back();
        text_.resize(starts_.empty() ? 0 : start - 2);
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
    std::vector<std::size_t> starts_;
};

// Appends the '/'-separated segments of `path` to `segments`: empty segments and "."
// are skipped, ".." drops the last segment when there is one, so the result never
// climbs above where `segments` started.
void append_segments(ModulePath& segments, std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            segments.pop();
        } else if (!segment.empty() && segment != ".") {
            segments.push(segment);
        }
        start = end + 1;
    }
}

// A module path inside the package from a path below its root ("~/" and "@/").
std::string normalize_package_root_path(std::string_view path) {
    ModulePath segments;
    append_segments(segments, strip_js_extensions(path));
    return segments.take();
}

bool contains(const std::set<std::string>& names, std::string_view name) {
    return names.find(std::string(name)) != names.end();
}

// The statement text of a location: the source lines from the one holding `begin`
// to the one holding `end`, joined with "\n", each without the "\r" of its line
// break; past the bound on statement lines, the text of `own` cut to the bound.
std::string statement_text(std::string_view text, std::size_t begin, std::size_t end, std::string_view own) {
    const std::optional<LineSpan> span = statement_lines_within_bound(text, begin, end);
    if (!span) return bounded_statement(own);
    std::string out;
    out.reserve(span->last - span->first);
    for (std::size_t i = span->first; i < span->last; ++i) {
        if (text[i] == '\r' && (i + 1 == span->last || text[i + 1] == '\n')) continue;
        out += text[i];
    }
    return out;
}

// Whether the text may hold an import call or import.meta: "import" followed by
// "(" or "." after white space. Texts without one need no walk of the whole tree.
bool may_hold_import_calls(std::string_view text) {
    for (std::size_t at = text.find("import"); at != std::string_view::npos; at = text.find("import", at + 6)) {
        std::size_t i = at + 6;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
        if (i < text.size() && (text[i] == '(' || text[i] == '.' || text[i] == '/')) return true;
    }
    return false;
}

// Calls `found` with the import statements of a tree in document order: the
// top-level statements, and those inside TypeScript module declarations; and
// `error` with the regions in error among them or inside them, whose statements
// the parser may have broken up.
template <typename Found, typename Error>
void for_each_import_statement(TSNode root, Found&& found, Error&& error) {
    // One cursor steps through the children: a one-line bundle holds hundreds of
    // thousands of statements side by side. `parents` holds the types of the nodes
    // entered, the current node's parent last.
    if (ts_node_is_error(root)) {
        error(root);  // the whole text is in error
        return;
    }
    treesitter::TreeCursor cursor(root);
    std::vector<std::string_view> parents{node_type(root)};
    if (!cursor.goto_first_child()) return;
    for (;;) {
        const TSNode child = cursor.node();
        const std::string_view type = node_type(child);
        const std::string_view parent = parents.back();
        bool enter = false;
        if (type == "import_statement") {
            found(child);
        } else if (type == "ERROR") {
            error(child);
        } else {
            // A statement the parser broke off may hold the region in error that took
            // the statements after it: only statements with errors are entered.
            enter = type == "ambient_declaration" || type == "module" || type == "internal_module" ||
                    (type == "statement_block" && (parent == "module" || parent == "internal_module")) ||
                    ts_node_has_error(child);
        }
        if (enter && cursor.goto_first_child()) {
            parents.push_back(type);
            continue;
        }
        while (!cursor.goto_next_sibling()) {
            if (!cursor.goto_parent()) return;
            parents.pop_back();
        }
    }
}

std::string slash_joined(const std::string& module_path) {
    std::string relative;
    relative.reserve(module_path.size());
    std::size_t start = 0;
    for (std::size_t at = module_path.find("::"); at != std::string::npos; at = module_path.find("::", start)) {
        relative.append(module_path, start, at - start);
        relative += '/';
        start = at + 2;
    }
    relative.append(module_path, start);
    return relative;
}

std::string with_index(const std::string& module_path) {
    return module_path.empty() ? std::string("index") : module_path + "::index";
}

// resolve_to_index_if_directory, answered from the walk where it saw the place.
std::string resolve_index(const std::string& module_path, const ImportContext& context) {
    if (context.directories != nullptr) {
        const PackageDirectories& dirs = *context.directories;
        const std::string relative = slash_joined(module_path);
        if (dirs.walked.count(relative) != 0) {
            return dirs.with_index.count(relative) != 0 ? with_index(module_path) : module_path;
        }
        const std::size_t slash = relative.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
        if (!relative.empty() && dirs.walked.count(parent) != 0 && dirs.not_walked.count(relative) == 0) {
            return module_path;  // no directory of that name there
        }
    }
    return resolve_to_index_if_directory(module_path, context.package_directory);
}

enum class SpecifierClass : std::uint8_t {
    Absolute,
    Relative,
    LibraryRoot,
    PackageRootAlias,
    LibraryPath,
    PackageWithSubpath,
    ScopedPackage,
    BarePackage,
};

SpecifierClass classify_specifier(std::string_view specifier) {
    // An absolute path names a file of the machine, not a module or a package.
    if (specifier.starts_with('/')) return SpecifierClass::Absolute;
    if (specifier.starts_with('.')) return SpecifierClass::Relative;
    if (specifier == "$lib") return SpecifierClass::LibraryRoot;
    if (specifier.starts_with("~/") || specifier.starts_with("@/")) return SpecifierClass::PackageRootAlias;
    if (specifier.starts_with("$lib/")) return SpecifierClass::LibraryPath;
    if (specifier.find('/') != std::string_view::npos && !specifier.starts_with('@')) {
        return SpecifierClass::PackageWithSubpath;
    }
    if (specifier.starts_with('@')) return SpecifierClass::ScopedPackage;
    return SpecifierClass::BarePackage;
}

// The reference of a specifier; `item` absent means the item is derived from it.
std::optional<DependencyReference> resolve_specifier(std::string_view specifier,
                                                     const std::optional<std::string_view>& item,
                                                     const ImportContext& context) {
    const std::string own(context.package_name);
    const auto inside = [&](std::string module_path) {
        std::string resolved = resolve_index(module_path, context);
        std::string name = item ? std::string(*item) : extract_item_from_path(resolved);
        return DependencyReference::create(own, std::move(resolved), std::move(name));
    };
    switch (classify_specifier(specifier)) {
        case SpecifierClass::Absolute: return std::nullopt;
        case SpecifierClass::Relative: return inside(normalize_relative_path(specifier, context.qualified_file_name));
        case SpecifierClass::LibraryRoot:
            return DependencyReference::create(own, "lib::index", item ? std::string(*item) : "default");
        case SpecifierClass::PackageRootAlias: return inside(normalize_package_root_path(specifier.substr(2)));
        case SpecifierClass::LibraryPath: return inside(normalize_sveltekit_lib_path(specifier.substr(5)));
        case SpecifierClass::PackageWithSubpath: {
            const std::size_t slash = specifier.find('/');
            const std::string first(specifier.substr(0, slash));
            const std::string rest(specifier.substr(slash + 1));
            if (contains(context.workspace_package_names, first)) {
                return DependencyReference::create(first, rest, item ? std::string(*item) : rest);
            }
            if (item) return DependencyReference::external(first, std::string(*item));
            return DependencyReference::external(first, contains(context.outside_packages, first) ? rest : "default");
        }
        case SpecifierClass::ScopedPackage: {
            const std::size_t first_slash = specifier.find('/');
            if (first_slash == std::string_view::npos) {
                return DependencyReference::external(std::string(specifier), item ? std::string(*item) : "default");
            }
            const std::size_t second_slash = specifier.find('/', first_slash + 1);
            const std::string name(specifier.substr(0, second_slash));
            const std::optional<std::string> rest =
                second_slash == std::string_view::npos ? std::nullopt
                                                       : std::optional<std::string>(specifier.substr(second_slash + 1));
            const std::string derived = rest ? *rest : "default";
            if (contains(context.workspace_package_names, name)) {
                return DependencyReference::create(name, rest ? *rest : "index", item ? std::string(*item) : derived);
            }
            return DependencyReference::external(name, item ? std::string(*item) : derived);
        }
        case SpecifierClass::BarePackage: {
            const std::string name(specifier);
            if (contains(context.workspace_package_names, name)) {
                return DependencyReference::create(name, "index", item ? std::string(*item) : "default");
            }
            return DependencyReference::external(name, item ? std::string(*item) : "default");
        }
    }
    return std::nullopt;
}

struct StaticImport {
    std::string_view source;
    bool has_source = false;
    bool default_import = false;
    bool namespace_import = false;
    std::vector<std::string_view> named;
};

StaticImport read_import_statement(TSNode statement, std::string_view text) {
    StaticImport out;
    treesitter::for_each_child(statement, [&](TSNode child) {
        const std::string_view type = node_type(child);
        if (type == "string") {
            out.source = strip_quotes(node_text(child, text));
            out.has_source = true;
            return;
        }
        if (type != "import_clause") return;
        treesitter::for_each_child(child, [&](TSNode part) {
            const std::string_view part_type = node_type(part);
            if (part_type == "identifier") {
                out.default_import = true;
            } else if (part_type == "namespace_import") {
                out.namespace_import = true;
            } else if (part_type == "named_imports") {
                treesitter::for_each_child(part, [&](TSNode specifier) {
                    if (node_type(specifier) != "import_specifier") return;
                    TSNode name = treesitter::child_by_field(specifier, "name");
                    if (ts_node_is_null(name)) {
                        const std::uint32_t n = ts_node_child_count(specifier);
                        for (std::uint32_t j = 0; j < n; ++j) {
                            if (node_type(ts_node_child(specifier, j)) == "identifier") {
                                name = ts_node_child(specifier, j);
                                break;
                            }
                        }
                    }
                    if (!ts_node_is_null(name)) out.named.push_back(node_text(name, text));
                });
            }
        });
    });
    return out;
}

// The directory a glob pattern lists, when it names one below the file's own.
std::optional<std::string_view> glob_directory(std::string_view pattern) {
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos) return std::nullopt;
    const std::string_view head = pattern.substr(0, star);
    const std::size_t slash = head.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    const std::string_view directory = head.substr(0, slash);
    if (directory == "." || directory == "..") return std::nullopt;
    return directory;
}

// What a text's imports are, as byte ranges of the text: the references are made
// once the tree is gone, so that a generated file of hundreds of thousands of imports
// fills the memory the tree gave back instead of taking as much again while the tree
// still holds its own. Texts below 4 GiB, as every parsed text is.
struct Span {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
};
enum class Item : std::uint8_t { FromPath, Default, Named };
struct Found {
    Span specifier;
    Span name;  // the item, when named
    Item item = Item::FromPath;
    std::uint64_t line = 0;
    Span lines;                    // the statement's lines: from the first byte to the last
    Span own;                      // the statement's own text, cut when the lines are too long
    std::uint32_t references = 0;  // of the statement, which share its text; 0: not shared
};
// Deques grow without copying what they hold.
struct FoundImports {
    std::deque<Found> static_found;
    std::deque<Found> dynamic_found;
    std::deque<Found> glob_found;
};

Span node_span(TSNode node) {
    return Span{ts_node_start_byte(node), ts_node_end_byte(node) - ts_node_start_byte(node)};
}

// The static imports of a statement: one without items (a side-effect or namespace
// import), or one for the default and one for each named item.
void add_static_import(std::deque<Found>& found_list, Found found, bool namespace_import, bool default_import,
                       const std::vector<Span>& named) {
    const std::size_t items = named.size() + (default_import ? 1 : 0);
    found.references = static_cast<std::uint32_t>(namespace_import ? 1 : std::max<std::size_t>(items, 1));
    if (namespace_import || items == 0) {
        found_list.push_back(found);
        return;
    }
    if (default_import) {
        found.item = Item::Default;
        found_list.push_back(found);
    }
    found.item = Item::Named;
    for (const Span& name : named) {
        found.name = name;
        found_list.push_back(found);
    }
}

// Where a text reader reads: the part of the text from `from` on, which is on line
// `line`; and whether it reads import statements only (in a region in error, whose
// calls the tree holds).
struct TextRegion {
    std::size_t from = 0;
    std::uint32_t line = 1;
    bool statements_only = false;
};
void read_imports_from_text(std::string_view text, FoundImports& found_imports, const TextRegion& region);

void read_imports_from_tree(treesitter::Tree tree_taken, std::string_view text, FoundImports& found_imports) {
    std::optional<treesitter::Tree> tree(std::move(tree_taken));
    const auto span_of = [&](std::string_view part) {
        return Span{static_cast<std::uint32_t>(part.data() - text.data()), static_cast<std::uint32_t>(part.size())};
    };
    std::deque<Found>& static_found = found_imports.static_found;
    std::deque<Found>& dynamic_found = found_imports.dynamic_found;
    std::deque<Found>& glob_found = found_imports.glob_found;
    for_each_import_statement(
        tree->root(),
        [&](TSNode node) {
            const StaticImport import = read_import_statement(node, text);
            if (!import.has_source) return;
            const std::uint64_t first_row = ts_node_start_point(node).row + 1;
            std::vector<Span> named;
            named.reserve(import.named.size());
            for (const std::string_view name : import.named) named.push_back(span_of(name));
            add_static_import(
                static_found,
                {span_of(import.source), {}, Item::FromPath, first_row, node_span(node), node_span(node), 0},
                import.namespace_import, import.default_import, named);
        },
        [&](TSNode region) {
            // What the parser could not make sense of is read as text, as a file it gave
            // up on is: a stray bracket before them must not hide the imports after it.
            read_imports_from_text(text.substr(0, ts_node_end_byte(region)), found_imports,
                                   {ts_node_start_byte(region), ts_node_start_point(region).row + 1, true});
        });

    if (may_hold_import_calls(text)) {
        // Dynamic imports with a string argument, `import("./a")` (each string
        // argument one), and member calls whose first argument is a string, of which
        // `import.meta.glob("./dir/*.js")` is kept; each found with the whole call,
        // whose text a location carries when the line is too long to carry whole. One
        // walk over the tree finds them all in document order: a query engine would
        // look at every node's ancestors, which on a tree as deep as its file is long
        // (a line of `(`) takes the square of the file.
        treesitter::walk_tree(tree->root(), [&](TSNode call) {
            if (node_type(call) != "call_expression" || !ts_node_is_named(call)) return true;
            const TSNode function = treesitter::child_by_field(call, "function");
            const TSNode arguments = treesitter::child_by_field(call, "arguments");
            if (ts_node_is_null(function) || ts_node_is_null(arguments) || node_type(arguments) != "arguments") {
                return true;
            }
            const std::string_view function_type = node_type(function);
            if (function_type == "import" && ts_node_is_named(function)) {
                treesitter::for_each_child(arguments, [&](TSNode source) {
                    if (node_type(source) != "string" || !ts_node_is_named(source)) return;
                    dynamic_found.push_back({span_of(strip_quotes(node_text(source, text))),
                                             {},
                                             Item::FromPath,
                                             ts_node_start_point(source).row + 1,
                                             {ts_node_start_byte(source), 0},
                                             node_span(call),
                                             0});
                });
            } else if (function_type == "member_expression" && node_text(function, text) == "import.meta.glob" &&
                       ts_node_named_child_count(arguments) > 0) {
                const TSNode source = ts_node_named_child(arguments, 0);
                if (node_type(source) != "string") return true;
                const std::optional<std::string_view> directory = glob_directory(strip_quotes(node_text(source, text)));
                if (!directory) return true;
                glob_found.push_back({span_of(*directory),
                                      {},
                                      Item::FromPath,
                                      ts_node_start_point(source).row + 1,
                                      {ts_node_start_byte(source), 0},
                                      node_span(call),
                                      0});
            }
            return true;
        });
    }
}

const LexicalSyntax kScriptSyntax{.quotes = "\"'`",
                                  .multiline_quotes = "`",
                                  .interpolating_quotes = "`",
                                  .regex_literals = true,
                                  .word_extras = "_$"};
// The keyword of the statements read from the text: never a binding's name.
constexpr std::string_view kImportKeyword[] = {"import"};

// Where the tokens from `at` on go on after TypeScript's type arguments (`<T>`)
// standing there: `at` itself when none stand there, or when they do not close
// within a few tokens, as a call's type arguments do.
std::size_t after_type_arguments(SourceTokens& tokens, std::size_t at) {
    constexpr std::size_t kMostTokens = 64;
    if (!is_punctuation(tokens, at, '<')) return at;
    std::size_t depth = 0;
    for (std::size_t i = at; i < at + kMostTokens && tokens.peek(i) != nullptr; ++i) {
        if (is_punctuation(tokens, i, '<')) ++depth;
        if (is_punctuation(tokens, i, '>') && --depth == 0) return i + 1;
    }
    return at;
}

// The imports read from the text alone, for a text the parser gave up on: import
// statements (`import "a"`, `import x, {b, c as d} from "e"`, `import * as f from
// "g"`, `import type {H} from "i"`), then `import("j")` and `import.meta.glob("k/*")`
// calls, as the tree gives them; the words outside comments and strings.
void read_imports_from_text(std::string_view text, FoundImports& found_imports, const TextRegion& region) {
    SourceTokens tokens(text, kScriptSyntax, region.from, region.line);
    const auto quoted = [&](std::size_t ahead) -> const SourceToken* {
        const SourceToken* token = tokens.peek(ahead);
        if (token == nullptr || token->kind != TokenKind::String) return nullptr;
        const char quote = text[token->begin];
        return quote == '"' || quote == '\'' ? token : nullptr;
    };
    const auto span_of = [&](std::string_view part) {
        return Span{static_cast<std::uint32_t>(part.data() - text.data()), static_cast<std::uint32_t>(part.size())};
    };
    const auto from_to = [](const SourceToken& first, const SourceToken& last) {
        return Span{first.begin, last.end - first.begin};
    };
    bool after_dot = false;
    const auto found = [&] {
        return found_imports.static_found.size() + found_imports.dynamic_found.size() + found_imports.glob_found.size();
    };
    for (const SourceToken* token = tokens.peek(); token != nullptr && found() < kMaxImportsWithoutTree;
         token = tokens.peek()) {
        const bool keyword = token->kind == TokenKind::Word && token->text == "import" && !after_dot;
        after_dot = token->kind == TokenKind::Punctuation && token->text == ".";
        if (!keyword) {
            tokens.advance();
            continue;
        }
        const SourceToken import = *token;
        const std::uint32_t import_line = import.line;
        // A call whose arguments open `at` tokens on, with a quoted string first: what
        // it passes (its path as `path` gives it, when it gives one) goes to `list`.
        const auto read_call = [&](std::size_t at, std::deque<Found>& list, auto&& path) {
            const SourceToken* source = quoted(at + 1);
            if (source == nullptr || !(is_punctuation(tokens, at + 2, ')') || is_punctuation(tokens, at + 2, ','))) {
                return;
            }
            const std::optional<std::string_view> target = path(source->text);
            if (!target) return;
            const SourceToken& last = is_punctuation(tokens, at + 2, ')') ? *tokens.peek(at + 2) : *source;
            list.push_back(
                {span_of(*target), {}, Item::FromPath, source->line, {source->begin, 0}, from_to(import, last), 0});
        };
        // import("a"), and its phases import.defer("a") and import.source("a").
        const std::size_t call = is_punctuation(tokens, 1, '(') ? 1
                                 : is_punctuation(tokens, 1, '.') &&
                                         (is_word(tokens, 2, "defer") || is_word(tokens, 2, "source")) &&
                                         is_punctuation(tokens, 3, '(')
                                     ? 3
                                     : 0;
        if (call != 0) {
            if (!region.statements_only) {
                read_call(call, found_imports.dynamic_found,
                          [](std::string_view text) { return std::optional<std::string_view>(text); });
            }
            tokens.advance();
            continue;
        }
        // import.meta.glob("a/*"): the folder it lists.
        if (is_punctuation(tokens, 1, '.') && is_word(tokens, 2, "meta") && is_punctuation(tokens, 3, '.') &&
            is_word(tokens, 4, "glob")) {
            const std::size_t arguments = after_type_arguments(tokens, 5);
            if (!region.statements_only && is_punctuation(tokens, arguments, '(')) {
                read_call(arguments, found_imports.glob_found, glob_directory);
            }
            tokens.advance();
            continue;
        }
        // A statement: its clause, then `from` and its source; or its source alone.
        // Its tokens are passed over as they are read, a long list of names too.
        tokens.advance();
        bool default_import = false;
        bool namespace_import = false;
        std::vector<Span> named;
        // import type {A} from "b": TypeScript's import of types; Flow's `typeof`, and
        // the phases `defer`, `source` and `module`, stand where `type` does.
        if ((is_word(tokens, 0, "type") || is_word(tokens, 0, "typeof") || is_word(tokens, 0, "defer") ||
             is_word(tokens, 0, "source") || is_word(tokens, 0, "module")) &&
            !is_word(tokens, 1, "from") && !is_punctuation(tokens, 1, ',') && !is_punctuation(tokens, 1, '=')) {
            tokens.advance();
        }
        if (quoted(0) == nullptr) {
            if (is_name(tokens, 0, kImportKeyword) && !is_word(tokens, 0, "from")) {
                default_import = true;
                tokens.advance();
                if (is_punctuation(tokens, 0, ',')) tokens.advance();
            }
            if (is_punctuation(tokens, 0, '*') && is_word(tokens, 1, "as") && is_name(tokens, 2, kImportKeyword)) {
                namespace_import = true;
                pass_over(tokens, 3);
            } else if (is_punctuation(tokens, 0, '{')) {
                tokens.advance();
                bool listed = true;
                while (listed && !is_punctuation(tokens, 0, '}')) {
                    if (is_word(tokens, 0, "type") && !is_punctuation(tokens, 1, ',') &&
                        !is_punctuation(tokens, 1, '}') && !is_word(tokens, 1, "as")) {
                        tokens.advance();
                    }
                    // An exported name may be any word, `import` too where an alias
                    // follows (`import as x`); without one, `import` begins the next
                    // statement.
                    const SourceToken* name = tokens.peek();
                    listed =
                        name != nullptr && (name->kind == TokenKind::String || is_name(tokens, 0, kImportKeyword) ||
                                            (name->kind == TokenKind::Word && is_word(tokens, 1, "as")));
                    if (!listed) break;
                    // A name may be a string (`"a-b" as c`), which the tree names with its quotes.
                    if (found() + named.size() < kMaxImportsWithoutTree) {
                        named.push_back(name->kind == TokenKind::Word ? span_of(name->text)
                                                                      : Span{name->begin, name->end - name->begin});
                    }
                    tokens.advance();
                    if (is_word(tokens, 0, "as")) pass_over(tokens, 2);
                    if (is_punctuation(tokens, 0, ',')) tokens.advance();
                }
                if (!listed) continue;
                tokens.advance();
            }
            if (!is_word(tokens, 0, "from")) continue;
            tokens.advance();
        }
        const SourceToken* source = quoted(0);
        if (source == nullptr) continue;
        const Span specifier = span_of(source->text);
        const SourceToken& last = is_punctuation(tokens, 1, ';') ? *tokens.peek(1) : *source;
        const Span statement = from_to(import, last);
        pass_over(tokens, 1);
        add_static_import(found_imports.static_found,
                          {specifier, {}, Item::FromPath, import_line, statement, statement, 0}, namespace_import,
                          default_import, named);
    }
}

}  // namespace

std::string_view strip_js_extensions(std::string_view name) {
    if (name.size() > 9 && (name.ends_with(".svelte.ts") || name.ends_with(".svelte.js"))) {
        return name.substr(0, name.size() - 10);
    }
    if (name.ends_with(".svelte")) return name.substr(0, name.size() - 7);
    for (const std::string_view suffix : {".vue", ".tsx", ".jsx", ".mts", ".mjs"}) {
        if (name.ends_with(suffix)) return name.substr(0, name.size() - 4);
    }
    if (name.ends_with(".ts") || name.ends_with(".js")) return name.substr(0, name.size() - 3);
    return name;
}

std::string normalize_relative_path(std::string_view specifier, std::string_view qualified_file_name) {
    ModulePath segments;
    const std::size_t first = qualified_file_name.find("::");
    if (first != std::string_view::npos) {
        const std::string_view module_path = qualified_file_name.substr(first + 2);
        const std::size_t last = module_path.rfind("::");
        if (last != std::string_view::npos && last != 0) {
            std::string_view base = module_path.substr(0, last);
            std::size_t start = 0;
            while (start <= base.size()) {
                std::size_t end = base.find("::", start);
                if (end == std::string_view::npos) end = base.size();
                segments.push(base.substr(start, end - start));
                start = end + 2;
            }
        }
    }
    append_segments(segments, strip_js_extensions(specifier));
    return segments.take();
}

std::string normalize_sveltekit_lib_path(std::string_view path) {
    ModulePath segments;
    segments.push("lib");
    append_segments(segments, strip_js_extensions(path));
    return segments.take();
}

std::string resolve_to_index_if_directory(const std::string& module_path, const fs::path& package_directory) {
    const std::string relative = slash_joined(module_path);
    const fs::path directory = relative.empty() ? package_directory : package_directory / relative;
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) return module_path;
    for (const char* index :
         {"index.ts", "index.js", "index.tsx", "index.jsx", "index.mjs", "index.svelte", "index.vue"}) {
        if (fs::is_regular_file(directory / index, ec)) {
            return with_index(module_path);
        }
    }
    return module_path;
}

std::string extract_item_from_path(std::string_view module_path) { return std::string(last_segment(module_path)); }

std::optional<DependencyReference> parse_import_path(std::string_view specifier, const ImportContext& context) {
    return resolve_specifier(specifier, std::nullopt, context);
}

std::optional<DependencyReference> parse_import_with_item(std::string_view specifier, std::string_view item,
                                                          const ImportContext& context) {
    return resolve_specifier(specifier, item, context);
}

std::vector<DependencyReference> extract_imports_from_js_content(std::string_view text, SourceGrammar grammar,
                                                                 const ImportContext& context,
                                                                 std::uint64_t line_offset) {
    std::vector<DependencyReference> refs;
    Result<treesitter::Parser> parser = treesitter::Parser::create(grammar_language(grammar));
    if (!parser.ok()) {
        log_warn("Failed to set tree-sitter language for JS/TS content");
        return refs;
    }
    Result<treesitter::Tree> parsed = parser->parse(text);
    FoundImports found_imports;
    if (parsed.ok()) {
        treesitter::TreePasses passes(text.size());
        // Where the error recovery may have folded import statements into other nodes
        // (`a<b,` above one reads as type arguments), the file is read from its text,
        // as one the parser gave up on.
        const bool in_error = treesitter::header_in_error(parsed.value(), text, [](std::string_view part) {
            FoundImports read;
            read_imports_from_text(part, read, {0, 1, true});
            return read.static_found.size();
        });
        if (in_error) {
            read_imports_from_text(text, found_imports, {});
        } else {
            read_imports_from_tree(std::move(parsed.value()), text, found_imports);
        }
        if (passes.gave_up()) {
            found_imports = {};
            read_imports_from_text(text, found_imports, {});
        }
    } else {
        read_imports_from_text(text, found_imports, {});  // the parse named the file
    }
    const std::deque<Found>& static_found = found_imports.static_found;
    const std::deque<Found>& dynamic_found = found_imports.dynamic_found;
    const std::deque<Found>& glob_found = found_imports.glob_found;

    refs.reserve(static_found.size() + dynamic_found.size() + glob_found.size());
    const std::string file(context.file);
    // The references of one statement come one after the other and carry one text.
    const Found* statement_of = nullptr;
    std::string statement;
    // The items of one statement name one specifier: it is resolved (and cut) once,
    // each item taking a copy with its own name. A long path naming thousands of items
    // is read once, not once for each.
    const Found* resolved_of = nullptr;
    std::optional<DependencyReference> resolved;
    for (const std::deque<Found>* list : {&static_found, &dynamic_found, &glob_found}) {
        for (const Found& found : *list) {
            const std::string_view specifier = text.substr(found.specifier.at, found.specifier.size);
            const bool with_item = found.item != Item::FromPath;
            if (with_item && resolved_of != nullptr && resolved_of->specifier.at == found.specifier.at &&
                resolved_of->specifier.size == found.specifier.size) {
                if (!resolved) continue;
                DependencyReference reference = *resolved;
                reference.item = found.item == Item::Default ? std::string("default")
                                                             : std::string(text.substr(found.name.at, found.name.size));
                refs.push_back(DependencyReference::with_location(
                    std::move(reference), core::SourceLocation{file, found.line + line_offset, statement}));
                continue;
            }
            std::optional<DependencyReference> reference;
            switch (found.item) {
                case Item::FromPath: reference = parse_import_path(specifier, context); break;
                case Item::Default: reference = parse_import_with_item(specifier, "default", context); break;
                case Item::Named:
                    reference = parse_import_with_item(specifier, text.substr(found.name.at, found.name.size), context);
                    break;
            }
            if (with_item) {
                resolved_of = &found;
                resolved.reset();
            }
            if (!reference) continue;
            if (found.references > 1) {
                // Every reference of the statement carries its one specifier's package
                // and module path. A package a manifest names is as long as the
                // manifest makes it, once for each reference: only one the statement
                // alone writes is cut.
                const auto bound = [&](const std::string& shared) {
                    return shared_text_bound(shared.size() * found.references, found.references);
                };
                std::string& package = reference->package;
                if (package.size() > bound(package) && package != context.package_name &&
                    !contains(context.workspace_package_names, package) &&
                    !contains(context.outside_packages, package)) {
                    cut_shared_text(package, bound(package));
                }
                if (reference->module_path) cut_shared_text(*reference->module_path, bound(*reference->module_path));
            }
            if (statement_of == nullptr || found.lines.at != statement_of->lines.at ||
                found.lines.size != statement_of->lines.size || found.own.at != statement_of->own.at) {
                const std::string_view own = text.substr(found.own.at, found.own.size);
                statement = statement_text(text, found.lines.at, found.lines.at + found.lines.size, own);
                if (found.references != 0) statement = shared_statement(std::move(statement), own, found.references);
                statement_of = &found;
            }
            if (with_item) resolved = *reference;
            refs.push_back(DependencyReference::with_location(
                std::move(*reference), core::SourceLocation{file, found.line + line_offset, statement}));
        }
    }
    return refs;
}

}  // namespace quillmesh::scanner::javascript
