#include "scanner/import_map.hpp"

#include <algorithm>
#include <utility>

namespace quillmesh::scanner {

void ImportMap::add(std::string_view target, std::uint64_t line, std::string statement) {
    auto [it, inserted] = index_.try_emplace(std::string(target), entries_.size());
    if (inserted) entries_.push_back({std::string(target), {}});
    entries_[it->second].occurrences.push_back({line, std::move(statement)});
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
