#include "scanner/treesitter/parse_cache.hpp"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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
        for (auto& [key, entries] : held) {
            for (Entry& entry : entries) ts_tree_delete(entry.tree);
        }
    }

    // Whether the text is being parsed by some thread now; the caller holds the lock.
    bool in_parse(const Key& key, std::string_view text) const {
        const auto it = parsing.find(key);
        return it != parsing.end() && std::find(it->second.begin(), it->second.end(), text) != it->second.end();
    }

    const std::size_t budget;
    mutable std::mutex mutex;
    // Texts of one hash are told apart by their content.
    std::unordered_map<Key, std::vector<Entry>, KeyHash> held;
    // Texts a thread is parsing now, and the signal that one of them is done.
    std::unordered_map<Key, std::vector<std::string>, KeyHash> parsing;
    std::condition_variable parsed;
    std::size_t bytes = 0;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::size_t entries = 0;
};

ParseCache::ParseCache(std::size_t budget) : state_(std::make_unique<State>(budget)) {}

ParseCache::~ParseCache() = default;

std::size_t ParseCache::default_budget() { return memory_share(8, std::size_t{1} << 30); }

std::optional<Tree> ParseCache::find(const TSLanguage* language, std::string_view text) {
    const Key key{language, std::hash<std::string_view>{}(text)};
    std::unique_lock lock(state_->mutex);
    // A text another thread is parsing now is waited for rather than parsed twice side
    // by side (scans of neighbouring commits meet the same texts at the same time). A
    // parse never waits for anything, so neither does this for long.
    state_->parsed.wait(lock, [&] { return !state_->in_parse(key, text); });
    const auto it = state_->held.find(key);
    if (it != state_->held.end()) {
        for (const Entry& entry : it->second) {
            if (entry.text == text) {
                ++state_->hits;
                // A copy shares the nodes and is the caller's alone to use and delete.
                return Tree(ts_tree_copy(entry.tree));
            }
        }
    }
    ++state_->misses;
    state_->parsing[key].emplace_back(text);
    return std::nullopt;
}

void ParseCache::done(const TSLanguage* language, std::string_view text) {
    const Key key{language, std::hash<std::string_view>{}(text)};
    {
        const std::lock_guard lock(state_->mutex);
        const auto it = state_->parsing.find(key);
        if (it == state_->parsing.end()) return;
        const auto found = std::find(it->second.begin(), it->second.end(), text);
        if (found == it->second.end()) return;
        it->second.erase(found);
        if (it->second.empty()) state_->parsing.erase(it);
    }
    state_->parsed.notify_all();
}

void ParseCache::keep(const TSLanguage* language, std::string_view text, const Tree& tree) {
    const Key key{language, std::hash<std::string_view>{}(text)};
    const std::size_t size = estimated_size(text);
    const std::lock_guard lock(state_->mutex);
    if (state_->bytes + size > state_->budget) return;
    std::vector<Entry>& entries = state_->held[key];
    for (const Entry& entry : entries) {
        if (entry.text == text) return;  // another thread parsed it meanwhile
    }
    entries.push_back(Entry{std::string(text), ts_tree_copy(tree.get())});
    state_->bytes += size;
    ++state_->entries;
}

ParseCache::Counts ParseCache::counts() const {
    const std::lock_guard lock(state_->mutex);
    return Counts{state_->hits, state_->misses, state_->entries, state_->bytes};
}

}  // namespace quillmesh::scanner::treesitter
