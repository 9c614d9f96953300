/*
 * Runs small Svelte and Vue components through the block readers and on through import extraction,
 * checking block boundaries, the grammar chosen and the line reported for an import. Expected
 * lines count from the top of the component, not from the start of the script, so adding or
 * removing a line in a test text shifts the numbers asserted below it. The Svelte cases cover both
 * the tree walk and the text search that replaces it when the parser gives up.
 */
#include "scanner/javascript/script_blocks.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/log_test_support.hpp"

namespace quillmesh::scanner::javascript {
namespace {

// These live at namespace scope, so they outlast the contexts built from them, whether a context
// copies them or refers to them.
const std::set<std::string> kWorkspace{"app"};
const std::set<std::string> kOutside;
const std::filesystem::path kPackageDir = "/nonexistent/app";

ImportContext context() {
    return ImportContext{"app::src::C", "app", kWorkspace, kOutside, "src/C.svelte", kPackageDir};
}

TEST(SvelteBlocks, ModuleAndInstanceScriptsInOrderWithTheirGrammars) {
    const std::string text =
        "<script context=\"module\" lang=\"ts\">\n"
        "  import type { Load } from './types';\n"
        "  let x: number = 1;\n"
        "</script>\n"
        "\n"
        "<script>\n"
        "  import Header from './Header.svelte';\n"
        "</script>\n"
        "<script lang=ts></script>\n"
        "<script lang='tsx'>import A from './A';</script>\n"
        "<Header />\n";
    const auto blocks = svelte::extract_script_blocks(text);
    ASSERT_EQ(blocks.size(), 3u);  // the empty element gives none
    EXPECT_TRUE(blocks[0].module_context);
    EXPECT_TRUE(blocks[0].typescript);
    EXPECT_EQ(blocks[0].start_line, 1u);
    EXPECT_EQ(blocks[0].start_column, 35u);
    EXPECT_FALSE(blocks[1].module_context);
    EXPECT_FALSE(blocks[1].typescript);
    EXPECT_EQ(blocks[1].start_line, 6u);
    EXPECT_EQ(script_grammar(blocks[0]), SourceGrammar::TypeScript);
    EXPECT_EQ(script_grammar(blocks[1]), SourceGrammar::JavaScript);
    EXPECT_EQ(script_grammar(blocks[2]), SourceGrammar::Tsx);

    const auto refs = extract_imports_from_svelte(text, context());
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0].item, "Load");
    EXPECT_EQ(refs[0].location->line, 2u);
    EXPECT_EQ(refs[0].location->statement, "  import type { Load } from './types';");
    EXPECT_EQ(refs[1].module_path, "src::Header");
    EXPECT_EQ(refs[1].location->line, 7u);
    EXPECT_EQ(refs[2].module_path, "src::A");
    EXPECT_EQ(refs[2].location->line, 10u);  // on the opening tag's line
    EXPECT_EQ(refs[2].location->file, "src/C.svelte");
}

// The grammar's scanner rebuilds its stack of open elements before each token: on a
// line of thousands of elements never closed that work counts against the parse's
// budget, which gives the component up (it once took the square of its length), and
// its script is found in its text. An ordinary component is parsed whole.
TEST(SvelteBlocks, ElementsOpenByTheThousandGiveTheParseUp) {
    testing::LogCapture log;
    std::string text = "<script>\nimport A from './A';\n</script>\n";
    for (int i = 0; i < 20000; ++i) text += "<div>";
    const auto refs = extract_imports_from_svelte(text, context());
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].location->line, 2u);
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_NE(log.warnings()[0].find("the parser gave up after"), std::string::npos) << log.warnings()[0];

    std::string nested = "<script>\nimport A from './A';\n</script>\n";
    for (int i = 0; i < 50; ++i) nested += "<div>{#if a}\n";
    for (int i = 0; i < 50; ++i) nested += "{/if}</div>\n";
    EXPECT_EQ(extract_imports_from_svelte(nested, context()).size(), 1u);
    // The capture keeps the warning from the first component, so a count still at one shows that
    // the nested component logged none.
    EXPECT_EQ(log.warnings().size(), 1u);
}

// The attribute check looks for the value inside single or double quotes, so a bare lang=ts sets
// neither TypeScript flag and the block falls through to JavaScript.
TEST(SvelteBlocks, UnquotedLangIsJavaScript) {
    const auto blocks = svelte::extract_script_blocks("<script lang=ts>\nlet a = 1;\n</script>\n");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_FALSE(blocks[0].typescript);
}

TEST(VueBlocks, LinesGrammarsAndUnfinishedSections) {
    const std::string text =
        "<template>\n"
        "  <div/>\n"
        "<script setup lang=\"ts\">\n"
        "import { ref } from 'vue';\n"
        "import Item from './Item.vue';\n"
        "</script>\n"
        "<script src=\"./external.js\"></script>\n"
        "<script>\n"
        "import lost from 'lost';\n";
    const auto blocks = vue::extract_script_blocks(text);
    // The third section has no closing tag, which ends the search, so its import of "lost" yields
    // neither a block nor a reference.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_TRUE(blocks[0].typescript);
    EXPECT_EQ(blocks[0].start_line, 3u);
    // The text search keeps a section with nothing between its tags, whereas the Svelte tree walk
    // drops an empty element.
    EXPECT_EQ(blocks[1].text, "");
    EXPECT_EQ(blocks[1].start_line, 7u);

    const auto refs = extract_imports_from_vue(text, context());
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].package, "vue");
    EXPECT_EQ(refs[0].item, "ref");
    EXPECT_EQ(refs[0].location->line, 4u);
    EXPECT_EQ(refs[1].module_path, "src::Item");
    EXPECT_EQ(refs[1].location->line, 5u);
}

TEST(VueBlocks, TsxBlockKeepsImportsAfterJsx) {
    const std::string text =
        "<script lang=\"tsx\">\n"
        "const v = <div>{1}</div>;\n"
        "import X from './X';\n"
        "</script>\n";
    const auto refs = extract_imports_from_vue(text, context());
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].location->line, 3u);
}

}  // namespace
}  // namespace quillmesh::scanner::javascript
