#pragma once

// The grammars compiled into the scanner library, as tree-sitter language handles.
// The handles are static data of the grammar libraries: built at load time, never
// freed, and safe to share between threads.

#include <array>
#include <cstdint>
#include <string_view>

#include <tree_sitter/api.h>

namespace quillmesh::scanner::treesitter {

const TSLanguage* rust_language();
const TSLanguage* javascript_language();
const TSLanguage* typescript_language();
const TSLanguage* tsx_language();  // .tsx files and lang="tsx" blocks
const TSLanguage* python_language();
const TSLanguage* php_language();  // PHP with its HTML text around <?php ... ?>
const TSLanguage* java_language();
const TSLanguage* kotlin_language();
const TSLanguage* go_language();
const TSLanguage* csharp_language();
const TSLanguage* dart_language();
const TSLanguage* svelte_language();

// Every grammar compiled in, in this order: its enumerator and the name it is shown by.
// The enumeration, the list of all grammars and their names are made from this list.
// clang-format off
#define QUILLMESH_GRAMMARS(X) \
    X(Rust, "rust") \
    X(JavaScript, "javascript") \
    X(TypeScript, "typescript") \
    X(Tsx, "tsx") \
    X(Python, "python") \
    X(Php, "php") \
    X(Java, "java") \
    X(Kotlin, "kotlin") \
    X(Go, "go") \
    X(CSharp, "csharp") \
    X(Dart, "dart") \
    X(Svelte, "svelte")
// clang-format on

enum class Grammar : std::uint8_t {
#define QUILLMESH_GRAMMAR_ENUMERATOR(name, text) name,
    QUILLMESH_GRAMMARS(QUILLMESH_GRAMMAR_ENUMERATOR)
#undef QUILLMESH_GRAMMAR_ENUMERATOR
};

// Every grammar, for code that iterates over all of them (tests, diagnostics).
inline constexpr std::array kAllGrammars = {
#define QUILLMESH_GRAMMAR_VALUE(name, text) Grammar::name,
    QUILLMESH_GRAMMARS(QUILLMESH_GRAMMAR_VALUE)
#undef QUILLMESH_GRAMMAR_VALUE
};

const TSLanguage* grammar_language(Grammar grammar);
std::string_view grammar_name(Grammar grammar);

}  // namespace quillmesh::scanner::treesitter
