#pragma once

// The Svelte grammar as the component reader parses with it: its external scanner
// rebuilds the whole stack of open elements before each token, and that work counts
// against the parse's budget, so that a component of elements nested as deep as it
// is long (one line of `<div>` tens of thousands of times) is given up on in time
// in proportion to its size, as any other text built to stall a parser.

#include <tree_sitter/api.h>

namespace quillmesh::scanner::javascript {

const TSLanguage* svelte_grammar();

}  // namespace quillmesh::scanner::javascript
