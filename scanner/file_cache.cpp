#include "scanner/file_cache.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace quillmesh::scanner {
namespace {

// What identifies one version of a file on the disk. A checkout that rewrites a file
// gives it a new inode or new times; the times alone could repeat only for two writes
// within one tick of the file system's clock, and a file is only ever rewritten a whole
// scan after it was read.
struct Version {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static Version of(const struct stat& info) {
        return Version{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    bool operator==(const Version& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

struct Entry {
    Version version;
    std::string content;
};

// How long before the look a file must have last changed to be kept: more than a tick of
// the file system's clock. Times without a fraction of a second suggest a file system
// that keeps whole seconds (or two, as FAT does).
std::int64_t settled_nanoseconds(const struct stat& info) {
    constexpr std::int64_t kSecond = 1'000'000'000;
    const bool whole_seconds = info.st_mtim.tv_nsec == 0 && info.st_ctim.tv_nsec == 0;
    return whole_seconds ? 3 * kSecond : kSecond / 20;
}

std::int64_t nanoseconds_of(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Whether a file or folder with the status `info`, looked at at `looked_at`, had last
// changed more than a tick of the clock before.
bool settled_at(const struct stat& info, const timespec& looked_at) {
    const std::int64_t last_change = std::max(nanoseconds_of(info.st_mtim), nanoseconds_of(info.st_ctim));
    return nanoseconds_of(looked_at) - last_change >= settled_nanoseconds(info);
}

// Per entry besides its content: the path, the map's node.
constexpr std::size_t kEntryOverhead = 256;

}  // namespace

struct FileCache::State {
    explicit State(std::size_t budget) : budget(budget) {}
    const std::size_t budget;
    mutable std::shared_mutex mutex;
    std::unordered_map<std::string, Entry> held;
    std::size_t bytes = 0;
};

FileCache::FileCache(std::size_t budget) : state_(std::make_unique<State>(budget)) {}

FileCache::~FileCache() = default;

std::size_t FileCache::default_budget() { return memory_share(16, std::size_t{512} << 20); }

std::optional<std::string> FileCache::find(std::string_view path, const struct stat& info) const {
    const std::shared_lock lock(state_->mutex);
    const auto it = state_->held.find(std::string(path));
    if (it == state_->held.end() || !(it->second.version == Version::of(info))) return std::nullopt;
    return it->second.content;
}

void FileCache::keep(std::string_view path, const struct stat& info, const timespec& looked_at,
                     const std::string& content) {
    if (!settled_at(info, looked_at)) return;
    const std::unique_lock lock(state_->mutex);
    const auto it = state_->held.find(std::string(path));
    if (it != state_->held.end()) {
        state_->bytes = state_->bytes - it->second.content.size() + content.size();
        it->second = Entry{Version::of(info), content};
        return;
    }
    const std::size_t size = path.size() + content.size() + kEntryOverhead;
    if (state_->bytes + size > state_->budget) return;
    state_->held.emplace(std::string(path), Entry{Version::of(info), content});
    state_->bytes += size;
}

namespace {

struct HeldListing {
    Version version;
    std::shared_ptr<const std::vector<DirectoryEntry>> entries;
    std::size_t size = 0;  // estimated bytes
};

}  // namespace

struct ListingCache::State {
    explicit State(std::size_t budget) : budget(budget) {}
    const std::size_t budget;
    mutable std::shared_mutex mutex;
    std::unordered_map<std::string, HeldListing> held;
    std::size_t bytes = 0;
};

ListingCache::ListingCache(std::size_t budget) : state_(std::make_unique<State>(budget)) {}

ListingCache::~ListingCache() = default;

std::size_t ListingCache::default_budget() { return memory_share(64, std::size_t{128} << 20); }

std::shared_ptr<const std::vector<DirectoryEntry>> ListingCache::find(std::string_view path,
                                                                      const struct stat& info) const {
    const std::shared_lock lock(state_->mutex);
    const auto it = state_->held.find(std::string(path));
    if (it == state_->held.end() || !(it->second.version == Version::of(info))) return nullptr;
    return it->second.entries;
}

void ListingCache::keep(std::string_view path, const struct stat& info, const timespec& looked_at,
                        std::shared_ptr<const std::vector<DirectoryEntry>> entries) {
    if (!settled_at(info, looked_at)) return;
    std::size_t size = path.size() + kEntryOverhead;
    for (const DirectoryEntry& entry : *entries) size += entry.path.native().size() + sizeof(DirectoryEntry);
    const std::unique_lock lock(state_->mutex);
    const auto it = state_->held.find(std::string(path));
    if (it != state_->held.end()) {
        state_->bytes = state_->bytes - it->second.size + size;
        it->second = HeldListing{Version::of(info), std::move(entries), size};
        return;
    }
    if (state_->bytes + size > state_->budget) return;
    state_->held.emplace(std::string(path), HeldListing{Version::of(info), std::move(entries), size});
    state_->bytes += size;
}

}  // namespace quillmesh::scanner
