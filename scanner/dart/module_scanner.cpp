#include "scanner/dart/module_scanner.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8.hpp"
#include "log/log.hpp"
#include "scanner/detection.hpp"
#include "scanner/package_tree.hpp"
#include "scanner/quoted_imports.hpp"
#include "scanner/source_tokens.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::dart {

namespace fs = std::filesystem;

namespace {

using core::DependencyReference;

// Imports, exports and parts are top-level directives of the program.
constexpr std::string_view kDirectives[] = {"import_or_export", "part_directive"};

constexpr std::array<std::string_view, 9> kGeneratedSuffixes = {".g.dart",      ".freezed.dart",  ".gr.dart",
                                                                ".mocks.dart",  ".pb.dart",       ".pbenum.dart",
                                                                ".pbjson.dart", ".pbserver.dart", ".pbgrpc.dart"};

std::string_view without_dart_suffix(std::string_view path) {
    while (path.ends_with(".dart")) path.remove_suffix(5);
    return path;
}

// `prefix` and then the path without its ".dart" suffixes, '/' written as "::", built
// in one text of the right size: a generated file converts hundreds of thousands.
std::string module_path_of(std::string_view prefix, std::string_view path) {
    path = without_dart_suffix(path);
    const auto slashes = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
    std::string out;
    out.reserve(prefix.size() + path.size() + slashes);
    out += prefix;
    for (char c : path) {
        if (c == '/') {
            out += "::";
        } else {
            out += c;
        }
    }
    return out;
}

bool is_test_file(const fs::path& file, std::string_view in_package) {
    const std::string stem = file.stem().native();
    if (core::is_valid_utf8(stem) && stem.size() >= 5 && stem.ends_with("_test")) return true;
    return in_package.starts_with("test/") || in_package.starts_with("integration_test/");
}

}  // namespace

bool is_generated(std::string_view path) {
    for (std::string_view suffix : kGeneratedSuffixes) {
        if (path.ends_with(suffix)) return true;
    }
    return false;
}

std::string file_stem_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(without_dart_suffix(slash == std::string_view::npos ? path : path.substr(slash + 1)));
}

namespace {

// Dart's comments nest; its strings hold code in "${...}" unless raw (r'...'), and
// only the triple-quoted ones run over lines.
constexpr std::string_view kRawPrefix[] = {"r"};
const LexicalSyntax kDartSyntax{.nested_block_comments = true,
                                .interpolating_quotes = "'\"",
                                .triple_quotes = true,
                                .word_extras = "_$",
                                .raw_prefixes = kRawPrefix};

// A URI of a directive, with the statement the grammar sees it in.
struct FoundUri {
    SourceToken uri;
    std::uint32_t statement_begin = 0;
    std::uint32_t statement_end = 0;  // 0: the directive's end, found later
};

}  // namespace

ImportMap fallback_extract_uris(std::string_view text) {
    // `import`, `export` and `part` right before a string are directives wherever
    // they stand: as names elsewhere, no string can follow them.
    ImportMap uris;
    SourceTokens tokens(text, kDartSyntax);
    std::vector<FoundUri> found;
    std::size_t read = 0;
    bool after_dot = false;
    // Whether a directive begins at the next token.
    const auto directive = [&] {
        const SourceToken* uri = tokens.peek(1);
        return (is_word(tokens, 0, "import") || is_word(tokens, 0, "export") || is_word(tokens, 0, "part")) &&
               uri != nullptr && uri->kind == TokenKind::String;
    };
    for (const SourceToken* token = tokens.peek(); token != nullptr && read < kMaxImportsWithoutTree;
         token = tokens.peek()) {
        const bool starts = !after_dot && directive();
        after_dot = is_punctuation(tokens, 0, '.');
        if (!starts) {
            tokens.advance();
            continue;
        }
        const SourceToken* next = tokens.peek(1);
        const bool part = token->text == "part";
        const std::uint32_t begin = token->begin;
        found.clear();
        found.push_back({*next, begin, 0});
        pass_over(tokens, 2);
        // The alternatives of a configurable URI: `if (name == 'value') 'uri'`, the
        // value no URI.
        while (!part && is_word(tokens, 0, "if") && is_punctuation(tokens, 1, '(')) {
            const std::uint32_t condition = tokens.peek()->begin;
            pass_over(tokens, 2);
            while (tokens.peek() != nullptr && !is_punctuation(tokens, 0, ')')) tokens.advance();
            tokens.advance();
            const SourceToken* uri = tokens.peek();
            if (uri == nullptr || uri->kind != TokenKind::String) break;
            found.push_back({*uri, condition, uri->end});
            tokens.advance();
        }
        // The directive ends at its ';' (prefixes, `show` and `hide` lists before it),
        // or where the next begins: one left unfinished (`import 'a' as`) takes no
        // word of the next for its own.
        std::uint32_t end = found.back().uri.end;
        for (const SourceToken* rest = tokens.peek(); rest != nullptr; rest = tokens.peek()) {
            if (is_punctuation(tokens, 0, ';')) {
                end = rest->end;
                tokens.advance();
                break;
            }
            if ((rest->kind != TokenKind::Word && !is_punctuation(tokens, 0, ',') && !is_punctuation(tokens, 0, '.')) ||
                directive()) {
                break;
            }
            tokens.advance();
        }
        for (const FoundUri& uri : found) {
            ++read;
            add_quoted_target(uris, text, uri.uri, uri.statement_begin,
                              uri.statement_end == 0 ? end : uri.statement_end, "'\"");
        }
    }
    return uris;
}

namespace {

// The URIs below one directive (or below the root of a tree with error regions, where
// a directive may stand anywhere), each with the statement it stands in, in document
// order, found by walking it once: a generated file holds hundreds of thousands of
// directives. A string literal is a URI by the nodes above it: a `uri` directly in an
// import specification, a configuration URI or a part directive, or a `uri` in a
// `configurable_uri` of an import specification or a library export.
//
// The few children of a node are taken by index: a cursor's step passes through the
// grammar's hidden nodes and costs more than the whole rest of the walk. The children
// of a node with many (a long `show` list) are listed once by a cursor instead, as
// taking each by index would cost the square of their number.
void read_uri_directive(TSNode directive, const std::function<void(TSNode, TSNode)>& found) {
    struct Frame {
        TSNode node;
        std::string_view kind;
        std::uint32_t next = 0;   // the child visited next
        std::uint32_t count = 0;  // the node's children
        std::size_t listed = 0;   // where its children begin in `listed_children`
        bool by_list = false;     // whether they were listed
    };
    // The nodes from the directive down to the one visited, and the children listed
    // for the nodes that have many; kept per thread, as the walk runs once for every
    // directive of a file.
    thread_local std::vector<Frame> path;
    thread_local std::vector<TSNode> listed_children;
    path.clear();
    listed_children.clear();
    const auto kind_above = [&](std::size_t levels) {
        return levels <= path.size() ? path[path.size() - levels].kind : std::string_view();
    };
    const auto visit = [&](TSNode node) {
        const std::string_view kind = treesitter::node_type(node);
        // No URI stands inside a string literal: its quotes and parts are passed over.
        if (kind == "string_literal" && ts_node_is_named(node)) {
            if (kind_above(1) != "uri") return;
            const std::string_view holder = kind_above(2);
            if (holder == "import_specification" || holder == "configuration_uri" || holder == "part_directive") {
                found(node, path[path.size() - 2].node);
            } else if (holder == "configurable_uri") {
                const std::string_view statement = kind_above(3);
                if (statement == "import_specification" || statement == "library_export") {
                    found(node, path[path.size() - 3].node);
                }
            }
            return;
        }
        const std::uint32_t count = ts_node_child_count(node);
        if (count == 0) return;
        Frame frame{node, kind, 0, count, listed_children.size(), count > treesitter::kFewChildren};
        if (frame.by_list) {
            treesitter::TreeCursor cursor(node);
            for (bool more = cursor.goto_first_child(); more; more = cursor.goto_next_sibling()) {
                listed_children.push_back(cursor.node());
            }
            frame.count = static_cast<std::uint32_t>(listed_children.size() - frame.listed);
        }
        path.push_back(frame);
    };
    visit(directive);
    while (!path.empty() && treesitter::tree_pass_step()) {
        Frame& top = path.back();
        if (top.next == top.count) {
            if (top.by_list) listed_children.resize(top.listed);
            path.pop_back();
            continue;
        }
        const std::uint32_t i = top.next++;
        visit(top.by_list ? listed_children[top.listed + i] : ts_node_child(top.node, i));
    }
}

}  // namespace

ImportMap extract_uris(std::string_view text) {
    QuotedImportReader reader{&treesitter::dart_language, "Dart",       "'\"",
                              &fallback_extract_uris,     &kDartSyntax, kDirectives};
    reader.read_directive = &read_uri_directive;
    return read_quoted_imports(text, reader);
}

namespace {

// The folders of a file's path in its package, the file's own name left out.
std::vector<std::string_view> folders_of(std::string_view file_in_package) {
    std::vector<std::string_view> folders;
    std::size_t start = 0;
    for (std::size_t slash = file_in_package.find('/'); slash != std::string_view::npos;
         start = slash + 1, slash = file_in_package.find('/', start)) {
        const std::string_view name = file_in_package.substr(start, slash - start);
        if (!name.empty() && name != "." && name != "..") folders.push_back(name);
    }
    return folders;
}

// A URI relative to a file in the folders `folders`, resolved as resolve_relative
// does, into `out`; false when it climbs above the package. `stack` is a working
// list, and `out` a text, both kept between the URIs of one file.
bool resolve_in(const std::vector<std::string_view>& folders, std::string_view uri,
                std::vector<std::string_view>& stack, std::string& out) {
    stack.assign(folders.begin(), folders.end());
    std::size_t start = 0;
    while (start <= uri.size()) {
        std::size_t end = uri.find('/', start);
        if (end == std::string_view::npos) end = uri.size();
        const std::string_view segment = uri.substr(start, end - start);
        if (segment == "..") {
            if (stack.empty()) return false;
            stack.pop_back();
        } else if (!segment.empty() && segment != ".") {
            stack.push_back(segment);
        }
        start = end + 1;
    }
    out.clear();
    for (std::string_view part : stack) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return true;
}

// What a reference's repeats are told apart by: the kind of URI it came from, the
// package and the module path.
enum class UriKind : std::uint8_t { Package, External, Local };

}  // namespace

std::optional<std::string> resolve_relative(std::string_view file_in_package, std::string_view uri) {
    std::vector<std::string_view> stack;
    std::string out;
    if (!resolve_in(folders_of(file_in_package), uri, stack, out)) return std::nullopt;
    return out;
}

std::vector<DependencyReference> convert_uris_to_dependencies(const ImportMap& uris, std::string_view own_package,
                                                              const std::unordered_set<std::string>& package_names,
                                                              std::string_view file_in_package,
                                                              std::string_view file_path) {
    // A generated file can import hundreds of thousands of URIs: the folders of the
    // file are split once, the lists are grown once, and repeats are found by one
    // table rather than a set of key texts.
    const std::vector<std::string_view> folders = folders_of(file_in_package);
    std::vector<std::string_view> stack;
    const std::vector<const ImportMap::Entry*> entries = uris.in_source_order();
    std::vector<DependencyReference> candidates;
    std::vector<UriKind> kinds;
    std::vector<const ImportMap::Entry*> sources;
    candidates.reserve(entries.size());
    kinds.reserve(entries.size());
    sources.reserve(entries.size());
    std::string package;
    std::string target;  // a relative URI resolved
    for (const ImportMap::Entry* entry : entries) {
        const std::string_view uri = entry->target;
        if (uri.starts_with("dart:") || is_generated(uri)) continue;
        if (uri.starts_with("package:")) {
            const std::string_view rest = std::string_view(uri).substr(8);
            const std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos) continue;
            package.assign(rest.substr(0, slash));
            const std::string_view inside = rest.substr(slash + 1);
            if (package == own_package || package_names.count(package) != 0) {
                candidates.push_back(
                    DependencyReference::create(package, module_path_of("lib::", inside), file_stem_of(inside)));
                kinds.push_back(UriKind::Package);
            } else {
                candidates.push_back(DependencyReference::external(package, file_stem_of(inside)));
                kinds.push_back(UriKind::External);
            }
        } else {
            if (!resolve_in(folders, uri, stack, target)) {
                log_warn("Relative import escapes package root, skipping: {} in {}", uri, file_path);
                continue;
            }
            candidates.push_back(DependencyReference::create(std::string(own_package), module_path_of("", target),
                                                             file_stem_of(target)));
            kinds.push_back(UriKind::Local);
        }
        sources.push_back(entry);
    }
    const std::hash<std::string_view> hash;
    const std::vector<bool> first = first_occurrences(
        candidates.size(),
        [&](std::size_t i) {
            const DependencyReference& reference = candidates[i];
            const std::string_view module_path = reference.module_path ? *reference.module_path : std::string_view();
            return hash(reference.package) * 31 + hash(module_path) * 7 + static_cast<std::size_t>(kinds[i]);
        },
        [&](std::size_t i, std::size_t j) {
            return kinds[i] == kinds[j] && candidates[i].package == candidates[j].package &&
                   candidates[i].module_path == candidates[j].module_path;
        });
    std::vector<DependencyReference> out;
    out.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!first[i]) continue;
        const ImportOccurrence& place = sources[i]->first;
        out.push_back(DependencyReference::with_location(
            std::move(candidates[i]),
            core::SourceLocation{std::string(file_path), place.line, std::string(place.statement)}));
    }
    return out;
}

core::Workspace scan_workspace_modules(std::vector<core::BuildingBlock> packages, const fs::path& root,
                                       const ScanConfig& config) {
    std::vector<std::string> names;
    std::vector<fs::path> directories;
    for (const core::BuildingBlock& package : packages) {
        names.push_back(package.name);
        directories.push_back(package_directory(root, package.path));
    }
    const std::unordered_set<std::string> name_set(names.begin(), names.end());
    SourceTreeRules rules;
    rules.language = core::Language::Dart;
    rules.slash_paths = true;
    rules.skip_file = [&](const fs::path& file, std::string_view in_package) {
        if (is_generated(file.native())) return true;
        return !config.include_tests && is_test_file(file, in_package);
    };
    rules.skip_directory = [&](const fs::path& dir, std::string_view in_package) {
        // A folder with its own pubspec.yaml is a package of its own.
        if (path_exists(dir / "pubspec.yaml")) return true;
        return !config.include_tests && (in_package == "test" || in_package == "integration_test");
    };
    rules.references = [&](std::string_view text, const SourceFileContext& file) {
        return convert_uris_to_dependencies(extract_uris(text), packages[file.package].name, name_set,
                                            file.path_in_package, file.path_from_root);
    };
    build_source_packages(packages, directories, root, config, rules, names);
    return core::Workspace{std::move(packages)};
}

}  // namespace quillmesh::scanner::dart
