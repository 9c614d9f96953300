/*
 * Finds the build units below a root from its Gradle or Maven files and turns their sources into
 * blocks with dependencies. find_build_units picks the build system and returns units with their
 * declared external dependencies. collect_source_files lists sources, summarise_unit_sources reads
 * them in parallel, declare_package_owners records which unit holds which package, and
 * unit_file_blocks resolves the imports against such a record, so owners have to be declared
 * first. Units, their file lists and the summaries are matched by index and must keep the same
 * order.
 */
#include "scanner/build_units.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "log/log.hpp"
#include "scanner/languages.hpp"
#include "scanner/parallel.hpp"
#include "scanner/paths.hpp"
#include "scanner/pipeline.hpp"
#include "scanner/pom_xml.hpp"
#include "scanner/source_tokens.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/syntax.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;

namespace {

// The error_code overload does not throw on a file system error: a path that cannot be examined
// counts as absent.
bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// A build script or pom of the build below `root`.
Result<std::string> read_script(const fs::path& path, const fs::path& root) {
    Result<std::string> text = read_manifest_text(path, root);
    if (!text.ok()) return Result<std::string>::failure(fmt::format("{}: {}", path_display(path), text.message()));
    return text;
}

// The last component of a directory as a unit name, a root spelled "." named after
// the directory it stands for; "root" when it has none or it is not valid UTF-8.
std::string directory_name(const fs::path& directory) {
    const std::optional<std::string> name = directory_own_name(directory);
    if (!name || !is_valid_utf8(*name)) return "root";
    return *name;
}

// Makes paths comparable however they were spelled. It does not resolve links, and falls back to
// the path as given when the current directory cannot be had.
fs::path absolute_normal(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    fs::path normal = (ec ? path : absolute).lexically_normal();
    // A trailing slash leaves an empty last component, which would make "/w/app/" differ from
    // "/w/app"; the parent path drops it.
    if (!normal.empty() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

// Whether a unit directory stays inside the root, as written and with links
// resolved; nothing outside the root is read.
bool inside_root(const fs::path& directory, const fs::path& root) {
    // Catches ".." steps that lead out of the root without touching the disk.
    if (!path_is_within(absolute_normal(directory), absolute_normal(root))) return false;
    // A directory that does not exist has no links to resolve, so the check of the written path is
    // enough.
    if (!path_exists(directory)) return true;
    // A link that lies inside the root but leads out of it is caught here.
    return resolves_inside(directory, canonical_or_normal(root));
}

void warn_outside(std::string_view what, const fs::path& directory, const fs::path& root) {
    log_warn("Skipping {} {}: it lies outside the scan root {}", what, quoted_path(directory), quoted_path(root));
}

// The unit's path below the root ("" for the root itself), the same however the
// root was spelled (".", "./", ".//", "dir/", absolute): both sides are compared
// in their absolute, lexically normal form.
std::string relative_text(const fs::path& directory, const fs::path& root) {
    // With root "/w/app", the directory "/w/app/lib/core" gives "lib/core". A directory that is
    // not below the root keeps its own path.
    const std::optional<std::string> below = strip_path_prefix(absolute_normal(directory), absolute_normal(root));
    return below ? path_text(std::string_view(*below)) : path_text(directory);
}

void add_dependency(std::vector<DependencyReference>& dependencies, std::set<std::string>& taken, std::string text) {
    // `taken` drops repeats while the list keeps the order of first mention, which a set alone
    // would lose.
    if (taken.insert(text).second) dependencies.push_back(DependencyReference::external(text, text));
}

std::optional<fs::path> gradle_build_file(const fs::path& directory, const BuildUnitRules& rules) {
    // The Kotlin script wins when both exist.
    for (const char* name : {"build.gradle.kts", "build.gradle"}) {
        if (path_exists(directory / name)) return directory / name;
    }
    if (rules.named_build_file) {
        const std::string name = directory_name(directory);
        // directory_name also answers "root" when it finds no usable name, so "root.gradle" is
        // looked for just where the directory is really called that.
        if (name != "root" || directory.filename() == "root") {
            const fs::path named = directory / (name + ".gradle");
            if (path_exists(named)) return named;
        }
    }
    return std::nullopt;
}

std::string missing_build_file_message(const fs::path& directory, const BuildUnitRules& rules) {
    return rules.named_build_file
               ? fmt::format("No build.gradle.kts, build.gradle, or <name>.gradle found at {}", path_display(directory))
               : fmt::format("No build.gradle.kts or build.gradle found at {}", path_display(directory));
}

// A Gradle unit. Without a build script of its own a subproject is still a unit
// (builds often configure subprojects from the root script); `require_build_file`
// makes the missing script an error for a build at the root.
Result<BuildUnit> read_gradle_unit(const fs::path& directory, const fs::path& root, const BuildUnitRules& rules,
                                   bool require_build_file) {
    const std::string relative = relative_text(directory, root);
    // Subprojects are named by their path below the root, which keeps equal folder names in
    // different places apart: "app/core" and "lib/core".
    const std::string name = relative.empty() ? directory_name(directory) : relative;
    BuildingBlock block = BuildingBlock::with_path(name, relative, BuildingBlockKind::Module, rules.language);

    const std::optional<fs::path> build_file = gradle_build_file(directory, rules);
    if (!build_file) {
        if (require_build_file) return Result<BuildUnit>::failure(missing_build_file_message(directory, rules));
        // The unit is returned without dependencies.
        return BuildUnit{std::move(block), directory};
    }
    Result<std::string> text = read_script(*build_file, root);
    if (!text.ok()) {
        // The same failure ends a build that stands on this script, but costs a subproject no more
        // than its dependencies.
        if (require_build_file) return Result<BuildUnit>(text.error());
        log_warn("Skipping build script {}: {}", quoted_path(*build_file), text.message());
        return BuildUnit{std::move(block), directory};
    }
    const bool kotlin_notation = build_file->extension() == ".kts";
    const auto reader = kotlin_notation ? rules.read_kotlin_build : rules.read_groovy_build;
    std::set<std::string> taken;
    for (GradleDeclaration& declaration : reader(*text, *build_file)) {
        // Test dependencies are left out of the unit's block.
        if (declaration.scope.is_test()) continue;
        add_dependency(block.dependencies, taken, std::move(declaration.dependency.text));
    }
    return BuildUnit{std::move(block), directory};
}

// Compares block names, not paths, since dependencies are matched to units by name.
bool name_taken(const std::vector<BuildUnit>& units, std::string_view name) {
    for (const BuildUnit& unit : units) {
        if (unit.block.name == name) return true;
    }
    return false;
}

Result<std::vector<BuildUnit>> read_gradle_settings(const fs::path& root, const fs::path& settings,
                                                    const BuildUnitRules& rules) {
    Result<std::string> text = read_script(settings, root);
    if (!text.ok()) return text.error();
    const std::vector<GradleModule> modules = read_settings_includes(*text);
    // The named form, <name>.gradle, does not count as a root build script here.
    const bool root_build = path_exists(root / "build.gradle.kts") || path_exists(root / "build.gradle");

    std::vector<BuildUnit> units;
    if (modules.empty()) {
        // Settings without modules describe a single-project build, where a failure to read the
        // root script is an error. With no root script either, the result is an empty list and not
        // a failure.
        if (!root_build) return units;
        Result<BuildUnit> unit = read_gradle_unit(root, root, rules, true);
        if (!unit.ok()) return unit.error();
        units.push_back(std::move(unit).value());
        return units;
    }

    for (const GradleModule& module : modules) {
        std::string relative = module.path;
        // Gradle separates nested projects with colons: "lib:core" lies in "lib/core".
        for (char& c : relative) {
            if (c == ':') c = '/';
        }
        // A flat project is a sibling of the root directory, so its path usually leads outside and
        // is then skipped with the warning below.
        const fs::path directory = module.flat ? root / ".." / relative : root / relative;
        if (!inside_root(directory, root)) {
            warn_outside("Gradle project", directory, root);
            continue;
        }
        // A listed project without a directory is passed over without a warning.
        if (!is_dir(directory)) continue;
        Result<BuildUnit> unit = read_gradle_unit(directory, root, rules, false);
        if (unit.ok()) units.push_back(std::move(unit).value());
    }

    // The root comes after its modules, and just when it has a build script and, if the rules ask
    // for it, a source folder.
    if (!root_build || (rules.root_unit_needs_sources && !has_source_code(root, rules))) return units;
    std::string name = read_root_project_name(*text);
    if (name.empty()) name = directory_name(root);
    // A module that already bears the root's name wins, so that a name stands for one unit.
    if (name_taken(units, name)) return units;
    Result<BuildUnit> unit = read_gradle_unit(root, root, rules, true);
    if (unit.ok()) {
        // read_gradle_unit named the root after its directory; the name from the settings replaces
        // that, while the path stays "".
        unit->block.name = name;
        units.push_back(std::move(unit).value());
    }
    return units;
}

// A Maven unit. The root unit is named by its artifactId; every unit's path is
// its directory below the root ("" for the root), never the artifactId, so the
// paths in the tree name real folders: a source-file path given to check-import
// or context finds its block.
Result<BuildUnit> read_maven_unit(const fs::path& directory, const fs::path& root, const PomFile& pom,
                                  const BuildUnitRules& rules) {
    const std::string relative = relative_text(directory, root);
    std::string name = relative;
    if (relative.empty()) name = pom.artifact_id.empty() ? directory_name(directory) : pom.artifact_id;
    BuildingBlock block = BuildingBlock::with_path(name, relative, BuildingBlockKind::Module, rules.language);
    std::set<std::string> taken;
    for (const PomDependency& dependency : pom.dependencies) {
        // Spring Boot's starter parent is a parent pom that supplies build defaults, not a library
        // the code depends on.
        if (dependency.group_id == "org.springframework.boot" &&
            dependency.artifact_id.find("starter-parent") != std::string::npos) {
            continue;
        }
        // Written as "group:artifact", the form that matches_outside_coordinates later takes
        // apart.
        add_dependency(block.dependencies, taken, dependency.group_id + ":" + dependency.artifact_id);
    }
    return BuildUnit{std::move(block), directory};
}

// A pom that is not well-formed is read as far as it can be, with a WARN naming
// it: one broken module, or a broken root pom, never loses the whole scan.
Result<PomFile> read_pom(const fs::path& path, const fs::path& root) {
    Result<std::string> text = read_script(path, root);
    if (!text.ok()) return text.error();
    PomFile pom = parse_pom(*text);
    // A problem in the XML does not fail the call, so callers see an error just when the text
    // itself could not be read.
    if (!pom.problem.empty()) {
        log_warn("{} is not well-formed XML ({}); it is read as far as it can be", quoted_path(path), pom.problem);
    }
    return pom;
}

// The modules of an aggregator, depth first: a module that aggregates further
// modules lists those before itself, as the root comes after its modules. Each
// directory is read once, so a module listed twice or a cycle of aggregators
// gives one unit.
void collect_maven_modules(const fs::path& directory, const PomFile& pom, const fs::path& root,
                           const BuildUnitRules& rules, std::set<fs::path>& visited, std::vector<BuildUnit>& units) {
    // One aggregator on the way down: `next` is the index of the module to visit when control
    // comes back to it. The explicit stack takes the place of recursion, so deep nesting does not
    // use up the call stack.
    struct Pending {
        fs::path directory;
        PomFile pom;
        std::size_t next = 0;
    };
    std::vector<Pending> stack;
    stack.push_back(Pending{directory, pom, 0});
    while (!stack.empty()) {
        Pending& top = stack.back();
        // With its modules done, the directory gives its own unit. For a root listing a and b,
        // where a lists x, the order is x, a, b.
        if (top.next == top.pom.modules.size()) {
            Pending done = std::move(top);
            stack.pop_back();
            // An empty stack after the pop means that `done` is the starting directory, whose unit
            // the caller adds itself. Aggregators without sources give no unit, though their
            // modules do.
            if (!stack.empty() && has_source_code(done.directory, rules)) {
                Result<BuildUnit> unit = read_maven_unit(done.directory, root, done.pom, rules);
                if (unit.ok()) units.push_back(std::move(unit).value());
            }
            continue;
        }
        // The index moves on before anything can skip the module, or the loop would try the same
        // one again. It also has to happen before the push below, which may move the stack's
        // elements and leave `top` dangling.
        const fs::path module = (top.directory / top.pom.modules[top.next++]).lexically_normal();
        if (!inside_root(module, root)) {
            warn_outside("Maven module", module, root);
            continue;
        }
        if (!is_dir(module) || !path_exists(module / "pom.xml")) continue;
        // Marked by canonical path, so that two spellings or a link count as one directory. This
        // comes before the pom is read, so a module that cannot be read is reported once.
        if (!visited.insert(canonical_or_normal(module)).second) continue;
        Result<PomFile> module_pom = read_pom(module / "pom.xml", root);
        if (!module_pom.ok()) {
            log_warn("Skipping Maven module {}: {}", quoted_path(module), module_pom.message());
            continue;
        }
        stack.push_back(Pending{module, std::move(module_pom).value(), 0});
    }
}

Result<std::vector<BuildUnit>> read_maven_project(const fs::path& root, const BuildUnitRules& rules) {
    Result<PomFile> pom = read_pom(root / "pom.xml", root);
    if (!pom.ok()) return pom.error();
    std::vector<BuildUnit> units;
    // The root is marked from the start, so a module that points back to it is not read as a
    // module.
    std::set<fs::path> visited{canonical_or_normal(root)};
    collect_maven_modules(root, *pom, root, rules, visited, units);
    // A root without sources just gathers its modules and gives no unit of its own.
    if (!has_source_code(root, rules)) return units;
    Result<BuildUnit> unit = read_maven_unit(root, root, *pom, rules);
    if (!unit.ok()) return units;
    if (!name_taken(units, unit->block.name)) units.push_back(std::move(unit).value());
    return units;
}

}  // namespace

// The selection rules live in keep_selected_packages, which works on blocks. It therefore runs on
// copies of the blocks, and the units are then matched to what is left.
void keep_selected_units(std::vector<BuildUnit>& units, const std::vector<std::string>& names) {
    std::vector<BuildingBlock> blocks;
    blocks.reserve(units.size());
    for (const BuildUnit& unit : units) blocks.push_back(unit.block);
    keep_selected_packages(blocks, names);
    // The kept blocks are a subsequence of the units, in order.
    std::vector<BuildUnit> kept;
    std::size_t next = 0;
    for (BuildUnit& unit : units) {
        // Walks both lists in step. For units a, b, c with a and c kept, b is compared with c,
        // does not match and is dropped, then c matches. This relies on the selection leaving
        // order and names unchanged.
        if (next < blocks.size() && blocks[next].name == unit.block.name) {
            kept.push_back(std::move(unit));
            ++next;
        }
    }
    units = std::move(kept);
}

// Lists the source files of `language` below `directory`, or fails if the walk does. Link warnings
// go to the held `log`, so the caller decides when they appear. `skipped` directories are not
// entered.
Result<std::vector<fs::path>> collect_source_files(const fs::path& directory, const fs::path& unit_directory,
                                                   const std::optional<std::vector<std::string>>& ignore_paths,
                                                   core::Language language, HeldLog& log,
                                                   const std::vector<fs::path>& skipped) {
    std::vector<fs::path> files;
    LinkBoundary links = LinkBoundary::inside(directory, unit_directory);
    links.hold_warnings_in(&log);
    Status walked = walk_tree(
        directory, directory, ignore_paths, false,
        [&](const DirectoryEntry& entry) -> Result<WalkStep> {
            if (entry.is_directory) {
                for (const fs::path& skip : skipped) {
                    // Paths are compared as written, so a skipped directory has to be spelled the
                    // way the walk builds its paths, starting from `directory`.
                    if (entry.path == skip) return WalkStep::Skip;
                }
                return WalkStep::Descend;
            }
            if (is_source_file_of(language, entry.path.filename().native())) files.push_back(entry.path);
            return WalkStep::Descend;
        },
        &links, UnlistableFolder::Fail);
    if (!walked.ok()) return walked.error();
    return files;
}

// The order of the candidates is their precedence.
std::optional<fs::path> first_directory(const fs::path& directory, const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        if (is_dir(directory / candidate)) return directory / candidate;
    }
    return std::nullopt;
}

// Returns the imported names sorted and without repeats, and without a trailing ".*":
// "java.util.*" becomes "java.util". `names` must have been read from this same `text`, since the
// spans are positions in it.
std::vector<std::string> sorted_imports(std::string_view text, const std::vector<NameSpan>& names) {
    // A name written without blanks is viewed where it stands; the others are
    // written out without them into one text, with room for all of them so that it
    // never moves (the room is only reserved: what is never written costs nothing).
    std::size_t bytes = 0;
    for (const NameSpan& name : names) bytes += name.size;
    std::string cleaned;
    cleaned.reserve(bytes);
    std::vector<std::string_view> views;
    views.reserve(names.size());
    for (const NameSpan& name : names) {
        std::string_view written = name.in(text);
        if (written.find_first_of(" \n") != std::string_view::npos) {
            const std::size_t start = cleaned.size();
            cleaned += without_blanks(written);
            written = std::string_view(cleaned).substr(start);
        }
        // A static import names a member, so its class is added as well: "a.B.c" gives "a.B" and
        // "a.B.c". For "a.B.*" both steps give "a.B", and the repeat is removed below.
        if (name.is_static) {
            const std::size_t dot = written.rfind('.');
            if (dot != std::string_view::npos && dot != 0) views.push_back(written.substr(0, dot));
        }
        if (written.ends_with(".*")) written.remove_suffix(2);
        if (!written.empty()) views.push_back(written);
    }
    std::sort(views.begin(), views.end());
    views.erase(std::unique(views.begin(), views.end()), views.end());
    // Strings are made last, so repeated imports cost no allocation of their own.
    return std::vector<std::string>(views.begin(), views.end());
}

void read_source_declarations(std::string_view text, const TSLanguage* language, DeclarationReader read,
                              TextDeclarationReader read_text, const LexicalSyntax& syntax, SourceSummary& summary) {
    Result<treesitter::Parser> parser = treesitter::Parser::create(language);
    // Without a parser the summary is left as the caller filled it.
    if (!parser.ok()) return;
    Result<treesitter::Tree> parsed = parser->parse(text);
    std::vector<NameSpan> names;
    // When the text could not be parsed, the header is read from the text alone.
    if (!parsed.ok()) {
        summary.package = read_text(text, names);
        summary.imports = sorted_imports(text, names);
        return;
    }
    {
        // The tree belongs to this inner block, so its memory is released before the imports are
        // sorted.
        const treesitter::Tree tree = std::move(parsed.value());
        treesitter::TreePasses passes(text.size());
        const auto header = [&](std::string_view part) {
            std::vector<NameSpan> found;
            std::string package = read_text(part, found);
            // The spans count from the start of `part`, so they are looked up in `part` and not in
            // the whole text.
            return std::pair(std::move(package), sorted_imports(part, found));
        };
        // Where the error recovery may have folded the header into other nodes, the
        // header is read from the text, as for a file the parser gave up on.
        const bool in_error = treesitter::header_in_error(tree, text, header);
        summary.package = in_error ? read_text(text, names) : read(tree, text, names);
        if (passes.gave_up()) {
            // A pass that gave up may have left some of the names behind; they are dropped before
            // the text is read from the start.
            names.clear();
            summary.package = read_text(text, names);
        } else if (tree.has_error()) {
            const CodeMap code(text, syntax);
            // In a tree with errors, a name may have been taken from inside a comment or a string;
            // names that do not stand in code are removed.
            std::erase_if(names, [&](const NameSpan& name) { return !code.is_code(name.at); });
        }
    }
    summary.imports = sorted_imports(text, names);
}

// Applies `summarise` to the files of all units in one parallel run, so that a unit with many
// files does not hold up the others. The result has the shape of the input: out[u][i] belongs to
// units[u].files[i], and is empty for a file that could not be read.
std::vector<std::vector<std::optional<SourceSummary>>> summarise_unit_sources(
    const std::vector<UnitFiles>& units, SourceSummary (*summarise)(std::string_view text)) {
    // Pointers into `units`, which must stay unchanged until the run is over.
    std::vector<const fs::path*> files;
    for (const UnitFiles& unit : units) {
        for (const fs::path& path : unit.files) files.push_back(&path);
    }
    std::vector<std::optional<SourceSummary>> all =
        read_or_named(parallel_map(files,
                                   [summarise](const fs::path* path) -> Result<SourceSummary> {
                                       const treesitter::ParsingFile parsing(*path);
                                       Result<std::string> text = read_text_file(*path);
                                       if (!text.ok()) return text.error();
                                       return summarise(*text);
                                   }),
                      files, [](const fs::path* path) -> const fs::path& { return *path; });
    std::vector<std::vector<std::optional<SourceSummary>>> out(units.size());
    std::size_t next = 0;
    for (std::size_t u = 0; u < units.size(); ++u) {
        // Deals the flat list out again in the order it was gathered: with 2 and 3 files, results
        // 0 and 1 go to the first unit and 2 to 4 to the second.
        for (std::size_t i = 0; i < units[u].files.size(); ++i) out[u].push_back(std::move(all[next++]));
    }
    return out;
}

PackageOwners declare_package_owners(const std::vector<BuildUnit>& units, const std::vector<UnitFiles>& files,
                                     const std::vector<std::vector<std::optional<SourceSummary>>>& summaries) {
    PackageOwners owners;
    for (std::size_t u = 0; u < units.size(); ++u) {
        // The first main_count files decide who owns a package; files after them do not make their
        // unit an owner.
        for (std::size_t i = 0; i < files[u].main_count; ++i) {
            const std::optional<SourceSummary>& summary = summaries[u][i];
            // "default" stands for code without a package. It can occur in several units and so
            // identifies none.
            if (summary && summary->package != "default") owners.declare(summary->package, units[u].block.name);
        }
    }
    return owners;
}

std::set<std::string> outside_coordinates(const std::vector<BuildUnit>& units) {
    std::set<std::string> names;
    // The unit names are gathered in full first, as a dependency may name a unit that comes later
    // in the list.
    for (const BuildUnit& unit : units) names.insert(unit.block.name);
    std::set<std::string> outside;
    for (const BuildUnit& unit : units) {
        for (const DependencyReference& reference : unit.block.dependencies) {
            if (names.count(reference.package) == 0) outside.insert(reference.package);
        }
    }
    return outside;
}

// Compares a build coordinate with an import by turning ':' and '-' into dots:
// "org.acme:data-store" becomes "org.acme.data.store", which is found in
// "org.acme.data.store.Row". The match may start anywhere in the import.
bool matches_outside_coordinates(std::string_view import, const std::set<std::string>& coordinates) {
    for (const std::string& coordinate : coordinates) {
        std::string dotted = coordinate;
        for (char& c : dotted) {
            if (c == ':' || c == '-') c = '.';
        }
        if (import.find(dotted) != std::string_view::npos) return true;
    }
    return false;
}

// Makes blocks for the files from `begin` up to but not including `end`, so a caller can give main
// and other files a different `kind`. `files` and `summaries` share their index, and `end` must
// not exceed either.
std::vector<ClassFile> unit_file_blocks(const BuildUnit& unit, const UnitFiles& files,
                                        const std::vector<std::optional<SourceSummary>>& summaries, std::size_t begin,
                                        std::size_t end, core::BuildingBlockKind kind, core::Language language,
                                        const ImportResolver& resolver) {
    std::vector<ClassFile> blocks;
    for (std::size_t i = begin; i < end; ++i) {
        const std::optional<SourceSummary>& source = summaries[i];
        // A file without a summary gives no block, so the result can be shorter than the range.
        if (!source) continue;
        const std::string name = class_block_name(files.files[i]);
        core::BuildingBlock block = core::BuildingBlock::with_path(name, name, kind, language);
        block.source_path = source_path_below(files.files[i], unit.directory, unit.block.path);
        block.loc = source->loc;
        block.dependencies = resolve_imports(source->imports, resolver);
        blocks.push_back(ClassFile{source->package, std::move(block)});
    }
    return blocks;
}

std::string dotted_to_module_path(std::string_view dotted) {
    std::string out;
    // A dot grows by one character as "::", so names with up to eight dots fit without a second
    // allocation.
    out.reserve(dotted.size() + 8);
    for (char c : dotted) {
        if (c == '.')
            out += "::";
        else
            out += c;
    }
    return out;
}

// Turns imports into references, in their order. `resolver.owners` must be set; the unit names and
// outside coordinates may be null, which leaves out that step. An import that no step recognises
// gives no reference.
std::vector<DependencyReference> resolve_imports(const std::vector<std::string>& imports,
                                                 const ImportResolver& resolver) {
    std::vector<DependencyReference> out;
    for (const std::string& import : imports) {
        bool platform = false;
        for (std::string_view prefix : resolver.platform_prefixes) platform = platform || import.starts_with(prefix);
        // Platform imports are dropped before any lookup, so a unit cannot claim them.
        if (platform) continue;
        std::optional<std::string> owner = resolver.owners->owner_of(import);
        // The declared packages decide first; the unit's name is a fallback for imports that no
        // declared package covers.
        if (!owner && resolver.unit_names != nullptr) owner = owner_by_unit_name(import, *resolver.unit_names);
        if (owner) {
            out.push_back(
                DependencyReference::create(std::move(*owner), dotted_to_module_path(import), import_item(import)));
            continue;
        }
        if (resolver.outside_coordinates != nullptr &&
            matches_outside_coordinates(import, *resolver.outside_coordinates)) {
            // An import that matches an outside library gets an empty package and no module path,
            // which sets it apart from a reference to a unit.
            out.push_back(DependencyReference::create("", std::nullopt, import_item(import)));
        }
    }
    return out;
}

// Looks for a source folder, not for files in it: an empty one is enough.
bool has_source_code(const fs::path& directory, const BuildUnitRules& rules) {
    for (const std::string& candidate : rules.source_candidates) {
        if (is_dir(directory / candidate)) return true;
    }
    return false;
}

// The first build file found decides, and the others are not consulted: Gradle settings, then a
// Maven pom, then a lone Gradle script. A root with both settings.gradle and pom.xml is read as
// Gradle. Settings come before the root script because they list the subprojects.
Result<std::vector<BuildUnit>> find_build_units(const fs::path& root, const BuildUnitRules& rules) {
    if (path_exists(root / "settings.gradle.kts"))
        return read_gradle_settings(root, root / "settings.gradle.kts", rules);
    if (path_exists(root / "settings.gradle")) return read_gradle_settings(root, root / "settings.gradle", rules);
    if (path_exists(root / "pom.xml")) return read_maven_project(root, rules);
    if (path_exists(root / "build.gradle.kts") || path_exists(root / "build.gradle")) {
        Result<BuildUnit> unit = read_gradle_unit(root, root, rules, true);
        if (!unit.ok()) return unit.error();
        std::vector<BuildUnit> units;
        units.push_back(std::move(unit).value());
        return units;
    }
    return Result<std::vector<BuildUnit>>::failure(fmt::format(
        "No settings.gradle.kts, settings.gradle, build.gradle.kts, or pom.xml found at {}", path_display(root)));
}

}  // namespace quillmesh::scanner
