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

// The warning for a directory that cannot be listed: the walks leave it out, but
// not silently.
std::string unlistable_directory_message(const std::filesystem::path& dir, const std::error_code& error);

// The immediate subdirectories of a directory, links followed, sorted by name.
std::vector<std::filesystem::path> sorted_subdirectories(const std::filesystem::path& dir);

// What the visitor of walk_tree answers for an entry.
enum class WalkStep : std::uint8_t {
    Descend,   // enter the directory (ignored for files)
    Skip,      // do not enter it
};

// Walks the entries below `start` (not `start` itself) depth first, each
// directory's entries in name order. Entries for which should_exclude_path(entry,
// root, ignore_paths) holds are neither visited nor entered; with
// `directories_only` files are not visited either. A directory is entered only
// the first time its real directory is met. The visitor may fail, which ends the
// walk with its error. Uses an explicit stack: depth follows the input.
Status walk_tree(const std::filesystem::path& start, const std::filesystem::path& root,
                 const std::optional<std::vector<std::string>>& ignore_paths, bool directories_only,
                 const std::function<Result<WalkStep>(const DirectoryEntry&)>& visit);

}  // namespace quillmesh::scanner
