#pragma once

// One reading of a text that stands for a building block, wherever one is given: the
// endpoints of the six preflight commands and the workspace paths a configuration
// writes. A block is named by its qualified name (`pkg::module`, package first), by
// its path (a package's folder, a module's file) or by the source file or folder it
// was read from, in any language (a Java class by its .java file, a
// Python module by its .py file). A text that names no block is said to, with the
// block it probably means.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/error.hpp"
#include "core/validation/rules.hpp"
#include "core/workspace.hpp"

namespace quillmesh::analysis {

// The blocks of one scan by their qualified names and by the places they were read
// from. Built once per question; the lookups are then cheap on large workspaces.
class BlockIndex {
public:
    // `directory` is the workspace directory the scan ran in: texts and block paths
    // that start with it, as given or made absolute, are read relative to it.
    BlockIndex(const core::Workspace& workspace, const std::filesystem::path& directory);

    // Whether some block has this qualified name ('-' and '_' alike).
    bool has_name(std::string_view qualified) const;
    bool has_name(const core::WorkspacePath& segments) const;
    // Whether some block has this name once its package segment is left out
    // (`handlers` for `api::handlers`), as the dependency evidence reads endpoints.
    bool has_name_below_package(std::string_view name) const;
    // Whether the name's first segment is a package the scanned code refers to
    // without scanning it (a manifest's outside dependency, such as `serde`).
    bool names_outside_package(std::string_view qualified) const;

    // The qualified name of the first block, in pre-order, whose path, or the file or
    // folder it was read from, is `text` read as a path: relative to the workspace
    // directory or absolute under it; "./", ".." and repeated separators do not
    // matter, and nothing is opened. Where a module's own code lies in a child of the
    // same path (Rust's `a::mod` for a.rs beside the folder a/), the path names that
    // child: the block whose own file it is.
    const std::string* by_path(std::string_view text) const;

    // Whether `text`, read as a path, names a block that holds no blocks itself while
    // another block of its name does: a file beside the folder of its name (Dart's
    // dio.dart beside dio/, TypeScript's links.ts beside links/). The path then stands
    // for the file's own code, where the name stands for both.
    bool names_own_code(std::string_view text) const;

    struct Guess {
        std::string name;  // qualified
        std::string path;  // the place it was read from, as a scan writes it
    };
    // The block that `text`, which names none, probably means: for a path, a block
    // whose place ends with it, one whose place is a slip of a letter or two away, or
    // the block whose folder holds it; for a name, the folders its segments spell, a
    // name a slip away, a block of the same last name, or the nearest block above it.
    std::optional<Guess> probable(std::string_view text) const;

private:
    struct Entry {
        std::string name;  // qualified
        std::string path;  // lexical form, relative to the workspace directory
        std::string source;
        bool holds_blocks = false;
    };
    std::string relative_key(std::string_view text) const;
    std::optional<Guess> guess_path(const std::string& key) const;
    std::optional<Guess> guess_name(std::string_view text) const;
    Guess guess_of(std::size_t entry) const;

    std::vector<std::string> directory_forms_;                   // lexical keys of the directory, as given and absolute
    std::vector<Entry> entries_;                                 // pre-order
    std::unordered_map<std::string, std::size_t> normal_names_;  // the first block of each name
    std::unordered_map<std::string, std::size_t>
        by_place_;  // path and source keys; the first block wins, or its own file's child
    std::unordered_set<std::string> referenced_packages_;   // normal forms
    std::unordered_set<std::string> names_holding_blocks_;  // normal forms of names some block with children has
};

// Whether some block of `workspace` has the qualified name `segments` ('-' and '_'
// alike), found by walking down from the packages along the segments: what
// `BlockIndex::has_name` answers, without indexing every block first.
bool names_a_block(const core::Workspace& workspace, const core::WorkspacePath& segments);

// "; did you mean `api` (crates/api)?" for messages: the guess's name, with the place
// it was read from when `with_path` is set and that says more than the name. Empty
// without a guess.
std::string did_you_mean(const std::optional<BlockIndex::Guess>& guess, bool with_path);

// The error for `text`, read as a path, that names no block, with `hint` (as
// `did_you_mean` gives it, or empty) as a sentence of its own.
AnalysisError no_block_at_path(std::string_view text, std::string hint);

// "::"-separated text into segments: each trimmed, empty ones dropped.
std::vector<std::string> to_segments(std::string_view text);

// The block an endpoint text names, as a qualified name, read the one way every
// command reads it:
//   1. a text whose first segment names a package ('-' and '_' alike) is a qualified
//      name, taken as written;
//   2. otherwise a text that is the place of a block (`BlockIndex::by_path`) gives
//      that block's qualified name;
//   3. otherwise a text holding a '/' can only have meant a file or folder: an error
//      that says so and names the block it probably means;
//   4. otherwise the text is taken as a qualified name as written.
// A text without a segment ("", "::") is an error. A qualified name (1 or 4) that no
// block has is passed on, since a question may be about code not written yet, but a
// WARN says so and names the block it probably means; a name of an outside package
// the code refers to, and with `package_may_be_left_out` a name below a package
// without the package's segment, need no word.
// Whether `text` is read as a path (it does not begin with a package's name) and names
// a file's own code (`BlockIndex::names_own_code`).
bool endpoint_names_own_code(const core::Workspace& workspace, const BlockIndex& index, std::string_view text);

AnalysisResult<std::string> resolve_block_endpoint(const core::Workspace& workspace, const BlockIndex& index,
                                                   std::string_view text, bool package_may_be_left_out = false);

}  // namespace quillmesh::analysis
