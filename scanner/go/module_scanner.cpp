#include "scanner/go/module_scanner.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "log/log.hpp"
#include "scanner/detection.hpp"
#include "scanner/package_tree.hpp"
#include "scanner/quoted_imports.hpp"
#include "scanner/source_tokens.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/languages.hpp"

namespace quillmesh::scanner::go {

namespace fs = std::filesystem;

namespace {

using core::DependencyReference;

// Import specs live only in the file's top-level import declarations.
constexpr std::string_view kImportDeclarations[] = {"import_declaration"};

std::string_view first_segment(std::string_view path) { return path.substr(0, path.find('/')); }

std::string_view last_segment(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether `path` is `module` or lies below it; whole segments only, so the module
// example.org/shop does not claim example.org/shopping.
bool claims(std::string_view module, std::string_view path) {
    if (module.empty() || !path.starts_with(module)) return false;
    return path.size() == module.size() || path[module.size()] == '/';
}

std::string_view remainder_after(std::string_view module, std::string_view path) {
    std::string_view rest = path.substr(module.size());
    while (rest.starts_with("/")) rest.remove_prefix(1);
    return rest;
}

std::optional<std::string> module_path_of(std::string_view rest) {
    if (rest.empty()) return std::nullopt;
    std::string out;
    out.reserve(rest.size());
    for (char c : rest) {
        if (c == '/') {
            out += "::";
        } else {
            out += c;
        }
    }
    return out;
}

// Where an import leads: to the own module, to another module of the workspace
// (by its name), or outside, with the rest of the path below the module.
struct PlaceKey {
    enum Kind : std::uint8_t { Local, Cross, External } kind;
    std::string_view module;
    std::string_view rest;
    bool operator==(const PlaceKey&) const = default;
};

struct PlaceKeyHash {
    std::size_t operator()(const PlaceKey& key) const noexcept {
        const std::size_t module = std::hash<std::string_view>{}(key.module);
        const std::size_t rest = std::hash<std::string_view>{}(key.rest);
        return (module * 31 + rest) * 3 + key.kind;
    }
};

}  // namespace

namespace {

// Go's comments do not nest; its back-quoted strings run over lines and take no
// escapes, and its runes are quoted like strings.
const LexicalSyntax kGoSyntax{.quotes = "\"'`", .multiline_quotes = "`", .raw_quotes = "`"};

// The keyword of the declarations read from the text: never an import's name.
constexpr std::string_view kImportKeyword[] = {"import"};

// One import spec from the next token on, passed over: an optional name (a word,
// "." or "_") and the quoted path. Only a double-quoted path counts, as the grammar
// reads only those.
void read_import_spec(SourceTokens& tokens, std::string_view text, ImportMap& imports) {
    const SourceToken* first = tokens.peek();
    if (first == nullptr) return;
    const std::uint32_t begin = first->begin;
    if (is_name(tokens, 0, kImportKeyword) || is_punctuation(tokens, 0, '.')) tokens.advance();
    const SourceToken* path = tokens.peek();
    if (path == nullptr || path->kind != TokenKind::String || text[path->begin] != '"') return;
    add_quoted_target(imports, text, *path, begin, path->end, "\"");
    tokens.advance();
}

}  // namespace

ImportMap fallback_extract_imports(std::string_view text) {
    // `import` is a keyword: outside comments and strings it begins a declaration
    // wherever it stands, also after brackets left open by a syntax error.
    ImportMap imports;
    SourceTokens tokens(text, kGoSyntax);
    std::size_t specs = 0;
    for (const SourceToken* token = tokens.peek(); token != nullptr && specs < kMaxImportsWithoutTree;
         token = tokens.peek()) {
        const bool import = token->kind == TokenKind::Word && token->text == "import";
        tokens.advance();
        if (!import) continue;
        if (!is_punctuation(tokens, 0, '(')) {
            ++specs;
            read_import_spec(tokens, text, imports);
            continue;
        }
        tokens.advance();
        // The specs of a group, each ended by a line break or a ';', up to its ')'. The
        // brackets of a line in error inside it (`func f() {`) close no group.
        std::size_t depth = 0;
        for (const SourceToken* spec = tokens.peek(); spec != nullptr && specs < kMaxImportsWithoutTree;
             spec = tokens.peek()) {
            if (is_punctuation(tokens, 0, '(') || (depth > 0 && is_punctuation(tokens, 0, ')'))) {
                depth = is_punctuation(tokens, 0, '(') ? depth + 1 : depth - 1;
                tokens.advance();
                continue;
            }
            if (is_punctuation(tokens, 0, ')')) {
                tokens.advance();
                break;
            }
            const std::uint32_t at = spec->begin;
            ++specs;
            read_import_spec(tokens, text, imports);
            // Whatever else stands in the group (a ';', a stray token) is passed over.
            const SourceToken* next = tokens.peek();
            if (next != nullptr && next->begin == at) tokens.advance();
            while (is_punctuation(tokens, 0, ';')) tokens.advance();
        }
    }
    return imports;
}

ImportMap extract_imports(std::string_view text) {
    return read_quoted_imports(text, {&treesitter::go_language, "Go", "\"", &fallback_extract_imports, &kGoSyntax,
                                      kImportDeclarations, "import_spec", "path", "interpreted_string_literal"});
}

std::vector<DependencyReference> convert_imports_to_dependencies(const ImportMap& imports,
                                                                 std::string_view dir_import_path,
                                                                 std::string_view module_path,
                                                                 const std::vector<ModuleInfo>& infos,
                                                                 std::string_view file_path) {
    // Imports that lead to the same place are one reference (module paths spelled
    // with a doubled slash lead where the plain spelling does). A place is named by
    // views of the imports' own texts, which the map holds throughout; repeats are
    // found by one table of indexes, not a set of keys: a generated file can import
    // hundreds of thousands of paths.
    struct Candidate {
        PlaceKey key;
        const ModuleInfo* owner;  // for a Cross place
        const ImportMap::Entry* entry;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(imports.size());
    for (const ImportMap::Entry* entry : imports.in_source_order()) {
        const std::string_view path = entry->target;
        if (path == dir_import_path) continue;  // the file's own package
        // The longest module path that claims the import decides: a module nested
        // under another's path is its own module, also for the outer module's files.
        const ModuleInfo* owner = nullptr;
        bool own = claims(module_path, path);
        std::size_t best = own ? module_path.size() : 0;
        for (const ModuleInfo& info : infos) {
            if (info.module_path.size() > best && claims(info.module_path, path)) {
                owner = &info;
                best = info.module_path.size();
                own = false;
            }
        }
        if (own) {
            // The item follows from the rest, so the rest alone names the place.
            candidates.push_back({{PlaceKey::Local, {}, remainder_after(module_path, path)}, nullptr, entry});
        } else if (owner != nullptr) {
            candidates.push_back(
                {{PlaceKey::Cross, owner->name, remainder_after(owner->module_path, path)}, owner, entry});
        } else if (first_segment(path).find('.') == std::string_view::npos) {
            continue;  // the standard library
        } else {
            candidates.push_back({{PlaceKey::External, {}, path}, nullptr, entry});
        }
    }
    const PlaceKeyHash hash;
    const std::vector<bool> first = first_occurrences(
        candidates.size(), [&](std::size_t i) { return hash(candidates[i].key); },
        [&](std::size_t i, std::size_t j) { return candidates[i].key == candidates[j].key; });
    std::vector<DependencyReference> out;
    out.reserve(candidates.size());
    const std::string own_name = module_name(module_path);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!first[i]) continue;
        const Candidate& candidate = candidates[i];
        const std::string_view rest = candidate.key.rest;
        // Made in place: a generated file gives hundreds of thousands of references,
        // each of whose texts would otherwise be moved through several temporaries.
        DependencyReference& reference = out.emplace_back();
        switch (candidate.key.kind) {
            case PlaceKey::Local:
            case PlaceKey::Cross: {
                const std::string& package = candidate.key.kind == PlaceKey::Local ? own_name : candidate.owner->name;
                reference.package = package;
                reference.module_path = module_path_of(rest);
                reference.item = rest.empty() ? package : std::string(last_segment(rest));
                break;
            }
            case PlaceKey::External:
                reference.package = first_segment(rest);
                reference.item = last_segment(rest);
                break;
        }
        const ImportOccurrence& place = candidate.entry->first;
        core::SourceLocation& location = reference.location.emplace();
        location.file = file_path;
        location.line = place.line;
        location.statement = place.statement;
    }
    return out;
}

core::Workspace scan_workspace_modules(std::vector<GoModule> modules, const fs::path& root, const ScanConfig& config) {
    std::vector<ModuleInfo> infos;
    std::vector<std::string> names;
    std::vector<fs::path> directories;
    std::vector<core::BuildingBlock> packages;
    for (GoModule& module : modules) {
        infos.push_back({module.block.name, module.module_path});
        names.push_back(module.block.name);
        directories.push_back(module.directory);
        packages.push_back(std::move(module.block));
    }
    SourceTreeRules rules;
    rules.language = core::Language::Go;
    rules.slash_paths = false;
    rules.skip_file = [&](const fs::path& file, std::string_view) {
        if (config.include_tests) return false;
        const std::string stem = file.stem().native();
        return core::is_valid_utf8(stem) && stem.size() >= 5 && stem.ends_with("_test");
    };
    // A folder with its own go.mod is a module of its own, scanned as itself.
    rules.skip_directory = [](const fs::path& dir, std::string_view) { return path_exists(dir / "go.mod"); };
    rules.references = [&](std::string_view text, const SourceFileContext& file) {
        const std::string& module_path = infos[file.package].module_path;
        std::string dir_import_path = module_path;
        if (!file.dir_in_package.empty()) {
            std::string below(file.dir_in_package);
            for (char& c : below) {
                if (c == '\\') c = '/';
            }
            dir_import_path = fmt::format("{}/{}", module_path, below);
        }
        return convert_imports_to_dependencies(extract_imports(text), dir_import_path, module_path, infos,
                                               file.path_from_root);
    };
    build_source_packages(packages, directories, root, config, rules, names);
    return core::Workspace{std::move(packages)};
}

}  // namespace quillmesh::scanner::go
