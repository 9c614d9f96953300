#pragma once

// The script sections of Svelte and Vue components, each handed to the import
// reading with its grammar and its place in the component file, so that every
// reference carries its line in the component.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.hpp"
#include "scanner/javascript/imports.hpp"

namespace quillmesh::scanner::javascript {

struct ScriptBlock {
    std::string text;                // from just after the opening tag's ">" to the closing tag
    std::uint64_t start_line = 0;    // 1-based line of the file on which `text` begins
    std::uint64_t start_column = 0;  // 0-based column at which `text` begins (Vue: 0)
    bool module_context = false;     // context="module" (Svelte's)
    bool typescript = false;         // lang="ts" or lang="typescript"
    bool tsx = false;                // lang="tsx": TypeScript with JSX
};

// The grammar a block is read with.
SourceGrammar script_grammar(const ScriptBlock& block);

namespace svelte {
// The script elements of a Svelte file in document order; a file the Svelte
// parser gives up on is searched as a Vue file is.
std::vector<ScriptBlock> extract_script_blocks(std::string_view text);
}  // namespace svelte

namespace vue {
// The <script> sections of a Vue file in document order, found by plain text
// search; a section without its closing tag ends the search.
std::vector<ScriptBlock> extract_script_blocks(std::string_view text);
}  // namespace vue

std::vector<core::DependencyReference> extract_imports_from_svelte(std::string_view text, const ImportContext& context);
std::vector<core::DependencyReference> extract_imports_from_vue(std::string_view text, const ImportContext& context);

}  // namespace quillmesh::scanner::javascript
