#include "scanner/python/imports.hpp"
#include "scanner/languages.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/ascii.hpp"
#include "scanner/paths.hpp"
#include "scanner/source_tokens.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::python {

using core::DependencyReference;
using treesitter::child_by_field;
using treesitter::node_text;
using treesitter::node_type;

namespace {

// Top-level modules of the standard library, in byte order for binary search.
constexpr std::array<std::string_view, 173> kStdlib = {
    "_thread",      "abc",
    "aifc",         "argparse",
    "array",        "ast",
    "asyncio",      "atexit",
    "base64",       "bdb",
    "binascii",     "bisect",
    "builtins",     "calendar",
    "cmath",        "cmd",
    "code",         "codecs",
    "collections",  "colorsys",
    "compileall",   "concurrent",
    "configparser", "contextlib",
    "copy",         "copyreg",
    "csv",          "ctypes",
    "curses",       "dataclasses",
    "datetime",     "dbm",
    "decimal",      "difflib",
    "dis",          "distutils",
    "doctest",      "email",
    "encodings",    "enum",
    "errno",        "faulthandler",
    "fcntl",        "filecmp",
    "fileinput",    "fnmatch",
    "fractions",    "ftplib",
    "functools",    "gc",
    "getopt",       "getpass",
    "gettext",      "glob",
    "graphlib",     "grp",
    "gzip",         "hashlib",
    "heapq",        "hmac",
    "html",         "http",
    "imaplib",      "imghdr",
    "imp",          "importlib",
    "inspect",      "io",
    "ipaddress",    "itertools",
    "json",         "keyword",
    "lib2to3",      "linecache",
    "locale",       "logging",
    "mailbox",      "math",
    "mimetypes",    "mmap",
    "modulefinder", "multiprocessing",
    "netrc",        "numbers",
    "operator",     "os",
    "pathlib",      "pdb",
    "pickle",       "pickletools",
    "pkgutil",      "platform",
    "plistlib",     "poplib",
    "posix",        "pprint",
    "profile",      "pstats",
    "pty",          "pwd",
    "py_compile",   "pyclbr",
    "pydoc",        "queue",
    "quopri",       "random",
    "re",           "readline",
    "reprlib",      "resource",
    "rlcompleter",  "runpy",
    "sched",        "secrets",
    "select",       "selectors",
    "shelve",       "shlex",
    "shutil",       "signal",
    "site",         "smtplib",
    "socket",       "socketserver",
    "sqlite3",      "ssl",
    "stat",         "statistics",
    "string",       "stringprep",
    "struct",       "subprocess",
    "sunau",        "sys",
    "sysconfig",    "syslog",
    "tabnanny",     "tarfile",
    "telnetlib",    "tempfile",
    "termios",      "test",
    "textwrap",     "threading",
    "time",         "timeit",
    "tkinter",      "token",
    "tokenize",     "tomllib",
    "trace",        "traceback",
    "tracemalloc",  "tty",
    "turtle",       "types",
    "typing",       "unicodedata",
    "unittest",     "urllib",
    "uu",           "uuid",
    "venv",         "warnings",
    "wave",         "weakref",
    "webbrowser",   "xml",
    "xmlrpc",       "zipapp",
    "zipfile",      "zipimport",
    "zlib",
};

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t pos = text.find(from, start);
        if (pos == std::string_view::npos) break;
        out.append(text.substr(start, pos - start)).append(to);
        start = pos + from.size();
    }
    out.append(text.substr(start));
    return out;
}

// (name, alias) of one imported item of a from-import.
std::optional<std::pair<std::string, std::string>> imported_item_name_and_alias(TSNode node, std::string_view source) {
    const std::string_view kind = node_type(node);
    if (kind == "wildcard_import") return std::make_pair(std::string("*"), std::string("*"));
    if (kind == "dotted_name") {
        const std::string text(node_text(node, source));
        return std::make_pair(text, text);
    }
    if (kind == "aliased_import") {
        const TSNode name = child_by_field(node, "name");
        const TSNode alias = child_by_field(node, "alias");
        if (ts_node_is_null(name) || ts_node_is_null(alias)) return std::nullopt;
        return std::make_pair(std::string(node_text(name, source)), std::string(node_text(alias, source)));
    }
    return std::nullopt;
}

void read_import_statement(TSNode node, std::string_view source, std::vector<std::string>& imports) {
    treesitter::for_each_child(node, [&](TSNode child) {
        const std::string_view kind = node_type(child);
        if (kind == "dotted_name") {
            imports.emplace_back(node_text(child, source));
        } else if (kind == "aliased_import") {
            const TSNode name = child_by_field(child, "name");
            if (!ts_node_is_null(name)) imports.emplace_back(node_text(name, source));
        }
    });
}

void read_from_import(TSNode node, std::string_view source, const ImportContext& context,
                      std::vector<std::string>& imports, std::set<std::string, std::less<>>& aliases) {
    const TSNode module = child_by_field(node, "module_name");
    if (ts_node_is_null(module)) return;
    std::string module_text(node_text(module, source));
    const bool relative = node_type(module) == "relative_import";
    const bool dots_only = relative && ts_node_child_count(module) == 1;
    if (relative) module_text = resolve_relative_import(module_text, context);

    std::vector<TSNode> names;
    bool after_keyword = false;
    treesitter::for_each_child(node, [&](TSNode child) {
        const std::string_view kind = node_type(child);
        if (!after_keyword) {
            after_keyword = !ts_node_is_named(child) && kind == "import";
            return;
        }
        if (kind == "wildcard_import" || kind == "aliased_import" || kind == "dotted_name") names.push_back(child);
    });
    if (module_text == "importlib") {
        for (const TSNode name : names) {
            auto item = imported_item_name_and_alias(name, source);
            if (item && item->first == "import_module") aliases.insert(item->second);
        }
    }
    if (!dots_only) {
        imports.push_back(std::move(module_text));
        return;
    }
    for (const TSNode name : names) {
        auto item = imported_item_name_and_alias(name, source);
        if (!item || item->first.empty() || item->first == "*") continue;
        if (module_text.empty()) {
            imports.push_back(item->first);
        } else if (module_text == ".") {
            imports.push_back(module_text + item->first);
        } else {
            imports.push_back(module_text + "." + item->first);
        }
    }
}

// The text of a plain string literal; nothing for f-strings with replacement fields.
std::optional<std::string> plain_string(TSNode string, std::string_view source) {
    std::string out;
    bool interpolated = false;
    treesitter::for_each_child(string, [&](TSNode child) {
        const std::string_view kind = node_type(child);
        interpolated = interpolated || kind == "interpolation";
        if (kind == "string_content") out.append(node_text(child, source));
    });
    if (interpolated) return std::nullopt;
    return out;
}

bool is_import_call(TSNode call, std::string_view source, const std::set<std::string, std::less<>>& aliases) {
    const TSNode function = child_by_field(call, "function");
    if (ts_node_is_null(function)) return false;
    const std::string_view kind = node_type(function);
    const std::string_view text = node_text(function, source);
    if (kind == "attribute") return text == "importlib.import_module";
    if (kind == "identifier") return aliases.find(text) != aliases.end();
    return false;
}

std::optional<std::string> import_call_argument(TSNode call, std::string_view source) {
    const TSNode arguments = child_by_field(call, "arguments");
    if (ts_node_is_null(arguments)) return std::nullopt;
    const std::uint32_t count = ts_node_child_count(arguments);
    for (std::uint32_t i = 0; i < count; ++i) {
        const TSNode child = ts_node_child(arguments, i);
        const std::string_view kind = node_type(child);
        if (kind == "(" || kind == ",") continue;
        if (kind != "string") return std::nullopt;
        return plain_string(child, source);
    }
    return std::nullopt;
}

constexpr std::string_view kLineComment[] = {"#"};
const LexicalSyntax kPythonSyntax{
    .line_comments = kLineComment, .block_comments = false, .triple_quotes = true, .line_joining = true};
// The keywords that begin the statements read from the text: never a name.
constexpr std::string_view kImportKeywords[] = {"import", "from"};

// Where the text reader reads: the part of the text from `from` on, which is on line
// `line`; and whether it reads import statements only (in a region in error, whose
// calls the tree holds).
struct TextRegion {
    std::size_t from = 0;
    std::uint32_t line = 1;
    bool statements_only = false;
};

// The import texts read from the text alone, for a file the parser gave up on or a
// region of a tree in error: the statements `import a.b, c as d` and `from .a import
// b, c as d` (its names perhaps in parentheses) that begin a logical line or follow
// a ";", into `imports`; the calls importlib.import_module("a.b") and those of the
// names it is imported as (`aliases`), into `dynamic`, as the tree gives them; the
// words outside comments and strings. A line that begins with `import`, or with
// `from` and a name and `import`, begins a statement even after a bracket left open:
// inside brackets neither word can begin a line of a sound file, and a parser that
// met such a bracket reads the statement as the next one.
void read_import_texts_from_text(std::string_view source, const ImportContext& context, const TextRegion& region,
                                 std::vector<std::string>& imports, std::vector<std::string>& dynamic,
                                 std::set<std::string, std::less<>>& aliases) {
    SourceTokens tokens(source, kPythonSyntax, region.from, region.line);
    std::size_t depth = 0;  // of brackets, inside which lines go on
    bool statement_start = true;
    // The names after an `import`, each perhaps with an alias, passed over: pairs of
    // (name, alias).
    const auto read_names = [&](bool dotted) {
        std::vector<std::pair<std::string_view, std::string_view>> names;
        const bool parenthesized = !dotted && is_punctuation(tokens, 0, '(');
        if (parenthesized) tokens.advance();
        for (;;) {
            const std::optional<JoinedName> name = read_joined_name(tokens, dotted ? '.' : '\0', kImportKeywords);
            if (!name) break;
            std::string_view alias = name->in(source);
            if (is_word(tokens, 0, "as") && is_name(tokens, 1, kImportKeywords)) {
                alias = tokens.peek(1)->text;
                pass_over(tokens, 2);
            }
            if (imports.size() + names.size() < kMaxImportsWithoutTree) names.emplace_back(name->in(source), alias);
            if (!is_punctuation(tokens, 0, ',')) break;
            tokens.advance();
        }
        if (parenthesized && is_punctuation(tokens, 0, ')')) tokens.advance();
        return names;
    };
    for (const SourceToken* token = tokens.peek();
         token != nullptr && imports.size() + dynamic.size() < kMaxImportsWithoutTree; token = tokens.peek()) {
        const bool keyword = token->kind == TokenKind::Word && (token->text == "import" || token->text == "from");
        const bool starts = statement_start || (token->line_start && (depth == 0 || keyword));
        statement_start = false;
        if (starts && keyword) depth = 0;
        if (token->kind == TokenKind::Punctuation) {
            const char c = token->text.front();
            if (c == '(' || c == '[' || c == '{') ++depth;
            if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
            // A statement follows a ";", or the ":" of a compound statement's header.
            statement_start = (c == ';' || c == ':') && depth == 0;
        }
        // `lazy import a`: the import is read as the tree reads it, the soft keyword
        // before it left aside.
        if (starts && token->kind == TokenKind::Word && token->text == "lazy" &&
            (is_word(tokens, 1, "import") || is_word(tokens, 1, "from"))) {
            tokens.advance();
            statement_start = true;
            continue;
        }
        if (token->kind == TokenKind::Word && starts && token->text == "import") {
            tokens.advance();
            for (const auto& [name, alias] : read_names(true)) imports.emplace_back(name);
            continue;
        }
        if (token->kind == TokenKind::Word && starts && token->text == "from") {
            tokens.advance();
            std::size_t dots = 0;
            for (; is_punctuation(tokens, 0, '.'); tokens.advance()) ++dots;
            const std::optional<JoinedName> module = read_joined_name(tokens, '.', kImportKeywords);
            if ((dots == 0 && !module) || !is_word(tokens, 0, "import")) continue;
            tokens.advance();
            std::string module_text = std::string(dots, '.') + std::string(module ? module->in(source) : "");
            if (dots > 0) module_text = resolve_relative_import(module_text, context);
            const bool wildcard = is_punctuation(tokens, 0, '*');
            if (wildcard) tokens.advance();
            const auto names = wildcard ? decltype(read_names(false))() : read_names(false);
            if (module_text == "importlib") {
                for (const auto& [name, alias] : names) {
                    if (name == "import_module") aliases.emplace(alias);
                }
            }
            if (module_text == "__future__") {
                // A future statement sets how the file is compiled: no import.
            } else if (dots == 0 || module) {
                imports.push_back(std::move(module_text));
            } else {
                for (const auto& [name, alias] : names) {
                    if (module_text.empty()) {
                        imports.emplace_back(name);
                    } else if (module_text == ".") {
                        imports.push_back(module_text + std::string(name));
                    } else {
                        imports.push_back(module_text + "." + std::string(name));
                    }
                }
            }
            continue;
        }
        // importlib.import_module("a.b"), or a call of a name it was imported as,
        // with a plain string first.
        if (token->kind == TokenKind::Word && !region.statements_only) {
            std::size_t at = 0;
            if (token->text == "importlib" && is_punctuation(tokens, 1, '.') && is_word(tokens, 2, "import_module")) {
                at = 3;
            } else if (aliases.count(token->text) != 0) {
                at = 1;
            }
            const SourceToken* argument = at > 0 && is_punctuation(tokens, at, '(') ? tokens.peek(at + 1) : nullptr;
            if (argument != nullptr && argument->kind == TokenKind::String &&
                (is_punctuation(tokens, at + 2, ')') || is_punctuation(tokens, at + 2, ','))) {
                // A prefixed string (f"...") has its prefix as a word of its own before
                // it, and is no argument here.
                if (!argument->text.empty() && argument->text.front() != '.') {
                    dynamic.emplace_back(argument->text);
                }
            }
        }
        tokens.advance();
    }
}

}  // namespace

bool is_stdlib_module(std::string_view name) { return std::binary_search(kStdlib.begin(), kStdlib.end(), name); }

std::string resolve_relative_import(std::string_view text, const ImportContext& context) {
    std::size_t dots = 0;
    while (dots < text.size() && text[dots] == '.') ++dots;
    // The folders from the tree root down to the file, each a module of the tree.
    std::vector<std::string> parts;
    if (auto below = strip_path_prefix(context.file_directory, context.tree_root)) {
        for (std::string& component : path_components(std::string_view(*below))) {
            if (component.empty() || component == "." || !is_valid_utf8(component)) continue;
            parts.push_back(std::move(component));
        }
    }
    std::string_view rest = text.substr(dots);
    while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
    const std::size_t drop = dots > 0 ? dots - 1 : 0;
    if (drop > parts.size()) return std::string(rest);
    parts.resize(parts.size() - drop);
    if (!rest.empty()) parts.emplace_back(rest);
    std::string out = ".";
    for (const std::string& part : parts) {
        if (out.size() > 1) out += '.';
        out += part;
    }
    return out;
}

void collect_static_imports(TSNode node, std::string_view source, const ImportContext& context,
                            std::vector<std::string>& imports, std::set<std::string, std::less<>>& aliases) {
    std::vector<std::string> no_calls;
    // Both kinds of statement spell the keyword: a subtree whose text does not
    // holds none, and the bodies that make up most of a file are passed over.
    const treesitter::WordOffsets keyword(source, "import");
    // Most statements give one import: the list of a generated file of hundreds of
    // thousands is then grown once, not copied at every doubling.
    imports.reserve(imports.size() + keyword.size());
    treesitter::walk_tree(node, [&](TSNode current) {
        const std::string_view kind = node_type(current);
        if (kind == "import_statement") {
            read_import_statement(current, source, imports);
            return false;
        }
        if (kind == "import_from_statement") {
            read_from_import(current, source, context, imports, aliases);
            return false;
        }
        if (!keyword.inside(current)) return false;
        if (ts_node_is_error(current)) {
            // What the parser could not make sense of is read as text, as a file it
            // gave up on is: a broken statement before them must not hide the imports
            // after it.
            read_import_texts_from_text(source.substr(0, ts_node_end_byte(current)), context,
                                        {ts_node_start_byte(current), ts_node_start_point(current).row + 1, true},
                                        imports, no_calls, aliases);
            return false;
        }
        return true;
    });
}

void collect_dynamic_imports(TSNode node, std::string_view source, const std::set<std::string, std::less<>>& aliases,
                             std::vector<std::string>& imports) {
    // Without an alias only importlib.import_module(...) is an import call, and only
    // subtrees that spell it out need a look.
    const std::optional<treesitter::WordOffsets> spelled =
        aliases.empty() ? std::optional<treesitter::WordOffsets>(std::in_place, source, "importlib.import_module")
                        : std::nullopt;
    if (spelled && spelled->empty()) return;
    treesitter::walk_tree(node, [&](TSNode current) {
        if (node_type(current) == "call" && is_import_call(current, source, aliases)) {
            auto argument = import_call_argument(current, source);
            if (argument && !argument->empty() && argument->front() != '.') imports.push_back(std::move(*argument));
        }
        return !spelled || spelled->inside(current);
    });
}

std::vector<std::string> read_import_texts(std::string_view source, const ImportContext& context) {
    std::vector<std::string> imports;
    auto parser = treesitter::Parser::create(language_grammar(core::Language::Python));
    if (!parser) return imports;
    auto tree = parser->parse(source);
    // A file without a tree, or one whose passes over its tree ran out, is read from its
    // text alone; what a spent pass gathered is dropped, so the result is the text's.
    const auto from_text = [&] {
        std::vector<std::string> read;
        std::vector<std::string> dynamic;
        std::set<std::string, std::less<>> aliases;
        read_import_texts_from_text(source, context, {}, read, dynamic, aliases);
        read.insert(read.end(), std::make_move_iterator(dynamic.begin()), std::make_move_iterator(dynamic.end()));
        return read;
    };
    if (!tree) return from_text();
    treesitter::TreePasses passes(source.size());
    // Where the error recovery may have folded import statements into other nodes
    // (`1 +` above `import a` reads as `1 + a`), the file is read from its text, as
    // one the parser gave up on.
    if (treesitter::header_in_error(*tree, source, [&](std::string_view part) {
            std::vector<std::string> read;
            std::vector<std::string> dynamic;
            std::set<std::string, std::less<>> aliases;
            read_import_texts_from_text(part, context, {0, 1, true}, read, dynamic, aliases);
            return read;
        })) {
        return from_text();
    }
    std::set<std::string, std::less<>> aliases;
    collect_static_imports(tree->root(), source, context, imports, aliases);
    collect_dynamic_imports(tree->root(), source, aliases, imports);
    if (passes.gave_up()) return from_text();
    return imports;
}

void rename_imports(std::vector<std::string>& imports, const std::string& import_name,
                    const std::string& package_name) {
    const std::string& normalised = import_name;
    if (normalised == package_name) return;
    for (std::string& text : imports) {
        if (text == normalised) {
            text = package_name;
        } else if (text.size() > normalised.size() && text.compare(0, normalised.size(), normalised) == 0 &&
                   text[normalised.size()] == '.') {
            text = package_name + text.substr(normalised.size());
        }
    }
}

DependencyReference classify_dependency(std::string_view import_text, const ClassifyContext& context) {
    if (import_text.starts_with('.')) {
        const std::string_view below = import_text.substr(1);
        if (below.empty()) return DependencyReference::create(context.package_name, std::nullopt, "*");
        return DependencyReference::create(context.package_name, replace_all(below, ".", "::"), "*");
    }
    const std::string_view top = core::trim_ascii_space(import_text.substr(0, import_text.find('.')));
    const auto outside = [&] { return DependencyReference::create(std::string(top), std::nullopt, "*"); };
    const auto split = [&] {
        const std::size_t dot = import_text.find('.');
        if (dot == std::string_view::npos)
            return DependencyReference::create(std::string(import_text), std::nullopt, "*");
        return DependencyReference::create(std::string(import_text.substr(0, dot)),
                                           replace_all(import_text.substr(dot + 1), ".", "::"), "*");
    };
    const bool in_root = !context.root_module_names.empty() && context.root_module_names.count(top) > 0;
    const auto own = [&] {
        if (in_root && top != context.package_name) {
            return DependencyReference::create(context.package_name, replace_all(import_text, ".", "::"), "*");
        }
        return split();
    };
    if (is_stdlib_module(top)) return outside();
    const std::string& name = context.package_name;
    const bool own_text =
        top == name || (import_text.size() > name.size() && import_text.compare(0, name.size(), name) == 0 &&
                        import_text[name.size()] == '.');
    if (own_text) {
        if (!context.own_module_name.empty()) {
            std::string module_path = context.own_module_name;
            if (import_text.size() > name.size())
                module_path += replace_all(import_text.substr(name.size()), ".", "::");
            return DependencyReference::create(name, std::move(module_path), "*");
        }
        return own();
    }
    const auto& names = context.workspace_package_names;
    if (std::find(names.begin(), names.end(), top) != names.end()) return split();
    if (in_root) return own();
    return outside();
}

}  // namespace quillmesh::scanner::python
