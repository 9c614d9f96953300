#pragma once

// Contents of files read before, for work that scans the same folders again and again
// while only a few files change in between (a checkout moved from one commit of a
// history to the next). While a `FileCacheScope` lives, the reading helpers of
// `scanner/file_io.hpp` look a file up by its path and answer from the cache when the
// file is still the one that was read: same device and inode, same size, same
// modification and change times. Anything else is read from the disk again. One status
// call then stands for opening, reading and closing the file.
//
// A file's times come from a clock that ticks coarsely (a few milliseconds; a second or
// two on some file systems), so a file rewritten within the tick it was last written in
// could keep its inode, size and times. As git does for its index, a file is therefore
// kept only when it was last changed well before it was looked at: any later rewrite
// then falls in a later tick and shows in its change time.
//
// Memory is bounded: once the contents held reach the budget, no further file is kept
// (a file already held is still replaced by its newer content).

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/in_effect.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner {

class FileCache {
public:
    explicit FileCache(std::size_t budget);
    ~FileCache();
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // A budget for this machine: a sixteenth of its memory, at most 512 MiB.
    static std::size_t default_budget();

    // The content held for `path` when `info` (the file's status now) is the status it
    // was read with.
    std::optional<std::string> find(std::string_view path, const struct stat& info) const;
    // Keeps the content read from `path` with the status `info`, taken at `looked_at`
    // (the real-time clock just before the status call), unless the file changed too
    // shortly before that to be told apart from a rewrite after it.
    void keep(std::string_view path, const struct stat& info, const timespec& looked_at, const std::string& content);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Makes a cache the one the reading helpers consult while the scope lives.
using FileCacheScope = InEffect<FileCache>;

// The one in effect, or null.
inline FileCache* active_file_cache() { return InEffect<FileCache>::current(); }

// Listings of folders read before, under the same rule: while a `ListingCacheScope`
// lives, the shared directory walk answers a folder it listed before from the cache
// when the folder is still the one it listed (any entry added, removed or renamed
// changes its times). One status call then stands for opening, reading and closing the
// folder and the status queries of its subfolders. A listing that holds a link is not
// kept, since what a link leads to can change without its folder changing; nor is one
// that broke off.
class ListingCache {
public:
    explicit ListingCache(std::size_t budget);
    ~ListingCache();
    ListingCache(const ListingCache&) = delete;
    ListingCache& operator=(const ListingCache&) = delete;

    // A budget for this machine: a sixty-fourth of its memory, at most 128 MiB.
    static std::size_t default_budget();

    // The entries held for the folder `path` when `info` (its status now) is the
    // status it was listed with.
    std::shared_ptr<const std::vector<DirectoryEntry>> find(std::string_view path, const struct stat& info) const;
    // Keeps the entries listed from `path` with the status `info`, taken at
    // `looked_at`, unless the folder changed too shortly before that.
    void keep(std::string_view path, const struct stat& info, const timespec& looked_at,
              std::shared_ptr<const std::vector<DirectoryEntry>> entries);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Makes a cache the one the directory walk consults while the scope lives.
using ListingCacheScope = InEffect<ListingCache>;

// The one in effect, or null.
inline ListingCache* active_listing_cache() { return InEffect<ListingCache>::current(); }

}  // namespace quillmesh::scanner
