#pragma once

// The directory walk every scanner shares: entries in name order (byte order),
// depth first, the exclusion rules of the contract applied to every entry, and
// directory links followed at most once per real directory, so a link cycle or a
// link back up the tree ends instead of walking forever.

#include <dirent.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace quillmesh {
class HeldLog;
}  // namespace quillmesh

namespace quillmesh::scanner {

// Real directories already seen in one walk, by device and inode (links followed).
class VisitedDirectories {
public:
    // True the first time a real directory is offered; false for a directory seen
    // before under any name, and for a path whose metadata cannot be read.
    bool first_visit(const std::filesystem::path& dir);
    // The same for a directory whose metadata the caller read already.
    bool first_visit(std::uint64_t device, std::uint64_t inode);

private:
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;
};

// Calls `fn(name, type)` for every entry of an open directory stream except "." and
// "..", in listing order. `name` views the listing's own NUL-terminated name, valid
// during the call (so `name.data()` can go to the *at() calls); `type` is the
// listing's DT_* value (DT_UNKNOWN where the system gives none). Returns the error
// that broke the listing off, if any.
template <typename Fn>
std::error_code for_each_listed(DIR* stream, Fn&& fn) {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            return errno == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
#ifdef _DIRENT_HAVE_D_TYPE
        fn(name, entry->d_type);
#else
        fn(name, static_cast<unsigned char>(DT_UNKNOWN));
#endif
    }
}

// Opens a folder for listing (for_each_listed, then closedir), or null with `error`
// set: the system's error, or, when the folder opened lies outside the roots of the
// scans in effect (a folder swapped for a link after its parent was listed),
// "it resolves outside the scan root". Every walk lists folders through it.
DIR* open_listing(const std::filesystem::path& dir, std::error_code& error);

struct DirectoryEntry {
    std::filesystem::path path;
    bool is_directory = false;     // links followed
    bool is_regular_file = false;  // links followed
    // The real directory behind a directory entry (links followed), for visited
    // sets; zero for other entries.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool is_link = false;  // the entry itself is a symbolic link
};

// The readable entries of a directory sorted by file name (byte order). A directory
// that cannot be listed has no entries; entries whose metadata cannot be read
// (dangling links among them) are left out. Only directories and links cost a
// status query; the type of any other entry comes from the listing itself.
std::vector<DirectoryEntry> sorted_entries(const std::filesystem::path& dir);
// The same, with `error` set when the directory itself cannot be listed (cleared
// otherwise), for callers that report such a directory.
std::vector<DirectoryEntry> sorted_entries(const std::filesystem::path& dir, std::error_code& error);

// While a listing cache is in effect (scanner/file_cache.hpp): the entries of a folder
// that could be listed whole and holds no symbolic link, from the cache when it holds
// them; otherwise none, and the caller lists the folder itself.
std::optional<std::vector<DirectoryEntry>> listed_without_links(const std::filesystem::path& dir);

// The warning for a directory that cannot be listed: the walks leave it out, but
// not silently.
std::string unlistable_directory_message(const std::filesystem::path& dir, const std::error_code& error);

// The immediate subdirectories of a directory, links followed, sorted by name.
std::vector<std::filesystem::path> sorted_subdirectories(const std::filesystem::path& dir);

// Where a walk may go through symbolic links. A walk covers one folder, its start:
// the scan root for discovery and detection, a package's or unit's own source
// folder for its tree. A link that leads out of the start (out of the scan root, or
// into another package's files) is neither entered nor read, and is named in a
// WARN; a link to a folder inside the start is not entered either, since the walk
// reaches that folder under its own name; a link to a file inside the start is
// read. So nothing outside the root is read, no file is read into two packages,
// and link cycles end. The start itself must lie inside `outer` (the scan root, or
// the unit's folder the start belongs to).
class LinkBoundary {
public:
    // A walk of the scan root.
    static LinkBoundary scan_root(const std::filesystem::path& root);
    // A walk of `start`, a folder that belongs below `outer`.
    static LinkBoundary inside(const std::filesystem::path& start, const std::filesystem::path& outer);

    // Whether the start resolves inside `outer`; warns when it does not.
    bool admits_start() const;
    // Whether a listed entry may be visited: always when it is no link; for a link
    // to a file, when its target lies inside the start; never for a link to a
    // folder. Warns about a link that leads out of the start.
    bool admits(const DirectoryEntry& entry) const;
    // The same for a path met through links (a link, or a path whose folders may be
    // links): whether it resolves inside the start. Warns when it does not.
    bool admits_link(const std::filesystem::path& path) const;
    // Warnings go to `held` instead of straight out, for walks that run side by
    // side and write their lines later in a fixed order.
    void hold_warnings_in(HeldLog* held) { held_ = held; }

private:
    void warn(const std::filesystem::path& path, std::string message) const;

    std::filesystem::path start_;
    std::filesystem::path real_start_;
    std::filesystem::path real_outer_;
    std::string description_;  // the start as named in warnings
    HeldLog* held_ = nullptr;
};

// What walk_tree does with a folder it cannot list (its start included).
enum class UnlistableFolder : std::uint8_t {
    Skip,  // walks on without it
    Fail,  // ends the walk with `unlistable_directory_error`, unless the folder is
           // gone (removed since its parent was listed): that one is skipped
};

// The error of a folder a walk cannot list: "the directory {quoted path} cannot be
// read: {reason}".
Error unlistable_directory_error(const std::filesystem::path& dir, const std::error_code& error);

// What the visitor of walk_tree answers for an entry.
enum class WalkStep : std::uint8_t {
    Descend,  // enter the directory (ignored for files)
    Skip,     // do not enter it
};

// Walks the entries below `start` (not `start` itself) depth first, each
// directory's entries in name order. Entries for which should_exclude_path(entry,
// root, ignore_paths) holds are neither visited nor entered; with
// `directories_only` files are not visited either. A directory is entered only
// the first time its real directory is met. With `links`, links are followed only
// as far as the boundary admits, and nothing is walked when the start lies outside
// it. The visitor may fail, which ends the walk with its error; so does a folder that
// cannot be listed when `unlistable` says so. Uses an explicit stack: depth follows
// the input.
Status walk_tree(const std::filesystem::path& start, const std::filesystem::path& root,
                 const std::optional<std::vector<std::string>>& ignore_paths, bool directories_only,
                 const std::function<Result<WalkStep>(const DirectoryEntry&)>& visit,
                 const LinkBoundary* links = nullptr, UnlistableFolder unlistable = UnlistableFolder::Skip);

}  // namespace quillmesh::scanner
