#include "scanner/text_memo.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "scanner/shards.hpp"

namespace quillmesh::scanner {
namespace {

struct Entry {
    std::string key;
    std::string text;
    std::shared_ptr<const void> result;
};

// Per entry besides the texts and the result: the entry and the map's node.
constexpr std::size_t kEntryOverhead = 256;

// The two hashes are mixed unevenly, so swapping key and text usually gives another value. Pairs
// that collide merely share a list of entries.
std::size_t hash_of(std::string_view key, std::string_view text) {
    const std::size_t a = std::hash<std::string_view>{}(key);
    const std::size_t b = std::hash<std::string_view>{}(text);
    return a ^ (b + 0x9E3779B97F4A7C15ULL + (a << 6) + (a >> 2));
}

}  // namespace

struct TextMemo::State {
    explicit State(std::size_t budget) : budget(budget) {}
    ~State() {
        parts.empty_all([](Part& part) { part.held.clear(); });
    }
    struct Part {
        mutable std::mutex mutex;
        // Entries of one hash are told apart by their key and text, compared whole.
        std::unordered_map<std::size_t, std::vector<Entry>> held;
    };
    ByteBudget budget;
    Shards<Part> parts;
    std::mutex stand_in_mutex;
    std::unordered_map<std::string, std::string> stand_ins;
};

TextMemo::TextMemo(std::size_t budget) : state_(std::make_unique<State>(budget)) {}

TextMemo::~TextMemo() = default;

std::size_t TextMemo::default_budget() { return memory_share(16, std::size_t{512} << 20); }

std::shared_ptr<const void> TextMemo::find(std::string_view key, std::string_view text) const {
    const std::size_t hash = hash_of(key, text);
    const State::Part& part = state_->parts.of(hash);
    const std::lock_guard lock(part.mutex);
    const auto it = part.held.find(hash);
    if (it == part.held.end()) return nullptr;
    for (const Entry& entry : it->second) {
        if (entry.key == key && entry.text == text) return entry.result;
    }
    return nullptr;
}

void TextMemo::keep(std::string_view key, std::string_view text, std::shared_ptr<const void> result, std::size_t size) {
    const std::size_t hash = hash_of(key, text);
    const std::size_t bytes = key.size() + text.size() + size + kEntryOverhead;
    // An early check, made before the texts are copied; the budget is charged by `take` below.
    if (!state_->budget.fits(bytes)) return;
    Entry made{std::string(key), std::string(text), std::move(result)};  // not made under the lock
    State::Part& part = state_->parts.of(hash);
    const std::lock_guard lock(part.mutex);
    std::vector<Entry>& entries = part.held[hash];
    for (const Entry& entry : entries) {
        if (entry.key == key && entry.text == text) return;  // another thread was first
    }
    // Charged after the search for a duplicate, so a thread that lost the race spends no budget.
    if (!state_->budget.take(bytes)) return;
    entries.push_back(std::move(made));
}

std::string TextMemo::stand_in(std::string_view text) {
    const std::lock_guard lock(state_->stand_in_mutex);
    // The number is the map's size before the insertion: "0" for the first text, "1" for the next
    // new one. Texts are not removed, so no number is given twice.
    const auto [it, inserted] =
        state_->stand_ins.try_emplace(std::string(text), std::to_string(state_->stand_ins.size()));
    return it->second;
}

// The parts "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc".
std::string memo_key(std::span<const std::string_view> parts) {
    std::string key;
    for (const std::string_view part : parts) {
        key += std::to_string(part.size());
        key += ':';
        key += part;
    }
    return key;
}

}  // namespace quillmesh::scanner
