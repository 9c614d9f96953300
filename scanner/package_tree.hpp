#pragma once

// The package tree of the languages whose packages are plain directory trees (Go
// modules, Dart packages): one block per directory that holds sources somewhere
// beneath it, one File block per source file with its line count and references,
// line counts rolled up, and the package-level references to the other packages of
// the workspace.
//
// The walk lists every directory once, in name order, on the calling thread (links
// followed once, never out of the root); the files of all packages are then read and parsed on the data-parallel pool,
// and the tree is assembled from the results in walk order, so the result and the order of the warnings do not depend
// on thread timing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.hpp"
#include "core/workspace.hpp"
#include "scanner/contract.hpp"

namespace quillmesh::scanner {

// What a language's reference reader learns about one source file.
struct SourceFileContext {
    std::size_t package = 0;           // index into the package list
    std::string_view dir_in_package;   // the file's directory below the package directory, '/'-joined
    std::string_view path_in_package;  // the file below the package directory, '/'-joined
    std::string_view path_from_root;   // the file below the scan root, as stored in locations
};

// The language's rules of the walk.
struct SourceTreeRules {
    core::Language language = core::Language::Go;
    // With true, '\' in names becomes '/' in stored paths.
    bool slash_paths = false;
    // Whether a file with the source extension is left out (generated or test code).
    std::function<bool(const std::filesystem::path& file, std::string_view path_in_package)> skip_file;
    // Whether a subdirectory (already past the exclusion rules) is left out.
    std::function<bool(const std::filesystem::path& dir, std::string_view path_in_package)> skip_directory;
    // The references of one file read as text. Called on pool threads at once.
    std::function<std::vector<core::DependencyReference>(std::string_view text, const SourceFileContext& file)>
        references;
};

// Non-blank lines: lines whose text, trimmed of white space, is not empty.
std::uint64_t count_non_blank_lines(std::string_view text);

// The sum of the line counts of the leaves beneath a block; a block without
// children counts its own (0 when absent).
std::uint64_t loc_recursive(const core::BuildingBlock& block);

// Appends to `list`, in pre-order of `blocks`, one package-level reference to
// every package of `names` other than `own` that the blocks reference, unless
// `seen` already holds it.
void collect_cross_package_deps(const std::vector<core::BuildingBlock>& blocks, std::string_view own,
                                const std::vector<std::string>& names, std::vector<std::string>& seen,
                                std::vector<core::DependencyReference>& list);

// Completes every package in place: its children become, first, a Module block
// with the package's name and path holding the files of the package directory
// itself, then the subdirectory blocks in path order; its `loc` becomes the sum
// of the leaves; its dependencies gain one reference to every package of `names`
// that its files reference. `directories[i]` is the directory of `packages[i]`.
void build_source_packages(std::vector<core::BuildingBlock>& packages,
                           const std::vector<std::filesystem::path>& directories, const std::filesystem::path& root,
                           const ScanConfig& config, const SourceTreeRules& rules,
                           const std::vector<std::string>& names);

// The directory of a package: the root itself for the empty path.
std::filesystem::path package_directory(const std::filesystem::path& root, std::string_view package_path);

// A path below `base` as '/'-joined text; the whole path when it is not below.
std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& base, bool slash_paths);

}  // namespace quillmesh::scanner
