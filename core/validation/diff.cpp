/*
 * Compares two validation runs and writes and reads runs as JSON. Both comparisons sort rule
 * violations by display text and end in one shared summary step, which counts the filled lists and
 * so has to come last. For tangles they differ: one uses the display text again, the other indexes
 * the base tangles by scoped edge and looks up the edges of each head tangle there. The JSON
 * writers build on each other, and reading fills a temporary run that replaces the caller's only
 * on success.
 */
#include "core/validation/diff.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

namespace quillmesh::core {

std::string_view change_status_name(ChangeStatus status) {
    switch (status) {
        case ChangeStatus::Clean: return "clean";
        case ChangeStatus::Worsened: return "worsened";
        case ChangeStatus::Improved: return "improved";
        case ChangeStatus::Unchanged: return "unchanged";
        case ChangeStatus::Mixed: return "mixed";
    }
    // Reached only with a value outside the enumerators; it keeps the function returning on every
    // path, while the switch without a default lets compilers warn about an enumerator that has no
    // case.
    return "clean";
}

namespace {

// Splits one kind of finding into added, removed and unchanged by display text.
template <typename Finding>
void compare_findings(const std::vector<Finding>& base, const std::vector<Finding>& head, std::vector<Finding>& added,
                      std::vector<Finding>& removed, std::vector<Finding>& unchanged) {
    // The texts are kept twice: as a set for the lookups of the head loop, and by index so that
    // the last loop can test each base finding without building its text again.
    std::unordered_set<std::string> base_ids;
    base_ids.reserve(base.size());
    std::vector<std::string> base_texts;
    base_texts.reserve(base.size());
    for (const Finding& finding : base) {
        base_texts.push_back(display(finding));
        base_ids.insert(base_texts.back());
    }
    std::unordered_set<std::string> head_ids;
    head_ids.reserve(head.size());
    for (const Finding& finding : head) {
        std::string id = display(finding);
        // This is a membership test that uses nothing up: with one A in the base and two in the
        // head, both head entries become unchanged.
        if (base_ids.count(id)) {
            unchanged.push_back(finding);
        } else {
            added.push_back(finding);
        }
        // The text is moved into the set only after the lookup above has used it.
        head_ids.insert(std::move(id));
    }
    // Walking the base by index keeps the removed list in base order, with duplicates listed once
    // each time they occur.
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (!head_ids.count(base_texts[i])) removed.push_back(base[i]);
    }
}

// The counts and the status of a comparison whose lists are filled.
void summarise(const ValidationOutput& base, const ValidationOutput& head, ValidationDiff& diff) {
    DiffSummary& summary = diff.summary;
    summary.rule_violations_added_count = diff.rule_violations_added.size();
    summary.rule_violations_removed_count = diff.rule_violations_removed.size();
    summary.circles_added_count = diff.circles_added.size();
    summary.circles_removed_count = diff.circles_removed.size();

    // Asks the runs themselves, not the diff: two equal runs with findings also leave the added
    // and removed lists empty, yet they are Unchanged, not Clean.
    const bool nothing_found =
        base.rule_violations.empty() && base.circles.empty() && head.rule_violations.empty() && head.circles.empty();
    const bool added = !diff.rule_violations_added.empty() || !diff.circles_added.empty();
    const bool removed = !diff.rule_violations_removed.empty() || !diff.circles_removed.empty();
    // The test for both directions stands before the single ones, or a run that fixed a violation
    // and gained a tangle would count as Worsened.
    if (nothing_found) {
        summary.status = ChangeStatus::Clean;
    } else if (added && removed) {
        summary.status = ChangeStatus::Mixed;
    } else if (added) {
        summary.status = ChangeStatus::Worsened;
    } else if (removed) {
        summary.status = ChangeStatus::Improved;
    } else {
        summary.status = ChangeStatus::Unchanged;
    }
}

using EdgeKey = std::pair<std::string, std::string>;

// The scope of a tangle with one of its edges: tangles overlap on equal keys.
struct ScopedEdge {
    // Empty for a tangle between packages; an empty optional compares equal to another empty one
    // and sorts before a set one.
    std::optional<std::string> package;
    EdgeKey edge;

    // Orders by package first and then by edge, as the map and set below need; keys with the same
    // edge in different packages stay distinct.
    bool operator<(const ScopedEdge& other) const {
        if (package != other.package) return package < other.package;
        return edge < other.edge;
    }
};

// Hands each key over as a temporary, so a visitor may take it by value and move it on. A tangle
// without deep edges yields no key and therefore overlaps nothing.
template <typename Visit>
void for_each_scoped_edge(const CircularDependency& tangle, Visit&& visit) {
    for (const DeepCycleEdge& edge : tangle.deep_edges) visit(ScopedEdge{tangle.package, {edge.source, edge.target}});
}

}  // namespace

ValidationDiff ValidationDiff::compare(const ValidationOutput& base, const ValidationOutput& head) {
    ValidationDiff diff;
    compare_findings(base.rule_violations, head.rule_violations, diff.rule_violations_added,
                     diff.rule_violations_removed, diff.rule_violations_unchanged);
    compare_findings(base.circles, head.circles, diff.circles_added, diff.circles_removed, diff.circles_unchanged);
    summarise(base, head, diff);
    return diff;
}

ContentDiff compare_by_content(const ValidationOutput& base, const ValidationOutput& head) {
    ContentDiff out;
    ValidationDiff& diff = out.diff;
    compare_findings(base.rule_violations, head.rule_violations, diff.rule_violations_added,
                     diff.rule_violations_removed, diff.rule_violations_unchanged);

    // Maps each edge to the indices of the base tangles that hold it. An index may be listed twice
    // when a tangle repeats an edge; the set of overlapping indices absorbs that.
    std::map<ScopedEdge, std::vector<std::size_t>> base_by_edge;
    for (std::size_t i = 0; i < base.circles.size(); ++i)
        for_each_scoped_edge(base.circles[i], [&](ScopedEdge key) { base_by_edge[std::move(key)].push_back(i); });
    // Gathers the edges of all head tangles, new ones included, for the removal pass after the
    // loop.
    std::set<ScopedEdge> head_edges;

    for (const CircularDependency& tangle : head.circles) {
        std::set<std::size_t> overlapping;
        for_each_scoped_edge(tangle, [&](ScopedEdge key) {
            if (auto it = base_by_edge.find(key); it != base_by_edge.end())
                overlapping.insert(it->second.begin(), it->second.end());
            head_edges.insert(std::move(key));
        });
        if (overlapping.empty()) {
            diff.circles_added.push_back(tangle);
            // An empty entry keeps growth in step with circles_added, index by index.
            out.growth.emplace_back();
            continue;
        }
        // The views point into the strings of base, which stay in place for the whole call.
        std::set<std::string_view> known_members;
        std::set<std::pair<std::string_view, std::string_view>> known_edges;
        // The known parts are the union over the overlapping tangles. If {a, b} and {c, d} merge,
        // no member is new, just the edges that join them.
        for (std::size_t i : overlapping) {
            known_members.insert(base.circles[i].members.begin(), base.circles[i].members.end());
            for (const DeepCycleEdge& edge : base.circles[i].deep_edges) known_edges.emplace(edge.source, edge.target);
        }
        TangleGrowth growth;
        for (const std::string& member : tangle.members)
            if (!known_members.count(member)) growth.members.push_back(member);
        for (const DeepCycleEdge& edge : tangle.deep_edges)
            if (!known_edges.count({edge.source, edge.target})) growth.edges.emplace_back(edge.source, edge.target);
        // A tangle that lost members or edges also ends here, since nothing it holds is new.
        if (growth.members.empty() && growth.edges.empty()) {
            diff.circles_unchanged.push_back(tangle);
            continue;
        }
        std::sort(growth.members.begin(), growth.members.end());
        std::sort(growth.edges.begin(), growth.edges.end());
        // unique drops only neighbouring equals, so the sort has to come first.
        growth.edges.erase(std::unique(growth.edges.begin(), growth.edges.end()), growth.edges.end());
        diff.circles_added.push_back(tangle);
        out.growth.emplace_back(std::move(growth));
    }
    for (const CircularDependency& tangle : base.circles) {
        bool overlapped = false;
        // The visit cannot stop early, but once a match is found the remaining lookups are
        // skipped.
        for_each_scoped_edge(tangle, [&](const ScopedEdge& key) { overlapped = overlapped || head_edges.count(key); });
        if (!overlapped) diff.circles_removed.push_back(tangle);
    }
    summarise(base, head, diff);
    return out;
}

namespace {

template <typename Finding>
nlohmann::ordered_json list_json(const std::vector<Finding>& findings) {
    // Starting from an array makes an empty list print as [] instead of null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Finding& finding : findings) out.push_back(to_ordered_json(finding));
    return out;
}

}  // namespace

nlohmann::ordered_json to_ordered_json(const ValidationOutput& output) {
    // An ordered object keeps insertion order, so the order of the assignments is the order of the
    // keys in the text.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["rule_violations"] = list_json(output.rule_violations);
    j["circles"] = list_json(output.circles);
    return j;
}

nlohmann::ordered_json to_ordered_json(const DiffSummary& summary) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["status"] = std::string(change_status_name(summary.status));
    j["rule_violations_added_count"] = summary.rule_violations_added_count;
    j["rule_violations_removed_count"] = summary.rule_violations_removed_count;
    j["circles_added_count"] = summary.circles_added_count;
    j["circles_removed_count"] = summary.circles_removed_count;
    return j;
}

nlohmann::ordered_json to_ordered_json(const ValidationDiff& diff) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["rule_violations_added"] = list_json(diff.rule_violations_added);
    j["rule_violations_removed"] = list_json(diff.rule_violations_removed);
    j["rule_violations_unchanged"] = list_json(diff.rule_violations_unchanged);
    j["circles_added"] = list_json(diff.circles_added);
    j["circles_removed"] = list_json(diff.circles_removed);
    j["circles_unchanged"] = list_json(diff.circles_unchanged);
    j["summary"] = to_ordered_json(diff.summary);
    return j;
}

std::string to_json_text(const ValidationOutput& output) { return dump_json(to_ordered_json(output), 2); }
std::string to_json_text(const ValidationDiff& diff) { return dump_json(to_ordered_json(diff), 2); }

Status read_value(ReadContext& cx, const TextNode& node, ValidationOutput& out) {
    // Fields are read into a local run, so a failure halfway leaves the caller's value as it was.
    ValidationOutput read;
    Status status = read_record(cx, node, "ValidationOutput",
                                {
                                    required_field(cx, "rule_violations", read.rule_violations),
                                    required_field(cx, "circles", read.circles),
                                });
    if (!status) return status;
    out = std::move(read);
    return ok_status();
}

Result<ValidationOutput> read_validation_output(std::string_view text) { return read_json<ValidationOutput>(text); }

}  // namespace quillmesh::core
