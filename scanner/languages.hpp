#pragma once

// What the scanners know of each language, one row per language in code order
// (scanner/languages.cpp): its scanner, its grammar, the files that mark a directory as
// holding it, the manifest its scanner starts at, the extensions of its sources and the
// folders its ecosystem fills with build output or dependencies. Its names are in
// core/language.cpp. Detection, the scanner factory, the exclusion rules and the
// history's test for changed sources all read this table; adding a language is a row
// here (see CONTRIBUTING.md).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/language.hpp"
#include "scanner/contract.hpp"
#include "scanner/treesitter/languages.hpp"

namespace quillmesh::scanner {

// What shows that a directory holds a language: one of `files` in it, or an entry
// whose extension is one of `extensions`; failing that, a subfolder (down to
// `nested_depth` levels of them) that holds `nested_file` or an entry with the extension
// `nested_extension`. With a `source_folder` (a Gradle or Maven build) the files alone
// are not enough: that folder must be in the directory or in one of its subfolders.
// Unused places are empty.
struct MarkerFiles {
    std::array<std::string_view, 6> files{};
    std::array<std::string_view, 3> extensions{};
    std::string_view nested_file;
    std::string_view nested_extension;
    std::uint8_t nested_depth = 0;
    std::string_view source_folder;
};

// Which references to packages outside a scan stay in it when the scan keeps none
// (`ScanConfig::keep_external_references` false): every one, as the imports of a
// Python or JavaScript package say what it uses from outside; only the dependencies
// its manifests declare (named, without a location); or none.
enum class OutsideReferences : std::uint8_t { All, Declared, None };

struct LanguageDescription {
    core::Language language = core::Language::Rust;
    // The scanner the factory runs; it lives as long as the process and holds no state.
    const Scanner* scanner = nullptr;
    // The grammar of its sources (JavaScript's also reads TypeScript, TSX and Svelte).
    treesitter::Grammar grammar = treesitter::Grammar::Rust;
    // How the debug line "{} language detected" names it.
    std::string_view detected_as;
    MarkerFiles markers;
    // The file a directory needs for the scanner to start there; empty: wherever the
    // markers are found.
    std::string_view manifest;
    // Extensions (lower case, no dot) of the files whose change can change its scan:
    // every one of `read_extensions`, and a few more files of its ecosystem (cjs, astro,
    // kts).
    std::array<std::string_view, 9> extensions{};
    // Folder names (lower case) its tools fill with output, dependencies or caches:
    // never scanned, in any language.
    std::array<std::string_view, 3> excluded_folders{};
    // The files its scanner reads before its sources, by name or by extension (lower
    // case, no dot): a change to one can change its scan.
    std::array<std::string_view, 5> build_files{};
    std::array<std::string_view, 3> build_file_extensions{};
    // The sources its scanner reads (extensions as written), the kind of block it makes
    // for one of them, and where it looks for them, as the warning about sources it did
    // not read names it (scanner/unread_sources.hpp).
    std::array<std::string_view, 7> read_extensions{};
    core::BuildingBlockKind file_kind = core::BuildingBlockKind::Module;
    std::string_view read_from;
    OutsideReferences outside_kept = OutsideReferences::None;
};

// The names of a list of the table up to its first unused place.
template <std::size_t N>
constexpr std::span<const std::string_view> listed(const std::array<std::string_view, N>& names) {
    std::size_t count = 0;
    while (count < N && !names[count].empty()) ++count;
    return {names.data(), count};
}

// Every language's row, in code order.
std::span<const LanguageDescription, core::kLanguageCount> language_descriptions();
const LanguageDescription& describe(core::Language language);
// The grammar of the language's sources, as its row names it.
const TSLanguage* language_grammar(core::Language language);

// Whether a file name (no folder) has one of the extensions the language's scanner
// reads (`read_extensions`): the one test every scanner applies to its files.
bool is_source_file_of(core::Language language, std::string_view name);

// Whether a folder of this name (already lower-cased) is one that a language's tools
// fill, or a scratch folder ("tmp", "temp").
bool is_excluded_folder_name(std::string_view lowered);

}  // namespace quillmesh::scanner
