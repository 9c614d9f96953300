#pragma once

// The page's analysis session. A page shows one workspace per tab, often of several
// megabytes of JSON: the session reads each once and keeps it, so that every later call
// (the graph at another depth, a block's context, the metrics) starts from the
// workspace instead of reading its text again. It also keeps the last graphs it built
// with their edges' details, which the page asks for one edge at a time instead of
// receiving every import of every edge with each graph.
//
// The page's module runs one session; its calls come one at a time.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/page/graph/page_graph.hpp"
#include "core/result.hpp"
#include "core/workspace.hpp"
#include "core/workspace_diff.hpp"

namespace quillmesh::core {

class PageSession {
public:
    // Reads the page's data text and keeps the workspace the page shows; the handle
    // (from 1) names it later. That workspace is the comparison's union on a review page
    // (with its edge statuses, so that the graphs built for it tell each edge's status),
    // else the scanned workspace. With `group` at 0 or above, the children of that root
    // (one tab of a grouped page), with the edge statuses whose source lies in one of
    // the group's packages.
    Result<std::uint32_t> load_page(std::string_view page_data, int group);

    Result<std::string> validate(std::uint32_t handle, std::string_view config_json) const;

    // process_workspace_data for a kept workspace, without the edges' details and with
    // only the number of the shown depth's tangles:
    // {"elements": Graph, "tangle_count": n, "review": {edge id: status},
    // "review_keys": {edge id: [key]}}.
    // Each edge keeps its "weight", the number of its details. On a review page an
    // edge's status is that of the dependencies it stands for: "added" or "removed"
    // when those that changed all went one way, "changed" when some were added and some
    // removed, "unchanged" when none changed; its keys are the comparison's keys of
    // those that changed (edge_review_keys). The graph is kept under `generation` for
    // `edge_details`; only the last few generations are kept. Generation 0 is never kept:
    // the page measures smaller views under it, which must not push out the graph whose
    // details it still shows.
    Result<std::string> graph(std::uint32_t handle, std::uint32_t generation, const PageGraphRequest& request);

    // The details (DependencyDetails records) of one edge of a kept graph.
    Result<std::string> edge_details(std::uint32_t generation, std::string_view edge_id) const;

    // The architecture metrics of what the page draws of the kept workspace: the blocks
    // of its shown tree (shown_workspace), then the selected packages and the
    // line-count window as filter_workspace_wasm takes them. An unreadable shown tree
    // fails with "Invalid shown blocks JSON: {}".
    Result<std::string> metrics(std::uint32_t handle, std::string_view selected_packages_json, double min_loc,
                                double max_loc, std::string_view shown_blocks_json) const;

    Result<std::string> block_context(std::uint32_t handle, std::string_view config_json,
                                      std::string_view block_path) const;
    Result<std::string> suggest_layers(std::uint32_t handle, std::string_view config_json) const;

    static constexpr std::size_t kKeptGraphs = 4;
    static constexpr std::uint32_t kUnkept = 0;

private:
    struct Kept {
        Workspace workspace;
        std::optional<StatusMap> review;
        PackageNameMap packages;  // the workspace's package spellings, for review keys
        // Its tangles, searched for by the first graph that needs them.
        mutable std::optional<std::vector<CircularDependency>> tangles;
    };

    // The edges' details of one kept graph, packed: every text in one buffer, every
    // record in one of three arrays. A kept graph of its own nodes, edges and details
    // would be tens of thousands of small allocations staying put among the freed
    // ones of each build; the allocator then hands out memory from ever more
    // scattered holes, and each later build grew slower than the one before.
    class KeptDetails {
    public:
        KeptDetails(std::uint32_t generation, const Graph& graph) { assign(generation, graph); }

        // Packs another graph in place of this one, in the buffers it already has.
        void assign(std::uint32_t generation, const Graph& graph);

        std::uint32_t generation() const { return generation_; }
        // The details of the edge of this id; none when the graph has no such edge.
        std::optional<std::vector<DependencyDetails>> details(std::string_view edge_id) const;

    private:
        struct Span {
            std::size_t begin = 0;
            std::size_t size = 0;
        };
        struct Detail {
            std::array<Span, 5> texts;  // those of kDetailTexts
            bool located = false;
            Span file, statement;
            std::uint64_t line = 0;
        };
        struct EdgeEntry {
            Span id;
            std::size_t first = 0;  // into details_
            std::size_t count = 0;
        };

        Span put(std::string_view text);
        std::string text(Span span) const { return text_.substr(span.begin, span.size); }

        std::uint32_t generation_ = kUnkept;
        std::string text_;
        std::vector<Detail> details_;
        std::vector<EdgeEntry> edges_;
    };

    Result<const Kept*> kept(std::uint32_t handle) const;
    std::uint32_t keep(Workspace workspace, std::optional<StatusMap> review);

    std::vector<std::unique_ptr<Kept>> kept_;
    std::deque<KeptDetails> graphs_;
};

// An edge's review status from the statuses of the dependencies it stands for; none
// when none of them has one.
std::optional<std::string_view> edge_review_status(const Edge& edge);

// The comparison's keys ("{source}=>{target}", the review's entries) of the added and
// removed dependencies an edge stands for, sorted, each once. A review entry is drawn on
// the edges that hold its key, whatever blocks their ends are: a dependency on an item,
// or on a crate another re-exports, ends at the block that holds it.
std::vector<std::string> edge_review_keys(const Edge& edge);

}  // namespace quillmesh::core
