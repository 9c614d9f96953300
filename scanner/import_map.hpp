#pragma once

// The imports of one source file in the order they are first written: each imported
// text with every place (line, trimmed source line) where it occurs.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/text.hpp"

namespace quillmesh::scanner {

struct ImportOccurrence {
    std::uint64_t line = 0;      // 1-based
    std::string_view statement;  // the source line, trimmed; held by the map
};

// A generated file can import hundreds of thousands of texts: the map keeps its
// texts in a few large blocks and its places in flat lists, so that filling it
// costs a handful of allocations per file rather than several per import.
class ImportMap {
public:
    struct Entry {
        std::string_view target;  // held by the map
        ImportOccurrence first;   // where the target is first written
        std::uint32_t count = 1;  // how often it is written
    };

    ImportMap() = default;
    // The entries view texts the map holds in blocks that stay where they are:
    // moving the map keeps the views valid, copying would not.
    ImportMap(const ImportMap&) = delete;
    ImportMap& operator=(const ImportMap&) = delete;
    ImportMap(ImportMap&& other) noexcept;
    ImportMap& operator=(ImportMap&& other) noexcept;
    ~ImportMap() = default;

    // Room for `entries` places and `text_bytes` bytes of targets and statements,
    // when the caller knows them before adding.
    void reserve(std::size_t entries, std::size_t text_bytes);
    // The texts are copied: the caller's may go once this returns.
    void add(std::string_view target, std::uint64_t line, std::string_view statement);
    // Adds the targets of `other` that this map does not hold yet, with the places
    // `keep` accepts; used to fill in what a syntax tree with errors did not show.
    void merge_missing(const ImportMap& other, const std::function<bool(const ImportOccurrence&)>& keep);
    bool contains(std::string_view target) const { return find(target) != kNone; }
    // Entries ordered by their first occurrence (line), ties in insertion order.
    std::vector<const Entry*> in_source_order() const;
    // Every place of `entry`, in the order added.
    std::vector<ImportOccurrence> occurrences(const Entry& entry) const;
    std::size_t size() const { return entries_.size(); }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // A later place of an entry, linked to the one after it.
    struct Later {
        ImportOccurrence occurrence;
        std::uint32_t next = kNone;
    };

    std::uint32_t find(std::string_view target) const;
    std::string_view hold(std::string_view text);  // a copy in the map's blocks
    void rehash(std::size_t room);

    std::vector<Entry> entries_;
    // Per entry: the first and last of its later places (kNone: none).
    struct Chain {
        std::uint32_t first = kNone;
        std::uint32_t last = kNone;
    };
    std::vector<Chain> chains_;
    std::vector<Later> later_;
    FirstOccurrenceTable table_{0};  // the entries by target
    std::size_t table_room_ = 0;     // the entries the table has room for
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* room_ = nullptr;  // the free part of the last block
    std::size_t room_left_ = 0;
};

}  // namespace quillmesh::scanner
