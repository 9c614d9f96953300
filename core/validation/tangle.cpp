/*
 * Writes tangle records as JSON and reads them back. One set of templates builds both object
 * types, and the public overloads merely choose between declared key order and sorted keys; the
 * pretty text goes through the declared order. The readers must mirror the writers: a key that may
 * be left out needs a default here, and one that is required must be written even when its value
 * is empty.
 */
#include "core/validation/tangle.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/workspace_reader.hpp"

namespace quillmesh::core {

// An empty cycle gives an empty text, and a single name stands without an arrow.
std::string display(const CircularDependency& tangle) {
    std::string out;
    for (std::size_t i = 0; i < tangle.cycle.size(); ++i) {
        if (i > 0) out += " → ";
        out += tangle.cycle[i];
    }
    return out;
}

namespace {

// Both writers share the omission rules; only the object type differs (declared
// order versus sorted keys).
template <typename Json>
Json locations_json(const std::vector<SourceLocation>& locations) {
    // Starting from an explicit array makes an empty list come out as []; a default-constructed
    // value would be written as null.
    Json out = Json::array();
    for (const auto& location : locations) {
        // Chooses the location writer with the same object type, so the keys inside a location
        // follow the same order as those of the record around it.
        if constexpr (std::is_same_v<Json, nlohmann::ordered_json>) {
            out.push_back(to_ordered_json(location));
        } else {
            out.push_back(to_json_value(location));
        }
    }
    return out;
}

template <typename Json>
Json evidence_json(const CycleEvidence& evidence) {
    // With ordered_json the keys keep the order of these assignments, so moving a line changes the
    // written text.
    Json j = Json::object();
    j["from"] = evidence.from;
    j["to"] = evidence.to;
    // Written even when empty, because the reader of evidence requires this key.
    j["locations"] = locations_json<Json>(evidence.locations);
    return j;
}

template <typename Json>
Json deep_edge_json(const DeepCycleEdge& edge) {
    Json j = Json::object();
    j["source"] = edge.source;
    j["target"] = edge.target;
    // May be left out because the reader of a deep edge falls back to an empty list.
    if (!edge.locations.empty()) j["locations"] = locations_json<Json>(edge.locations);
    return j;
}

template <typename Json>
Json tangle_json(const CircularDependency& tangle) {
    Json j = Json::object();
    // Not guarded like the lists below: the reader requires `cycle`, so even an empty one has to
    // be written.
    j["cycle"] = tangle.cycle;
    if (!tangle.members.empty()) j["members"] = tangle.members;
    // Absence is written as null, which the reader turns back into an absent package.
    if (tangle.package) {
        j["package"] = *tangle.package;
    } else {
        j["package"] = nullptr;
    }
    if (!tangle.evidence.empty()) {
        Json list = Json::array();
        for (const auto& e : tangle.evidence) list.push_back(evidence_json<Json>(e));
        j["evidence"] = std::move(list);
    }
    if (!tangle.deep_edges.empty()) {
        Json list = Json::array();
        for (const auto& e : tangle.deep_edges) list.push_back(deep_edge_json<Json>(e));
        j["deep_edges"] = std::move(list);
    }
    // A list of lists: two loops of two edges each give [[e1,e2],[e3,e4]]. Only an empty outer
    // list is left out; an empty loop inside it would still be written as [].
    if (!tangle.cycles.empty()) {
        Json loops = Json::array();
        for (const auto& loop : tangle.cycles) {
            Json list = Json::array();
            for (const auto& e : loop) list.push_back(evidence_json<Json>(e));
            loops.push_back(std::move(list));
        }
        j["cycles"] = std::move(loops);
    }
    // False is the default when reading, so leaving it out loses nothing.
    if (tangle.cycles_truncated) j["cycles_truncated"] = true;
    return j;
}

}  // namespace

// These plain overloads give the file-local templates a name other files can link to.
nlohmann::ordered_json to_ordered_json(const CycleEvidence& evidence) {
    return evidence_json<nlohmann::ordered_json>(evidence);
}
nlohmann::ordered_json to_ordered_json(const DeepCycleEdge& edge) {
    return deep_edge_json<nlohmann::ordered_json>(edge);
}
nlohmann::ordered_json to_ordered_json(const CircularDependency& tangle) {
    return tangle_json<nlohmann::ordered_json>(tangle);
}

nlohmann::json to_json_value(const CycleEvidence& evidence) { return evidence_json<nlohmann::json>(evidence); }
nlohmann::json to_json_value(const DeepCycleEdge& edge) { return deep_edge_json<nlohmann::json>(edge); }
nlohmann::json to_json_value(const CircularDependency& tangle) { return tangle_json<nlohmann::json>(tangle); }

// Built on the ordered form, so the text shows the declared order and not the sorted one.
std::string to_json_text(const CycleEvidence& evidence) { return dump_json(to_ordered_json(evidence), 2); }
std::string to_json_text(const DeepCycleEdge& edge) { return dump_json(to_ordered_json(edge), 2); }
std::string to_json_text(const CircularDependency& tangle) { return dump_json(to_ordered_json(tangle), 2); }

// ---- Readers ----

Status read_value(ReadContext& cx, const TextNode& node, CycleEvidence& out) {
    // Clears whatever the caller's object held, including `unlocated`, which no key fills.
    out = CycleEvidence{};
    return read_record(cx, node, "CycleEvidence",
                       {
                           required_field(cx, "from", out.from),
                           required_field(cx, "to", out.to),
                           required_field(cx, "locations", out.locations),
                       });
}

// The reset gives `locations` its empty default when the key is missing. In array form ["c","d"]
// is enough, since only source and target are required.
Status read_value(ReadContext& cx, const TextNode& node, DeepCycleEdge& out) {
    out = DeepCycleEdge{};
    return read_record(cx, node, "DeepCycleEdge",
                       {
                           required_field(cx, "source", out.source),
                           required_field(cx, "target", out.target),
                           default_field(cx, "locations", out.locations),
                       });
}

Status read_value(ReadContext& cx, const TextNode& node, CircularDependency& out) {
    out = CircularDependency{};
    // By key a missing `package` means absent; as an array its place must be there,
    // even if only as null.
    constexpr std::size_t kFields = 7;
    // The check has to come first, because `package` has a default and a two-element array would
    // not be refused for lacking it. For example [["a"],[]] has 2 items, fewer than 3, and fails
    // with "invalid length 2", while adding null as a third item lets it read. The object form
    // skips this check.
    if (cx.format() == TextFormat::Json && node.kind == TextNode::Kind::Array && node.items.size() < 3)
        return cx.invalid_length(node, node.items.size(),
                                 fmt::format("struct CircularDependency with {} elements", kFields));
    // The order of this list also assigns array elements to fields: the third is the package and
    // the seventh the truncation flag.
    return read_record(cx, node, "CircularDependency",
                       {
                           required_field(cx, "cycle", out.cycle),
                           default_field(cx, "members", out.members),
                           default_field(cx, "package", out.package),
                           default_field(cx, "evidence", out.evidence),
                           default_field(cx, "deep_edges", out.deep_edges),
                           default_field(cx, "cycles", out.cycles),
                           default_field(cx, "cycles_truncated", out.cycles_truncated),
                       });
}

}  // namespace quillmesh::core
