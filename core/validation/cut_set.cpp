#include "core/validation/cut_set.hpp"

#include <map>
#include <optional>
#include <set>
#include <utility>

namespace quillmesh::core {

std::vector<CutSuggestion> suggest_cuts(const CircularDependency& tangle) {
    std::vector<const std::vector<CycleEvidence>*> remaining;
    for (const auto& loop : tangle.cycles) remaining.push_back(&loop);

    std::vector<CutSuggestion> out;
    while (!remaining.empty()) {
        struct Count {
            std::size_t count = 0;
            const CycleEvidence* first = nullptr;  // the first appearance
            std::size_t references = 0;            // behind it, with a location or without
        };
        std::map<std::pair<std::string_view, std::string_view>, Count> edges;
        for (const auto* loop : remaining)
            for (const CycleEvidence& e : *loop) {
                auto [it, fresh] = edges.try_emplace({e.from, e.to});
                if (fresh) {
                    it->second.first = &e;
                    it->second.references = e.locations.size() + e.unlocated;
                }
                ++it->second.count;
            }
        // Loops without any evidence can never be broken by a cut.
        if (edges.empty()) break;

        // Key order breaks the last tie: the first best edge met wins.
        auto best = edges.begin();
        for (auto it = std::next(edges.begin()); it != edges.end(); ++it) {
            const bool more = it->second.count > best->second.count;
            // The cheaper cut is the one with fewer references to change, located or not.
            const bool fewer_references =
                it->second.count == best->second.count && it->second.references < best->second.references;
            if (more || fewer_references) best = it;
        }
        const auto [from, to] = best->first;
        out.push_back(CutSuggestion{std::string(from), std::string(to), best->second.first->locations,
                                    best->second.count, best->second.references});

        std::vector<const std::vector<CycleEvidence>*> unbroken;
        for (const auto* loop : remaining) {
            const bool broken = std::any_of(loop->begin(), loop->end(), [&](const CycleEvidence& e) {
                return e.from == out.back().from && e.to == out.back().to;
            });
            if (!broken) unbroken.push_back(loop);
        }
        remaining = std::move(unbroken);
    }
    return out;
}

ReferenceIndex::ReferenceIndex(const std::vector<EvidenceReference>& references) : references_(&references) {
    std::unordered_map<std::string_view, std::size_t> slot;
    for (std::size_t i = 0; i < references.size(); ++i) {
        auto [it, fresh] = slot.try_emplace(references[i].source, sources_.size());
        if (fresh) sources_.push_back(Source{references[i].source, {}});
        sources_[it->second].references.push_back(i);
    }
    std::sort(sources_.begin(), sources_.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
}

OwnerLookup::OwnerLookup(const std::vector<std::string>& members) : members_(members) {
    for (std::size_t i = 0; i < members.size(); ++i) position_.try_emplace(members[i], i);
}

std::optional<std::size_t> OwnerLookup::owner(std::string_view path) {
    if (auto cached = cache_.find(path); cached != cache_.end()) return cached->second;
    std::optional<std::size_t> best;
    auto consider = [&](std::string_view prefix) {
        if (auto it = position_.find(prefix); it != position_.end() && (!best || it->second < *best)) best = it->second;
    };
    consider(path);
    for (std::size_t pos = path.find("::"); pos != std::string_view::npos; pos = path.find("::", pos + 1))
        consider(path.substr(0, pos));
    cache_.emplace(path, best);
    return best;
}

std::vector<SymbolMove> suggest_moves(const CircularDependency& tangle,
                                      const std::vector<EvidenceReference>& references) {
    if (references.empty() || tangle.members.empty()) return {};
    return suggest_moves(tangle, ReferenceIndex(references));
}

std::vector<SymbolMove> suggest_moves(const CircularDependency& tangle, const ReferenceIndex& index) {
    const auto& references = index.references();
    if (references.empty() || tangle.members.empty()) return {};

    using Text = std::string_view;
    using Symbol = std::pair<Text, Text>;  // (target, item)
    using Edge = std::pair<Text, Text>;    // (source owner, target owner)
    std::map<Edge, std::set<Symbol>> edge_symbols;
    std::map<Symbol, std::set<Text>> symbol_importers;

    OwnerLookup owners(tangle.members);
    // Only references written under some member can have an owner at their source;
    // the index hands over exactly those. Every result below is built from sets, so the
    // order in which references arrive does not matter.
    std::set<Text> visited_sources;
    std::set<Text> distinct_members(tangle.members.begin(), tangle.members.end());
    for (Text member : distinct_members) {
        index.for_each_source_under(member, [&](Text source, const std::vector<std::size_t>& positions) {
            if (!visited_sources.insert(source).second) return;  // nested members share sources
            const auto source_owner = owners.owner(source);
            if (!source_owner) return;
            const Text from = owners.name(*source_owner);
            for (std::size_t i : positions) {
                const EvidenceReference& r = references[i];
                const auto target_owner = owners.owner(r.target);
                if (!target_owner || *target_owner == *source_owner) continue;
                const Text to = owners.name(*target_owner);
                if (from == to) continue;
                edge_symbols[{from, to}].insert({r.target, r.item});
                // A glob, a default import or a reference naming the module itself (an empty
                // item, as PHP `use` gives) names no symbol that could move; it still counts
                // as a symbol carried by its edge above.
                if (r.item.empty() || r.item == "*" || r.item == "default") continue;
                symbol_importers[{r.target, r.item}].insert(from);
            }
        });
    }

    // Edges carrying exactly one symbol disappear when that symbol moves.
    std::map<Symbol, std::vector<Edge>> carried;
    for (const auto& [edge, symbols] : edge_symbols)
        if (symbols.size() == 1) carried[*symbols.begin()].push_back(edge);

    std::vector<SymbolMove> out;
    for (const auto& [symbol, importers] : symbol_importers) {
        std::size_t loops_broken = 0;
        if (auto it = carried.find(symbol); it != carried.end()) {
            const std::set<Edge> edges(it->second.begin(), it->second.end());
            for (const auto& loop : tangle.cycles) {
                const bool hit = std::any_of(loop.begin(), loop.end(), [&](const CycleEvidence& e) {
                    return edges.count({e.from, e.to}) > 0;
                });
                if (hit) ++loops_broken;
            }
        }
        if (importers.size() < 2 && loops_broken == 0) continue;
        out.push_back(SymbolMove{std::string(symbol.second), std::string(symbol.first),
                                 std::vector<std::string>(importers.begin(), importers.end()), loops_broken});
    }
    std::stable_sort(out.begin(), out.end(), [](const SymbolMove& a, const SymbolMove& b) {
        if (a.loops_broken != b.loops_broken) return a.loops_broken > b.loops_broken;
        return a.importers.size() > b.importers.size();
    });
    return out;
}

}  // namespace quillmesh::core
