#include "scanner/javascript/script_blocks.hpp"

#include <algorithm>
#include <utility>

#include "log/log.hpp"
#include "scanner/javascript/svelte_grammar.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::javascript {

using core::DependencyReference;
using treesitter::node_text;
using treesitter::node_type;

namespace {

bool tag_has(std::string_view tag, std::string_view attribute, std::string_view value) {
    for (const char quote : {'"', '\''}) {
        std::string wanted(attribute);
        wanted += '=';
        wanted += quote;
        wanted += value;
        wanted += quote;
        if (tag.find(wanted) != std::string_view::npos) return true;
    }
    return false;
}

void read_opening_tag(std::string_view tag, ScriptBlock& block) {
    block.module_context = tag_has(tag, "context", "module");
    block.typescript = tag_has(tag, "lang", "ts") || tag_has(tag, "lang", "typescript");
    block.tsx = tag_has(tag, "lang", "tsx");
}

std::vector<DependencyReference> extract_from_blocks(const std::vector<ScriptBlock>& blocks,
                                                     const ImportContext& context) {
    std::vector<DependencyReference> out;
    for (const ScriptBlock& block : blocks) {
        const std::uint64_t offset = block.start_line == 0 ? 0 : block.start_line - 1;
        std::vector<DependencyReference> refs =
            extract_imports_from_js_content(block.text, script_grammar(block), context, offset);
        std::move(refs.begin(), refs.end(), std::back_inserter(out));
    }
    return out;
}

}  // namespace

SourceGrammar script_grammar(const ScriptBlock& block) {
    if (block.tsx) return SourceGrammar::Tsx;
    return block.typescript ? SourceGrammar::TypeScript : SourceGrammar::JavaScript;
}

namespace svelte {

std::vector<ScriptBlock> extract_script_blocks(std::string_view text) {
    std::vector<ScriptBlock> blocks;
    Result<treesitter::Parser> parser = treesitter::Parser::create(svelte_grammar());
    if (!parser.ok()) {
        log_warn("Failed to set tree-sitter-svelte language");
        return blocks;
    }
    Result<treesitter::Tree> tree = parser->parse(text);
    if (!tree.ok()) {
        // A component the parser gave up on (named by the parse) keeps its imports:
        // its script elements are found in the text, as in a Vue component.
        return vue::extract_script_blocks(text);
    }
    // The script elements wherever they stand, in one walk over the tree: a
    // component of elements nested as deep as the file is long makes a query engine,
    // which looks at every node's ancestors, take the square of the file.
    treesitter::TreePasses passes(text.size());
    treesitter::walk_tree(tree->root(), [&](TSNode element) {
        if (node_type(element) != "script_element" || !ts_node_is_named(element)) return true;
        ScriptBlock block;
        bool has_text = false;
        treesitter::for_each_child(element, [&](TSNode child) {
            const std::string_view type = node_type(child);
            // The grammar gives an empty element a raw_text of no width: no block.
            if (type == "raw_text" && ts_node_end_byte(child) > ts_node_start_byte(child)) {
                block.text = std::string(node_text(child, text));
                block.start_line = ts_node_start_point(child).row + 1;
                block.start_column = ts_node_start_point(child).column;
                has_text = true;
            } else if (type == "start_tag") {
                const std::string_view tag = node_text(child, text);
                read_opening_tag(tag, block);
            }
        });
        if (has_text) blocks.push_back(std::move(block));
        return true;
    });
    if (passes.gave_up()) return vue::extract_script_blocks(text);
    return blocks;
}

}  // namespace svelte

namespace vue {

std::vector<ScriptBlock> extract_script_blocks(std::string_view text) {
    std::vector<ScriptBlock> blocks;
    std::size_t position = 0;
    std::size_t counted = 0;  // newlines are counted once, as the search moves on
    std::uint64_t line = 1;   // line of text[counted]
    for (;;) {
        const std::size_t open = text.find("<script", position);
        if (open == std::string_view::npos) break;
        const std::size_t close_angle = text.find('>', open);
        if (close_angle == std::string_view::npos) break;
        const std::size_t begin = close_angle + 1;
        const std::size_t end = text.find("</script>", begin);
        if (end == std::string_view::npos) break;
        line += static_cast<std::uint64_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                                                      text.begin() + static_cast<std::ptrdiff_t>(begin), '\n'));
        counted = begin;
        ScriptBlock block;
        block.text = std::string(text.substr(begin, end - begin));
        block.start_line = line;
        read_opening_tag(text.substr(open, begin - open), block);
        blocks.push_back(std::move(block));
        position = end + 9;
    }
    return blocks;
}

}  // namespace vue

std::vector<DependencyReference> extract_imports_from_svelte(std::string_view text, const ImportContext& context) {
    return extract_from_blocks(svelte::extract_script_blocks(text), context);
}

std::vector<DependencyReference> extract_imports_from_vue(std::string_view text, const ImportContext& context) {
    return extract_from_blocks(vue::extract_script_blocks(text), context);
}

}  // namespace quillmesh::scanner::javascript
