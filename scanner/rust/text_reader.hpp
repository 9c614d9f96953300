#pragma once

// A Rust text read as its syntax tree is read, from its tokens alone: for a file the
// parser gave up on, and for the regions of a tree the parser could not make sense
// of. It finds what the use-path extraction takes from a tree: `use` declarations
// (behind any visibility, over any number of lines, groups nested), the paths of
// two segments or more outside them, and the inline modules they stand in; and it
// leaves out what the tree leaves out: comments, strings of every form, the bodies
// of macros and the arguments of attributes. Each byte is read once.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmesh::scanner {
struct LexicalSyntax;
}

namespace quillmesh::scanner::rust {

// How Rust writes comments, strings and character literals, for the shared lexer:
// comments nest, strings run over lines, raw strings are fenced by '#'s, and outer
// doc comments are noted on the token after them.
const LexicalSyntax& rust_lexical_syntax();

// What the reader finds, in source order.
class RustTextSink {
public:
    virtual ~RustTextSink() = default;
    // A `use` declaration: its use tree written out as text without comments (what
    // follows `use`, without the ';'), the lines it runs over from its first outer
    // attribute or doc comment on, and its bytes from there. `exported`: it is an
    // item of the text's top level with plain `pub` visibility (a re-export).
    virtual void use_declaration(std::string_view tree, std::size_t first_line, std::size_t last_line,
                                 std::uint32_t begin, std::uint32_t end, bool exported) = 0;
    // A path of two segments or more, raw identifiers without their prefix, written
    // from byte `begin` on line `line` to byte `end`.
    virtual void path(const std::vector<std::string_view>& segments, std::size_t line, std::uint32_t begin,
                      std::uint32_t end) = 0;
    // An inline module `mod name { ... }` begins and ends.
    virtual void enter_module(std::string_view name) = 0;
    virtual void leave_module() = 0;
};

// Reads bytes [begin, end) of `source`, which begin at a token on line
// `first_line`. Every module it enters it leaves again, at the latest at the end.
void read_rust_text(std::string_view source, std::uint32_t begin, std::uint32_t end, std::size_t first_line,
                    RustTextSink& sink);

// The names of the top-level `mod` items of a text, with or without a body.
std::set<std::string, std::less<>> declared_module_names_in_text(std::string_view source);

}  // namespace quillmesh::scanner::rust
