#include "core/block_context.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/validation/cycle_check.hpp"
#include "core/validation/markdown.hpp"

namespace quillmesh::core {

namespace {

// A path as its segments with '-' read as '_', each followed by a NUL byte: one path
// lies under another exactly when the other's key leads its own, and keys sort as the
// segment lists do. Scanned names never hold a NUL byte.
std::string folded_key(std::string_view path) {
    std::string out;
    out.reserve(path.size() + 1);
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == ':' && i + 1 < path.size() && path[i + 1] == ':') {
            out.push_back('\0');
            ++i;
        } else {
            out.push_back(path[i] == '-' ? '_' : path[i]);
        }
    }
    out.push_back('\0');
    return out;
}

// The distinct texts of one end of the edges (every holder, or every referenced path),
// each with its key, ordered by key. All texts under one path then form one run of that
// order, found by binary search, so a search step touches only the edges it follows
// instead of the whole list.
class EndIndex {
public:
    std::uint32_t add(std::string text) {
        const auto id = static_cast<std::uint32_t>(texts_.size());
        texts_.push_back(std::move(text));
        return id;
    }

    // Once every text is in: `end_of[e]` is the id of edge e's end on this side.
    void seal(const std::vector<std::uint32_t>& end_of) {
        // The edges of each id, ascending, laid out one id after the other.
        edge_start_.assign(texts_.size() + 1, 0);
        for (const std::uint32_t id : end_of) ++edge_start_[id + 1];
        for (std::size_t i = 1; i < edge_start_.size(); ++i) edge_start_[i] += edge_start_[i - 1];
        edges_.resize(end_of.size());
        std::vector<std::uint32_t> next(edge_start_.begin(), edge_start_.end() - 1);
        for (std::uint32_t e = 0; e < end_of.size(); ++e) edges_[next[end_of[e]]++] = e;

        keys_.reserve(texts_.size());
        for (const std::string& text : texts_) keys_.push_back(folded_key(text));
        order_.resize(texts_.size());
        for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
        // Texts of equal keys may come in any order: every search visits the whole run.
        std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) { return keys_[a] < keys_[b]; });
    }

    // Calls `visit(id)` for every text under the path whose key is `prefix`.
    template <class Visit>
    void for_each_under(std::string_view prefix, Visit&& visit) const {
        auto it = std::lower_bound(order_.begin(), order_.end(), prefix,
                                   [&](std::uint32_t id, std::string_view p) { return keys_[id] < p; });
        for (; it != order_.end() && std::string_view(keys_[*it]).starts_with(prefix); ++it) visit(*it);
    }

    const std::string& text(std::uint32_t id) const { return texts_[id]; }
    const std::string& key(std::uint32_t id) const { return keys_[id]; }
    std::span<const std::uint32_t> edges_of(std::uint32_t id) const {
        return std::span<const std::uint32_t>(edges_).subspan(edge_start_[id], edge_start_[id + 1] - edge_start_[id]);
    }
    std::size_t size() const { return texts_.size(); }

private:
    std::deque<std::string> texts_;  // stable addresses: callers may hold views of them
    std::vector<std::uint32_t> edge_start_;  // per id, where its edges begin in `edges_`
    std::vector<std::uint32_t> edges_;
    std::vector<std::string> keys_;
    std::vector<std::uint32_t> order_;
};

// A referenced path as the workspace spells it: the package, then the module path if any.
struct TargetParts {
    std::string_view package;
    const std::string* module_path;

    bool operator==(const TargetParts& other) const {
        return package == other.package && (module_path == nullptr) == (other.module_path == nullptr) &&
               (module_path == nullptr || *module_path == *other.module_path);
    }
};

struct TargetPartsHash {
    std::size_t operator()(const TargetParts& t) const {
        const std::hash<std::string_view> h;
        std::size_t seed = h(t.package);
        if (t.module_path != nullptr) seed ^= h(*t.module_path) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

// The module edges of the workspace (those of `build_dependency_edges`, in its order)
// as pairs of interned ends, indexed once per question by either end. Ends are
// interned from the workspace's own strings, so a text is built once per distinct end,
// not once per reference. (Two spellings of one text, such as a package name holding
// "::", get two ids; every answer is a set or a count by text, so that does not show.)
struct EdgeGraph {
    EndIndex sources;
    EndIndex targets;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // (source id, target id)

    explicit EdgeGraph(const Workspace& workspace) {
        std::unordered_map<std::string_view, std::uint32_t> source_ids;  // views of the index's texts
        std::unordered_map<TargetParts, std::uint32_t, TargetPartsHash> target_ids;
        std::uint32_t holder = 0;
        bool first = true;
        for_each_dependency_edge(
            workspace, [&](const std::string& from, std::string_view package, const std::string* module_path) {
                // A block's references come one after the other: look its name up once.
                if (first || sources.text(holder) != from) {
                    auto found = source_ids.find(from);
                    if (found == source_ids.end()) {
                        const std::uint32_t id = sources.add(from);
                        found = source_ids.emplace(sources.text(id), id).first;
                    }
                    holder = found->second;
                    first = false;
                }
                auto [it, added] = target_ids.try_emplace(TargetParts{package, module_path},
                                                          static_cast<std::uint32_t>(targets.size()));
                if (added) {
                    std::string text(package);
                    if (module_path != nullptr) text.append("::").append(*module_path);
                    targets.add(std::move(text));
                }
                edges.emplace_back(holder, it->second);
            });
        std::vector<std::uint32_t> ends(edges.size());
        for (std::size_t e = 0; e < edges.size(); ++e) ends[e] = edges[e].first;
        sources.seal(ends);
        for (std::size_t e = 0; e < edges.size(); ++e) ends[e] = edges[e].second;
        targets.seal(ends);
    }
};

// Marks, per text id, whether the text lies under the path whose key is `prefix`.
std::vector<bool> marks_under(const EndIndex& index, std::string_view prefix) {
    std::vector<bool> marks(index.size(), false);
    index.for_each_under(prefix, [&](std::uint32_t id) { marks[id] = true; });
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

    const EdgeGraph graph(workspace);
    const std::string node_key = folded_key(node);
    const std::vector<bool> source_inside = marks_under(graph.sources, node_key);
    const std::vector<bool> target_inside = marks_under(graph.targets, node_key);
    auto under_node = [&](const std::string& key) { return std::string_view(key).starts_with(node_key); };

    // Edges between the node's own parts, and edges that never touch it, count for neither.
    std::map<std::string, std::uint64_t> outgoing;
    std::map<std::string, std::uint64_t> incoming;
    for (const auto& [from, to] : graph.edges) {
        const bool from_inside = source_inside[from];
        const bool to_inside = target_inside[to];
        if (from_inside && !to_inside) ++outgoing[graph.targets.text(to)];
        if (to_inside && !from_inside) ++incoming[graph.sources.text(from)];
    }
    context.outgoing = sort_summaries(std::move(outgoing));
    context.incoming = sort_summaries(std::move(incoming));

    // Blast radius: everything that reaches the node along the edges, breadth first
    // over the reversed edges. Every step lands on a holder, so the search runs over
    // holder ids. The answer is a set, so the order in which the search meets the
    // edges does not show.
    {
        std::vector<bool> seen(graph.sources.size(), false);
        std::deque<std::uint32_t> queue;
        auto follow = [&](std::string_view key) {
            graph.targets.for_each_under(key, [&](std::uint32_t target) {
                for (const std::uint32_t e : graph.targets.edges_of(target)) {
                    const std::uint32_t from = graph.edges[e].first;
                    if (seen[from]) continue;
                    seen[from] = true;
                    queue.push_back(from);
                }
            });
        };
        follow(node_key);
        while (!queue.empty()) {
            const std::uint32_t current = queue.front();
            queue.pop_front();
            follow(graph.sources.key(current));
        }
        std::vector<std::string_view> dependents;
        for (std::uint32_t id = 0; id < seen.size(); ++id)
            if (seen[id] && !under_node(graph.sources.key(id))) dependents.push_back(graph.sources.text(id));
        std::sort(dependents.begin(), dependents.end());
        context.transitive_dependents.assign(dependents.begin(), dependents.end());
    }

    // Loop test: from the node's outgoing targets, follow the edges until a reached path
    // lies under the node or contains it. Every step lands on a referenced path.
    {
        std::vector<bool> seen(graph.targets.size(), false);
        std::deque<std::uint32_t> queue;
        for (const auto& [from, to] : graph.edges) {
            if (!source_inside[from] || target_inside[to] || seen[to]) continue;
            seen[to] = true;
            queue.push_back(to);
        }
        while (!queue.empty()) {
            const std::uint32_t current = queue.front();
            queue.pop_front();
            const std::string& key = graph.targets.key(current);
            if (under_node(key) || node_key.starts_with(key)) {
                context.in_cycle = true;
                break;
            }
            graph.sources.for_each_under(key, [&](std::uint32_t source) {
                for (const std::uint32_t e : graph.sources.edges_of(source)) {
                    const std::uint32_t to = graph.edges[e].second;
                    if (seen[to]) continue;
                    seen[to] = true;
                    queue.push_back(to);
                }
            });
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
