/*
 * Collects imports by target text together with every place where each is written. A new target
 * becomes an entry; its later places go into one flat list shared by all entries and linked by
 * index, with a chain per entry marking the two ends. Lookups go through a hash table of entry
 * indexes, rebuilt with more room before it would overflow. Texts are copied into blocks that are
 * never resized, so views into them survive both growth and a move of the map.
 */
#include "scanner/import_map.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quillmesh::scanner {

namespace {

// Texts go into blocks of at least this size; a larger text gets a block of its own.
constexpr std::size_t kBlockBytes = 64 * 1024;

std::size_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

// Starts from the members' default values and leaves the rest to move assignment, so the emptying
// of `other` is written only once.
ImportMap::ImportMap(ImportMap&& other) noexcept { *this = std::move(other); }

// The free room belongs to the blocks: a map moved from starts its next text in a
// block of its own.
ImportMap& ImportMap::operator=(ImportMap&& other) noexcept {
    if (this == &other) return *this;
    entries_ = std::move(other.entries_);
    chains_ = std::move(other.chains_);
    later_ = std::move(other.later_);
    table_ = std::move(other.table_);
    // A room of 0 marks the table as unusable: find returns early, and the next add builds a new
    // one.
    table_room_ = std::exchange(other.table_room_, 0);
    blocks_ = std::move(other.blocks_);
    room_ = std::exchange(other.room_, nullptr);
    room_left_ = std::exchange(other.room_left_, 0);
    // The standard leaves a vector that was moved from by assignment in an unspecified state, so
    // each is cleared to make the map truly empty.
    other.entries_.clear();
    other.chains_.clear();
    other.later_.clear();
    other.blocks_.clear();
    return *this;
}

void ImportMap::reserve(std::size_t entries, std::size_t text_bytes) {
    entries_.reserve(entries);
    chains_.reserve(entries);
    if (entries > table_room_) rehash(entries);
    if (text_bytes > room_left_) {
        // Whatever was still free in the previous block stays unused; the texts already there keep
        // their place.
        blocks_.push_back(std::make_unique<char[]>(text_bytes));
        room_ = blocks_.back().get();
        room_left_ = text_bytes;
    }
}

std::uint32_t ImportMap::find(std::string_view target) const {
    if (table_room_ == 0) return kNone;  // nothing added, or moved from
    const std::optional<std::size_t> found =
        table_.find(hash_of(target), [&](std::size_t i) { return entries_[i].target == target; });
    return found ? static_cast<std::uint32_t>(*found) : kNone;
}

// Entries stay where they are and only their indexes are entered again. `room` must cover the
// entries already held.
void ImportMap::rehash(std::size_t room) {
    table_ = FirstOccurrenceTable(room);
    table_room_ = room;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        table_.add(i, hash_of(entries_[i].target), [](std::size_t) { return false; });  // all distinct
    }
}

// With 100 bytes left, a 300-byte text opens a block of 65,536 bytes, leaves 65,236 free and
// abandons the 100. A text of 102,400 bytes gets a block of exactly that size, so the next text
// opens another.
std::string_view ImportMap::hold(std::string_view text) {
    // Without this, an empty text added to a new map would pass the null `room_` to memcpy.
    if (text.empty()) return {};
    if (text.size() > room_left_) {
        const std::size_t size = std::max(kBlockBytes, text.size());
        blocks_.push_back(std::make_unique<char[]>(size));
        room_ = blocks_.back().get();
        room_left_ = size;
    }
    std::memcpy(room_, text.data(), text.size());
    const std::string_view kept(room_, text.size());
    room_ += text.size();
    room_left_ -= text.size();
    return kept;
}

void ImportMap::add(std::string_view target, std::uint64_t line, std::string_view statement) {
    // Must come before first_of, which may enter one more index. The room goes from 0 to 16, then
    // doubles to 32, 64 and so on.
    if (entries_.size() + 1 > table_room_) rehash(std::max<std::size_t>(16, 2 * table_room_));
    const std::size_t index =
        table_.first_of(entries_.size(), hash_of(target), [&](std::size_t i) { return entries_[i].target == target; });
    if (index == entries_.size()) {
        // The table now holds this entry's index: the entry is added before it is read.
        const std::string_view kept_target = hold(target);
        entries_.push_back(Entry{kept_target, ImportOccurrence{line, hold(statement)}, 1});
        // The first place lives in the entry itself, so the chain stays empty until the target is
        // written a second time.
        chains_.push_back(Chain{});
        return;
    }
    Entry& entry = entries_[index];
    ++entry.count;
    const auto added = static_cast<std::uint32_t>(later_.size());
    later_.push_back(Later{ImportOccurrence{line, hold(statement)}, kNone});
    Chain& chain = chains_[index];
    // Linking at the tail keeps places in the order added. The second place becomes both first and
    // last; the third is linked from the second and becomes last.
    if (chain.last == kNone) {
        chain.first = added;
    } else {
        later_[chain.last].next = added;
    }
    chain.last = added;
}

std::vector<ImportOccurrence> ImportMap::occurrences(const Entry& entry) const {
    std::vector<ImportOccurrence> out;
    out.reserve(entry.count);
    out.push_back(entry.first);
    // The index comes from the entry's address, so `entry` must be a reference into this map's own
    // list; a copy would give a meaningless index.
    const auto index = static_cast<std::size_t>(&entry - entries_.data());
    for (std::uint32_t at = chains_[index].first; at != kNone; at = later_[at].next) {
        out.push_back(later_[at].occurrence);
    }
    return out;
}

void ImportMap::merge_missing(const ImportMap& other, const std::function<bool(const ImportOccurrence&)>& keep) {
    for (const Entry& entry : other.entries_) {
        // Tested once per target, before any of its places are added; a test per place would stop
        // after the first. A target whose places are all refused is not added.
        if (contains(entry.target)) continue;
        for (const ImportOccurrence& occurrence : other.occurrences(entry)) {
            if (keep(occurrence)) add(entry.target, occurrence.line, occurrence.statement);
        }
    }
}

// The pointers lead into `entries_`, so adding a new target afterwards can leave them dangling.
std::vector<const ImportMap::Entry*> ImportMap::in_source_order() const {
    std::vector<const Entry*> out;
    out.reserve(entries_.size());
    for (const Entry& entry : entries_) out.push_back(&entry);
    const auto earlier = [](const Entry* a, const Entry* b) { return a->first.line < b->first.line; };
    // Entries are mostly added in source order already: then there is nothing to sort.
    if (!std::is_sorted(out.begin(), out.end(), earlier)) std::stable_sort(out.begin(), out.end(), earlier);
    return out;
}

}  // namespace quillmesh::scanner
