#pragma once

// Path handling shared by the scan framework: paths split into components the same
// way on every call, prefixes removed component by component, and paths turned
// into the '/'-separated text that scan results carry.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"

namespace quillmesh::scanner {

// The components of a path: "/" for the root directory, "." only for a leading
// current-directory component, ".." for a parent component, otherwise the name.
// Repeated and trailing '/' vanish, and inner "." components are dropped, so
// "./a//b/./c/" gives [".", "a", "b", "c"] and "/x" gives ["/", "x"].
std::vector<std::string> path_components(std::string_view path);
std::vector<std::string> path_components(const std::filesystem::path& path);

// The part of `path` below `prefix`, compared component by component, or nothing
// when `path` does not begin with `prefix`. The remainder is '/'-joined ("" when
// the two are equal).
std::optional<std::string> strip_path_prefix(const std::filesystem::path& path, const std::filesystem::path& prefix);

// Names taken from the file system are checked alike in every scanner.
using core::is_valid_utf8;

// A path as text for messages and results: invalid UTF-8 replaced.
std::string path_display(const std::filesystem::path& path);
// The same with every '\' replaced by '/', for paths stored in scan results.
std::string path_text(const std::filesystem::path& path);
std::string path_text(std::string_view path);

// The text of `file` as a place of the scan: `directory_path` (the directory's own
// place, relative to the scan root) joined with the file's path below `directory`.
// The file's whole path when it does not lie below `directory`.
std::string source_path_below(const std::filesystem::path& file, const std::filesystem::path& directory,
                              std::string_view directory_path);

// The name of the directory a path stands for: its last component, or, for a path
// ending in "." or ".." (a scan run in the working directory), the last component
// of the directory it resolves to, so a unit is named alike however its root was
// spelled. Nothing for "/" or for such a path that cannot be resolved.
// A folder under a `FolderNameScope` answers with the name the scope gives it.
std::optional<std::string> directory_own_name(const std::filesystem::path& directory);

// While it lives, `directory_own_name` answers `name` for `folder`, however a path to it
// is spelled. A temporary checkout of a workspace lies in a folder of its own name
// ("qm-worktree-..."): scanned under this scope with the workspace folder's own name,
// every package or unit a scanner names after its folder (a package.json without
// "name", a Python package without a manifest, a Gradle or Maven root without a name)
// is named as a scan of the workspace folder names it. Scopes of several scans may
// live at once, on any thread, each for its own folder.
class FolderNameScope {
public:
    FolderNameScope(const std::filesystem::path& folder, std::optional<std::string> name);
    ~FolderNameScope();
    FolderNameScope(const FolderNameScope&) = delete;
    FolderNameScope& operator=(const FolderNameScope&) = delete;

private:
    std::string canonical_folder_;
};

// Whether `inner` equals `outer` or lies below it, compared component by component.
bool path_is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);
// The canonical form of a path; the path made absolute and lexically normal when
// it cannot be resolved (it does not exist, say).
std::filesystem::path canonical_or_normal(const std::filesystem::path& path);
// Whether the path, with every link resolved, stays inside the canonical root.
bool resolves_inside(const std::filesystem::path& path, const std::filesystem::path& canonical_root);

}  // namespace quillmesh::scanner
