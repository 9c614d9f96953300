/*
 * Maps each Grammar value to the tree-sitter language handle its library defines and to its
 * display name. Code that knows its language calls a named wrapper; code that holds a Grammar goes
 * through grammar_language, which ends in the same wrappers. The file keeps no state of its own,
 * so calls need no order.
 */
#include "scanner/treesitter/languages.hpp"

// Entry points of the grammar libraries (C linkage, defined in each parser.c).
extern "C" {
// With C linkage the linker matches these by name alone, so a misspelt name fails at link time,
// but a wrong signature would not be noticed.
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_php(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_kotlin(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_c_sharp(void);
const TSLanguage* tree_sitter_dart(void);
const TSLanguage* tree_sitter_svelte(void);
}

namespace quillmesh::scanner::treesitter {

const TSLanguage* rust_language() { return tree_sitter_rust(); }
const TSLanguage* javascript_language() { return tree_sitter_javascript(); }
const TSLanguage* typescript_language() { return tree_sitter_typescript(); }
const TSLanguage* tsx_language() { return tree_sitter_tsx(); }
const TSLanguage* python_language() { return tree_sitter_python(); }
const TSLanguage* php_language() { return tree_sitter_php(); }
const TSLanguage* java_language() { return tree_sitter_java(); }
const TSLanguage* kotlin_language() { return tree_sitter_kotlin(); }
const TSLanguage* go_language() { return tree_sitter_go(); }
const TSLanguage* csharp_language() { return tree_sitter_c_sharp(); }
const TSLanguage* dart_language() { return tree_sitter_dart(); }
const TSLanguage* svelte_language() { return tree_sitter_svelte(); }

// Unlike grammar_name, this switch is written by hand: a grammar added to QUILLMESH_GRAMMARS also
// needs a case here, or its handle comes back null.
const TSLanguage* grammar_language(Grammar grammar) {
    switch (grammar) {
        case Grammar::Rust: return rust_language();
        case Grammar::JavaScript: return javascript_language();
        case Grammar::TypeScript: return typescript_language();
        case Grammar::Tsx: return tsx_language();
        case Grammar::Python: return python_language();
        case Grammar::Php: return php_language();
        case Grammar::Java: return java_language();
        case Grammar::Kotlin: return kotlin_language();
        case Grammar::Go: return go_language();
        case Grammar::CSharp: return csharp_language();
        case Grammar::Dart: return dart_language();
        case Grammar::Svelte: return svelte_language();
    }
    // Reached by a value outside the enumerators, such as static_cast<Grammar>(12), since the
    // twelve listed run from 0 to 11.
    return nullptr;
}

// The view points at a string literal, so it stays valid for the whole program.
std::string_view grammar_name(Grammar grammar) {
    switch (grammar) {
// X(CSharp, "csharp") becomes `case Grammar::CSharp: return "csharp";`.
#define QUILLMESH_GRAMMAR_NAME(name, text) \
    case Grammar::name: return text;
        QUILLMESH_GRAMMARS(QUILLMESH_GRAMMAR_NAME)
#undef QUILLMESH_GRAMMAR_NAME
    }
    return "";
}

}  // namespace quillmesh::scanner::treesitter
