#pragma once

// The neighbourhood of one block, for tools and assistants about to change it: its
// layer and what the rules let it depend on and be depended on by, the modules it
// references and that reference it (with counts), everything that depends on it
// directly or transitively (the blast radius), and whether it takes part in a loop.
//
// A node is a package name or a "::"-joined module path; a path lies under a node when
// the node's segments lead it ('-' read as '_'), and a node lies under itself.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/validation/rules.hpp"
#include "core/validation/verdict.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core {

// One counterpart of the node and the number of references between them (at least 1).
struct EdgeSummary {
    std::string counterpart;
    std::uint64_t reference_count = 0;

    bool operator==(const EdgeSummary&) const = default;
};

struct BlockContext {
    std::string node;  // as asked
    std::optional<std::string> layer;
    std::vector<AllowedEdge> allowed_dependencies;
    std::vector<AllowedEdge> allowed_dependents;
    std::vector<EdgeSummary> outgoing;  // most references first, then by name
    std::vector<EdgeSummary> incoming;
    std::vector<std::string> transitive_dependents;  // byte order
    // Whether the node takes part in a tangle that `check-circles` reports: a member, or
    // a block inside one that holds or is named by a reference behind its edges
    // (`takes_part_in_tangle`).
    bool in_cycle = false;

    bool operator==(const BlockContext&) const = default;

    std::string to_markdown() const;
};

// With `own_code` the node is its blocks' own code only (a file beside the folder of its
// name, asked about by its path): edges to and from what lies below them count as
// crossing its border.
BlockContext block_context(const Workspace& workspace, const RuleConfig& rules, std::string_view node,
                           bool own_code = false);

// One summary per entry, by count descending, then counterpart in byte order.
std::vector<EdgeSummary> sort_summaries(std::map<std::string, std::uint64_t> counts);

// Appends the section "## {title} ({count})" with one line per summary.
void push_edge_summaries(std::string& out, std::string_view title, const std::vector<EdgeSummary>& summaries);

// {"counterpart", "reference_count"}.
nlohmann::ordered_json to_ordered_json(const EdgeSummary& summary);
// Every key always written; "layer" is null when there is none.
nlohmann::ordered_json to_ordered_json(const BlockContext& context);

}  // namespace quillmesh::core
