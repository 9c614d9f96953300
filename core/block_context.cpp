#include "core/block_context.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/validation/circles.hpp"
#include "core/validation/markdown.hpp"

namespace quillmesh::core {

namespace {

using Edge = std::pair<std::string, std::string>;

// A path as its segments with '-' read as '_': a path lies under another exactly when
// the other's folded segments lead its own.
std::vector<std::string> folded_segments(std::string_view path) {
    std::vector<std::string> out;
    for (std::string_view segment : split_qualified_name(path)) out.push_back(normalize_package_name(segment));
    return out;
}

// The distinct texts of one end of the edges (every source, or every target), each with
// the edges it ends, ordered by folded segments. All texts under one path then form one
// run of that order, found by binary search, so a search step touches only the edges it
// follows instead of the whole list.
class EndIndex {
public:
    EndIndex(const std::vector<Edge>& edges, bool sources) {
        std::unordered_map<std::string_view, std::uint32_t> ids;
        edge_end_.reserve(edges.size());
        for (std::uint32_t e = 0; e < edges.size(); ++e) {
            const std::string_view text = sources ? edges[e].first : edges[e].second;
            auto [it, added] = ids.emplace(text, static_cast<std::uint32_t>(texts_.size()));
            if (added) {
                texts_.push_back(text);
                edges_of_.emplace_back();
            }
            edges_of_[it->second].push_back(e);
            edge_end_.push_back(it->second);
        }
        folded_.reserve(texts_.size());
        for (const std::string_view text : texts_) folded_.push_back(folded_segments(text));
        order_.resize(texts_.size());
        for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
        std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
            return folded_[a] < folded_[b] || (folded_[a] == folded_[b] && a < b);
        });
    }

    // Ids of the texts that lie under `path`.
    std::vector<std::uint32_t> under(std::string_view path) const {
        const std::vector<std::string> prefix = folded_segments(path);
        auto it = std::lower_bound(order_.begin(), order_.end(), prefix,
                                   [&](std::uint32_t id, const std::vector<std::string>& p) { return folded_[id] < p; });
        std::vector<std::uint32_t> out;
        for (; it != order_.end(); ++it) {
            const std::vector<std::string>& segments = folded_[*it];
            if (segments.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), segments.begin())) break;
            out.push_back(*it);
        }
        return out;
    }

    const std::vector<std::uint32_t>& edges_of(std::uint32_t id) const { return edges_of_[id]; }
    std::uint32_t end_of(std::uint32_t edge) const { return edge_end_[edge]; }
    std::size_t size() const { return texts_.size(); }

private:
    std::vector<std::string_view> texts_;
    std::vector<std::vector<std::uint32_t>> edges_of_;  // edge positions, ascending
    std::vector<std::uint32_t> edge_end_;               // per edge: the id of its text
    std::vector<std::vector<std::string>> folded_;
    std::vector<std::uint32_t> order_;
};

// Marks, per text id, whether the text lies under `path`.
std::vector<bool> marks_under(const EndIndex& index, std::string_view path) {
    std::vector<bool> marks(index.size(), false);
    for (const std::uint32_t id : index.under(path)) marks[id] = true;
    return marks;
}

}  // namespace

std::vector<EdgeSummary> sort_summaries(std::map<std::string, std::uint64_t> counts) {
    std::vector<EdgeSummary> out;
    out.reserve(counts.size());
    for (auto& [counterpart, count] : counts) out.push_back(EdgeSummary{counterpart, count});
    std::stable_sort(out.begin(), out.end(), [](const EdgeSummary& a, const EdgeSummary& b) {
        if (a.reference_count != b.reference_count) return a.reference_count > b.reference_count;
        return a.counterpart < b.counterpart;
    });
    return out;
}

BlockContext block_context(const Workspace& workspace, const RuleConfig& rules, std::string_view node) {
    BlockContext context;
    context.node = std::string(node);
    Placement placement = resolve_placement(rules, workspace_path_to_segments(node));
    context.layer = std::move(placement.layer);
    context.allowed_dependencies = std::move(placement.allowed_dependencies);
    context.allowed_dependents = std::move(placement.allowed_dependents);

    const std::vector<Edge> edges = build_dependency_edges(workspace);
    const EndIndex sources(edges, true);
    const EndIndex targets(edges, false);
    const std::vector<bool> source_inside = marks_under(sources, node);
    const std::vector<bool> target_inside = marks_under(targets, node);

    // Edges between the node's own parts, and edges that never touch it, count for neither.
    std::map<std::string, std::uint64_t> outgoing;
    std::map<std::string, std::uint64_t> incoming;
    for (std::uint32_t e = 0; e < edges.size(); ++e) {
        const bool from_inside = source_inside[sources.end_of(e)];
        const bool to_inside = target_inside[targets.end_of(e)];
        if (from_inside && !to_inside) ++outgoing[edges[e].second];
        if (to_inside && !from_inside) ++incoming[edges[e].first];
    }
    context.outgoing = sort_summaries(std::move(outgoing));
    context.incoming = sort_summaries(std::move(incoming));

    // Blast radius: everything that reaches the node along the edges, breadth first
    // over the reversed edges. The answer is a set, so the order in which the search
    // meets the edges does not show.
    {
        std::unordered_set<std::string_view> seen;
        std::deque<std::string_view> queue{node};
        while (!queue.empty()) {
            const std::string_view current = queue.front();
            queue.pop_front();
            for (const std::uint32_t id : targets.under(current))
                for (const std::uint32_t e : targets.edges_of(id)) {
                    const std::string_view from = edges[e].first;
                    if (seen.insert(from).second) queue.push_back(from);
                }
        }
        for (const std::string_view path : seen)
            if (!path_starts_with(path, node)) context.transitive_dependents.emplace_back(path);
        std::sort(context.transitive_dependents.begin(), context.transitive_dependents.end());
    }

    // Loop test: from the node's outgoing targets, follow the edges until a reached path
    // lies under the node or contains it.
    {
        std::unordered_set<std::string_view> seen;
        std::deque<std::string_view> queue;
        for (std::uint32_t e = 0; e < edges.size(); ++e) {
            if (!source_inside[sources.end_of(e)] || target_inside[targets.end_of(e)]) continue;
            if (seen.insert(edges[e].second).second) queue.push_back(edges[e].second);
        }
        while (!queue.empty() && !context.in_cycle) {
            const std::string_view current = queue.front();
            queue.pop_front();
            if (path_starts_with(current, node) || path_starts_with(node, current)) {
                context.in_cycle = true;
                break;
            }
            for (const std::uint32_t id : sources.under(current))
                for (const std::uint32_t e : sources.edges_of(id)) {
                    const std::string_view to = edges[e].second;
                    if (seen.insert(to).second) queue.push_back(to);
                }
        }
    }
    return context;
}

void push_edge_summaries(std::string& out, std::string_view title, const std::vector<EdgeSummary>& summaries) {
    out += fmt::format("\n## {} ({})\n", title, summaries.size());
    if (summaries.empty()) return;
    out += "\n";
    for (const EdgeSummary& s : summaries)
        out += fmt::format("- {} ({} reference{})\n", s.counterpart, s.reference_count,
                           s.reference_count == 1 ? "" : "s");
}

std::string BlockContext::to_markdown() const {
    std::string out = fmt::format("# Block context: {}\n\n", node);
    push_placement_lines(out, Placement{layer, allowed_dependencies, allowed_dependents});
    out += fmt::format("- Cycle: {}\n",
                       in_cycle ? "participates in a circular dependency" : "no cycle involvement");
    push_edge_summaries(out, "Outgoing", outgoing);
    push_edge_summaries(out, "Incoming", incoming);
    out += fmt::format("\n## Blast radius ({} transitive dependents)\n", transitive_dependents.size());
    if (transitive_dependents.empty()) {
        out += "\nNothing depends on this block.\n";
    } else {
        out += "\n";
        for (const std::string& path : transitive_dependents) out += fmt::format("- {}\n", path);
    }
    return out;
}

nlohmann::ordered_json to_ordered_json(const EdgeSummary& summary) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["counterpart"] = summary.counterpart;
    out["reference_count"] = summary.reference_count;
    return out;
}

nlohmann::ordered_json to_ordered_json(const BlockContext& context) {
    auto list = [](const auto& items) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& item : items) out.push_back(to_ordered_json(item));
        return out;
    };
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["node"] = context.node;
    out["layer"] = context.layer ? nlohmann::ordered_json(*context.layer) : nlohmann::ordered_json(nullptr);
    out["allowed_dependencies"] = list(context.allowed_dependencies);
    out["allowed_dependents"] = list(context.allowed_dependents);
    out["outgoing"] = list(context.outgoing);
    out["incoming"] = list(context.incoming);
    out["transitive_dependents"] = context.transitive_dependents;
    out["in_cycle"] = context.in_cycle;
    return out;
}

}  // namespace quillmesh::core
