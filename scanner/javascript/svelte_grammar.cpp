#include "scanner/javascript/svelte_grammar.hpp"

#include <cstdint>
#include <cstring>

// The grammar's own description of a language, to replace one function of its scanner.
#include <tree_sitter/parser.h>

#include "scanner/treesitter/budget.hpp"
#include "scanner/treesitter/languages.hpp"

namespace quillmesh::scanner::javascript {

namespace {

using Deserialize = void (*)(void*, const char*, unsigned);

const Deserialize kGrammarDeserialize = treesitter::svelte_language()->external_scanner.deserialize;

// The scanner's state begins with two counts of 16 bits: the elements written out
// in full, and the elements open, which it makes again one by one however few of
// them the state has room for.
void counted_deserialize(void* payload, const char* buffer, unsigned length) {
    std::uint16_t open = 0;
    if (length >= 2 * sizeof(open)) std::memcpy(&open, buffer + sizeof(open), sizeof(open));
    treesitter::count_scanner_work(open);
    kGrammarDeserialize(payload, buffer, length);
}

TSLanguage counted_language() {
    TSLanguage language = *treesitter::svelte_language();
    language.external_scanner.deserialize = &counted_deserialize;
    return language;
}

}  // namespace

const TSLanguage* svelte_grammar() {
    static const TSLanguage language = counted_language();
    return &language;
}

}  // namespace quillmesh::scanner::javascript
