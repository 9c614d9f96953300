#pragma once

// Dependency references of one Rust source file: its `use` declarations and the
// multi-segment paths that name a module of the file, a workspace package, a
// declared dependency or a standard crate, each with where it is written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/workspace.hpp"
#include "scanner/rust/module_naming.hpp"
#include "scanner/rust/re_exports.hpp"
#include "scanner/rust/rust_syntax.hpp"

namespace quillmesh::scanner::rust {

using NameSet = std::unordered_set<std::string>;

// What one extraction reads besides the file itself; everything is borrowed and
// only read, so many files can be extracted at once.
struct UseExtractionContext {
    std::string_view file_path;       // becomes `location.file`
    std::string_view current_path;    // package::a::b for src/a/b.rs, package::a::mod for src/a/mod.rs
    std::string_view package_name;    // as the manifest writes it; also what `crate` stands for
    const NameSet& package_names;     // every package block of the workspace
    const NameSet& dependency_names;  // every dependency key of every manifest
    const ReExportMap& items;
    const ReExportMap& modules;
};

// The references of one file as it writes them, before re-exports are followed:
// each candidate's path text with `self`, `super` and `crate` resolved, in the
// order they are written (duplicates kept), and the statements they come from.
// Reading candidates needs the file and its place in the package only, so it can
// run before the re-export maps of the workspace are known.
// A `use` of many names gives as many candidates of one statement, next to each
// other: a statement's text and line are kept once, with where its candidates end.
// The texts lie end to end in two buffers rather than in a string each: a
// generated file holds hundreds of thousands of them, all kept while its syntax
// tree lives. The members of a group keep the group's resolved path once, as their
// prefix: a long path naming thousands of members costs its length once.
struct UseCandidates {
    struct Statement {
        std::size_t line = 0;
        std::size_t end = 0;  // its candidates are those before `end` in `paths`, after the previous statement's
    };
    UseTexts paths;       // every candidate's path, statement after statement
    UseTexts statements;  // each statement's text, at its index in `places`
    std::vector<Statement> places;

    // A candidate of the statement added next.
    void add_path(std::string_view path) {
        paths.append(path);
        paths.end();
    }
    // Candidates added since the last statement, before it ends.
    std::size_t pending() const { return paths.size() - (places.empty() ? 0 : places.back().end); }
    // Ends the statement of the candidates added since the last one.
    void add_statement(std::string_view text, std::size_t line) {
        statements.append(text);
        statements.end();
        places.push_back(Statement{line, paths.size()});
    }
};

// The candidates of one file. A file with syntax errors gives whole statements, as
// one without them does: its tree is read where it is sound, and each region in
// error (or the whole text, when the parser gives up) is read from its tokens as
// the tree would be read: a `use` behind any visibility and over any number of
// lines, a group's members, the paths outside `use` declarations, nothing in
// comments and strings; and a declaration written twice gives its references once,
// as in any file. Reading only the one-line `use` lines of such a file would lose
// every group member, multi-line and `pub use` declaration and path of a file
// with one stray character.
UseCandidates collect_use_candidates(std::string_view source, const ParsedRust& parsed,
                                     const UseExtractionContext& context);

// The references the candidates stand for, through the re-export maps of the
// context, without duplicates and in the order they are written.
std::vector<core::DependencyReference> resolve_use_candidates(const UseCandidates& candidates,
                                                              const UseExtractionContext& context);

// Both steps at once, parsing the text itself: the file's references without
// duplicates, in the order they are written.
std::vector<core::DependencyReference> extract_use_statements_with_re_exports(std::string_view source,
                                                                              const UseExtractionContext& context);

// Flattens the text of a `use` tree (what follows `use`, without the ';') the way
// the syntax tree's flattening does: each text begins with "::", groups give their
// members (after the group's path as their prefix), globs nothing, a rename the
// name before `as`.
void flatten_use_text(std::string_view text, UseTexts& out);

// Resolves a leading `self`, `super` (any number of them) or `crate` against the
// module path; other texts pass unchanged.
std::string normalize_use_path(std::string_view path, std::string_view module_path, std::string_view package_name);

// Splits a resolved path text into a reference, or none for an empty text. A path
// outside the workspace gives its first segment and item, without a module path.
std::optional<core::DependencyReference> parse_dependency_path(std::string_view path, std::string_view package_name,
                                                               const NameSet& package_names);

}  // namespace quillmesh::scanner::rust
