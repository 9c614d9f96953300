#include "core/language.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"

namespace quillmesh::core {

namespace {

struct LanguageInfo {
    std::string_view id;
    std::string_view display;
    std::string_view variant;
    std::array<std::string_view, 4> accepted;  // empty entries are unused
};

constexpr std::array<LanguageInfo, 9> kInfo = {{
    {"rust", "Rust", "Rust", {"rust"}},
    {"javascript", "JavaScript", "JavaScript", {"javascript", "js", "ts", "typescript"}},
    {"php", "PHP", "Php", {"php"}},
    {"python", "Python", "Python", {"python", "py"}},
    {"kotlin", "Kotlin", "Kotlin", {"kotlin", "kt"}},
    {"java", "Java", "Java", {"java"}},
    {"go", "Go", "Go", {"go", "golang"}},
    {"csharp", "C#", "CSharp", {"csharp", "cs", "c#"}},
    {"dart", "Dart", "Dart", {"dart", "flutter"}},
}};

const LanguageInfo& info(Language language) { return kInfo[static_cast<std::size_t>(language)]; }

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

std::string_view language_id(Language language) { return info(language).id; }
std::string_view language_display_name(Language language) { return info(language).display; }
std::string_view language_variant_name(Language language) { return info(language).variant; }

Result<Language> language_from_str(std::string_view text) {
    const std::string lowered = lower_case_for_ascii_match(text);
    for (Language language : kAllLanguages) {
        for (std::string_view name : info(language).accepted) {
            if (!name.empty() && name == lowered) return language;
        }
    }
    return Error{fmt::format(
        "Unknown language: {}. Supported: rust, javascript (also typescript), php, python, kotlin, java, go, "
        "csharp, dart",
        text)};
}

}  // namespace quillmesh::core
