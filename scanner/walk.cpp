#include "scanner/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "log/log.hpp"
#include "scanner/contract.hpp"
#include "scanner/file_cache.hpp"
#include "scanner/paths.hpp"
#include "scanner/scan_roots.hpp"
#include "scanner/text.hpp"

namespace quillmesh::scanner {

namespace fs = std::filesystem;

bool VisitedDirectories::first_visit(const fs::path& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) {
        return false;
    }
    return first_visit(static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino));
}

bool VisitedDirectories::first_visit(std::uint64_t device, std::uint64_t inode) {
    return seen_.emplace(device, inode).second;
}

std::vector<DirectoryEntry> sorted_entries(const fs::path& dir) {
    std::error_code ignored;
    return sorted_entries(dir, ignored);
}

DIR* open_listing(const fs::path& dir, std::error_code& error) {
    before_open(dir);
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) {
        error = std::error_code(errno, std::generic_category());
        return nullptr;
    }
    // The folder opened, not the path, must lie inside the scan: one swapped for a link
    // after its parent was listed would otherwise be listed wherever the link leads.
    if (!opened_inside_scan_roots(::dirfd(stream), dir)) {
        ::closedir(stream);
        error = outside_scan_root_error();
        return nullptr;
    }
    error.clear();
    return stream;
}

namespace {

// The name of a listed entry: the text after the last '/' of `dir / name`.
std::string_view entry_name(const DirectoryEntry& entry) {
    const std::string_view path = entry.path.native();
    return path.substr(path.rfind('/') + 1);
}

// The listing behind sorted_entries; with `directories_only` other entries are
// dropped before any path is built for them (most of a source tree's entries).
// `met_link`, when given, tells whether any entry was a symbolic link (those left out
// included).
std::vector<DirectoryEntry> read_entries(const fs::path& dir, std::error_code& error, bool directories_only,
                                         bool* met_link = nullptr) {
    std::vector<DirectoryEntry> entries;
    error.clear();
    DIR* stream = open_listing(dir, error);
    if (stream == nullptr) return entries;
    // Each entry's metadata is read relative to the open directory: a stat of the
    // entry's whole path would resolve every component again, which on a deeply
    // nested tree costs the square of the depth.
    const int at = ::dirfd(stream);
    // A listing that broke off midway keeps what it read; the order stays fixed.
    (void)for_each_listed(stream, [&](std::string_view name, unsigned char type) {
        // A file that is no link needs no status query: its type is in the listing,
        // and on trees of thousands of files those queries would dominate the walk.
        if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) {
            if (!directories_only) entries.push_back({dir / name, false, type == DT_REG, 0, 0});
            return;
        }
        struct stat info {};
        bool link = type == DT_LNK;
        if (type == DT_UNKNOWN) {
            // The listing does not say: the entry's own status tells a link apart,
            // and serves as the status of anything else.
            if (::fstatat(at, name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
            link = S_ISLNK(info.st_mode);
        }
        if (link && met_link != nullptr) *met_link = true;
        if ((type != DT_UNKNOWN || link) && ::fstatat(at, name.data(), &info, 0) != 0) return;
        const bool directory = S_ISDIR(info.st_mode);
        if (directories_only && !directory) return;
        entries.push_back({dir / name, directory, S_ISREG(info.st_mode),
                           directory ? static_cast<std::uint64_t>(info.st_dev) : 0,
                           directory ? static_cast<std::uint64_t>(info.st_ino) : 0, link});
    });
    ::closedir(stream);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DirectoryEntry& a, const DirectoryEntry& b) { return entry_name(a) < entry_name(b); });
    return entries;
}

std::vector<DirectoryEntry> only_directories(const std::vector<DirectoryEntry>& entries) {
    std::vector<DirectoryEntry> out;
    for (const DirectoryEntry& entry : entries) {
        if (entry.is_directory) out.push_back(entry);
    }
    return out;
}

// A folder listed before and unchanged since is answered from the cache in effect
// (the walks of one scan list most folders more than once, and a history lists the
// same folders in every commit).
std::vector<DirectoryEntry> list_entries(const fs::path& dir, std::error_code& error, bool directories_only,
                                         bool* met_link = nullptr) {
    ListingCache* cache = active_listing_cache();
    if (cache == nullptr) return read_entries(dir, error, directories_only, met_link);
    timespec looked_at{};
    ::clock_gettime(CLOCK_REALTIME, &looked_at);
    struct stat now {};
    if (::stat(dir.c_str(), &now) != 0 || !S_ISDIR(now.st_mode)) {
        return read_entries(dir, error, directories_only, met_link);
    }
    std::shared_ptr<const std::vector<DirectoryEntry>> held = cache->find(dir.native(), now);
    if (held == nullptr) {
        bool links = false;
        auto listed = std::make_shared<const std::vector<DirectoryEntry>>(read_entries(dir, error, false, &links));
        if (!error && !links) cache->keep(dir.native(), now, looked_at, listed);
        if (met_link != nullptr) *met_link = links;
        held = std::move(listed);
    } else {
        error.clear();
    }
    return directories_only ? only_directories(*held) : *held;
}

}  // namespace

std::optional<std::vector<DirectoryEntry>> listed_without_links(const fs::path& dir) {
    if (active_listing_cache() == nullptr) return std::nullopt;
    std::error_code error;
    bool met_link = false;
    std::vector<DirectoryEntry> entries = list_entries(dir, error, false, &met_link);
    if (error || met_link) return std::nullopt;
    return entries;
}

std::vector<DirectoryEntry> sorted_entries(const fs::path& dir, std::error_code& error) {
    return list_entries(dir, error, false);
}

std::string unlistable_directory_message(const fs::path& dir, const std::error_code& error) {
    return fmt::format("Skipping {}: the directory cannot be read: {}", quoted_path(dir), error.message());
}

Error unlistable_directory_error(const fs::path& dir, const std::error_code& error) {
    return Error{fmt::format("the directory {} cannot be read: {}", quoted_path(dir), error.message())};
}

std::vector<fs::path> sorted_subdirectories(const fs::path& dir) {
    std::vector<fs::path> out;
    for (DirectoryEntry& entry : sorted_entries(dir)) {
        if (entry.is_directory) {
            out.push_back(std::move(entry.path));
        }
    }
    return out;
}

namespace {

// Links already named in a warning: detection, discovery and the package walks
// meet the same link, and it is named once per run.
bool first_warning_about(const fs::path& link) {
    static std::mutex mutex;
    static std::set<std::string> warned;
    std::lock_guard lock(mutex);
    return warned.insert(link.native()).second;
}

}  // namespace

LinkBoundary LinkBoundary::scan_root(const fs::path& root) {
    LinkBoundary boundary;
    boundary.start_ = root;
    boundary.real_start_ = canonical_or_normal(root);
    boundary.real_outer_ = boundary.real_start_;
    boundary.description_ = "the scan root";
    return boundary;
}

LinkBoundary LinkBoundary::inside(const fs::path& start, const fs::path& outer) {
    LinkBoundary boundary;
    boundary.start_ = start;
    boundary.real_start_ = canonical_or_normal(start);
    boundary.real_outer_ = canonical_or_normal(outer);
    boundary.description_ = quoted_path(start);
    return boundary;
}

void LinkBoundary::warn(const fs::path& path, std::string message) const {
    if (!first_warning_about(path)) return;
    if (held_ != nullptr) {
        held_->add(LogLevel::Warn, std::move(message));
    } else {
        log_message(LogLevel::Warn, message);
    }
}

bool LinkBoundary::admits_start() const {
    if (path_is_within(real_start_, real_outer_)) return true;
    warn(start_, fmt::format("Skipping {}: it resolves outside {}", quoted_path(start_), quoted_path(real_outer_)));
    return false;
}

bool LinkBoundary::admits(const DirectoryEntry& entry) const {
    if (!entry.is_link) return true;
    return admits_link(entry.path) && !entry.is_directory;
}

bool LinkBoundary::admits_link(const fs::path& path) const {
    if (resolves_inside(path, real_start_)) return true;
    warn(path, fmt::format("Skipping {}: the link resolves outside {}", quoted_path(path), description_));
    return false;
}

namespace {

// A folder removed after its parent was listed (a build cleaning its output while
// the scan runs) held nothing the scan could have read: the walk goes on without it,
// as it would had the folder been gone a moment earlier. One that is there and
// cannot be listed, or that became something else, still ends the walk.
bool fails_the_walk(const std::error_code& error, UnlistableFolder unlistable) {
    return error && unlistable == UnlistableFolder::Fail && error != std::errc::no_such_file_or_directory;
}

}  // namespace

Status walk_tree(const fs::path& start, const fs::path& root,
                 const std::optional<std::vector<std::string>>& ignore_paths, bool directories_only,
                 const std::function<Result<WalkStep>(const DirectoryEntry&)>& visit, const LinkBoundary* links,
                 UnlistableFolder unlistable) {
    if (links != nullptr && !links->admits_start()) return ok_status();
    struct Frame {
        std::vector<DirectoryEntry> entries;
        std::size_t next = 0;
    };
    const WalkExclusion exclusion(start, root, ignore_paths);
    VisitedDirectories visited;
    visited.first_visit(start);
    std::vector<Frame> stack;
    std::error_code error;
    stack.push_back({list_entries(start, error, directories_only)});
    if (fails_the_walk(error, unlistable)) return unlistable_directory_error(start, error);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.entries.size()) {
            stack.pop_back();
            continue;
        }
        const DirectoryEntry entry = std::move(frame.entries[frame.next++]);
        if (directories_only && !entry.is_directory) {
            continue;
        }
        if (exclusion.excludes(entry.path)) {
            continue;
        }
        if (links != nullptr && !links->admits(entry)) {
            continue;
        }
        if (entry.is_directory && !visited.first_visit(entry.device, entry.inode)) {
            continue;
        }
        Result<WalkStep> step = visit(entry);
        if (!step.ok()) {
            return Status(step.error());
        }
        if (entry.is_directory && *step == WalkStep::Descend) {
            // `frame` may dangle after the push; it is not used again in this round.
            stack.push_back({list_entries(entry.path, error, directories_only)});
            if (fails_the_walk(error, unlistable)) return unlistable_directory_error(entry.path, error);
        }
    }
    return ok_status();
}

}  // namespace quillmesh::scanner
