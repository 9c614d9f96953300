/*
 * Keeps the workspaces of a page under numeric handles and answers later calls by handle, so the
 * page data need not be parsed again. load_page reads the data and hands the workspace, with the
 * edge statuses of a review, to keep; the other calls look the handle up and pass the workspace on
 * to the analyses. graph also stores the packed dependency details of its edges under the caller's
 * generation number, and edge_details answers from these until newer graphs push them out. An
 * unknown handle, generation or edge gives a failed Result.
 */
#include "core/page/page_session.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

#include "core/json_parser.hpp"
#include "core/json_reader.hpp"
#include "core/page/graph/building.hpp"
#include "core/page/log_sink.hpp"
#include "core/page/metrics/metrics.hpp"
#include "core/page/page_api.hpp"
#include "core/workspace_reader.hpp"

namespace quillmesh::core {

std::uint32_t PageSession::keep(Workspace workspace, std::optional<StatusMap> review) {
    // Each entry has its own allocation, so the pointers that kept() gives out stay good when
    // kept_ grows.
    auto kept = std::make_unique<Kept>();
    kept->workspace = std::move(workspace);
    kept->review = std::move(review);
    // Runs after the workspace has moved to its final place. It maps the normalized spelling to
    // the name as written; of two packages with the same normalized name the later one stays.
    for (const BuildingBlock* package : kept->workspace.packages())
        kept->packages.insert_or_assign(normalize_package_name(package->name), package->name);
    kept_.push_back(std::move(kept));
    // The handle is the size after the push, so the first workspace gets 1 and 0 is not a handle.
    return static_cast<std::uint32_t>(kept_.size());
}

Result<const PageSession::Kept*> PageSession::kept(std::uint32_t handle) const {
    // 0 has to be ruled out before the subtraction below, which would wrap round to a huge index.
    if (handle == 0 || handle > kept_.size())
        return Result<const Kept*>::failure("No workspace is kept under " + std::to_string(handle));
    return kept_[handle - 1].get();
}

namespace {

// The value of a key of a JSON object; of a key given twice, the last, as the page's
// script reads it.
const TextNode* member(const TextNode& object, std::string_view key) {
    // A node that is not an object is treated like a missing key, so callers need one null check.
    // The result points into the parsed document and is good as long as that lives.
    if (object.kind != TextNode::Kind::Object) return nullptr;
    const TextNode* found = nullptr;
    // There is no early exit: the loop has to run on so that a later duplicate replaces an earlier
    // one.
    for (const TextMember& m : object.members) {
        if (m.key.text == key) found = &m.value;
    }
    return found;
}

// An unknown word gives no value, and load_page then leaves that edge out of the statuses.
std::optional<DiffStatus> status_named(std::string_view text) {
    if (text == "added") return DiffStatus::Added;
    if (text == "removed") return DiffStatus::Removed;
    if (text == "unchanged") return DiffStatus::Unchanged;
    return std::nullopt;
}

}  // namespace

Result<std::uint32_t> PageSession::load_page(std::string_view page_data, int group) {
    Result<TextDocument> document = parse_json(page_data);
    if (!document) return Result<std::uint32_t>::failure("Invalid page data JSON: " + document.message());
    const TextNode* diff = member(document->root, "diff");
    // A diff of null or of another type counts as no review, and the page's plain workspace is
    // used.
    const bool review = diff != nullptr && diff->kind == TextNode::Kind::Object;
    // In a review the workspace key is not consulted: a diff without a union fails below even if
    // the page data has a workspace too.
    const TextNode* shown = review ? member(*diff, "union") : member(document->root, "workspace");
    if (shown == nullptr) return Result<std::uint32_t>::failure("The page data holds no workspace");
    // Reads from the node already parsed, so the workspace inside the page data needs no second
    // parse.
    ReadContext cx(*document);
    Workspace workspace;
    Status read = read_value(cx, *shown, workspace);
    if (!read) return Result<std::uint32_t>::failure("Invalid workspace JSON: " + read.message());

    std::optional<std::unordered_set<std::string>> group_packages;
    // A negative group takes the page whole. The casts below rely on this check, since a negative
    // number would turn into a huge index.
    if (group >= 0) {
        if (static_cast<std::size_t>(group) >= workspace.roots.size())
            return Result<std::uint32_t>::failure("No group " + std::to_string(group) + " in the page data");
        // A group's children become the roots: group 1 of [g0{a}, g1{b, c}] leaves b and c. They
        // go through a local because assigning to roots destroys the group that owns them.
        std::vector<BuildingBlock> children = std::move(workspace.roots[static_cast<std::size_t>(group)].children);
        group_packages.emplace();
        // The names have to be collected before the children move on in the next step.
        for (const BuildingBlock& child : children) group_packages->insert(child.name);
        workspace.roots = std::move(children);
    }

    std::optional<StatusMap> statuses;
    if (review) {
        // Set even when no status follows: an empty map still marks the workspace as a review for
        // graph().
        statuses.emplace();
        static const std::vector<TextMember> kNone;
        const TextNode* edges = member(*diff, "edge_status");
        // Both arms are const vectors of one type, so the loop goes over the members in place
        // without a copy, and a missing edge_status gives no turns.
        for (const TextMember& m : edges != nullptr ? edges->members : kNone) {
            const std::optional<DiffStatus> status =
                m.value.kind == TextNode::Kind::String ? status_named(m.value.text) : std::nullopt;
            if (!status) continue;
            // A tab reviews the edges whose source lies in one of its packages.
            const std::string& key = m.key.text;
            // For app::ui=>core::engine the source is app::ui and its package app, so the edge is
            // kept in a tab that holds app and dropped in one that holds core alone. Where the
            // arrow or the :: is missing, find returns npos and substr takes the whole text.
            const std::string source = key.substr(0, key.find("=>"));
            if (group_packages && !group_packages->count(source.substr(0, source.find("::")))) continue;
            statuses->insert_or_assign(key, *status);
        }
    }
    return keep(std::move(workspace), std::move(statuses));
}

Result<std::string> PageSession::validate(std::uint32_t handle, std::string_view config_json) const {
    Result<const Kept*> found = kept(handle);
    if (!found) return found.error();
    return validate_workspace_wasm((*found)->workspace, config_json);
}

std::optional<std::string_view> edge_review_status(const Edge& edge) {
    // One edge can carry several details with different states. Added with removed makes changed,
    // whatever else is there; added with unchanged is still added, and unchanged is reported when
    // neither of the others was found. Details without a status are passed over, and an edge made
    // of these alone has none.
    bool added = false, removed = false, unchanged = false;
    for (const DependencyDetails& detail : edge.data.dependency_details) {
        if (!detail.review) continue;
        added = added || *detail.review == DiffStatus::Added;
        removed = removed || *detail.review == DiffStatus::Removed;
        unchanged = unchanged || *detail.review == DiffStatus::Unchanged;
    }
    if (added && removed) return "changed";
    if (added) return "added";
    if (removed) return "removed";
    if (unchanged) return "unchanged";
    return std::nullopt;
}

std::vector<std::string> edge_review_keys(const Edge& edge) {
    std::vector<std::string> keys;
    for (const DependencyDetails& detail : edge.data.dependency_details) {
        if (!detail.review_key.empty()) keys.push_back(detail.review_key);
    }
    // unique drops equal neighbours only, so the keys have to be sorted first.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

Result<std::string> PageSession::graph(std::uint32_t handle, std::uint32_t generation,
                                       const PageGraphRequest& request) {
    Result<const Kept*> found = kept(handle);
    if (!found) return found.error();
    const Kept& kept = **found;
    // A depth that means no limit, such as -1, is logged as 0.
    log_line(fmt::format("Processing workspace data with depth: {}", script_count(request.depth).value_or(0)));
    // The caller's request is const, so the pointers go into a copy. They point into the kept
    // entry, not into copies of its maps.
    PageGraphRequest own = request;
    own.workspace_tangles = &kept.tangles;
    if (kept.review) {
        own.review = &*kept.review;
        own.review_packages = &kept.packages;
    }
    Result<PageGraph> built = build_page_graph(kept.workspace, own);
    if (!built) return built.error();

    // The outer object is put together as text, with the graph appended straight to it, so no JSON
    // tree of the whole graph is built. Commas and the closing brace are written by hand, and a
    // new key has to bring its own comma.
    std::string out = R"({"elements":)";
    append_graph_json(out, built->graph, false);
    // The page shows the tangles of the validation; of these only their number is used.
    out += R"(,"tangle_count":)";
    out += std::to_string(built->tangles.size());
    // Both objects are written in any case and stay {} for a page without a review; edges with no
    // status or no keys get no entry.
    nlohmann::ordered_json review = nlohmann::ordered_json::object();
    nlohmann::ordered_json review_keys = nlohmann::ordered_json::object();
    if (kept.review) {
        for (const Edge& edge : built->graph.edges) {
            if (std::optional<std::string_view> status = edge_review_status(edge))
                review[edge.data.id] = std::string(*status);
            if (std::vector<std::string> keys = edge_review_keys(edge); !keys.empty())
                review_keys[edge.data.id] = std::move(keys);
        }
    }
    out += R"(,"review":)";
    out += dump_json(review);
    out += R"(,"review_keys":)";
    out += dump_json(review_keys);
    out += '}';

    if (generation != kUnkept) {
        // New graphs go to the back, so the oldest is at the front. edge_details takes the first
        // entry with a matching number, so one generation must not stand for two kept graphs.
        if (graphs_.size() < kKeptGraphs) {
            graphs_.emplace_back(generation, built->graph);
        } else {
            // The oldest graph's buffers take the new one: some megabytes given back
            // and taken again on every graph cost more than filling them.
            KeptDetails reused = std::move(graphs_.front());
            // The buffers have to be moved out before this destroys the entry.
            graphs_.pop_front();
            reused.assign(generation, built->graph);
            graphs_.push_back(std::move(reused));
        }
    }
    return out;
}

namespace {

// The texts of a detail, packed and unpacked in this order.
constexpr std::array kDetailTexts{&DependencyDetails::source_module, &DependencyDetails::target_module,
                                  &DependencyDetails::target_item, &DependencyDetails::reference_type,
                                  &DependencyDetails::full_target_path};

}  // namespace

PageSession::KeptDetails::Span PageSession::KeptDetails::put(std::string_view text) {
    // An offset and a length, not a view: text_ may change its buffer while it grows, and the
    // whole entry moves when it is reused. With 7 characters stored, put("core") gives {7, 4}. The
    // offset has to be read before the append.
    const Span span{text_.size(), text.size()};
    text_.append(text);
    return span;
}

void PageSession::KeptDetails::assign(std::uint32_t generation, const Graph& graph) {
    generation_ = generation;
    // Clearing the vectors leaves their capacity in place, which is what makes reusing an entry
    // worthwhile.
    text_.clear();
    details_.clear();
    edges_.clear();
    std::size_t size = 0;
    std::size_t count = 0;
    // The first pass adds up the sizes so that the reserves below take the memory in one go. It
    // has to count what the second pass stores; a text left out here would still be stored, but
    // the buffer would have to grow on the way.
    for (const Edge& edge : graph.edges) {
        size += edge.data.id.size();
        count += edge.data.dependency_details.size();
        for (const DependencyDetails& d : edge.data.dependency_details) {
            for (auto text : kDetailTexts) size += (d.*text).size();
            if (d.location) size += d.location->file.size() + d.location->statement.size();
        }
    }
    text_.reserve(size);
    details_.reserve(count);
    edges_.reserve(graph.edges.size());
    for (const Edge& edge : graph.edges) {
        // The braces are evaluated left to right, and details_.size() is the index the edge's
        // first detail will get. If details_ holds 5 and the edge has 3, its entry covers 5 to 7.
        edges_.push_back({put(edge.data.id), details_.size(), edge.data.dependency_details.size()});
        for (const DependencyDetails& d : edge.data.dependency_details) {
            // This reference stays good while the detail is filled, since put grows text_ and not
            // details_.
            Detail& packed = details_.emplace_back();
            // The position in kDetailTexts is all that says which text is which, so packing and
            // unpacking have to use the same array. The review fields of a detail are not packed.
            for (std::size_t i = 0; i < kDetailTexts.size(); ++i) packed.texts[i] = put(d.*kDetailTexts[i]);
            // The flag tells a detail without a location from one whose location has empty texts.
            if (d.location) {
                packed.located = true;
                packed.file = put(d.location->file);
                packed.statement = put(d.location->statement);
                packed.line = d.location->line;
            }
        }
    }
}

std::optional<std::vector<DependencyDetails>> PageSession::KeptDetails::details(std::string_view edge_id) const {
    for (const EdgeEntry& edge : edges_) {
        // Compares against a view of the packed text, so no string is made for the edges passed
        // over.
        if (std::string_view(text_).substr(edge.id.begin, edge.id.size) != edge_id) continue;
        std::vector<DependencyDetails> out;
        // A known edge without details gives an empty list, while an unknown id gives no value;
        // edge_details turns only the second into an error.
        out.reserve(edge.count);
        for (std::size_t i = edge.first; i < edge.first + edge.count; ++i) {
            const Detail& packed = details_[i];
            DependencyDetails& detail = out.emplace_back();
            for (std::size_t t = 0; t < kDetailTexts.size(); ++t) detail.*kDetailTexts[t] = text(packed.texts[t]);
            if (packed.located)
                detail.location = SourceLocation{text(packed.file), packed.line, text(packed.statement)};
        }
        return out;
    }
    return std::nullopt;
}

Result<std::string> PageSession::edge_details(std::uint32_t generation, std::string_view edge_id) const {
    for (const KeptDetails& graph : graphs_) {
        if (graph.generation() != generation) continue;
        // A kept graph without this edge and a generation that is no longer kept give different
        // messages, so the caller can tell a wrong id from a graph that was pushed out.
        std::optional<std::vector<DependencyDetails>> found = graph.details(edge_id);
        if (!found)
            return Result<std::string>::failure("No edge " + std::string(edge_id) + " in graph " +
                                                std::to_string(generation));
        nlohmann::ordered_json details = nlohmann::ordered_json::array();
        for (const DependencyDetails& detail : *found) details.push_back(to_ordered_json(detail));
        return dump_json(details);
    }
    return Result<std::string>::failure("Graph " + std::to_string(generation) + " is no longer kept");
}

Result<std::string> PageSession::metrics(std::uint32_t handle, std::string_view selected_packages_json, double min_loc,
                                         double max_loc, std::string_view shown_blocks_json) const {
    Result<const Kept*> found = kept(handle);
    if (!found) return found.error();
    Result<std::vector<ShownBuildingBlock>> shown = read_json<std::vector<ShownBuildingBlock>>(shown_blocks_json);
    if (!shown) return Result<std::string>::failure("Invalid shown blocks JSON: " + shown.message());
    // The shown blocks are applied before the package choice and the size limits. The depth is
    // passed as no limit, so modules are not cut off by their level before the metrics are taken.
    Result<Workspace> filtered = filter_page_workspace(shown_workspace((*found)->workspace, *shown),
                                                       selected_packages_json, min_loc, max_loc, kScriptNoLimit);
    if (!filtered) return filtered.error();
    return calculate_architecture_metrics(*filtered);
}

Result<std::string> PageSession::block_context(std::uint32_t handle, std::string_view config_json,
                                               std::string_view block_path) const {
    Result<const Kept*> found = kept(handle);
    if (!found) return found.error();
    // Here, as in validate and suggest_layers, the kept workspace goes to the overload that takes
    // a Workspace, so the configuration is the only text read again on each call.
    return block_context_wasm((*found)->workspace, config_json, block_path);
}

Result<std::string> PageSession::suggest_layers(std::uint32_t handle, std::string_view config_json) const {
    Result<const Kept*> found = kept(handle);
    if (!found) return found.error();
    return suggest_layers_wasm((*found)->workspace, config_json);
}

}  // namespace quillmesh::core
