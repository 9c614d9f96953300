#include "core/language.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"

namespace quillmesh::core {

namespace {

// The names of one language. The page keeps the display names of its own
// (page/src/lib/languages.js); a test holds the two together.
struct LanguageNames {
    Language language;
    std::string_view id;
    std::string_view display;
    std::array<std::string_view, 3> aliases;  // further names `-l` takes; unused places empty
    std::string_view listed_alias;            // the alias the list of supported names shows
};

constexpr std::array<LanguageNames, kLanguageCount> kNames = {{
    {Language::Rust, "rust", "Rust", {}, {}},
    {Language::JavaScript, "javascript", "JavaScript", {"js", "ts", "typescript"}, "typescript"},
    {Language::Php, "php", "PHP", {}, {}},
    {Language::Python, "python", "Python", {"py"}, {}},
    {Language::Kotlin, "kotlin", "Kotlin", {"kt"}, {}},
    {Language::Java, "java", "Java", {}, {}},
    {Language::Go, "go", "Go", {"golang"}, {}},
    {Language::CSharp, "csharp", "C#", {"cs", "c#"}, {}},
    {Language::Dart, "dart", "Dart", {"flutter"}, {}},
}};

// A row left out leaves a row of defaults behind (the first language, no id).
constexpr bool one_row_per_language_in_code_order() {
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
        if (kNames[i].language != kAllLanguages[i] || kNames[i].id.empty() || kNames[i].display.empty()) return false;
    }
    return true;
}
static_assert(one_row_per_language_in_code_order(),
              "kNames needs one row per language of QUILLMESH_LANGUAGES, in the same order");

constexpr std::array<std::string_view, kLanguageCount> kVariantNames = {
#define QUILLMESH_LANGUAGE_TEXT(name) #name,
    QUILLMESH_LANGUAGES(QUILLMESH_LANGUAGE_TEXT)
#undef QUILLMESH_LANGUAGE_TEXT
};

const LanguageNames& names(Language language) { return kNames[static_cast<std::size_t>(language)]; }

// "rust, javascript (also typescript), php, ...".
std::string supported_names() {
    std::string out;
    for (const LanguageNames& row : kNames) {
        if (!out.empty()) out += ", ";
        out += row.id;
        if (!row.listed_alias.empty()) out += fmt::format(" (also {})", row.listed_alias);
    }
    return out;
}

}  // namespace

std::string lower_case_for_ascii_match(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x84 &&
            static_cast<unsigned char>(text[i + 2]) == 0xAA) {
            out.push_back('k');
            i += 2;
        } else {
            out.push_back(ascii_lower(static_cast<char>(c)));
        }
    }
    return out;
}

std::string_view language_id(Language language) { return names(language).id; }
std::string_view language_display_name(Language language) { return names(language).display; }
std::string_view language_variant_name(Language language) { return kVariantNames[static_cast<std::size_t>(language)]; }

Result<Language> language_from_str(std::string_view text) {
    const std::string lowered = lower_case_for_ascii_match(text);
    for (const LanguageNames& row : kNames) {
        if (row.id == lowered) return row.language;
        for (std::string_view alias : row.aliases) {
            if (!alias.empty() && alias == lowered) return row.language;
        }
    }
    return Error{fmt::format("Unknown language: {}. Supported: {}", text, supported_names())};
}

}  // namespace quillmesh::core
