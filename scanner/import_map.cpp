#include "scanner/import_map.hpp"

#include <algorithm>
#include <utility>

namespace quillmesh::scanner {

void ImportMap::add(std::string_view target, std::uint64_t line, std::string statement) {
    const auto found = index_.find(target);
    Entry* entry = nullptr;
    if (found == index_.end()) {
        entry = &entries_.emplace_back(Entry{std::string(target), {}});
        index_.emplace(entry->target, entries_.size() - 1);
    } else {
        entry = &entries_[found->second];
    }
    entry->occurrences.push_back({line, std::move(statement)});
}

void ImportMap::merge_missing(const ImportMap& other, const std::function<bool(const ImportOccurrence&)>& keep) {
    for (const Entry& entry : other.entries_) {
        if (contains(entry.target)) continue;
        for (const ImportOccurrence& occurrence : entry.occurrences) {
            if (keep(occurrence)) add(entry.target, occurrence.line, occurrence.statement);
        }
    }
}

std::vector<const ImportMap::Entry*> ImportMap::in_source_order() const {
    std::vector<const Entry*> out;
    out.reserve(entries_.size());
    for (const Entry& entry : entries_) out.push_back(&entry);
    std::stable_sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) {
        return a->occurrences.front().line < b->occurrences.front().line;
    });
    return out;
}

}  // namespace quillmesh::scanner
