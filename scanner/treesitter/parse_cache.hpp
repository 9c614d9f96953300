#pragma once

// Syntax trees of texts parsed before, for work that scans many versions of one
// repository (the history of a branch): between two commits most files keep their
// content, and the parse of an unchanged text is the same tree again. What the scanners
// read from a tree (names, references, places) is still worked out anew for every scan,
// since it depends on where the file lies and on the manifests around it.
//
// While a `ParseCacheScope` lives, every `Parser::parse` of the process looks its
// grammar and text up first and hands out a copy of the tree held for them; a text
// parsed afresh is kept. Copies of one tree may be used on any threads at once (each
// copy by one thread), so the cache serves all scanning threads together.
//
// Memory is bounded: once the texts and trees held reach the budget, further trees are
// no longer kept (those held stay, so a scan that walks the same files again keeps
// finding the same part of them).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <tree_sitter/api.h>

#include "scanner/in_effect.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::treesitter {

class ParseCache {
public:
    // `budget`: the memory texts and trees may take together, estimated.
    explicit ParseCache(std::size_t budget);
    ~ParseCache();
    ParseCache(const ParseCache&) = delete;
    ParseCache& operator=(const ParseCache&) = delete;

    // A budget for this machine: an eighth of its memory, at most 1 GiB.
    static std::size_t default_budget();

    // A copy of the tree held for this grammar and text, if one is. While another
    // thread parses the same text, waits for its tree. Where none is held, the caller
    // is taken to parse the text and must call `done` for it when it has finished,
    // whatever came of the parse.
    std::optional<Tree> find(const TSLanguage* language, std::string_view text);
    // Keeps a copy of the tree parsed from the text, when the budget allows.
    void keep(const TSLanguage* language, std::string_view text, const Tree& tree);
    // Ends the parse of the text that `find` handed to the caller: the threads waiting
    // for it look again.
    void done(const TSLanguage* language, std::string_view text);

    struct Counts {
        std::uint64_t hits = 0;
        std::uint64_t misses = 0;
        std::size_t entries = 0;
        std::size_t bytes = 0;  // estimated
    };
    Counts counts() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Makes a cache the one every parse of the process consults while the scope lives.
using ParseCacheScope = InEffect<ParseCache>;

// The one in effect, or null.
inline ParseCache* active_parse_cache() { return InEffect<ParseCache>::current(); }

}  // namespace quillmesh::scanner::treesitter
