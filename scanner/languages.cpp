/*
 * Keeps one constant table of what the scanners know per language and answers lookups against it.
 * The table points at the scanner objects defined ahead of it, and two compile-time checks hold
 * its rows to the language order and its extension lists to each other. Questions about one
 * language go through describe, which uses the language's numeric value as the row index, so the
 * order of rows matters as much as their content. Folder exclusion instead searches the rows of
 * all languages, whichever one is being scanned. The table is constexpr, so threads can read it
 * without locking.
 */
#include "scanner/languages.hpp"

#include <algorithm>

#include "core/ascii.hpp"

#include "scanner/csharp/csharp_scanner.hpp"
#include "scanner/dart/dart_scanner.hpp"
#include "scanner/go/go_scanner.hpp"
#include "scanner/java/java_scanner.hpp"
#include "scanner/javascript/javascript_scanner.hpp"
#include "scanner/kotlin/kotlin_scanner.hpp"
#include "scanner/php/php_scanner.hpp"
#include "scanner/python/python_scanner.hpp"
#include "scanner/rust/rust_scanner.hpp"

namespace quillmesh::scanner {

namespace {

using core::BuildingBlockKind;
using core::Language;
using treesitter::Grammar;

// The table below stores the addresses of these objects. An object at namespace scope has a fixed
// address, which a constexpr table may hold even where the object itself is not constexpr. They
// have to be declared ahead of kDescriptions, and a new language needs its object here as well as
// its row.
const RustScanner kRustScanner;
const javascript::JavaScriptScanner kJavaScriptScanner;
const php::PhpScanner kPhpScanner;
const python::PythonScanner kPythonScanner;
const kotlin::KotlinScanner kKotlinScanner;
const java::JavaScanner kJavaScanner;
const go::GoScanner kGoScanner;
const csharp::CSharpScanner kCSharpScanner;
const dart::DartScanner kDartScanner;

// The build files of Gradle and Maven, which Kotlin and Java share.
constexpr std::array<std::string_view, 6> kJvmBuildFiles = {
    "settings.gradle.kts", "settings.gradle", "build.gradle.kts", "build.gradle", "gradlew", "pom.xml",
};

// Every field of every row is written out, unused ones as {}: a row reads whole.
constexpr std::array<LanguageDescription, core::kLanguageCount> kDescriptions = {{
    {
        .language = Language::Rust,
        .scanner = &kRustScanner,
        .grammar = Grammar::Rust,
        .detected_as = "Rust",
        .markers = {.files = {"Cargo.toml", "Cargo.lock"},
                    .extensions = {},
                    .nested_file = {},
                    .nested_extension = {},
                    .nested_depth = 0,
                    .source_folder = {}},
        .manifest = "Cargo.toml",
        .extensions = {"rs"},
        .excluded_folders = {"target"},
        .build_files = {"Cargo.toml"},
        .build_file_extensions = {},
        .read_extensions = {"rs"},
        .file_kind = BuildingBlockKind::Module,
        .read_from = "the modules that the files at the top of each Cargo package's src folder (or its manifest's "
                     "target paths) declare",
        .outside_kept = OutsideReferences::Declared,
    },
    {
        .language = Language::JavaScript,
        .scanner = &kJavaScriptScanner,
        .grammar = Grammar::JavaScript,
        .detected_as = "JavaScript/TypeScript",
        .markers = {.files = {"package.json", "yarn.lock", "package-lock.json", "pnpm-lock.yaml"},
                    .extensions = {},
                    .nested_file = {},
                    .nested_extension = {},
                    .nested_depth = 0,
                    .source_folder = {}},
        .manifest = "package.json",
        .extensions = {"js", "jsx", "ts", "tsx", "mjs", "cjs", "svelte", "vue", "astro"},
        .excluded_folders = {"node_modules", "dist", "coverage"},
        .build_files = {"package.json", "pnpm-workspace.yaml"},
        .build_file_extensions = {},
        .read_extensions = {"js", "ts", "jsx", "tsx", "mjs", "vue", "svelte"},
        .file_kind = BuildingBlockKind::Module,
        .read_from = "the folder of each package.json",
        .outside_kept = OutsideReferences::All,
    },
    {
        .language = Language::Php,
        .scanner = &kPhpScanner,
        .grammar = Grammar::Php,
        .detected_as = "PHP",
        .markers = {.files = {"composer.json", "composer.lock"},
                    .extensions = {},
                    .nested_file = {},
                    .nested_extension = {},
                    .nested_depth = 0,
                    .source_folder = {}},
        .manifest = "composer.json",
        .extensions = {"php"},
        .excluded_folders = {"vendor"},
        .build_files = {"composer.json"},
        .build_file_extensions = {},
        .read_extensions = {"php"},
        .file_kind = BuildingBlockKind::Module,
        .read_from = "the folders that composer.json's PSR-4 autoload section maps",
        .outside_kept = OutsideReferences::Declared,
    },
    {
        .language = Language::Python,
        .scanner = &kPythonScanner,
        .grammar = Grammar::Python,
        .detected_as = "Python",
        .markers = {.files = {"pyproject.toml", "setup.py", "setup.cfg", "requirements.txt", "Pipfile"},
                    .extensions = {},
                    .nested_file = "__init__.py",
                    .nested_extension = {},
                    .nested_depth = 1,
                    .source_folder = {}},
        .manifest = {},
        .extensions = {"py", "pyi"},
        .excluded_folders = {"venv", "__pycache__"},
        .build_files = {"pyproject.toml", "setup.py", "setup.cfg", "requirements.txt", "Pipfile"},
        .build_file_extensions = {},
        .read_extensions = {"py", "pyi"},
        .file_kind = BuildingBlockKind::Module,
        .read_from = "src, lib or the folder itself of each Python project",
        .outside_kept = OutsideReferences::All,
    },
    {
        .language = Language::Kotlin,
        .scanner = &kKotlinScanner,
        .grammar = Grammar::Kotlin,
        .detected_as = "Kotlin",
        .markers = {.files = kJvmBuildFiles,
                    .extensions = {},
                    .nested_file = {},
                    .nested_extension = {},
                    .nested_depth = 0,
                    .source_folder = "src/main/kotlin"},
        .manifest = {},
        .extensions = {"kt", "kts"},
        .excluded_folders = {"build"},
        .build_files = {"pom.xml"},
        .build_file_extensions = {"gradle", "kts"},
        .read_extensions = {"kt"},
        .file_kind = BuildingBlockKind::File,
        .read_from =
            "src/main/kotlin, src/main/java or src, with src/test and src/androidTest, of each Gradle or Maven "
            "unit",
        .outside_kept = OutsideReferences::Declared,
    },
    {
        .language = Language::Java,
        .scanner = &kJavaScanner,
        .grammar = Grammar::Java,
        .detected_as = "Java",
        .markers = {.files = kJvmBuildFiles,
                    .extensions = {},
                    .nested_file = {},
                    .nested_extension = {},
                    .nested_depth = 0,
                    .source_folder = "src/main/java"},
        .manifest = {},
        .extensions = {"java"},
        .excluded_folders = {"build", "target"},
        .build_files = {"pom.xml"},
        .build_file_extensions = {"gradle", "kts"},
        .read_extensions = {"java"},
        .file_kind = BuildingBlockKind::Class,
        .read_from = "src/main/java or src, with src/test/java, of each Gradle or Maven unit",
        .outside_kept = OutsideReferences::None,
    },
    {
        .language = Language::Go,
        .scanner = &kGoScanner,
        .grammar = Grammar::Go,
        .detected_as = "Go",
        .markers = {.files = {"go.mod", "go.work"},
                    .extensions = {},
                    .nested_file = "go.mod",
                    .nested_extension = {},
                    .nested_depth = 1,
                    .source_folder = {}},
        .manifest = {},
        .extensions = {"go"},
        .excluded_folders = {"vendor"},
        .build_files = {"go.mod", "go.work"},
        .build_file_extensions = {},
        .read_extensions = {"go"},
        .file_kind = BuildingBlockKind::File,
        .read_from = "the folder of each go.mod module",
        .outside_kept = OutsideReferences::Declared,
    },
    {
        .language = Language::CSharp,
        .scanner = &kCSharpScanner,
        .grammar = Grammar::CSharp,
        .detected_as = "C#",
        .markers = {.files = {},
                    .extensions = {"sln", "slnx", "csproj"},
                    .nested_file = {},
                    .nested_extension = "csproj",
                    .nested_depth = 1,
                    .source_folder = {}},
        .manifest = {},
        .extensions = {"cs"},
        .excluded_folders = {"obj"},
        .build_files = {},
        .build_file_extensions = {"sln", "slnx", "csproj"},
        .read_extensions = {"cs"},
        .file_kind = BuildingBlockKind::Class,
        .read_from = "the folder of each .csproj project",
        .outside_kept = OutsideReferences::None,
    },
    {
        .language = Language::Dart,
        .scanner = &kDartScanner,
        .grammar = Grammar::Dart,
        .detected_as = "Dart",
        .markers = {.files = {"pubspec.yaml"},
                    .extensions = {},
                    .nested_file = "pubspec.yaml",
                    .nested_extension = {},
                    .nested_depth = 2,
                    .source_folder = {}},
        .manifest = {},
        .extensions = {"dart"},
        .excluded_folders = {"build"},
        .build_files = {"pubspec.yaml"},
        .build_file_extensions = {},
        .read_extensions = {"dart"},
        .file_kind = BuildingBlockKind::File,
        .read_from = "the folder of each pubspec.yaml package",
        .outside_kept = OutsideReferences::Declared,
    },
}};

// A row left out leaves a row of defaults behind (the first language, no scanner).
constexpr bool one_row_per_language_in_code_order() {
    // One index runs over both arrays, so a row in the wrong place fails just as a missing one
    // does. With the Go and C# rows swapped, row 6 would say CSharp where kAllLanguages[6] is Go,
    // and the result would be false.
    for (std::size_t i = 0; i < core::kLanguageCount; ++i) {
        const LanguageDescription& row = kDescriptions[i];
        // Only the fields no language can do without are tested. An empty first place makes a
        // whole list count as empty, because listed() stops there, and then no file would match
        // the language. Fields such as manifest, markers.files and build_files may be empty:
        // Python has no manifest, and C# names its build files by extension alone.
        if (row.language != core::kAllLanguages[i] || row.scanner == nullptr || row.detected_as.empty() ||
            row.extensions[0].empty() || row.read_extensions[0].empty() || row.read_from.empty()) {
            return false;
        }
    }
    return true;
}
// describe() trusts the position of a row without looking at its language field, so a misplaced
// row would silently hand one language the scanner and grammar of another. Here it stops the build
// instead.
static_assert(one_row_per_language_in_code_order(),
              "kDescriptions needs one row per language of QUILLMESH_LANGUAGES, in the same order");

// A change to a file the scanner reads can change its scan, so history measures the
// commit that makes it: every read extension is among `extensions`.
constexpr bool every_read_extension_counts_as_a_change() {
    // The check runs one way only. JavaScript lists cjs and astro in extensions without reading
    // them as sources, and that passes; a source extension absent from extensions does not.
    for (std::size_t i = 0; i < core::kLanguageCount; ++i) {
        const LanguageDescription& row = kDescriptions[i];
        // The first empty place ends the list, as in listed(). Entries must therefore be packed to
        // the front: a name written after a gap would be neither checked here nor matched at run
        // time.
        for (std::size_t r = 0; r < row.read_extensions.size() && !row.read_extensions[r].empty(); ++r) {
            bool listed = false;
            // The comparison is exact, so a read extension written in upper case fails unless
            // extensions holds the same spelling. Unused places in extensions cannot match by
            // accident, since the loop above lets only non-empty read extensions through.
            for (std::size_t e = 0; e < row.extensions.size(); ++e)
                listed = listed || row.extensions[e] == row.read_extensions[r];
            // One unlisted extension is enough to fail the whole table.
            if (!listed) return false;
        }
    }
    return true;
}
// Moving kts into Kotlin's read_extensions would still compile, because its extensions already
// hold it. Adding a new extension to read_extensions alone would not.
static_assert(every_read_extension_counts_as_a_change(),
              "a row's extensions must hold each of its read_extensions (lower case, as history compares)");

// Folders no ecosystem owns that hold nothing worth scanning.
constexpr std::array<std::string_view, 2> kScratchFolders = {"tmp", "temp"};

}  // namespace

// The span looks straight into the table, so the rows and the names in them stay valid for the
// whole run and callers need not copy them.
std::span<const LanguageDescription, core::kLanguageCount> language_descriptions() { return kDescriptions; }

// The reference points at the same row that language_descriptions() exposes, so the addresses of
// the two can be compared.
const LanguageDescription& describe(core::Language language) {
    // There is no range check: the value must be one of the enumerators, numbered from 0 to
    // kLanguageCount - 1 in row order. A number cast from outside input has to be checked before
    // it gets here.
    return kDescriptions[static_cast<std::size_t>(language)];
}

// The row decides the grammar, so a language can be given another one by changing its row alone.
const TSLanguage* language_grammar(core::Language language) {
    return treesitter::grammar_language(describe(language).grammar);
}

// The answer depends on the name alone; the file is not opened. Callers pass a bare file name,
// because the test for a leading dot looks at position 0 and would miss a hidden file behind a
// folder.
bool is_source_file_of(core::Language language, std::string_view name) {
    // The last dot counts, so "app.test.ts" has the extension "ts". A name without a dot, or one
    // ending in a dot such as "notes.", has none and is refused.
    const std::size_t dot = name.rfind('.');
    // "x/.py" has no extension: the dot starts a hidden name.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    // At least one character follows the dot here, as the test above has refused names that end in
    // one.
    const std::string_view extension = name.substr(dot + 1);
    // read_extensions is the list to use, not the wider extensions. "build.gradle.kts" is thus no
    // Kotlin source, although a change to a kts file counts as a change for Kotlin, while
    // "Main.kt" is one.
    for (const std::string_view wanted : listed(describe(language).read_extensions)) {
        // PHP reads x.PHP as it reads x.php; the other scanners compare exactly.
        if (language == core::Language::Php ? core::equal_ignoring_ascii_case(extension, wanted) : extension == wanted)
            return true;
    }
    return false;
}

// The caller lower-cases the name first. "Build" passed as written would match nothing, since the
// names in the table are lower case and the comparison is exact.
bool is_excluded_folder_name(std::string_view lowered) {
    // This test has to come first. The search below covers whole arrays with their unused places,
    // which are empty strings, so an empty name would match the first row that has a free place
    // and count as excluded.
    if (lowered.empty()) return false;
    if (std::find(kScratchFolders.begin(), kScratchFolders.end(), lowered) != kScratchFolders.end()) return true;
    // All rows are asked, not just that of the language being scanned: "node_modules" is left out
    // of a Python scan and "target" out of a Go scan. A folder name added to one row therefore
    // hides such folders from every other language too.
    return std::any_of(kDescriptions.begin(), kDescriptions.end(), [&](const LanguageDescription& row) {
        return std::find(row.excluded_folders.begin(), row.excluded_folders.end(), lowered) !=
               row.excluded_folders.end();
    });
}

}  // namespace quillmesh::scanner
