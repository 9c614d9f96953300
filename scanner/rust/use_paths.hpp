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
    std::string_view file_path;     // becomes `location.file`
    std::string_view current_path;  // package::a::b for src/a/b.rs, package::a::mod for src/a/mod.rs
    std::string_view package_name;  // as the manifest writes it; also what `crate` stands for
    const NameSet& package_names;   // every package block of the workspace
    const NameSet& dependency_names;  // every dependency key of every manifest
    bool keep_external_references = false;
    const ReExportMap& items;
    const ReExportMap& modules;
};

// A reference as the file writes it, before re-exports are followed: the path
// text with `self`, `super` and `crate` resolved (kept in UseCandidates::paths at
// the candidate's own index), and where it is written.
// Reading candidates needs the file and its place in the package only, so it can
// run before the re-export maps of the workspace are known.
struct UseCandidate {
    std::size_t line = 0;
    std::uint32_t statement = 0;  // its text in UseCandidates::statements
};

// The candidates of one file in the order they are written (duplicates kept), and
// the texts of their statements, each kept once: a `use` of many names gives as
// many candidates of one statement, which lie next to each other in the list.
// The texts lie end to end in two buffers rather than in a string each: a
// generated file holds hundreds of thousands of them, all kept while its syntax
// tree lives.
struct UseCandidates {
    std::vector<UseCandidate> list;
    UseTexts paths;       // paths[i] is the path of list[i]
    UseTexts statements;  // each statement's text once

    void add(std::string_view path, std::size_t line, std::uint32_t statement) {
        list.push_back(UseCandidate{line, statement});
        paths.append(path);
        paths.end();
    }
    // The index the next statement's text gets.
    std::uint32_t next_statement() const { return static_cast<std::uint32_t>(statements.size()); }
    void add_statement(std::string_view text) {
        statements.append(text);
        statements.end();
    }
};

// The candidates of one file. A file that does not parse at all is read line by
// line for one-line `use` declarations; regions of the tree in error are read
// line by line.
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

// Resolves a leading `self`, `super` (any number of them) or `crate` against the
// module path; other texts pass unchanged.
std::string normalize_use_path(std::string_view path, std::string_view module_path, std::string_view package_name);

// Splits a resolved path text into a reference, or none when it points outside the
// workspace and outside references are not kept.
std::optional<core::DependencyReference> parse_dependency_path(std::string_view path, std::string_view package_name,
                                                               bool keep_external_references,
                                                               const NameSet& package_names);

}  // namespace quillmesh::scanner::rust
