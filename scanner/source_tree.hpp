#pragma once

// The directory skeleton of a language's source tree, listed once and in name
// order before any file is read, so that the files can then be read and parsed in
// parallel while the tree's shape stays the same on every run. Directory links are
// followed at most once per real directory; links (to folders or files) that lead
// out of the folder being listed are skipped with a WARN (LinkBoundary), so
// nothing outside the root is read and no file is read into two packages.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scanner/walk.hpp"

namespace quillmesh::scanner {

struct SourceNode {
    std::filesystem::path path;
    bool is_directory = false;
    std::vector<SourceNode> children;  // directories only: sub-directories and source files, in name order
};

struct SourceTreeOptions {
    // Entries for which this holds are neither listed nor entered; `parent` is the
    // directory being listed.
    std::function<bool(const DirectoryEntry& entry, const std::filesystem::path& parent)> skip;
    // Whether a file (links followed) is a source file of the language.
    std::function<bool(const std::filesystem::path& file)> is_source;
    // The folder the listed one must lie in (the scan root, or the package's own);
    // a start that resolves outside it gives an empty tree.
    std::filesystem::path outer;
};

// Lists `dir` and everything below it. Directories without any source file below
// them are left out (the start directory itself is always returned). `visited`
// is shared by all listings of one package, so a real directory is entered once.
// Uses an explicit stack: depth follows the input.
SourceNode list_source_tree(const std::filesystem::path& dir, const SourceTreeOptions& options,
                            VisitedDirectories& visited);

// The file nodes below `node`, in pre-order.
std::vector<const SourceNode*> source_files(const SourceNode& node);

}  // namespace quillmesh::scanner
