#include "scanner/csharp/module_scanner.hpp"
#include "scanner/languages.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <utility>

#include <utf8proc.h>

#include "core/utf8.hpp"
#include "scanner/parallel.hpp"
#include "scanner/paths.hpp"
#include "scanner/pipeline.hpp"
#include "scanner/source_tokens.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/syntax.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::csharp {

namespace fs = std::filesystem;

namespace {

using core::DependencyReference;

constexpr std::array<std::string_view, 3> kGeneratedEndings = {".g.cs", ".Designer.cs", ".AssemblyInfo.cs"};

bool is_framework_namespace(std::string_view ns) {
    return ns == "System" || ns == "Microsoft" || ns.starts_with("System.") || ns.starts_with("Microsoft.");
}

bool starts_with_uppercase(std::string_view text) {
    if (text.empty()) return false;
    const auto first = static_cast<unsigned char>(text.front());
    if (first < 0x80) return first >= 'A' && first <= 'Z';
    utf8proc_int32_t code = 0;
    const utf8proc_ssize_t read = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                                   static_cast<utf8proc_ssize_t>(text.size()), &code);
    return read > 0 && code >= 0xC0 && utf8proc_isupper(code);
}

// Calls `visit` with every using directive of the tree in document order, as the
// query `(using_directive)` would find them. The grammar lets a directive stand in almost any
// declaration, so no kind of subtree can be ruled out; but every directive spells
// the keyword `using`, so a subtree whose text holds no such word is skipped
// whole (`keyword`: where the text spells it). Method bodies, the bulk of a file,
// are then never walked. The regions in error that spell it go to `error`.
template <typename Visit, typename Error>
void for_each_using_directive(const treesitter::Tree& tree, const treesitter::WordOffsets& keyword, Visit&& visit,
                              Error&& error) {
    if (keyword.empty()) return;
    treesitter::walk_tree(tree.root(), [&](TSNode node) {
        if (treesitter::node_type(node) == "using_directive") {
            visit(node);  // directives do not nest
            return false;
        }
        if (!keyword.inside(node)) return false;
        if (!ts_node_is_error(node)) return true;
        error(node);
        return false;
    });
}

ParsedFile read_directives_from_text(std::string_view text, std::size_t from = 0, std::uint32_t line = 1);

// What the text reader reads in a region of a tree in error: the parser may have
// broken up the directives and declarations there (code between #if and #else
// read as one, for instance).
ParsedFile read_error_region(TSNode region, std::string_view text) {
    return read_directives_from_text(text.substr(0, ts_node_end_byte(region)), ts_node_start_byte(region),
                                     ts_node_start_point(region).row + 1);
}

// The name of the first namespace declaration (block or file-scoped) that has one,
// in document order, cleaned. Found by a walk that skips every subtree whose text
// does not spell the keyword `namespace`: a query visits every node of the tree,
// which for a generated file of usings before its namespace cost more than the
// parse.
std::optional<std::string> first_namespace_name(const treesitter::Tree& tree, std::string_view text) {
    const treesitter::WordOffsets keyword(text, "namespace");
    if (keyword.empty()) return std::nullopt;
    std::optional<std::string> found;
    treesitter::walk_tree(tree.root(), [&](TSNode node) {
        if (found || !keyword.inside(node)) return false;
        if (ts_node_is_error(node)) {
            ParsedFile read = read_error_region(node, text);
            if (read.ns != "default") found = std::move(read.ns);
            return false;
        }
        const std::string_view kind = treesitter::node_type(node);
        if (kind == "namespace_declaration" || kind == "file_scoped_namespace_declaration") {
            const TSNode name = treesitter::child_by_field(node, "name");
            if (!ts_node_is_null(name) && ts_node_is_named(name)) {
                std::string cleaned = without_blanks(treesitter::node_text(name, text));
                if (!cleaned.empty()) found = std::move(cleaned);
                return false;
            }
        }
        return true;
    });
    return found;
}

constexpr std::string_view kVerbatimOpeners[] = {"@\""};
constexpr std::string_view kInterpolatedOpeners[] = {"$\"", "@$\"", "$@\""};
// Raw strings ("""...""", with as many quotes as need be) and verbatim strings
// (@"...") run over lines, and a backslash escapes nothing in them; interpolated
// strings ($"...", $@"...") hold code, strings among it, in their "{...}".
const LexicalSyntax kCSharpSyntax{.triple_quotes = true,
                                  .triple_quote_escapes = false,
                                  .counted_quote_runs = true,
                                  .verbatim_openers = kVerbatimOpeners,
                                  .interpolated_openers = kInterpolatedOpeners};
// The reserved words that begin the directives read from the text: never a name.
constexpr std::string_view kDirectiveKeywords[] = {"using", "namespace"};

// The target of a using directive read from the text, its tokens from the name on
// passed over, as the tree names it: the name (`A.B`, `global::A.B`), and for an
// alias the qualified type it stands for (`A.B<C, D>`), or else, where the tree holds
// no name for the type (`Func<A>`, `int[]`), the alias itself. None where no ";"
// ends the directive within a few tokens.
std::optional<std::string_view> read_using_target(SourceTokens& tokens, std::string_view text,
                                                  std::optional<std::string_view> alias) {
    const SourceToken* first = tokens.peek();
    if (first == nullptr || first->kind != TokenKind::Word) return std::nullopt;
    const std::uint32_t begin = first->begin;
    if (is_punctuation(tokens, 1, ':') && is_punctuation(tokens, 2, ':')) pass_over(tokens, 3);  // global::
    const std::optional<JoinedName> name = read_joined_name(tokens, '.', kDirectiveKeywords);
    if (!name) return std::nullopt;
    const std::string_view written = text.substr(begin, name->end - begin);
    // The types the language names with a keyword are no names in the tree.
    static constexpr std::string_view kPredefined[] = {"bool",  "byte",  "sbyte",  "char",   "decimal", "double",
                                                       "float", "int",   "uint",   "nint",   "nuint",   "long",
                                                       "ulong", "short", "ushort", "object", "string"};
    const bool predefined = std::find(std::begin(kPredefined), std::end(kPredefined), written) != std::end(kPredefined);
    if (is_punctuation(tokens, 0, ';') && !(alias && predefined)) return written;
    if (!alias) return std::nullopt;
    // An alias of another type: up to the ";", a few tokens on.
    constexpr std::size_t kMostTokens = 256;
    const bool qualified = written.find('.') != std::string_view::npos;
    bool plain = qualified && is_punctuation(tokens, 0, '<');
    for (std::size_t i = 0; i < kMostTokens; ++i) {
        const SourceToken* token = tokens.peek(i);
        if (token == nullptr) return std::nullopt;
        if (token->kind == TokenKind::Punctuation && token->text == ";") {
            const std::uint32_t end = i == 0 ? name->end : tokens.peek(i - 1)->end;
            const bool closed = i > 0 && is_punctuation(tokens, i - 1, '>');
            pass_over(tokens, i);
            return plain && closed ? text.substr(begin, end - begin) : *alias;
        }
        plain = plain && (token->kind == TokenKind::Word ||
                          (token->kind == TokenKind::Punctuation &&
                           std::string_view("<>,.").find(token->text) != std::string_view::npos));
    }
    return std::nullopt;
}

// The first namespace and the using directives read from the text alone, for a file
// the parser gave up on: `namespace A.B` before a "{" or a ";", and `using A.B;`,
// `using static A.B.C;`, `using X = A.B;` (a `global` before one included), their
// words outside comments and strings. A using statement (`using (...)`, `using var x
// = ...;`) has no such shape.
ParsedFile read_directives_from_text(std::string_view text, std::size_t from, std::uint32_t line) {
    ParsedFile out;
    bool has_namespace = false;
    SourceTokens tokens(text, kCSharpSyntax, from, line);
    bool after_dot = false;
    for (const SourceToken* token = tokens.peek(); token != nullptr && out.usings.size() < kMaxImportsWithoutTree;
         token = tokens.peek()) {
        const bool keyword = begins_declaration(*token, after_dot, kDirectiveKeywords);
        after_dot = token->kind == TokenKind::Punctuation && token->text == ".";
        const bool is_namespace = keyword && token->text == "namespace";
        tokens.advance();
        if (!keyword) continue;
        if (is_namespace) {
            const std::optional<JoinedName> name = read_joined_name(tokens, '.', kDirectiveKeywords);
            if (!has_namespace && name && (is_punctuation(tokens, 0, '{') || is_punctuation(tokens, 0, ';'))) {
                std::string cleaned = without_blanks(name->in(text));
                if (!cleaned.empty()) out.ns = std::move(cleaned);
                has_namespace = true;
            }
            continue;
        }
        std::optional<std::string_view> alias;
        if (is_word(tokens, 0, "static")) {
            tokens.advance();
        } else if (tokens.peek() != nullptr && tokens.peek()->kind == TokenKind::Word &&
                   is_punctuation(tokens, 1, '=') && !is_punctuation(tokens, 2, '=')) {
            alias = tokens.peek()->text;
            pass_over(tokens, 2);
        }
        const std::optional<std::string_view> target = read_using_target(tokens, text, alias);
        if (target) {
            std::string cleaned = without_blanks(*target);
            if (!cleaned.empty()) out.usings.push_back(std::move(cleaned));
        }
    }
    keep_first_occurrences(out.usings);
    return out;
}

struct ParsedSource {
    ParsedFile parsed;
    std::uint64_t loc = 0;
};

}  // namespace

ParsedFile parse_file(std::string_view text) {
    ParsedFile out;
    Result<treesitter::Parser> parser = treesitter::Parser::create(language_grammar(core::Language::CSharp));
    if (!parser.ok()) return out;
    Result<treesitter::Tree> tree = parser->parse(text);
    if (!tree.ok()) return read_directives_from_text(text);
    treesitter::TreePasses passes(text.size());
    // Where the error recovery may have folded the namespace or directives into other
    // nodes, they are read from the text, as for a file the parser gave up on.
    if (treesitter::header_in_error(*tree, text, [](std::string_view part) {
            ParsedFile read = read_directives_from_text(part);
            return std::pair(std::move(read.ns), std::move(read.usings));
        })) {
        return read_directives_from_text(text);
    }
    if (std::optional<std::string> name = first_namespace_name(*tree, text)) out.ns = std::move(*name);
    const treesitter::WordOffsets keyword(text, "using");
    // No more directives than the word's occurrences: a generated file's hundreds of
    // thousands are then listed without copying the list at every doubling.
    out.usings.reserve(keyword.size());
    for_each_using_directive(
        *tree, keyword,
        [&](TSNode node) {
            std::optional<TSNode> target;
            const std::uint32_t count = ts_node_named_child_count(node);
            for (std::uint32_t c = 0; c < count; ++c) {
                const TSNode child = ts_node_named_child(node, c);
                const std::string_view kind = treesitter::node_type(child);
                if (kind == "qualified_name" || kind == "identifier") target = child;
            }
            if (!target) return;
            std::string name = without_blanks(treesitter::node_text(*target, text));
            if (!name.empty()) out.usings.push_back(std::move(name));
        },
        [&](TSNode region) {
            ParsedFile read = read_error_region(region, text);
            out.usings.insert(out.usings.end(), std::make_move_iterator(read.usings.begin()),
                              std::make_move_iterator(read.usings.end()));
        });
    if (passes.gave_up()) return read_directives_from_text(text);
    keep_first_occurrences(out.usings);
    return out;
}

bool is_build_output(const fs::path& path, const fs::path& root) {
    const std::optional<std::string> below = strip_path_prefix(path, root);
    // Only the part below the scan root counts: a checkout under ~/bin scans normally.
    for (const std::string& part :
         path_components(below ? std::string_view(*below) : std::string_view(path.native()))) {
        if (part == "bin" || part == "obj") return true;
    }
    return false;
}

std::vector<fs::path> collect_csharp_files(const fs::path& project_dir, const fs::path& root, const ScanConfig& config,
                                           const std::set<fs::path>& other_projects, HeldLog& log) {
    std::vector<fs::path> files;
    if (is_build_output(project_dir, root)) return files;
    LinkBoundary links = LinkBoundary::inside(project_dir, root);
    links.hold_warnings_in(&log);
    (void)walk_tree(
        project_dir, project_dir, config.ignore_paths, false,
        [&](const DirectoryEntry& entry) -> Result<WalkStep> {
            if (is_build_output(entry.path, root)) return WalkStep::Skip;
            if (entry.is_directory) {
                // A project nested in this one is scanned once, as itself.
                return other_projects.count(entry.path) != 0 ? WalkStep::Skip : WalkStep::Descend;
            }
            if (!is_source_file_of(core::Language::CSharp, entry.path.filename().native()) || !entry.is_regular_file) {
                return WalkStep::Descend;
            }
            const std::string name = entry.path.filename().native();
            for (std::string_view ending : kGeneratedEndings) {
                if (name.ends_with(ending)) return WalkStep::Descend;
            }
            files.push_back(entry.path);
            return WalkStep::Descend;
        },
        &links);
    return files;
}

std::vector<DependencyReference> convert_usings_to_dependencies(const std::vector<std::string>& usings,
                                                                const std::vector<std::string>& unit_names,
                                                                const PackageOwners& owners) {
    std::vector<DependencyReference> out;
    // A generated file can hold hundreds of thousands of usings: the list is grown
    // once, not by doubling, whose copies touch twice its memory.
    out.reserve(usings.size());
    for (const std::string& target : usings) {
        if (target == "System" || target.starts_with("System.")) continue;
        std::optional<std::string> owner = owners.owner_of(target);
        if (!owner) owner = owner_by_unit_name(target, unit_names);
        const std::size_t dot = target.rfind('.');
        const std::string last = dot == std::string::npos ? std::string() : target.substr(dot + 1);
        std::string item = starts_with_uppercase(last) ? last : std::string();
        std::optional<std::string> module_path;
        if (owner) {
            std::string path;
            path.reserve(target.size() + target.size() / 2);
            for (char c : target) {
                if (c == '.') {
                    path += "::";
                } else {
                    path += c;
                }
            }
            module_path = std::move(path);
        }
        out.push_back(DependencyReference::create(owner.value_or(""), std::move(module_path), std::move(item)));
    }
    return out;
}

core::Workspace scan_workspace_modules(std::vector<CSharpProject> projects, const fs::path& root,
                                       const ScanConfig& config) {
    // Projects are told apart by their directories, so two projects of one name
    // each keep their own files.
    std::set<fs::path> directories;
    for (const CSharpProject& project : projects) directories.insert(project.directory);
    std::vector<HeldLog> logs(projects.size());
    std::vector<std::vector<fs::path>> files = parallel_map(projects, [&](const CSharpProject& project) {
        std::set<fs::path> others = directories;
        others.erase(project.directory);
        return collect_csharp_files(project.directory, root, config, others, logs[&project - projects.data()]);
    });
    for (HeldLog& log : logs) log.write();

    // Every file is read and parsed once; the namespace owners need all of them
    // before any using can be resolved.
    struct Job {
        std::size_t project;
        fs::path file;
    };
    std::vector<Job> jobs;
    for (std::size_t p = 0; p < projects.size(); ++p) {
        for (fs::path& file : files[p]) jobs.push_back({p, std::move(file)});
    }
    // Both passes start the largest files first (see largest_files_first), in one
    // order worked out once.
    const std::vector<std::size_t> order =
        largest_files_first(jobs.size(), [&](std::size_t j) -> const fs::path& { return jobs[j].file; });
    // None for a file that could not be read.
    std::vector<std::optional<ParsedSource>> parsed =
        read_or_named(parallel_map_in_order(jobs, order,
                                            [](const Job& job) -> Result<ParsedSource> {
                                                const treesitter::ParsingFile parsing(job.file);
                                                Result<std::string> text = read_text_file(job.file);
                                                if (!text.ok()) return text.error();
                                                return ParsedSource{parse_file(*text), calculate_file_loc(*text)};
                                            }),
                      jobs, [](const Job& job) -> const fs::path& { return job.file; });

    PackageOwners owners;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (!parsed[j]) continue;
        const std::string& ns = parsed[j]->parsed.ns;
        if (ns == "default" || is_framework_namespace(ns)) continue;
        owners.declare(ns, projects[jobs[j].project].block.name);
    }
    std::vector<core::BuildingBlock> blocks;
    for (CSharpProject& project : projects) blocks.push_back(std::move(project.block));
    const std::vector<std::string> unit_names = collect_block_names(blocks);

    std::vector<ClassFile> classes = parallel_map_in_order(jobs, order, [&](const Job& job) {
        const std::size_t j = static_cast<std::size_t>(&job - jobs.data());
        ClassFile file;
        if (!parsed[j]) return file;
        file.package = parsed[j]->parsed.ns;
        file.block = core::BuildingBlock::create(class_block_name(job.file), core::BuildingBlockKind::Class,
                                                 core::Language::CSharp);
        file.block.loc = parsed[j]->loc;
        file.block.source_path = source_path_below(job.file, root, "");
        file.block.dependencies = convert_usings_to_dependencies(parsed[j]->parsed.usings, unit_names, owners);
        return file;
    });
    std::vector<std::vector<ClassFile>> per_project(blocks.size());
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (parsed[j]) per_project[jobs[j].project].push_back(std::move(classes[j]));
    }
    std::vector<std::size_t> indexes(blocks.size());
    for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
    (void)parallel_map(indexes, [&](std::size_t i) {
        std::vector<core::BuildingBlock> children =
            build_package_tree(std::move(per_project[i]), core::Language::CSharp, blocks[i].path);
        complete_unit(blocks[i], std::move(children));
        return 0;
    });
    return core::Workspace{std::move(blocks)};
}

}  // namespace quillmesh::scanner::csharp
