#include "scanner/unread_sources.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmesh::scanner {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;

BuildingBlock block(const std::string& path, BuildingBlockKind kind, Language language,
                    std::optional<std::uint64_t> loc = 1, std::vector<BuildingBlock> children = {}) {
    BuildingBlock b = BuildingBlock::with_path("b", path, kind, language);
    b.loc = loc;
    b.children = std::move(children);
    return b;
}

TEST(UnreadSources, SourceFileNamesAsTheScannersReadThem) {
    const std::vector<std::tuple<Language, const char*, bool>> cases = {
        {Language::Rust, "lib.rs", true},         {Language::Rust, "lib.RS", false},
        {Language::Php, "Cart.PHP", true},        {Language::Python, "types.pyi", true},
        {Language::Python, ".py", false},         {Language::JavaScript, "App.svelte", true},
        {Language::JavaScript, "cli.cjs", false}, {Language::Kotlin, "build.gradle.kts", false},
        {Language::CSharp, "Program.cs", true},   {Language::Dart, "main.dart", true},
        {Language::Go, "main.go", true},          {Language::Java, "Main.java", true},
    };
    for (const auto& [language, name, source] : cases) {
        EXPECT_EQ(is_source_file_of(language, name), source) << name;
    }
}

// One block for each file each scanner read; folders, empty units and placeholders
// of `mod` loops are no files.
TEST(UnreadSources, TheFilesAScanHolds) {
    const auto rust = block("", BuildingBlockKind::Package, Language::Rust, 3,
                            {block("src/lib.rs", BuildingBlockKind::Module, Language::Rust, 1),
                             block("src/net/mod.rs", BuildingBlockKind::Module, Language::Rust, 2,
                                   {block("src/net/mod.rs", BuildingBlockKind::Module, Language::Rust, 1),
                                    block("net/x.rs", BuildingBlockKind::Module, Language::Rust, std::nullopt)})});
    const auto php = block("", BuildingBlockKind::Package, Language::Php, 2,
                           {block("src", BuildingBlockKind::Module, Language::Php, 2,
                                  {block("src/Cart.php", BuildingBlockKind::Module, Language::Php),
                                   block("src/Order.PHP", BuildingBlockKind::Module, Language::Php),
                                   block("src/Empty", BuildingBlockKind::Module, Language::Php, 0)})});
    const auto kotlin = block("", BuildingBlockKind::Workspace, Language::Kotlin, std::nullopt,
                              {block("empty", BuildingBlockKind::Module, Language::Kotlin, 0),
                               block("app", BuildingBlockKind::Module, Language::Kotlin, 2,
                                     {block("app/com", BuildingBlockKind::Package, Language::Kotlin, 2,
                                            {block("app/com/A", BuildingBlockKind::File, Language::Kotlin),
                                             block("app/com/B", BuildingBlockKind::File, Language::Kotlin)})})});
    const core::Workspace workspace{{rust, php, kotlin}};
    EXPECT_EQ(count_read_source_files(workspace, Language::Rust), 2u);
    EXPECT_EQ(count_read_source_files(workspace, Language::Php), 2u);
    EXPECT_EQ(count_read_source_files(workspace, Language::Kotlin), 2u);
    EXPECT_EQ(count_read_source_files(workspace, Language::Java), 0u);
}

}  // namespace
}  // namespace quillmesh::scanner
