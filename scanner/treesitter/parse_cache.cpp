#include "scanner/treesitter/parse_cache.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scanner/shards.hpp"

namespace quillmesh::scanner::treesitter {
namespace {

// Tree-sitter's nodes for a text take several times its size; measured on Rust, Java
// and TypeScript sources this stays below this many bytes per byte of text.
constexpr std::size_t kTreeBytesPerTextByte = 24;
// A fixed share per entry: the tree's root, the entry and the map's node.
constexpr std::size_t kEntryOverhead = 512;

std::size_t estimated_size(std::string_view text) { return text.size() * (1 + kTreeBytesPerTextByte) + kEntryOverhead; }

struct Key {
    const TSLanguage* language;
    std::size_t hash;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
        return key.hash ^ (std::hash<const void*>{}(key.language) * 0x9E3779B97F4A7C15ULL);
    }
};

struct Entry {
    std::string text;
    TSTree* tree;
};

}  // namespace

struct ParseCache::State {
    explicit State(std::size_t budget) : budget(budget) {}
    ~State() {
        parts.empty_all([](Part& part) {
            for (auto& [key, entries] : part.held) {
                for (Entry& entry : entries) ts_tree_delete(entry.tree);
            }
            part.held.clear();
        });
    }

    struct Part {
        // Whether the text is being parsed by some thread now; the caller holds the lock.
        bool in_parse(const Key& key, std::string_view text) const {
            const auto it = parsing.find(key);
            return it != parsing.end() && std::find(it->second.begin(), it->second.end(), text) != it->second.end();
        }

        mutable std::mutex mutex;
        // Texts of one hash are told apart by their content.
        std::unordered_map<Key, std::vector<Entry>, KeyHash> held;
        // Texts a thread is parsing now, and the signal that one of them is done.
        std::unordered_map<Key, std::vector<std::string>, KeyHash> parsing;
        std::condition_variable parsed;
    };

    Part& part_of(const Key& key) { return parts.of(KeyHash{}(key)); }

    ByteBudget budget;
    Shards<Part> parts;
    std::atomic<std::uint64_t> hits{0};
    std::atomic<std::uint64_t> misses{0};
    std::atomic<std::size_t> entries{0};
};

ParseCache::ParseCache(std::size_t budget) : state_(std::make_unique<State>(budget)) {}

ParseCache::~ParseCache() = default;

std::size_t ParseCache::default_budget() { return memory_share(8, std::size_t{1} << 30); }

std::optional<Tree> ParseCache::find(const TSLanguage* language, std::string_view text) {
    const Key key{language, std::hash<std::string_view>{}(text)};
    State::Part& part = state_->part_of(key);
    std::unique_lock lock(part.mutex);
    // A text another thread is parsing now is waited for rather than parsed twice side
    // by side (scans of neighbouring commits meet the same texts at the same time). A
    // parse never waits for anything, so neither does this for long.
    part.parsed.wait(lock, [&] { return !part.in_parse(key, text); });
    const auto it = part.held.find(key);
    if (it != part.held.end()) {
        for (const Entry& entry : it->second) {
            if (entry.text == text) {
                ++state_->hits;
                // A copy shares the nodes and is the caller's alone to use and delete.
                return Tree(ts_tree_copy(entry.tree));
            }
        }
    }
    ++state_->misses;
    part.parsing[key].emplace_back(text);
    return std::nullopt;
}

void ParseCache::done(const TSLanguage* language, std::string_view text) {
    const Key key{language, std::hash<std::string_view>{}(text)};
    State::Part& part = state_->part_of(key);
    std::string finished;  // freed once the lock is released
    {
        const std::lock_guard lock(part.mutex);
        const auto it = part.parsing.find(key);
        if (it == part.parsing.end()) return;
        const auto found = std::find(it->second.begin(), it->second.end(), text);
        if (found == it->second.end()) return;
        finished = std::move(*found);
        it->second.erase(found);
        if (it->second.empty()) part.parsing.erase(it);
    }
    part.parsed.notify_all();
}

void ParseCache::keep(const TSLanguage* language, std::string_view text, const Tree& tree) {
    const Key key{language, std::hash<std::string_view>{}(text)};
    const std::size_t size = estimated_size(text);
    if (!state_->budget.fits(size)) return;
    std::string kept(text);  // not made under the lock
    State::Part& part = state_->part_of(key);
    const std::lock_guard lock(part.mutex);
    std::vector<Entry>& entries = part.held[key];
    for (const Entry& entry : entries) {
        if (entry.text == text) return;  // another thread parsed it meanwhile
    }
    if (!state_->budget.take(size)) return;
    entries.push_back(Entry{std::move(kept), ts_tree_copy(tree.get())});
    ++state_->entries;
}

ParseCache::Counts ParseCache::counts() const {
    return Counts{state_->hits.load(), state_->misses.load(), state_->entries.load(), state_->budget.used()};
}

}  // namespace quillmesh::scanner::treesitter
