#pragma once

// Three short rankings of a workspace: the blocks importing the most other modules,
// the modules imported by the most blocks, and the largest leaf blocks by line count.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/workspace.hpp"

namespace quillmesh::core {

using RankedEntry = std::pair<std::string, std::uint64_t>;

struct Hotspots {
    std::vector<RankedEntry> fan_out;        // declaring block -> number of distinct targets
    std::vector<RankedEntry> fan_in;         // referenced module -> number of distinct sources
    std::vector<RankedEntry> largest_files;  // leaf block -> line count

    bool operator==(const Hotspots&) const = default;

    // "\n## Hotspots\n" and one line per non-empty list; empty when all three are.
    std::string to_markdown() const;
};

// Names are qualified from the package down; with exactly one package its name and
// "::" are left off. Only references into workspace packages count.
Hotspots hotspots(const Workspace& workspace, std::size_t limit);

// Drops zero counts, sorts by count (largest first) then name, keeps the first `limit`.
std::vector<RankedEntry> ranked(std::vector<RankedEntry> entries, std::size_t limit);

// Appends (qualified name, loc) for every leaf at or below `block` that has a line
// count; `names` holds the names from the package down to `block` and is restored.
void collect_leaves(const BuildingBlock& block, std::vector<std::string>& names, std::vector<RankedEntry>& out);

}  // namespace quillmesh::core
