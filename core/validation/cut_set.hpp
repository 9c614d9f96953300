#pragma once

// Ways out of a tangle. `suggest_cuts` picks, greedily, a small set of edges whose
// removal breaks every enumerated loop. `suggest_moves` names imported symbols worth
// moving below their importers: those several members import, or those that alone
// carry an edge lying on a loop.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/dependency_evidence.hpp"
#include "core/validation/circles.hpp"

namespace quillmesh::core {

struct CutSuggestion {
    std::string from;
    std::string to;
    std::vector<SourceLocation> locations;  // from the edge's first appearance among the unbroken loops
    std::size_t loops_broken = 0;           // among the loops still unbroken when it was chosen
    std::size_t reference_count = 0;        // references behind the edge, with a location or without

    bool operator==(const CutSuggestion&) const = default;
};

struct SymbolMove {
    std::string symbol;
    std::string home_module;
    std::vector<std::string> importers;  // members importing it across a member boundary, ascending
    std::size_t loops_broken = 0;        // enumerated loops through an edge this symbol alone carries

    bool operator==(const SymbolMove&) const = default;
};

// The owner of a path in a tangle is the first member, in member order, that is the
// path or one of its "::" prefixes. Looking up each prefix in a hash of the members
// costs the length of the path instead of a pass over every member. Borrows the
// members and every path it is asked about; they must outlive it.
class OwnerLookup {
public:
    explicit OwnerLookup(const std::vector<std::string>& members);

    // The owner's position in the member list, if any.
    std::optional<std::size_t> owner(std::string_view path);
    const std::string& name(std::size_t index) const { return members_[index]; }

private:
    const std::vector<std::string>& members_;
    std::unordered_map<std::string_view, std::size_t> position_;
    std::unordered_map<std::string_view, std::optional<std::size_t>> cache_;
};

// Cuts in the order chosen: most loops broken first, then fewest references, then the
// smallest (from, to) by bytes.
std::vector<CutSuggestion> suggest_cuts(const CircularDependency& tangle);

// The references of a workspace grouped by their source path, built once so that the
// symbol moves of many tangles look only at the references below each tangle's
// members. Borrows `references`, which must outlive it.
class ReferenceIndex {
public:
    explicit ReferenceIndex(const std::vector<EvidenceReference>& references);

    const std::vector<EvidenceReference>& references() const { return *references_; }

    // Calls `visit(source, reference positions)` for each source path equal to
    // `prefix` or below it ("prefix::..."), in byte order of the paths.
    template <typename Visit>
    void for_each_source_under(std::string_view prefix, Visit&& visit) const;

private:
    struct Source {
        std::string_view path;
        std::vector<std::size_t> references;
    };
    const std::vector<EvidenceReference>* references_;
    std::vector<Source> sources_;  // by path
};

// Symbol moves, most loops broken first, then most importers, then by (home module,
// symbol). Glob ("*") and default ("default") imports are never suggested but still
// count as symbols carried by their edges.
std::vector<SymbolMove> suggest_moves(const CircularDependency& tangle,
                                      const std::vector<EvidenceReference>& references);
std::vector<SymbolMove> suggest_moves(const CircularDependency& tangle, const ReferenceIndex& index);

template <typename Visit>
void ReferenceIndex::for_each_source_under(std::string_view prefix, Visit&& visit) const {
    auto by_path = [](const Source& s, std::string_view p) { return s.path < p; };
    auto exact = std::lower_bound(sources_.begin(), sources_.end(), prefix, by_path);
    if (exact != sources_.end() && exact->path == prefix) visit(exact->path, exact->references);
    const std::string below = std::string(prefix) + "::";
    for (auto it = std::lower_bound(sources_.begin(), sources_.end(), std::string_view(below), by_path);
         it != sources_.end() && it->path.substr(0, below.size()) == below; ++it)
        visit(it->path, it->references);
}

}  // namespace quillmesh::core
