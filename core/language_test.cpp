#include "core/language.hpp"

#include <gtest/gtest.h>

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
}

}  // namespace
}  // namespace quillmesh::core
