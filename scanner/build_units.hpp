#pragma once

// The build units of a Gradle or Maven repository, shared by the Java and the
// Kotlin scanner: the subprojects a settings script includes, the modules of a
// pom.xml (read through nested aggregators), or a single build at the root. Each
// unit is a Module block with its name, its path below the root and the
// dependencies its build file declares, together with the directory it lives in,
// so the module scanners never have to search for it again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/language.hpp"
#include "core/result.hpp"
#include "core/workspace.hpp"
#include "log/log.hpp"
#include "scanner/class_tree.hpp"
#include "scanner/gradle_script.hpp"
#include "scanner/parallel.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner {

struct LexicalSyntax;

struct BuildUnit {
    core::BuildingBlock block;
    std::filesystem::path directory;
};

// What differs between the Java and the Kotlin finder.
struct BuildUnitRules {
    core::Language language = core::Language::Java;
    // Directories below a unit that hold sources, in the order they are tried.
    std::vector<std::string> source_candidates;
    // Whether a Gradle root beside subprojects needs sources to be a unit.
    bool root_unit_needs_sources = true;
    // Whether "<directory name>.gradle" counts as a unit's build script.
    bool named_build_file = true;
    // Readers of build scripts in Kotlin notation (.gradle.kts) and Groovy notation
    // (.gradle): the script's text and its path, for warnings.
    using ScriptReader = std::vector<GradleDeclaration> (*)(std::string_view text, const std::filesystem::path& file);
    ScriptReader read_kotlin_build = nullptr;
    ScriptReader read_groovy_build = nullptr;
};

// The units in discovery order: subprojects or modules in the order of the
// settings script or pom.xml, the root unit last. Fails when the root holds no
// settings script, pom.xml or build script, or when the only unit cannot be read.
// Units whose directory lies outside the root are skipped with a WARN.
Result<std::vector<BuildUnit>> find_build_units(const std::filesystem::path& root, const BuildUnitRules& rules);

// Keeps the units whose name is one of `names` (keep_selected_packages on their blocks).
void keep_selected_units(std::vector<BuildUnit>& units, const std::vector<std::string>& names);

// The files below `directory`, a source folder of the unit in `unit_directory`,
// that the scanner of `language` reads (`is_source_file_of`), in walk order (names sorted);
// entries excluded by the fixed names or the ignore list, taken below `directory`,
// are skipped, and so are the subtrees in `skipped` (handed over as full paths).
// Links that lead out of `directory` are not followed, and a `directory` that
// resolves outside the unit's folder is not walked; their warnings go to `log`.
// Fails with the walk's error, a folder that cannot be listed among them
// (`unlistable_directory_error`): its sources would otherwise be lost without a word.
Result<std::vector<std::filesystem::path>> collect_source_files(
    const std::filesystem::path& directory, const std::filesystem::path& unit_directory,
    const std::optional<std::vector<std::string>>& ignore_paths, core::Language language, HeldLog& log,
    const std::vector<std::filesystem::path>& skipped = {});

// The first of `candidates` that is a directory below `directory`.
std::optional<std::filesystem::path> first_directory(const std::filesystem::path& directory,
                                                     const std::vector<std::string>& candidates);

// What a module scanner reads from one source file.
struct SourceSummary {
    std::string package = "default";  // "default" when the file declares none
    // Sorted and without repeats, so references come out in a fixed order. A list
    // rather than a set: a generated file can import hundreds of thousands of names,
    // and a set's node for each costs twice the name itself.
    std::vector<std::string> imports;
    std::uint64_t loc = 0;
};

// Where an imported name stands in a parsed text: offsets, as every parsed text is
// below 4 GiB, so that a generated file of hundreds of thousands of imports lists
// them in a few megabytes while its tree lives, and writes the names out once the
// tree is gone, into the memory it gave back.
struct NameSpan {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
    bool is_static = false;  // a Java static import: its owner (the name up to its last dot) is imported too

    std::string_view in(std::string_view text) const { return text.substr(at, size); }
};

// The imports of a file from the names it writes: each without blanks and without a
// trailing ".*", sorted, without repeats and empty names. The names are sorted as
// views of the text, not as strings, which cost twice as much to sort.
std::vector<std::string> sorted_imports(std::string_view text, const std::vector<NameSpan>& names);

// What a language's reader finds in the tree of a source: the package it declares
// ("default" for none) and, in `imports`, where the imported names stand.
using DeclarationReader = std::string (*)(const treesitter::Tree& tree, std::string_view text,
                                          std::vector<NameSpan>& imports);

// The same read from the text alone, for a source the parser gave up on.
using TextDeclarationReader = std::string (*)(std::string_view text, std::vector<NameSpan>& imports);

// The package and imports of a source parsed with `language` and read by `read`,
// into `summary`; the tree is freed before the names are written out. A text the
// parser gives up on is read by `read_text` instead: padding a file past the parser's
// budget must not hide what it imports. In a tree with errors, an import that the
// language's lexer (`syntax`) places in a comment or a string is none.
void read_source_declarations(std::string_view text, const TSLanguage* language, DeclarationReader read,
                              TextDeclarationReader read_text, const LexicalSyntax& syntax, SourceSummary& summary);

// The source files of one unit, main sources first.
struct UnitFiles {
    std::vector<std::filesystem::path> files;
    std::size_t main_count = 0;
};

// Reads and summarises every file of every unit once, all units' files in one
// parallel pass; per unit, in file order, nothing for a file that cannot be read.
std::vector<std::vector<std::optional<SourceSummary>>> summarise_unit_sources(
    const std::vector<UnitFiles>& units, SourceSummary (*summarise)(std::string_view text));

// The owners of the packages that the main sources of the units declare, from
// every file's package header, units in order.
PackageOwners declare_package_owners(const std::vector<BuildUnit>& units, const std::vector<UnitFiles>& files,
                                     const std::vector<std::vector<std::optional<SourceSummary>>>& summaries);

// The declared dependencies of the units that name no unit (group:artifact texts).
std::set<std::string> outside_coordinates(const std::vector<BuildUnit>& units);

// Whether an import contains one of the coordinates, ":" and "-" read as ".".
bool matches_outside_coordinates(std::string_view import, const std::set<std::string>& coordinates);

// What resolving imports knows about the workspace.
struct ImportResolver {
    const PackageOwners* owners = nullptr;
    // The units in order; an import that no declared package claims belongs to the
    // first unit one of its segments names.
    const std::vector<std::string>* unit_names = nullptr;
    // Declared dependencies that name no unit (group:artifact), for outside references.
    const std::set<std::string>* outside_coordinates = nullptr;
    // Imports of the platform, which never name a unit ("java.", ...).
    std::vector<std::string_view> platform_prefixes;
};

// One reference per import that belongs to a unit by the packages the units
// declare, or else by a segment that names a unit (package = the unit, module
// path = the import, item = its last segment when that names a type). A platform import gives none; a library
// import gives one only when it contains a declared outside coordinate (then with an
// empty package and no module path).
std::vector<core::DependencyReference> resolve_imports(const std::vector<std::string>& imports,
                                                       const ImportResolver& resolver);

// The blocks of the files begin..end of one unit, in file order: one block of `kind`
// per file that could be read, named by its stem, with its line count and resolved
// imports, under the package it declares, and the file's place (the unit's path
// joined with the file's path below the unit's directory) as its source path.
std::vector<ClassFile> unit_file_blocks(const BuildUnit& unit, const UnitFiles& files,
                                        const std::vector<std::optional<SourceSummary>>& summaries, std::size_t begin,
                                        std::size_t end, core::BuildingBlockKind kind, core::Language language,
                                        const ImportResolver& resolver);

// What building one unit's block is given: the unit, its files, their summaries, and
// the resolver of the whole workspace.
struct ListedUnit {
    const BuildUnit& unit;
    const UnitFiles& files;
    const std::vector<std::optional<SourceSummary>>& summaries;
    const ImportResolver& resolver;

    // `unit_file_blocks` of this unit's files begin..end.
    std::vector<ClassFile> file_blocks(std::size_t begin, std::size_t end, core::BuildingBlockKind kind,
                                       core::Language language) const {
        return unit_file_blocks(unit, files, summaries, begin, end, kind, language, resolver);
    }
};

// A language's resolver of imports over the packages the units declare.
using ResolverMaker = ImportResolver (*)(const PackageOwners& owners, const std::vector<std::string>& unit_names,
                                         const std::set<std::string>& outside_coordinates);

// The scan of a Gradle or Maven workspace's units, the same for Java and Kotlin; the
// languages differ in which folders they list, how they read a file, which imports
// belong to the platform, and how they arrange a unit's files into blocks.
//
// `list(unit)` lists a unit's sources, all units in parallel: a value with the
// `UnitFiles files` and the `HeldLog log` of the listing, and whatever else the
// language keeps; the logs are written in unit order. Every file is then summarised
// once with `summarise`, the packages the main sources declare give the resolver that
// `make_resolver` makes, and `build(unit, sources, listed)` gives each unit's block,
// again in parallel. The files have been moved from `sources` into `listed.files`.
template <class List, class Build>
Result<std::vector<core::BuildingBlock>> scan_build_units(const std::vector<BuildUnit>& units, List&& list,
                                                          SourceSummary (*summarise)(std::string_view text),
                                                          ResolverMaker make_resolver, Build&& build) {
    auto listed = parallel_try_map(units, std::forward<List>(list));
    if (!listed.ok()) return listed.error();
    std::vector<UnitFiles> files;
    files.reserve(listed->size());
    for (auto& sources : *listed) {
        sources.log.write();
        files.push_back(std::move(sources.files));
    }

    const std::vector<std::vector<std::optional<SourceSummary>>> summaries = summarise_unit_sources(files, summarise);
    const PackageOwners owners = declare_package_owners(units, files, summaries);
    const std::set<std::string> outside = outside_coordinates(units);
    std::vector<std::string> unit_names;
    for (const BuildUnit& unit : units) unit_names.push_back(unit.block.name);
    const ImportResolver resolver = make_resolver(owners, unit_names, outside);

    std::vector<std::size_t> order(units.size());
    for (std::size_t u = 0; u < units.size(); ++u) order[u] = u;
    return parallel_map(order, [&](std::size_t u) {
        return build(units[u], std::as_const((*listed)[u]), ListedUnit{units[u], files[u], summaries[u], resolver});
    });
}

// "a.b.C" as the module path "a::b::C".
std::string dotted_to_module_path(std::string_view dotted);

// Whether one of the rules' source directories exists below `directory`.
bool has_source_code(const std::filesystem::path& directory, const BuildUnitRules& rules);

}  // namespace quillmesh::scanner
