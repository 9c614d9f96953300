#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quillmesh::core {

// The nine scanned languages. The code is the index of the language's scanner in
// the scanner table; TypeScript is scanned as JavaScript.
enum class Language : std::uint8_t {
    Rust = 0,
    JavaScript = 1,
    Php = 2,
    Python = 3,
    Kotlin = 4,
    Java = 5,
    Go = 6,
    CSharp = 7,
    Dart = 8,
};

inline constexpr std::array<Language, 9> kAllLanguages = {
    Language::Rust, Language::JavaScript, Language::Php,    Language::Python, Language::Kotlin,
    Language::Java, Language::Go,         Language::CSharp, Language::Dart,
};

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
