#pragma once

// The `mod name;` declarations of one Rust file: the child module files the compiler
// loads for it. Besides the file's top-level items this covers declarations inside
// inline modules (`mod handlers { mod x; }` loads handlers/x.rs) and inside the
// bodies of macros invoked in item position (`cfg_feature! { pub mod runtime; }`),
// a common way to put modules behind features.

#include <string>
#include <string_view>
#include <vector>

#include "scanner/rust/rust_syntax.hpp"

namespace quillmesh::scanner::rust {

struct ModDeclaration {
    std::string name;       // as the module is called: `r#type` gives type
    std::string directory;  // inline modules around it, joined with '/'; empty at the top level
    // The file a `#[path = "..."]` attribute names, as written; empty without one.
    std::string path;
    bool operator==(const ModDeclaration&) const = default;
};

// The declarations in source order, each (directory, name, path) once:
// alternatives behind `#[cfg]` name one module unless their `#[path]` attributes
// name different files. Regions the parser could not read are read line
// by line for plain `mod name;` lines.
std::vector<ModDeclaration> extract_mod_declarations(const ParsedRust& parsed, std::string_view source);
std::vector<ModDeclaration> extract_mod_declarations(std::string_view source);

}  // namespace quillmesh::scanner::rust
