#pragma once

// The imports of one source file in the order they are first written: each imported
// text with every place (line, trimmed source line) where it occurs.

#include <cstdint>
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

    void add(std::string_view target, std::uint64_t line, std::string statement);
    // Adds the targets of `other` that this map does not hold yet, with the places
    // `keep` accepts; used to fill in what a syntax tree with errors did not show.
    void merge_missing(const ImportMap& other, const std::function<bool(const ImportOccurrence&)>& keep);
    bool contains(std::string_view target) const { return index_.count(std::string(target)) != 0; }
    // Entries ordered by their first occurrence (line), ties in insertion order.
    std::vector<const Entry*> in_source_order() const;
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace quillmesh::scanner
