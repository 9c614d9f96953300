#include "scanner/dart/module_scanner.hpp"

#include <array>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "scanner/detection.hpp"
#include "scanner/log.hpp"
#include "scanner/package_tree.hpp"
#include "scanner/quoted_imports.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::dart {

namespace fs = std::filesystem;

namespace {

using core::DependencyReference;
using core::trim_unicode_space;

// Node names only: the pinned grammar gives these nodes no field names.
const treesitter::LazyQuery kUriQuery(
    &treesitter::dart_language,
    "\n        (import_specification (configurable_uri (uri (string_literal) @uri))) @statement"
    "\n        (import_specification (uri (string_literal) @uri)) @statement"
    "\n        (library_export (configurable_uri (uri (string_literal) @uri))) @statement"
    "\n        (configuration_uri (uri (string_literal) @uri)) @statement"
    "\n        (part_directive (uri (string_literal) @uri)) @statement"
    "\n        ",
    "valid Dart URI query");

// Imports, exports and parts are top-level directives of the program.
constexpr std::string_view kDirectives[] = {"import_or_export", "part_directive"};

constexpr std::array<std::string_view, 9> kGeneratedSuffixes = {
    ".g.dart", ".freezed.dart", ".gr.dart", ".mocks.dart", ".pb.dart", ".pbenum.dart", ".pbjson.dart",
    ".pbserver.dart", ".pbgrpc.dart"};

std::string without_dart_suffix(std::string_view path) {
    while (path.ends_with(".dart")) path.remove_suffix(5);
    return std::string(path);
}

std::string to_module_path(std::string_view path) {
    std::string out;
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
    return without_dart_suffix(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

ImportMap fallback_extract_uris(std::string_view text) {
    ImportMap uris;
    std::uint64_t counter = 0;
    for (std::string_view raw : split_lines(text)) {
        ++counter;
        const std::string_view t = trim_unicode_space(raw);
        const bool directive = t.starts_with("import ") || t.starts_with("export ") || t.starts_with("part ");
        if (!directive || t.starts_with("part of")) continue;
        const std::size_t open = t.find_first_of("'\"");
        if (open == std::string_view::npos) continue;
        const std::size_t close = t.find(t[open], open + 1);
        if (close == std::string_view::npos || close == open + 1) continue;
        uris.add(t.substr(open + 1, close - open - 1), counter, bounded_statement(t));
    }
    return uris;
}

namespace {

// The captures kUriQuery makes below one directive, in document order, found by
// walking it: the query engine costs many times the walk for each directive, and a
// generated file holds hundreds of thousands of them.
void read_uri_directive(TSNode directive, const std::function<void(TSNode, TSNode)>& found) {
    // The string literals among the children of `uri`, each a capture for `statement`.
    const auto strings_of = [&](TSNode uri, TSNode statement) {
        treesitter::for_each_child(uri, [&](TSNode child) {
            if (ts_node_is_named(child) && treesitter::node_type(child) == "string_literal") found(child, statement);
        });
    };
    treesitter::walk_tree(directive, [&](TSNode node) {
        const std::string_view kind = treesitter::node_type(node);
        const bool direct_uri = kind == "import_specification" || kind == "configuration_uri" || kind == "part_directive";
        const bool configurable = kind == "import_specification" || kind == "library_export";
        if (!direct_uri && !configurable) return true;
        treesitter::for_each_child(node, [&](TSNode child) {
            if (!ts_node_is_named(child)) return;
            const std::string_view child_kind = treesitter::node_type(child);
            if (direct_uri && child_kind == "uri") {
                strings_of(child, node);
            } else if (configurable && child_kind == "configurable_uri") {
                treesitter::for_each_child(child, [&](TSNode part) {
                    if (ts_node_is_named(part) && treesitter::node_type(part) == "uri") strings_of(part, node);
                });
            }
        });
        return true;
    });
}

}  // namespace

ImportMap extract_uris(std::string_view text) {
    QuotedImportReader reader{&treesitter::dart_language, &kUriQuery, "Dart", "'\"", &fallback_extract_uris,
                              kDirectives};
    reader.read_directive = &read_uri_directive;
    return read_quoted_imports(text, reader);
}

std::optional<std::string> resolve_relative(std::string_view file_in_package, std::string_view uri) {
    std::vector<std::string> stack;
    const fs::path parent = fs::path(std::string(file_in_package)).parent_path();
    for (const fs::path& part : parent) {
        const std::string name = part.native();
        if (name.empty() || name == "/" || name == "." || name == "..") continue;
        stack.push_back(name);
    }
    std::size_t start = 0;
    while (start <= uri.size()) {
        std::size_t end = uri.find('/', start);
        if (end == std::string_view::npos) end = uri.size();
        const std::string_view segment = uri.substr(start, end - start);
        if (segment == "..") {
            if (stack.empty()) return std::nullopt;
            stack.pop_back();
        } else if (!segment.empty() && segment != ".") {
            stack.emplace_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : stack) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

std::vector<DependencyReference> convert_uris_to_dependencies(const ImportMap& uris, std::string_view own_package,
                                                              const std::unordered_set<std::string>& package_names,
                                                              std::string_view file_in_package, bool keep_external,
                                                              std::string_view file_path) {
    std::vector<DependencyReference> out;
    std::set<std::string> keys;
    for (const ImportMap::Entry* entry : uris.in_source_order()) {
        const std::string& uri = entry->target;
        if (uri.starts_with("dart:") || is_generated(uri)) continue;
        std::optional<DependencyReference> reference;
        std::string key;
        if (uri.starts_with("package:")) {
            const std::string_view rest = std::string_view(uri).substr(8);
            const std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos) continue;
            const std::string package(rest.substr(0, slash));
            const std::string_view inside = rest.substr(slash + 1);
            if (package == own_package || package_names.count(package) != 0) {
                std::string module_path = "lib::" + to_module_path(without_dart_suffix(inside));
                key = fmt::format("pkg:{}:{}", package, module_path);
                reference = DependencyReference::create(package, std::move(module_path), file_stem_of(inside));
            } else if (keep_external) {
                key = fmt::format("ext:{}", package);
                reference = DependencyReference::external(package, file_stem_of(inside));
            } else {
                continue;
            }
        } else {
            const std::optional<std::string> target = resolve_relative(file_in_package, uri);
            if (!target) {
                log_warn("Relative import escapes package root, skipping: {} in {}", uri, file_path);
                continue;
            }
            std::string module_path = to_module_path(without_dart_suffix(*target));
            key = fmt::format("local:{}", module_path);
            reference = DependencyReference::create(std::string(own_package), std::move(module_path),
                                                    file_stem_of(*target));
        }
        if (!keys.insert(key).second) continue;
        const ImportOccurrence& first = entry->occurrences.front();
        out.push_back(DependencyReference::with_location(
            std::move(*reference), core::SourceLocation{std::string(file_path), first.line, first.statement}));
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
    rules.extension = "dart";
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
    rules.prepare = [] { (void)kUriQuery.get(); };
    rules.references = [&](std::string_view text, const SourceFileContext& file) {
        return convert_uris_to_dependencies(extract_uris(text), packages[file.package].name, name_set,
                                            file.path_in_package, config.keep_external_references,
                                            file.path_from_root);
    };
    build_source_packages(packages, directories, root, config, rules, names);
    return core::Workspace{std::move(packages)};
}

}  // namespace quillmesh::scanner::dart
