#include "scanner/php/module_scanner.hpp"
#include "scanner/languages.hpp"

#include <dirent.h>
#include <utf8proc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <numeric>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "log/log.hpp"
#include "scanner/package_tree.hpp"
#include "scanner/parallel.hpp"
#include "scanner/paths.hpp"
#include "scanner/pipeline.hpp"
#include "scanner/scan_roots.hpp"
#include "scanner/source_tokens.hpp"
#include "scanner/source_tree.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/syntax.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::php {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;
using treesitter::node_text;
using treesitter::node_type;

namespace {

// The segments of a clause (App\Models\User), empty pieces left out, as views of
// its text: a generated file resolves hundreds of thousands of clauses.
std::vector<std::string_view> parse_use_statement(std::string_view text) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t slash = text.find('\\', start);
        const std::string_view piece = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (!piece.empty()) segments.push_back(piece);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return segments;
}

template <typename Text>
std::string join(const std::vector<Text>& parts, std::size_t from, std::size_t to, std::string_view separator) {
    std::size_t size = 0;
    for (std::size_t i = from; i < to; ++i) size += parts[i].size() + (i > from ? separator.size() : 0);
    std::string out;
    out.reserve(size);
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += separator;
        out += parts[i];
    }
    return out;
}

bool is_php_file(const fs::path& path) { return is_source_file_of(core::Language::Php, path.filename().native()); }

std::string relative_text(const fs::path& path, const fs::path& root) {
    const auto below = strip_path_prefix(path, root);
    return below ? path_text(std::string_view(*below)) : path_text(path);
}

// What the files of one package share while they are read in parallel.
struct FileContext {
    fs::path root;
    ResolveContext resolve;
};

Result<BuildingBlock> scan_php_file(const fs::path& file, const FileContext& context) {
    const treesitter::ParsingFile parsing(file);
    auto text = read_text_file(file);
    if (!text) return text.error();
    const std::string stem = file.stem().native();
    BuildingBlock module =
        BuildingBlock::with_path(is_valid_utf8(stem) ? stem : "unknown", relative_text(file, context.root),
                                 BuildingBlockKind::Module, Language::Php);
    module.loc = count_non_blank_lines(*text);
    PhpFileFacts facts = read_php_file_facts(*text);
    if (facts.namespace_name) {
        module.dependencies.reserve(facts.clauses.size());
        // The members of a group are resolved from its prefix, worked out once for
        // it: a group of thousands of members under a long prefix then costs each
        // member its own text.
        std::vector<std::unique_ptr<GroupResolver>> groups(facts.prefixes.size());
        for (UseClause& clause : facts.clauses) {
            std::optional<DependencyReference> reference;
            if (clause.prefix != 0) {
                std::unique_ptr<GroupResolver>& group = groups[clause.prefix - 1];
                if (!group) {
                    group = std::make_unique<GroupResolver>(facts.prefixes[clause.prefix - 1], *facts.namespace_name,
                                                            context.resolve);
                }
                reference = group->resolve(clause.text, clause.imports_function, clause.path_bound);
            } else {
                reference =
                    resolve_use_clause(clause.text, *facts.namespace_name, context.resolve, clause.imports_function);
                // The package is a manifest's name (or "unknown"): never cut.
                if (reference && reference->module_path) cut_shared_text(*reference->module_path, clause.path_bound);
            }
            if (!reference) continue;
            // Made in place: a generated file gives hundreds of thousands.
            DependencyReference& added = module.dependencies.emplace_back(std::move(*reference));
            added.location.emplace(core::SourceLocation{module.path, clause.line, std::move(clause.statement)});
        }
    }
    log_debug("Created PHP file module: {} in directory: {}", module.name,
              core::lossy_utf8(file.parent_path().filename().native()));
    return module;
}

// A directory module from its listed skeleton and the scanned files (consumed in
// the skeleton's pre-order). Subdirectories without modules are left out; a
// directory's line count is the sum of its children's, present once it has one.
BuildingBlock assemble_directory(const SourceNode& top, const fs::path& root,
                                 std::vector<std::optional<BuildingBlock>>& files, std::size_t& next_file) {
    struct Frame {
        const SourceNode* node;
        BuildingBlock block;
        std::size_t next = 0;
    };
    const auto make = [&](const SourceNode& node) {
        return BuildingBlock::with_path(core::lossy_utf8(node.path.filename().native()), relative_text(node.path, root),
                                        BuildingBlockKind::Module, Language::Php);
    };
    const auto add = [](BuildingBlock& parent, BuildingBlock child) {
        parent.loc = parent.loc.value_or(0) + child.loc.value_or(0);
        parent.children.push_back(std::move(child));
    };
    std::vector<Frame> stack;
    stack.push_back({&top, make(top)});
    while (true) {
        Frame& frame = stack.back();
        if (frame.next < frame.node->children.size()) {
            const SourceNode& child = frame.node->children[frame.next++];
            if (!child.is_directory) {
                std::optional<BuildingBlock>& scanned = files[next_file++];
                if (scanned) add(frame.block, std::move(*scanned));
                continue;
            }
            stack.push_back({&child, make(child)});
            continue;
        }
        Frame done = std::move(frame);
        stack.pop_back();
        if (stack.empty()) return std::move(done.block);
        if (done.block.children.empty() && done.block.loc.value_or(0) == 0) continue;
        log_debug("Created PHP directory module: {}", done.block.name);
        add(stack.back().block, std::move(done.block));
    }
}

// One mapped directory of a package: where it is and its components below the
// package directory.
struct MappedDirectory {
    std::string prefix;
    fs::path directory;
    fs::path canonical;
    std::vector<std::string> components;
};

// The package's mappings that name a folder it may read, in mapping order: a
// mapping to a missing folder is passed over, and one that resolves outside the
// scan root or the package directory is skipped with a WARN. The tree is built
// from these and `use` clauses resolve through these alone, so a skipped mapping
// never names a place outside the root.
std::vector<MappedDirectory> accepted_mappings(const PhpPackage& package, const fs::path& canonical_root) {
    std::error_code ec;
    const fs::path package_canonical = fs::canonical(package.directory, ec);
    if (ec) return {};
    std::vector<MappedDirectory> found;
    for (const Psr4Mapping& mapping : package.mappings) {
        for (const std::string& written : mapping.directories) {
            const fs::path directory = package.directory / written;
            std::error_code status_ec;
            if (!fs::is_directory(directory, status_ec)) continue;
            const fs::path canonical = fs::canonical(directory, status_ec);
            if (status_ec) continue;
            if (!strip_path_prefix(canonical, canonical_root)) {
                log_warn("Skipping PSR-4 mapping {} -> {}: it resolves outside the scan root", mapping.prefix, written);
                continue;
            }
            const auto below = strip_path_prefix(canonical, package_canonical);
            if (!below) {
                log_warn("Skipping PSR-4 mapping {} -> {}: it lies outside the package directory", mapping.prefix,
                         written);
                continue;
            }
            std::vector<std::string> components = path_components(std::string_view(*below));
            std::erase(components, ".");
            fs::path lexical = package.directory;
            for (const std::string& component : components) lexical /= component;
            found.push_back({mapping.prefix, lexical, canonical, std::move(components)});
        }
    }
    return found;
}

// The directories the tree is built from, each once: a directory inside another
// mapped one (or mapped twice) is already listed there.
std::vector<MappedDirectory> tree_directories(const std::vector<MappedDirectory>& accepted) {
    std::vector<MappedDirectory> kept;
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        bool covered = false;
        for (std::size_t j = 0; j < accepted.size() && !covered; ++j) {
            if (i == j) continue;
            const auto inside = strip_path_prefix(accepted[i].canonical, accepted[j].canonical);
            // Inside another one, or the same directory mapped again by a later entry.
            covered = inside && (!inside->empty() || j < i);
        }
        if (!covered) kept.push_back(accepted[i]);
    }
    return kept;
}

NamespaceDirectoryMap namespace_directories(const std::vector<MappedDirectory>& accepted) {
    NamespaceDirectoryMap map;
    for (const MappedDirectory& mapped : accepted) {
        map[mapped.prefix].push_back(join(mapped.components, 0, mapped.components.size(), "/"));
    }
    return map;
}

void scan_package(PhpPackage& package, const std::vector<MappedDirectory>& accepted, const fs::path& root,
                  const ScanConfig& config, const ResolveContext& shared) {
    FileContext context{root, shared};
    context.resolve.package_name = package.block.name;
    const std::vector<MappedDirectory> mapped = tree_directories(accepted);

    SourceTreeOptions options;
    options.outer = package.directory;
    options.skip = [&](const DirectoryEntry& entry, const fs::path& parent) {
        return should_exclude_path(entry.path, parent, std::nullopt) ||
               (config.ignore_paths && should_exclude_path(entry.path, root, config.ignore_paths));
    };
    options.is_source = is_php_file;
    std::vector<SourceNode> skeletons;
    for (const MappedDirectory& directory : mapped) {
        VisitedDirectories visited;
        skeletons.push_back(list_source_tree(directory.directory, options, visited));
    }
    std::vector<const SourceNode*> files;
    for (const SourceNode& skeleton : skeletons) {
        for (const SourceNode* file : source_files(skeleton)) files.push_back(file);
    }
    const auto path_of = [](const SourceNode* file) -> const fs::path& { return file->path; };
    std::vector<std::optional<BuildingBlock>> scanned =
        read_or_named(parallel_map_largest_first(
                          files, path_of, [&](const SourceNode* file) { return scan_php_file(file->path, context); }),
                      files, path_of);
    std::size_t next_file = 0;
    std::vector<BuildingBlock> tops;  // one per mapped directory, in `mapped` order
    for (const SourceNode& skeleton : skeletons) tops.push_back(assemble_directory(skeleton, root, scanned, next_file));

    // Group the mapped directories by their first component below the package.
    struct Entry {
        std::size_t index;
        std::vector<std::string> remaining;
    };
    std::map<std::string, std::vector<Entry>> groups;
    std::vector<BuildingBlock> modules;
    std::vector<BuildingBlock> own_directory_modules;  // a mapping of the package directory itself
    for (std::size_t i = 0; i < mapped.size(); ++i) {
        const auto& components = mapped[i].components;
        if (components.empty()) {
            for (BuildingBlock& child : tops[i].children) own_directory_modules.push_back(std::move(child));
            continue;
        }
        groups[components.front()].push_back({i, {components.begin() + 1, components.end()}});
    }
    const std::string package_prefix = package.block.path.empty() ? "" : package.block.path + "/";
    for (auto& [component, entries] : groups) {
        if (entries.size() == 1 && entries.front().remaining.empty()) {
            BuildingBlock top = std::move(tops[entries.front().index]);
            top.name = component;
            modules.push_back(std::move(top));
            continue;
        }
        BuildingBlock group =
            BuildingBlock::with_path(component, package_prefix + component, BuildingBlockKind::Module, Language::Php);
        std::uint64_t total = 0;
        for (Entry& entry : entries) {
            BuildingBlock child = std::move(tops[entry.index]);
            total += child.loc.value_or(0);
            if (entry.remaining.empty()) {
                for (BuildingBlock& grandchild : child.children) group.children.push_back(std::move(grandchild));
                continue;
            }
            child.name = entry.remaining.back();
            if (entry.remaining.size() == 1) {
                group.children.push_back(std::move(child));
                continue;
            }
            BuildingBlock wrapped = std::move(child);
            for (std::size_t k = entry.remaining.size() - 1; k-- > 0;) {
                BuildingBlock wrapper = BuildingBlock::with_path(
                    entry.remaining[k], package_prefix + component + "/" + join(entry.remaining, 0, k + 1, "/"),
                    BuildingBlockKind::Module, Language::Php);
                // A module counts the lines below it, so two wrappers that merge
                // into one add up to the lines of both.
                wrapper.loc = wrapped.loc.value_or(0);
                wrapper.children.push_back(std::move(wrapped));
                wrapped = std::move(wrapper);
            }
            merge_nested_modules(group.children, std::move(wrapped));
        }
        group.loc = total;
        modules.push_back(std::move(group));
    }
    for (BuildingBlock& module : own_directory_modules) modules.push_back(std::move(module));
    package.block.children = std::move(modules);
    std::uint64_t total = 0;
    for (const BuildingBlock& child : package.block.children) total += loc_recursive(child);
    package.block.loc = total == 0 ? std::nullopt : std::optional<std::uint64_t>(total);
}

}  // namespace

std::string kebab_to_pascal(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dash = text.find('-', start);
        const std::string_view piece = text.substr(start, dash == std::string_view::npos ? dash : dash - start);
        if (!piece.empty()) {
            utf8proc_int32_t codepoint = 0;
            const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(piece.data()),
                                                 static_cast<utf8proc_ssize_t>(piece.size()), &codepoint);
            if (length > 0) {
                utf8proc_uint8_t buffer[4];
                const auto written = utf8proc_encode_char(utf8proc_toupper(codepoint), buffer);
                out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written));
                out.append(piece.substr(static_cast<std::size_t>(length)));
            } else {
                out.append(piece);
            }
        }
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    return out;
}

void merge_nested_modules(std::vector<BuildingBlock>& modules, BuildingBlock module) {
    for (BuildingBlock& existing : modules) {
        if (existing.name != module.name) continue;
        for (BuildingBlock& child : module.children) merge_nested_modules(existing.children, std::move(child));
        existing.loc = existing.loc.value_or(0) + module.loc.value_or(0);
        return;
    }
    modules.push_back(std::move(module));
}

namespace {

// Gathers the clauses of one use declaration into the facts, from the tree or from
// the text alone: each with the declaration's line, and with its group's prefix.
class DeclarationClauses {
public:
    DeclarationClauses(PhpFileFacts& facts, std::uint64_t line, bool typed)
        : facts_(facts), line_(line), typed_(typed), first_(facts.clauses.size()) {}

    // The prefix of the group whose members come next (App\Models of App\Models\{...}).
    void set_prefix(std::string_view prefix) {
        prefix_ = prefix;
        prefix_index_ = 0;
        prefix_valid_ = is_valid_utf8(prefix);
    }

    // One name of a clause; `qualified`: it holds a '\'. False when the clause ends
    // the declaration's reading.
    bool add(std::string_view text, bool qualified, bool grouped, bool typed) {
        // A plain name is a whole clause only inside a group (use App\{User}); alone
        // (use Exception;) it names no namespace.
        const bool prefixed = grouped && !prefix_.empty();
        if (!qualified && !prefixed) return true;
        // The empty member after a trailing comma (App\{B, C,}) or of an empty group
        // (App\{}) is no member.
        if (text.empty()) return false;
        // The whole text is valid UTF-8 when the prefix and the member are: the '\'
        // between them is a character of its own.
        if (!is_valid_utf8(text) || (prefixed && !prefix_valid_)) return false;
        if (prefixed && prefix_index_ == 0) {
            facts_.prefixes.push_back(std::string(prefix_) + "\\");
            prefix_index_ = static_cast<std::uint32_t>(facts_.prefixes.size());
        }
        facts_.clauses.push_back(
            {std::string(text), line_, std::string(), typed_ || typed, prefixed ? prefix_index_ : 0});
        return false;
    }

    // Gives the clauses the declaration's text.
    void finish(std::string_view declaration_text) {
        // Every clause carries the declaration's text; one cut to the bound keeps a
        // group of thousands of names from repeating the whole group in each, and
        // past the statement's share each carries its share of it.
        const std::size_t added = facts_.clauses.size() - first_;
        if (added == 0) return;
        const std::string shared = shared_statement(
            is_valid_utf8(declaration_text) ? bounded_statement(declaration_text) : "", declaration_text, added);
        // Each reference also carries its clause's whole path, '\' written "::", and
        // a group repeats its prefix in every one: past the declaration's share of
        // path each keeps its part, cut as it is made.
        std::size_t path_bytes = 0;
        std::uint32_t counted_prefix = 0;
        std::size_t prefix_bytes = 0;
        const auto path_size = [](std::string_view text) {
            return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\\'));
        };
        for (std::size_t i = first_; i < facts_.clauses.size(); ++i) {
            const UseClause& clause = facts_.clauses[i];
            if (clause.prefix != 0 && clause.prefix != counted_prefix) {
                counted_prefix = clause.prefix;
                prefix_bytes = path_size(facts_.prefixes[clause.prefix - 1]);
            }
            path_bytes += (clause.prefix != 0 ? prefix_bytes : 0) + path_size(clause.text);
        }
        const std::size_t path_bound = shared_text_bound(path_bytes, added);
        for (std::size_t i = first_; i < facts_.clauses.size(); ++i) {
            facts_.clauses[i].statement = shared;
            facts_.clauses[i].path_bound = path_bound;
        }
    }

private:
    PhpFileFacts& facts_;
    std::uint64_t line_;
    bool typed_;
    std::size_t first_;
    std::string_view prefix_;
    std::uint32_t prefix_index_ = 0;
    bool prefix_valid_ = true;
};

constexpr std::string_view kLineComments[] = {"//", "#"};
constexpr std::string_view kAttributes[] = {"#["};
// Names are words with their '\' (App\Models\User, \Exception). Every string runs
// over lines. The text around "<?php ... ?>" is markup.
const LexicalSyntax kPhpSyntax{.line_comments = kLineComments,
                               .not_line_comments = kAttributes,
                               .quotes = "\"'`",
                               .multiline_quotes = "\"'`",
                               .heredocs = true,
                               .word_extras = "_\\",
                               .code_opener = "<?",
                               .code_closer = "?>"};
// The reserved words that begin the declarations read from the text: never a name.
constexpr std::string_view kDeclarationKeywords[] = {"use", "namespace"};

// One use declaration read from the text and passed over, from its `use` on: `use
// A\B;`, `use A\B as C, D\E;`, `use function A\f;`, `use A\{B, C as D, function e};`.
// Where the text has no such shape, the reading stops at the token that does not fit,
// which the caller reads on from.
void read_use_declaration(SourceTokens& tokens, std::string_view text, PhpFileFacts& facts) {
    const std::uint32_t line = tokens.peek()->line;
    const std::uint32_t begin = tokens.peek()->begin;
    tokens.advance();
    const bool typed = is_word(tokens, 0, "function") || is_word(tokens, 0, "const");
    if (typed) tokens.advance();
    // A clause: its name, then perhaps `as` and an alias.
    const auto clause = [&]() -> std::optional<std::string_view> {
        if (!is_name(tokens, 0, kDeclarationKeywords)) return std::nullopt;
        const std::string_view written = tokens.peek()->text;
        tokens.advance();
        if (is_word(tokens, 0, "as")) {
            if (!is_name(tokens, 1, kDeclarationKeywords)) return std::nullopt;
            pass_over(tokens, 2);
        }
        return written;
    };
    const auto qualified = [](std::string_view name) { return name.find('\\') != std::string_view::npos; };
    struct Member {
        std::string_view text;
        bool typed;
    };
    std::vector<Member> plain;
    std::string_view prefix;
    std::vector<Member> members;
    for (;;) {
        if (!is_name(tokens, 0, kDeclarationKeywords)) return;
        const SourceToken* name = tokens.peek();
        if (name->text.ends_with('\\') && is_punctuation(tokens, 1, '{')) {
            prefix = name->text.substr(0, name->text.size() - 1);
            pass_over(tokens, 2);
            while (!is_punctuation(tokens, 0, '}')) {
                const bool member_typed = is_word(tokens, 0, "function") || is_word(tokens, 0, "const");
                if (member_typed) tokens.advance();
                const std::optional<std::string_view> member = clause();
                if (!member) return;
                if (facts.clauses.size() + members.size() < kMaxImportsWithoutTree) {
                    members.push_back({*member, member_typed});
                }
                if (is_punctuation(tokens, 0, ',')) tokens.advance();
            }
            tokens.advance();
        } else {
            const std::optional<std::string_view> member = clause();
            if (!member) return;
            if (facts.clauses.size() + plain.size() < kMaxImportsWithoutTree) plain.push_back({*member, false});
        }
        if (is_punctuation(tokens, 0, ';')) break;
        if (!is_punctuation(tokens, 0, ',')) return;
        tokens.advance();
    }
    DeclarationClauses clauses(facts, line, typed);
    for (const Member& member : plain) clauses.add(member.text, qualified(member.text), false, member.typed);
    if (!prefix.empty()) {
        clauses.set_prefix(prefix);
        for (const Member& member : members) clauses.add(member.text, qualified(member.text), true, member.typed);
    }
    clauses.finish(text.substr(begin, tokens.peek()->end - begin));
    tokens.advance();
}

// The facts read from the text alone, for a file the parser gave up on: the first
// namespace and the use declarations outside the bodies of classes, traits,
// interfaces and enums (where a `use` takes a trait), outside comments and strings.
// Nothing else in code has their shape (a closure's `use` takes a parenthesis), so
// one after a brace left open before it (a `function f() {` written above them) is
// still a declaration. Reads into `facts` from byte `from` on, on line `line`: a
// region of a tree in error starts in code, a whole file in markup. The first
// namespace read is kept.
void read_facts_from_text(std::string_view source, PhpFileFacts& facts, std::size_t from, std::uint32_t line) {
    SourceTokens tokens(source, kPhpSyntax, from, line);
    // For each brace open, whether it opened the body of a class (or trait, interface,
    // enum); and how many such bodies are open.
    std::vector<bool> braces;
    std::size_t class_bodies = 0;
    bool class_body_next = false;  // a class keyword since the last statement or brace
    bool after_member = false;     // after `::`, `->` or `$`: `Foo::class` and `$enum` name no declaration
    for (const SourceToken* token = tokens.peek(); token != nullptr && facts.clauses.size() < kMaxImportsWithoutTree;
         token = tokens.peek()) {
        const bool punctuation = token->kind == TokenKind::Punctuation;
        const bool member = after_member;
        after_member = punctuation && (token->text == ":" || token->text == ">" || token->text == "$");
        if (punctuation && token->text == "{") {
            braces.push_back(class_body_next);
            class_bodies += class_body_next ? 1 : 0;
            class_body_next = false;
        } else if (punctuation && (token->text == "}" || token->text == ";")) {
            if (token->text == "}" && !braces.empty()) {
                class_bodies -= braces.back() ? 1 : 0;
                braces.pop_back();
            }
            class_body_next = false;
        } else if (token->kind == TokenKind::Word && !member &&
                   (token->text == "class" || token->text == "trait" || token->text == "interface" ||
                    token->text == "enum")) {
            class_body_next = true;
        } else if (token->kind == TokenKind::Word && class_bodies == 0 && token->text == "namespace") {
            const SourceToken* name = tokens.peek(1);
            if (name != nullptr && name->kind == TokenKind::Word &&
                (is_punctuation(tokens, 2, ';') || is_punctuation(tokens, 2, '{'))) {
                if (!facts.namespace_name && is_valid_utf8(name->text)) facts.namespace_name = std::string(name->text);
                tokens.advance();
            }
        } else if (token->kind == TokenKind::Word && class_bodies == 0 && token->text == "use") {
            read_use_declaration(tokens, source, facts);
            continue;
        }
        tokens.advance();
    }
}

PhpFileFacts read_facts_from_text(std::string_view source) {
    PhpFileFacts facts;
    read_facts_from_text(source, facts, 0, 1);
    if (!facts.namespace_name) return PhpFileFacts{};
    return facts;
}

// Whether namespace and use declarations stand among the children of `parent`: the
// top level of a file, or the body of a braced namespace. A null parent stands above
// the root: the whole file.
bool declarations_stand_in(TSNode parent) {
    if (ts_node_is_null(parent)) return true;
    const std::string_view kind = node_type(parent);
    if (kind == "program") return true;
    const TSNode above = ts_node_parent(parent);
    return kind == "compound_statement" && !ts_node_is_null(above) && node_type(above) == "namespace_definition";
}

// Reads a region of a tree in error as text into `facts`, from where code stands in
// it: a region may begin in a comment or a string the parser could not lex.
void read_error_region(TSNode region, std::string_view source, const CodeMap& code, PhpFileFacts& facts) {
    const std::uint32_t start = ts_node_start_byte(region);
    const std::uint32_t end = ts_node_end_byte(region);
    const std::size_t from = code.code_from(start);
    if (from >= end) return;
    const std::string_view before = source.substr(start, from - start);
    const auto line = static_cast<std::uint32_t>(ts_node_start_point(region).row + 1 +
                                                 std::count(before.begin(), before.end(), '\n'));
    read_facts_from_text(source.substr(0, end), facts, from, line);
}

}  // namespace

PhpFileFacts read_php_file_facts(std::string_view source) {
    PhpFileFacts facts;
    auto parser = treesitter::Parser::create(language_grammar(core::Language::Php));
    if (!parser) {
        log_warn("Failed to set tree-sitter PHP language");
        return facts;
    }
    auto tree = parser->parse(source);
    if (!tree) return read_facts_from_text(source);
    treesitter::TreePasses passes(source.size());
    // Where the error recovery may have folded the namespace or use declarations into
    // other nodes, they are read from the text, as for a file the parser gave up on.
    if (treesitter::header_in_error(*tree, source, [](std::string_view part) {
            PhpFileFacts read;
            read_facts_from_text(part, read, 0, 1);
            return std::pair(std::move(read.namespace_name), read.clauses.size());
        })) {
        return read_facts_from_text(source);
    }
    // Where the parser met errors it may have made a declaration of a comment or a
    // string left open: only those that stand in code count.
    std::optional<CodeMap> code;
    if (tree->has_error()) code.emplace(source, kPhpSyntax);
    // Namespace and use declarations stand at the top of a file or directly in a
    // braced namespace body (program > namespace_definition > compound_statement >
    // declaration), never inside classes or functions, so the walks need not enter
    // the bodies, which hold nearly all of a file's nodes. A walk, not a query: the
    // query engine's cost for each node it passes was a large part of a scan of a
    // file of many declarations.
    constexpr std::uint32_t kDeclarationDepth = 3;
    // One walk finds both: the first named namespace, and the use declarations, which
    // count only in a file that has one.
    std::vector<TSNode> declarations;
    // Most declarations stand among the top-level statements, one clause each: a
    // generated file of hundreds of thousands of them fills these lists without
    // growing them time and again.
    declarations.reserve(ts_node_child_count(tree->root()));
    treesitter::walk_to_depth(tree->root(), kDeclarationDepth, [&](TSNode node) {
        // What the parser could not make sense of where declarations stand is read as
        // text, as a file it gave up on is: here for a namespace, in order with the
        // declarations for uses. (In a class body a `use` takes a trait.)
        if (ts_node_is_error(node) && declarations_stand_in(ts_node_parent(node))) {
            declarations.push_back(node);
            if (!facts.namespace_name) {
                PhpFileFacts read;
                read_error_region(node, source, *code, read);
                facts.namespace_name = std::move(read.namespace_name);
            }
            return false;
        }
        if (!ts_node_is_named(node)) return true;
        const std::string_view kind = node_type(node);
        // Nothing inside a use declaration is another declaration: it is read below.
        if (kind == "namespace_use_declaration") {
            declarations.push_back(node);
            return false;
        }
        if (facts.namespace_name || kind != "namespace_definition") return true;
        const TSNode name = treesitter::child_by_field(node, "name");
        if (ts_node_is_null(name) || node_type(name) != "namespace_name") return true;
        const std::string_view text = node_text(name, source);
        if (is_valid_utf8(text)) facts.namespace_name = std::string(text);
        return true;
    });
    if (passes.gave_up()) return read_facts_from_text(source);
    if (!facts.namespace_name) return facts;
    facts.clauses.reserve(declarations.size());
    for (const TSNode declaration : declarations) {
        if (ts_node_is_error(declaration)) {
            read_error_region(declaration, source, *code, facts);
            continue;
        }
        if (code && !code->is_code(ts_node_start_byte(declaration))) continue;
        DeclarationClauses clauses(facts, treesitter::node_line(declaration),
                                   !ts_node_is_null(treesitter::child_by_field(declaration, "type")));
        bool grouped_prefix = false;
        const auto add_clause = [&](TSNode clause, bool grouped) {
            const bool typed = !ts_node_is_null(treesitter::child_by_field(clause, "type"));
            const std::uint32_t count = ts_node_named_child_count(clause);
            for (std::uint32_t i = 0; i < count; ++i) {
                const TSNode name = ts_node_named_child(clause, i);
                const std::string_view kind = node_type(name);
                if (kind != "qualified_name" && kind != "name") continue;
                if (kind == "name" && !(grouped && grouped_prefix)) continue;
                // A name the parser filled in is none.
                const std::string_view text = ts_node_is_missing(name) ? std::string_view() : node_text(name, source);
                if (!clauses.add(text, kind == "qualified_name", grouped, typed)) return;
            }
        };
        // A group may list thousands of names: a cursor steps through them, where
        // asking for the i-th child would start over from the first.
        treesitter::for_each_child(declaration, [&](TSNode child) {
            if (!ts_node_is_named(child)) return;
            const std::string_view kind = node_type(child);
            if (kind == "namespace_name") {
                const std::string_view prefix = node_text(child, source);
                clauses.set_prefix(prefix);
                grouped_prefix = !prefix.empty();
            } else if (kind == "namespace_use_clause") {
                add_clause(child, false);
            } else if (kind == "namespace_use_group") {
                treesitter::for_each_child(child, [&](TSNode clause) {
                    if (node_type(clause) == "namespace_use_clause") add_clause(clause, true);
                });
            }
        });
        clauses.finish(node_text(declaration, source));
    }
    if (passes.gave_up()) return read_facts_from_text(source);
    return facts;
}

namespace {

bool is_ascii(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Hashes texts and views alike, so that a lookup by a view builds no text.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// What one listing of a folder tells. `listed` is false when the folder could not be
// listed whole for a reason other than its absence: each path in it is then asked of
// the file system.
struct FolderListing {
    bool listed = false;
    bool absent = false;  // no folder there: nothing inside it exists
    // Entry name -> its kind; links and entries the listing gives no type for are
    // not_found here and asked of the file system, links followed.
    TextMap<fs::file_type> kinds;
    std::unordered_set<std::string, TextHash, std::equal_to<>> folded;  // the names ASCII-lowercased
};

FolderListing list_folder(const fs::path& folder) {
    FolderListing out;
    std::error_code opened;
    DIR* stream = open_listing(folder, opened);
    if (stream == nullptr) {
        // A folder whose path is too long to open holds nothing the autoloader could
        // open either; asking for each name in it would only fail the same way. One
        // that resolves outside the scan holds nothing of it.
        out.absent = opened == outside_scan_root_error() || opened == std::errc::no_such_file_or_directory ||
                     opened == std::errc::not_a_directory || opened == std::errc::filename_too_long;
        out.listed = out.absent;
        return out;
    }
    const std::error_code error = for_each_listed(stream, [&](std::string_view name, unsigned char type) {
        fs::file_type kind = fs::file_type::unknown;
        if (type == DT_REG) kind = fs::file_type::regular;
        if (type == DT_DIR) kind = fs::file_type::directory;
        if (type == DT_LNK || type == DT_UNKNOWN) kind = fs::file_type::not_found;
        out.kinds.emplace(std::string(name), kind);
        out.folded.insert(core::ascii_lower(name));
    });
    ::closedir(stream);
    out.listed = !error;
    return out;
}

// Whether the listing holds the name ASCII-lowercased; a short name is folded
// without a text of its own.
bool holds_folded(const FolderListing& listing, std::string_view name) {
    constexpr std::size_t kShort = 128;
    if (name.size() > kShort) return listing.folded.count(core::ascii_lower(name)) > 0;
    char folded[kShort];
    std::transform(name.begin(), name.end(), folded, [](char c) { return core::ascii_lower(c); });
    return listing.folded.find(std::string_view(folded, name.size())) != listing.folded.end();
}

// The kind of a path, from the scan's record of the paths it looked at where it keeps one.
fs::file_type path_kind(const ResolveContext& context, std::string_view path) {
    if (context.path_kinds) return context.path_kinds->kind(path);
    std::error_code ec;
    return fs::status(fs::path(path), ec).type();
}

// Whether the folder `place`, where a clause's namespace leads, holds what its last
// segment names: the folder of an imported function, or a class's file or folder.
// `place` is written on.
bool names_present(std::string& place, std::string_view last, bool imports_function, const ResolveContext& context) {
    if (imports_function && path_kind(context, place) == fs::file_type::directory) return true;
    if (!place.empty() && place.back() != '/') place += '/';
    place += last;
    const std::size_t named = place.size();
    place += ".php";
    if (path_kind(context, place) == fs::file_type::regular) return true;
    place.resize(named);
    return path_kind(context, place) == fs::file_type::directory;
}

// The namespace keys the first `count` segments of a clause give, written once:
// key(k) is the first k segments joined by backslashes, key(0) the empty namespace.
class NamespaceKeys {
public:
    NamespaceKeys(const std::vector<std::string_view>& segments, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) text_ += '\\';
            text_ += segments[i];
            ends_.push_back(text_.size());
        }
    }
    std::string_view key(std::size_t k) const { return {text_.data(), ends_[k]}; }

private:
    std::string text_;
    std::vector<std::size_t> ends_{0};
};

}  // namespace

struct PathKinds::State {
    std::mutex mutex;
    // Listings stay in place, each owned here, as long as the state lives.
    TextMap<std::unique_ptr<const FolderListing>> folders;
    TextMap<fs::file_type> asked;  // paths asked of the file system
    // Whether `asked` holds anything: nearly always not, and then its lookup is
    // passed over without the lock. Each answer there is what the file system says,
    // so a thread that misses one made a moment ago asks it again, no more.
    std::atomic<bool> any_asked{false};
    // Tells this state from any other, one that may take its place in memory later.
    const std::uint64_t generation = next_generation();

    static std::uint64_t next_generation() {
        static std::atomic<std::uint64_t> last{0};
        return ++last;
    }
    // The listing of a folder, listed at its first lookup. The classes of a file
    // lie mostly in one folder: each thread remembers the last one it looked up,
    // which it then finds without the lock or a hash of the folder's path.
    const FolderListing& listing(std::string_view folder);
};

const FolderListing& PathKinds::State::listing(std::string_view folder) {
    struct Last {
        std::uint64_t generation = 0;
        std::string folder;
        const FolderListing* listing = nullptr;
    };
    thread_local Last last;
    if (last.generation == generation && last.folder == folder) return *last.listing;
    const FolderListing* found = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = folders.find(folder);
        if (it != folders.end()) found = it->second.get();
    }
    if (found == nullptr) {
        // Listed outside the lock: two threads listing one folder get the same
        // answer, and the first one kept serves both.
        auto listed = std::make_unique<const FolderListing>(list_folder(fs::path(folder)));
        const std::lock_guard<std::mutex> lock(mutex);
        found = folders.emplace(folder, std::move(listed)).first->second.get();
    }
    last.generation = generation;
    last.folder.assign(folder);
    last.listing = found;
    return *found;
}

PathKinds::PathKinds() : state_(std::make_unique<State>()) {}
PathKinds::~PathKinds() = default;

fs::file_type PathKinds::kind(const fs::path& path) { return kind(std::string_view(path.native())); }

bool PathKinds::holds_nothing(std::string_view folder) {
    // The folder as `kind` reads it off a path of one of its names.
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    const FolderListing& listing = state_->listing(folder);
    return listing.listed && listing.absent;
}

fs::file_type PathKinds::kind(std::string_view path) {
    // A generated file can name hundreds of thousands of classes that do not exist:
    // their folder is listed once and each name looked up in the listing, where a
    // status call for each would cost more than the rest of the scan.
    // The folder and the name as parent_path() and filename() give them, read off
    // the text: the path is written out for each class a clause may name.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    // "a/.." and "a/." name no entry of the folder "a".
    const bool listable = !name.empty() && name != "." && name != "..";
    if (state_->any_asked.load(std::memory_order_acquire)) {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        const auto asked = state_->asked.find(path);
        if (asked != state_->asked.end()) return asked->second;
    }
    if (listable) {
        const FolderListing& listing = state_->listing(folder);
        if (listing.listed) {
            if (listing.absent) return fs::file_type::not_found;
            const auto entry = listing.kinds.find(name);
            if (entry != listing.kinds.end() && entry->second != fs::file_type::not_found) return entry->second;
            // A name missing from the listing is absent, unless a file system that
            // ignores case (or Unicode normalisation) could still find it under
            // another spelling.
            if (entry == listing.kinds.end() && is_ascii(name) && !holds_folded(listing, name)) {
                return fs::file_type::not_found;
            }
        }
    }
    std::error_code ec;
    const fs::file_type kind = fs::status(fs::path(path), ec).type();
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->asked.emplace(path, kind);
    state_->any_asked.store(true, std::memory_order_release);
    return kind;
}

std::size_t deepest_namespace(const ResolveContext& context) {
    std::size_t deepest = 0;
    for (const auto& [package, map] : context.namespaces) {
        for (const auto& [key, directories] : map) {
            if (!key.empty()) deepest = std::max<std::size_t>(deepest, std::count(key.begin(), key.end(), '\\') + 1);
        }
    }
    return deepest;
}

// The room a thread's class path keeps between clauses: a path longer than this is
// rare, and its room is given back.
constexpr std::size_t kKeptPlaceRoom = 4096;

std::optional<DependencyReference> resolve_use_clause(std::string_view clause, std::string_view file_namespace,
                                                      const ResolveContext& context, bool imports_function) {
    const std::vector<std::string_view> segments = parse_use_statement(clause);
    if (segments.empty()) return std::nullopt;
    const std::string& own = context.package_name;
    // The module path, written once into its text: the directory's parts, then the
    // clause's segments from `k` on.
    const auto with_module = [&](const std::string& package, const std::string& directory, std::size_t k) {
        std::string_view base = directory;
        while (!base.empty() && base.back() == '/') base.remove_suffix(1);
        std::string module_path;
        std::size_t size = base.size() + 2 * static_cast<std::size_t>(std::count(base.begin(), base.end(), '/'));
        for (std::size_t i = k; i < segments.size(); ++i) size += segments[i].size() + 2;
        module_path.reserve(size);
        for (const char c : base) {
            if (c == '/') {
                module_path += "::";
            } else {
                module_path += c;
            }
        }
        if (k == segments.size()) {
            if (module_path.empty()) module_path = ".";
        } else {
            for (std::size_t i = k; i < segments.size(); ++i) {
                if (!module_path.empty() || i > k) module_path += "::";
                module_path += segments[i];
            }
        }
        return DependencyReference::create(package, std::move(module_path), "");
    };
    // Whether the clause names something inside the mapped directory: the class
    // file or folder, or (for function and const imports) the folder of its
    // namespace. Outside libraries often share a project's vendor namespace
    // (GuzzleHttp\Promise beside GuzzleHttp\Client); their classes are not the
    // project's modules.
    // The paths are written out as the path type's `/` writes them (a separator
    // added unless the text ends in one), one text for all: a generated file names
    // hundreds of thousands of classes. The text keeps its room from one clause to
    // the next.
    thread_local std::string place;
    if (place.capacity() > kKeptPlaceRoom) std::string().swap(place);
    const auto append = [&](std::string_view piece) {
        if (!place.empty() && place.back() != '/') place += '/';
        place += piece;
    };
    const auto present = [&](const std::string& package, const std::string& directory, std::size_t k) {
        const auto base = context.directories.find(package);
        if (base == context.directories.end()) return true;
        place = base->second.native();
        append(directory);
        for (std::size_t i = k; i + 1 < segments.size(); ++i) append(segments[i]);
        return k == segments.size() || names_present(place, segments.back(), imports_function, context);
    };
    // The longest PSR-4 namespace of any package of the workspace, the own package
    // first among equals; the empty prefix, a fallback for every namespace, last.
    // Of a namespace mapped to several directories, the first that holds the class
    // decides, as the autoloader looks for it.
    bool claimed_by_own_namespace = false;
    const auto mapped_place = [&](const std::string& package, std::string_view key,
                                  std::size_t k) -> const std::string* {
        const auto it = context.namespaces.find(package);
        if (it == context.namespaces.end()) return nullptr;
        const auto hit = it->second.find(key);
        if (hit == it->second.end()) return nullptr;
        if (package == own) claimed_by_own_namespace = true;
        for (const std::string& directory : hit->second) {
            if (present(package, directory, k)) return &directory;
        }
        return nullptr;
    };
    // No key has more segments than the deepest, and keys are few and short while a
    // clause can have thousands of segments: only the prefixes up to the deepest key
    // are looked up, each a view of one joined text.
    const std::size_t top =
        std::min(segments.size(), context.deepest_namespace ? *context.deepest_namespace : deepest_namespace(context));
    // A clause written without a leading or doubled separator holds these prefixes
    // as they stand; another one has them joined once.
    bool written_plain = top == 0 || segments[0].data() == clause.data();
    for (std::size_t i = 1; i < top && written_plain; ++i) {
        written_plain = segments[i].data() == segments[i - 1].data() + segments[i - 1].size() + 1;
    }
    std::optional<NamespaceKeys> joined;
    if (!written_plain) joined.emplace(segments, top);
    for (std::size_t k = top + 1; k-- > 0;) {
        const std::string_view key =
            written_plain ? clause.substr(0, k == 0 ? 0
                                                    : static_cast<std::size_t>(segments[k - 1].data() +
                                                                               segments[k - 1].size() - clause.data()))
                          : joined->key(k);
        if (const std::string* directory = mapped_place(own, key, k)) return with_module(own, *directory, k);
        for (const std::string& unit : context.unit_names) {
            if (unit == own) continue;
            if (const std::string* directory = mapped_place(unit, key, k)) {
                return with_module(unit, *directory, k);
            }
        }
    }
    if (segments.size() >= 2) {
        for (const std::string& unit : context.unit_names) {
            if (unit == own || !core::equal_ignoring_ascii_case(segments[1], kebab_to_pascal(unit))) continue;
            std::optional<std::string> module_path;
            if (segments.size() > 2) module_path = join(segments, 2, segments.size(), "::");
            return DependencyReference::create(unit, std::move(module_path), "");
        }
        // The file's own root namespace, as long as the class is there: a library
        // of the same vendor (Doctrine\DBAL beside Doctrine\ORM) is another package.
        const std::string_view root_namespace = file_namespace.substr(0, file_namespace.find('\\'));
        if (root_namespace == segments[0] && !claimed_by_own_namespace && present(own, "", 0)) {
            return DependencyReference::create(own, join(segments, 0, segments.size(), "::"), "");
        }
    }
    const std::string lowered = core::ascii_lower(clause);
    std::string package = "unknown";
    for (const std::string& outside : context.outside_packages) {
        if (lowered.find(core::ascii_lower(outside.substr(0, outside.find('/')))) != std::string::npos) {
            package = outside;
            break;
        }
    }
    return DependencyReference::create(std::move(package), join(segments, 0, segments.size(), "::"), "");
}

namespace {

// The text `head` + `tail` cut to `bound` as cut_shared_text cuts it, with no more
// of either written out than the cut looks at: the cut keeps whole characters up to
// the bound, and a character starting before it ends within 4 bytes past it.
std::string cut_joined(std::string_view head, std::string_view tail, std::size_t bound) {
    const std::size_t size = head.size() + tail.size();
    const std::size_t kept = size <= bound ? size : std::min(size, bound + 4);
    std::string out;
    out.reserve(kept);
    out.append(head.substr(0, kept));
    out.append(tail.substr(0, kept - out.size()));
    cut_shared_text(out, bound);
    return out;
}

}  // namespace

GroupResolver::GroupResolver(std::string prefix, std::string file_namespace, const ResolveContext& context)
    : prefix_(std::move(prefix)), file_namespace_(std::move(file_namespace)), context_(context) {
    const std::vector<std::string_view> segments = parse_use_statement(prefix_);
    if (segments.empty()) {
        whole_ = true;
        return;
    }
    const std::string& own = context.package_name;
    // The packages whose namespaces are looked up, as resolve_use_clause tries them.
    std::vector<const std::string*> packages{&own};
    for (const std::string& unit : context.unit_names) {
        if (unit != own) packages.push_back(&unit);
    }
    const std::size_t deepest = context.deepest_namespace ? *context.deepest_namespace : deepest_namespace(context);
    if (deepest > segments.size()) {
        // A namespace that runs on past the prefix into members' segments: each
        // member is then looked up whole, its prefix no longer than that namespace.
        const std::string longer = join(segments, 0, segments.size(), "\\") + "\\";
        for (const std::string* package : packages) {
            const auto it = context.namespaces.find(*package);
            if (it == context.namespaces.end()) continue;
            const auto next = it->second.lower_bound(longer);
            if (next != it->second.end() && next->first.starts_with(longer)) {
                whole_ = true;
                return;
            }
        }
    }
    const std::size_t top = std::min(segments.size(), deepest);
    const NamespaceKeys keys(segments, top);
    bool claimed_by_own_namespace = false;
    for (std::size_t k = top + 1; k-- > 0;) {
        const std::string_view at = keys.key(k);
        for (const std::string* package : packages) {
            const auto it = context.namespaces.find(*package);
            if (it == context.namespaces.end()) continue;
            const auto hit = it->second.find(at);
            if (hit == it->second.end()) continue;
            if (package == packages.front()) claimed_by_own_namespace = true;
            const auto base = context.directories.find(*package);
            for (const std::string& directory : hit->second) {
                Candidate& candidate = candidates_.emplace_back();
                candidate.package = package;
                std::string_view trimmed = directory;
                while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
                for (const char c : trimmed) {
                    if (c == '/') {
                        candidate.path_head += "::";
                    } else {
                        candidate.path_head += c;
                    }
                }
                for (std::size_t i = k; i < segments.size(); ++i) {
                    if (!candidate.path_head.empty() || i > k) candidate.path_head += "::";
                    candidate.path_head += segments[i];
                }
                if (!candidate.path_head.empty()) candidate.path_head += "::";
                if (base == context.directories.end()) continue;
                candidate.looked_on_disk = true;
                candidate.folder = base->second.native();
                const auto append = [&](std::string_view piece) {
                    if (!candidate.folder.empty() && candidate.folder.back() != '/') candidate.folder += '/';
                    candidate.folder += piece;
                };
                append(directory);
                for (std::size_t i = k; i < segments.size(); ++i) append(segments[i]);
            }
        }
    }
    if (segments.size() >= 2) {
        for (const std::string& unit : context.unit_names) {
            if (unit == own || !core::equal_ignoring_ascii_case(segments[1], kebab_to_pascal(unit))) continue;
            named_unit_ = &unit;
            unit_head_ = join(segments, 2, segments.size(), "::");
            if (!unit_head_.empty()) unit_head_ += "::";
            break;
        }
    } else {
        for (const std::string& unit : context.unit_names) {
            if (unit != own) unit_spellings_.emplace_back(&unit, kebab_to_pascal(unit));
        }
    }
    const std::string_view root_namespace = std::string_view(file_namespace_).substr(0, file_namespace_.find('\\'));
    own_root_ = root_namespace == segments[0] && !claimed_by_own_namespace;
    whole_head_ = join(segments, 0, segments.size(), "::") + "::";
    if (own_root_) {
        // Each member's class is looked for below the package's folder, as
        // resolve_use_clause looks for a clause's.
        own_root_place_.package = &own;
        const auto base = context.directories.find(own);
        if (base != context.directories.end()) {
            own_root_place_.looked_on_disk = true;
            own_root_place_.folder = base->second.native();
            for (const std::string_view segment : segments) {
                if (!own_root_place_.folder.empty() && own_root_place_.folder.back() != '/') {
                    own_root_place_.folder += '/';
                }
                own_root_place_.folder += segment;
            }
        }
    }
    const std::string lowered = core::ascii_lower(prefix_);
    std::size_t longest = 0;
    for (const std::string& outside : context.outside_packages) {
        std::string vendor = core::ascii_lower(outside.substr(0, outside.find('/')));
        longest = std::max(longest, vendor.size());
        vendor_in_prefix_.push_back(lowered.find(vendor) != std::string::npos);
        vendors_.emplace_back(&outside, std::move(vendor));
    }
    lowered_end_ = lowered.substr(lowered.size() - std::min(lowered.size(), longest > 0 ? longest - 1 : 0));
}

bool GroupResolver::present(Candidate& candidate, const std::vector<std::string_view>& segments,
                            bool imports_function) {
    if (!candidate.looked_on_disk) return true;
    // A folder the prefix names that holds nothing holds no member's class, file or
    // folder: a long prefix names such a folder, too long a path to open.
    if (candidate.below == Candidate::Below::Unknown) {
        candidate.below = context_.path_kinds && context_.path_kinds->holds_nothing(candidate.folder)
                              ? Candidate::Below::Nothing
                              : Candidate::Below::Maybe;
    }
    if (candidate.below == Candidate::Below::Nothing) return false;
    // Else the folder can be opened: its path is short, and written out again for
    // each member as resolve_use_clause writes it.
    std::string& place = text_;
    place = candidate.folder;
    const auto append = [&](std::string_view piece) {
        if (!place.empty() && place.back() != '/') place += '/';
        place += piece;
    };
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) append(segments[i]);
    return names_present(place, segments.back(), imports_function, context_);
}

std::optional<DependencyReference> GroupResolver::resolve(std::string_view member, bool imports_function,
                                                          std::size_t path_bound) {
    const std::vector<std::string_view> segments = parse_use_statement(member);
    if (segments.empty() || whole_) {
        text_.assign(prefix_);
        text_ += member;
        auto reference = resolve_use_clause(text_, file_namespace_, context_, imports_function);
        if (reference && reference->module_path) cut_shared_text(*reference->module_path, path_bound);
        return reference;
    }
    const std::string tail = join(segments, 0, segments.size(), "::");
    for (Candidate& candidate : candidates_) {
        if (present(candidate, segments, imports_function)) {
            return DependencyReference::create(*candidate.package, cut_joined(candidate.path_head, tail, path_bound),
                                               "");
        }
    }
    if (named_unit_ != nullptr) {
        return DependencyReference::create(*named_unit_, cut_joined(unit_head_, tail, path_bound), "");
    }
    for (const auto& [unit, spelling] : unit_spellings_) {
        if (!core::equal_ignoring_ascii_case(segments[0], spelling)) continue;
        std::optional<std::string> module_path;
        if (segments.size() > 1) {
            module_path = join(segments, 1, segments.size(), "::");
            cut_shared_text(*module_path, path_bound);
        }
        return DependencyReference::create(*unit, std::move(module_path), "");
    }
    if (own_root_ && present(own_root_place_, segments, imports_function)) {
        return DependencyReference::create(context_.package_name, cut_joined(whole_head_, tail, path_bound), "");
    }
    // The vendor is looked for in the clause's lowered text: in the prefix, or
    // where it meets or lies in the member.
    text_ = lowered_end_;
    text_ += core::ascii_lower(member);
    std::string package = "unknown";
    for (std::size_t i = 0; i < vendors_.size(); ++i) {
        if (vendor_in_prefix_[i] || text_.find(vendors_[i].second) != std::string::npos) {
            package = *vendors_[i].first;
            break;
        }
    }
    return DependencyReference::create(std::move(package), cut_joined(whole_head_, tail, path_bound), "");
}

Result<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<PhpPackage> packages, const fs::path& root,
                                                          const ScanConfig& config) {
    // Every package's mappings are checked first, in package order, so their
    // warnings come out in a fixed order and resolution knows them all.
    const fs::path canonical_root = canonical_or_normal(root);
    std::vector<std::vector<MappedDirectory>> accepted;
    for (const PhpPackage& package : packages) accepted.push_back(accepted_mappings(package, canonical_root));
    ResolveContext shared;
    shared.path_kinds = std::make_shared<PathKinds>();
    for (std::size_t i = 0; i < packages.size(); ++i) {
        const PhpPackage& package = packages[i];
        shared.unit_names.push_back(package.block.name);
        shared.namespaces.emplace(package.block.name, namespace_directories(accepted[i]));
        shared.directories.emplace(package.block.name, package.directory);
        for (const auto& reference : package.block.dependencies) shared.outside_packages.push_back(reference.package);
    }
    shared.deepest_namespace = deepest_namespace(shared);
    std::sort(shared.outside_packages.begin(), shared.outside_packages.end());
    shared.outside_packages.erase(std::unique(shared.outside_packages.begin(), shared.outside_packages.end()),
                                  shared.outside_packages.end());
    std::vector<std::size_t> indexes(packages.size());
    std::iota(indexes.begin(), indexes.end(), std::size_t{0});
    (void)parallel_map(indexes, [&](std::size_t i) {
        scan_package(packages[i], accepted[i], root, config, shared);
        return 0;
    });
    std::vector<BuildingBlock> blocks;
    for (PhpPackage& package : packages) blocks.push_back(std::move(package.block));
    return blocks;
}

}  // namespace quillmesh::scanner::php
