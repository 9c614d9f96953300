#pragma once

// The scanned languages and their names. A language is one entry of QUILLMESH_LANGUAGES
// and one row in each table of languages: its names in core/language.cpp, and what the
// scanners know of it (scanner, grammar, marker files, extensions, excluded folders) in
// scanner/languages.cpp. Each table is checked against the list when it compiles, so a
// language missing from one is a build error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

// The scanned languages in code order: a language's code is its place in this list
// and its row in every table of languages. Each name is the enumerator and the variant
// name that log lines show.
#define QUILLMESH_LANGUAGES(X) X(Rust) X(JavaScript) X(Php) X(Python) X(Kotlin) X(Java) X(Go) X(CSharp) X(Dart)

namespace quillmesh::core {

// TypeScript is scanned as JavaScript.
enum class Language : std::uint8_t {
#define QUILLMESH_LANGUAGE_ENUMERATOR(name) name,
    QUILLMESH_LANGUAGES(QUILLMESH_LANGUAGE_ENUMERATOR)
#undef QUILLMESH_LANGUAGE_ENUMERATOR
};

// Every language, in code order.
inline constexpr std::array kAllLanguages = {
#define QUILLMESH_LANGUAGE_VALUE(name) Language::name,
    QUILLMESH_LANGUAGES(QUILLMESH_LANGUAGE_VALUE)
#undef QUILLMESH_LANGUAGE_VALUE
};
inline constexpr std::size_t kLanguageCount = kAllLanguages.size();

// Lower-case id: the JSON form and the name of a language's group block.
std::string_view language_id(Language language);
// Display name ("C#", "PHP", ...), used in messages and reports.
std::string_view language_display_name(Language language);
// Variant identifier ("CSharp", "Php", ...), used where a log line lists languages.
std::string_view language_variant_name(Language language);
// The text lower-cased for comparison with ASCII names: of the full Unicode lower-case
// mapping only the characters that lower-case into ASCII matter, the ASCII capitals
// and the Kelvin sign (U+212A, lower-cased to 'k'). Every other character keeps its
// bytes, which can never equal an ASCII name, exactly as with the full mapping.
std::string lower_case_for_ascii_match(std::string_view text);
// Parses a language name case-insensitively (full Unicode lower-casing), with aliases.
Result<Language> language_from_str(std::string_view text);

}  // namespace quillmesh::core
