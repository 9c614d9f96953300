#pragma once

// The imports of one source file in the order they are first written: each imported
// text with every place (line, trimmed source line) where it occurs.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillmesh::scanner {

struct ImportOccurrence {
    std::uint64_t line = 0;  // 1-based
    std::string statement;   // the source line, trimmed
};

class ImportMap {
public:
    struct Entry {
        std::string target;
        std::vector<ImportOccurrence> occurrences;  // source order
    };

    ImportMap() = default;
    // The index views the targets held by the entries: moving the entries keeps
    // them where they are, copying would not.
    ImportMap(const ImportMap&) = delete;
    ImportMap& operator=(const ImportMap&) = delete;
    ImportMap(ImportMap&&) noexcept = default;
    ImportMap& operator=(ImportMap&&) noexcept = default;

    void add(std::string_view target, std::uint64_t line, std::string statement);
    // Adds the targets of `other` that this map does not hold yet, with the places
    // `keep` accepts; used to fill in what a syntax tree with errors did not show.
    void merge_missing(const ImportMap& other, const std::function<bool(const ImportOccurrence&)>& keep);
    bool contains(std::string_view target) const { return index_.count(target) != 0; }
    // Entries ordered by their first occurrence (line), ties in insertion order.
    std::vector<const Entry*> in_source_order() const;
    std::size_t size() const { return entries_.size(); }

private:
    // A deque keeps each entry (and the text of its target) in place as it grows, so
    // the index can view the targets instead of holding copies: a generated file can
    // import hundreds of thousands of texts.
    std::deque<Entry> entries_;
    std::unordered_map<std::string_view, std::size_t> index_;
};

}  // namespace quillmesh::scanner
