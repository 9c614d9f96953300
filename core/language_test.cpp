#include "core/language.hpp"

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/ascii.hpp"

namespace quillmesh::core {
namespace {

TEST(Language, ParsesNamesAndAliasesIgnoringCase) {
    const std::pair<const char*, Language> cases[] = {
        {"RUST", Language::Rust},      {"Rust", Language::Rust},     {"TypeScript", Language::JavaScript},
        {"TS", Language::JavaScript},  {"js", Language::JavaScript}, {"C#", Language::CSharp},
        {"CS", Language::CSharp},      {"Flutter", Language::Dart},  {"GoLang", Language::Go},
        {"\u212AT", Language::Kotlin}, {"py", Language::Python},     {"PHP", Language::Php},
        {"java", Language::Java},
    };
    for (const auto& [text, expected] : cases) {
        auto parsed = language_from_str(text);
        ASSERT_TRUE(parsed.ok()) << text;
        EXPECT_EQ(*parsed, expected) << text;
    }
}

TEST(Language, RejectsOthersQuotingTheInput) {
    for (const char* text : {" rust", "rust ", "rs", "cpp", ""}) {
        EXPECT_FALSE(language_from_str(text).ok()) << text;
    }
    EXPECT_EQ(language_from_str("Rs").message(),
              "Unknown language: Rs. Supported: rust, javascript (also typescript), php, python, kotlin, java, go, "
              "csharp, dart");
}

TEST(Language, Texts) {
    EXPECT_EQ(language_display_name(Language::CSharp), "C#");
    EXPECT_EQ(language_id(Language::CSharp), "csharp");
    EXPECT_EQ(language_display_name(Language::Php), "PHP");
    EXPECT_EQ(language_variant_name(Language::Php), "Php");
    EXPECT_EQ(language_variant_name(Language::Dart), "Dart");
}

// Every language's names: its id and variant name are parsed back to it, and no two
// languages share an id or a display name.
TEST(Language, EachLanguageHasNamesOfItsOwn) {
    std::map<std::string, Language> ids;
    std::map<std::string, Language> displays;
    for (std::size_t code = 0; code < kLanguageCount; ++code) {
        const Language language = kAllLanguages[code];
        EXPECT_EQ(static_cast<std::size_t>(language), code);
        EXPECT_TRUE(ids.emplace(std::string(language_id(language)), language).second) << language_id(language);
        EXPECT_TRUE(displays.emplace(std::string(language_display_name(language)), language).second);
        const Result<Language> by_id = language_from_str(language_id(language));
        const Result<Language> by_variant = language_from_str(language_variant_name(language));
        ASSERT_TRUE(by_id.ok() && by_variant.ok()) << language_id(language);
        EXPECT_EQ(*by_id, language);
        EXPECT_EQ(*by_variant, language);
    }
}

// The page shows a block's language by the display name its own table holds
// (LANGUAGE_NAMES in page/src/lib/languages.js); a language missing there, or named
// otherwise, would show as its bare id.
TEST(Language, ThePageNamesEveryLanguageAsTheToolDoes) {
    const std::string path = std::string(QM_SOURCE_DIR) + "/page/src/lib/languages.js";
    std::ifstream file(path);
    ASSERT_TRUE(file) << path;
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    const std::size_t start = source.find("LANGUAGE_NAMES = {");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = source.find('}', start);
    ASSERT_NE(end, std::string::npos);

    // One "id: 'Display'," entry a line.
    std::map<std::string, std::string> page;
    std::istringstream body(source.substr(start, end - start));
    std::string line;
    std::getline(body, line);  // the opening line
    while (std::getline(body, line)) {
        std::string_view entry = trim_ascii_space(line);
        if (entry.ends_with(',')) entry.remove_suffix(1);
        const std::size_t colon = entry.find(':');
        ASSERT_NE(colon, std::string_view::npos) << line;
        const std::string_view key = trim_ascii_space(entry.substr(0, colon));
        std::string_view value = trim_ascii_space(entry.substr(colon + 1));
        ASSERT_TRUE(value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
                    value.back() == value.front())
            << line;
        page.emplace(std::string(key), std::string(value.substr(1, value.size() - 2)));
    }

    std::map<std::string, std::string> tool;
    for (Language language : kAllLanguages) {
        tool.emplace(std::string(language_id(language)), std::string(language_display_name(language)));
    }
    EXPECT_EQ(page, tool);
}

}  // namespace
}  // namespace quillmesh::core
