#include "scanner/file_cache.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "scanner/shards.hpp"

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

// Values held by path under the version they were read at, within a budget of bytes.
// Nothing is copied, allocated or freed while a part's lock is held.
template <typename Value>
class VersionedStore {
public:
    explicit VersionedStore(std::size_t budget) : budget_(budget) {}
    ~VersionedStore() {
        parts_.empty_all([](Part& part) { part.held.clear(); });
    }
    VersionedStore(const VersionedStore&) = delete;
    VersionedStore& operator=(const VersionedStore&) = delete;

    std::optional<Value> find(std::string_view path, const struct stat& info) const {
        const Part& part = parts_.of(StringKeyHash{}(path));
        const std::lock_guard lock(part.mutex);
        const auto it = part.held.find(path);
        if (it == part.held.end() || !(it->second.version == Version::of(info))) return std::nullopt;
        return it->second.value;
    }

    // Keeps `value` (`size` bytes, estimated, besides the path) unless the file or
    // folder had not settled when it was looked at; a path held already takes its newer
    // value even past the budget.
    void keep(std::string_view path, const struct stat& info, const timespec& looked_at, Value value,
              std::size_t size) {
        if (!settled_at(info, looked_at)) return;
        size += path.size() + kEntryOverhead;
        Part& part = parts_.of(StringKeyHash{}(path));
        std::string key(path);
        Value replaced;  // freed once the lock is released
        const std::lock_guard lock(part.mutex);
        const auto it = part.held.find(path);
        if (it != part.held.end()) {
            budget_.force(size);
            budget_.give_back(it->second.size);
            replaced = std::exchange(it->second.value, std::move(value));
            it->second.version = Version::of(info);
            it->second.size = size;
            return;
        }
        if (!budget_.take(size)) return;
        part.held.emplace(std::move(key), Held{Version::of(info), std::move(value), size});
    }

private:
    struct Held {
        Version version;
        Value value;
        std::size_t size = 0;
    };
    struct Part {
        // A plain lock: a lookup holds it for a moment, and a lock shared by readers
        // would leave a thread that fills the cache waiting behind them.
        mutable std::mutex mutex;
        std::unordered_map<std::string, Held, StringKeyHash, std::equal_to<>> held;
    };
    ByteBudget budget_;
    Shards<Part> parts_;
};

}  // namespace

// Contents are shared, so that a lookup copies them outside the lock.
struct FileCache::State : VersionedStore<std::shared_ptr<const std::string>> {
    using VersionedStore::VersionedStore;
};

FileCache::FileCache(std::size_t budget) : state_(std::make_unique<State>(budget)) {}

FileCache::~FileCache() = default;

std::size_t FileCache::default_budget() { return memory_share(16, std::size_t{512} << 20); }

std::optional<std::string> FileCache::find(std::string_view path, const struct stat& info) const {
    std::optional<std::shared_ptr<const std::string>> held = state_->find(path, info);
    if (!held) return std::nullopt;
    return **held;
}

void FileCache::keep(std::string_view path, const struct stat& info, const timespec& looked_at,
                     const std::string& content) {
    if (!settled_at(info, looked_at)) return;  // not worth the copy
    state_->keep(path, info, looked_at, std::make_shared<const std::string>(content), content.size());
}

struct ListingCache::State : VersionedStore<std::shared_ptr<const std::vector<DirectoryEntry>>> {
    using VersionedStore::VersionedStore;
};

ListingCache::ListingCache(std::size_t budget) : state_(std::make_unique<State>(budget)) {}

ListingCache::~ListingCache() = default;

std::size_t ListingCache::default_budget() { return memory_share(64, std::size_t{128} << 20); }

std::shared_ptr<const std::vector<DirectoryEntry>> ListingCache::find(std::string_view path,
                                                                      const struct stat& info) const {
    return state_->find(path, info).value_or(nullptr);
}

void ListingCache::keep(std::string_view path, const struct stat& info, const timespec& looked_at,
                        std::shared_ptr<const std::vector<DirectoryEntry>> entries) {
    std::size_t size = 0;
    for (const DirectoryEntry& entry : *entries) size += entry.path.native().size() + sizeof(DirectoryEntry);
    state_->keep(path, info, looked_at, std::move(entries), size);
}

}  // namespace quillmesh::scanner
