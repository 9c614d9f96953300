#pragma once

// Test helper: whether a text parses into a tree without error regions, so that a
// test can make sure it exercises the grammar's reading and not the line reader that
// fills in for error regions. Only for tests.

#include <string_view>

#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::treesitter::testing {

inline bool parses_cleanly(const TSLanguage* language, std::string_view text) {
    Result<Parser> parser = Parser::create(language);
    if (!parser.ok()) return false;
    Result<Tree> tree = parser->parse(text);
    return tree.ok() && !tree->has_error();
}

}  // namespace quillmesh::scanner::treesitter::testing
