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

// Every grammar, for code that iterates over all of them (tests, diagnostics).
enum class Grammar : std::uint8_t {
    Rust,
    JavaScript,
    TypeScript,
    Tsx,
    Python,
    Php,
    Java,
    Kotlin,
    Go,
    CSharp,
    Dart,
    Svelte,
};

inline constexpr std::array<Grammar, 12> kAllGrammars = {
    Grammar::Rust, Grammar::JavaScript, Grammar::TypeScript, Grammar::Tsx,    Grammar::Python, Grammar::Php,
    Grammar::Java, Grammar::Kotlin,     Grammar::Go,         Grammar::CSharp, Grammar::Dart,   Grammar::Svelte,
};

const TSLanguage* grammar_language(Grammar grammar);
std::string_view grammar_name(Grammar grammar);

}  // namespace quillmesh::scanner::treesitter
