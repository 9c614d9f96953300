/*
 * Converts a graph of nodes and edges to and from JSON and reworks it for drawing: it flags edges
 * that lie on a tangle or break a rule, cuts the graph down to its tangles, puts nodes into layer
 * boxes, folds the graph to one node per layer and adds edges for rules. Edges and parents refer
 * to nodes by id text only, so each pass first builds its own look-up maps, and paths are compared
 * segment by segment at "::". The passes share no state, but order matters. create_layer_diagram
 * copies circular and violation flags already on the edges, and apply_rule_edges aims at layer
 * nodes when apply_layers_to_graph has added them.
 */
#include "core/page/graph/elements.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "core/json_text.hpp"
#include "core/workspace_reader.hpp"

namespace quillmesh::core {
namespace {

// The types the JSON reader tries by name. A new NodeType has to be added here as well as in
// node_type_name, otherwise it is written out but refused when read back.
constexpr std::array kNodeTypes{NodeType::Workspace, NodeType::Package,   NodeType::Module, NodeType::File,
                                NodeType::Class,     NodeType::Directory, NodeType::Layer};

// A width is a 32-bit float on the canvas side; written through its shortest
// decimal form so that 1.2071068 does not come out as 1.2071068286895752.
double float_for_json(float value) { return std::stod(fmt::format("{}", value)); }

// Lower case, '-' read as '_': how violation ends and node paths are compared.
std::string fold_name(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_lower(c);
        if (c == '-') c = '_';
    }
    return out;
}

std::string dashes_to_underscores(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '-', '_');
    return out;
}

// True when the text goes on below the prefix at a segment border: "core::page" starts with
// "core", while "corelib" does not, and neither does "core" itself. Callers that accept equal
// paths test for that separately.
bool starts_with_segment_prefix(std::string_view text, std::string_view prefix) {
    return text.size() > prefix.size() + 1 && text.substr(0, prefix.size()) == prefix &&
           text.substr(prefix.size(), 2) == "::";
}

// The mirror test at the other end: "app::page" ends with "page", "homepage" does not, and a text
// equal to the tail does not count either. The size check comes first because the subtractions
// after it would wrap on a shorter text.
bool ends_with_segment(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() + 2 && text.substr(text.size() - tail.size()) == tail &&
           text.substr(text.size() - tail.size() - 2, 2) == "::";
}

// The parent of each node, by id.
std::unordered_map<std::string, std::string> parent_map(const Graph& graph) {
    std::unordered_map<std::string, std::string> parents;
    for (const Node& node : graph.nodes) {
        // A top node gets no entry, so a failed look-up is how the upward walks learn that they
        // have arrived. When two nodes share an id, emplace keeps the parent of the first.
        if (node.data.parent) parents.emplace(node.data.id, *node.data.parent);
    }
    return parents;
}

// Classes are one space-separated text. Unset and empty are treated alike, so no leading space
// appears, and a name already in the list is not looked for: adding it twice writes it twice.
void add_class(std::optional<std::string>& classes, std::string_view name) {
    if (classes && !classes->empty()) {
        *classes += ' ';
        *classes += name;
    } else {
        classes = std::string(name);
    }
}

}  // namespace

// These names are the JSON spelling in both directions, since read_value compares its input with
// them. There is no default case, which lets a compiler warn about an enumerator left out; the
// last return is reached just by values outside the cases.
std::string_view node_type_name(NodeType type) {
    switch (type) {
        case NodeType::Workspace: return "Workspace";
        case NodeType::Package: return "Package";
        case NodeType::Module: return "Module";
        case NodeType::File: return "File";
        case NodeType::Class: return "Class";
        case NodeType::Directory: return "Directory";
        case NodeType::Layer: return "Layer";
    }
    return "Module";
}

std::string_view edge_type_name(EdgeType type) { return type == EdgeType::Direct ? "Direct" : "Propagated"; }

NodeType node_type_of(BuildingBlockKind kind) {
    switch (kind) {
        case BuildingBlockKind::Workspace: return NodeType::Workspace;
        case BuildingBlockKind::Package: return NodeType::Package;
        case BuildingBlockKind::Module: return NodeType::Module;
        case BuildingBlockKind::Directory: return NodeType::Directory;
        case BuildingBlockKind::Class: return NodeType::Class;
        case BuildingBlockKind::File: return NodeType::File;
    }
    return NodeType::Module;
}

// ---- JSON ----

nlohmann::ordered_json to_ordered_json(const Node& node) {
    // ordered_json keeps keys in the order they are assigned, so these lines fix the order of the
    // output. Optional fields without a value are left out rather than written as null.
    // append_node spells out the same keys in the same order, and a change to one has to be made
    // in the other.
    const NodeData& d = node.data;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    data["id"] = d.id;
    data["name"] = d.name;
    if (d.parent) data["parent"] = *d.parent;
    if (d.loc) data["loc"] = *d.loc;
    if (d.node_type) data["node_type"] = std::string(node_type_name(*d.node_type));
    if (d.expandable) data["expandable"] = *d.expandable;
    if (d.module_path) data["module_path"] = *d.module_path;
    if (d.is_expanded) data["is_expanded"] = *d.is_expanded;
    if (d.layer) data["layer"] = *d.layer;
    if (d.file_path) data["file_path"] = *d.file_path;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["data"] = std::move(data);
    if (node.classes) out["classes"] = *node.classes;
    return out;
}

// Both edge writers build their details through this function, so the shape of a detail is set in
// one place. The location is the one key that may be absent.
nlohmann::ordered_json to_ordered_json(const DependencyDetails& detail) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["source_module"] = detail.source_module;
    entry["target_module"] = detail.target_module;
    entry["target_item"] = detail.target_item;
    entry["reference_type"] = detail.reference_type;
    entry["full_target_path"] = detail.full_target_path;
    if (detail.location) entry["location"] = to_ordered_json(*detail.location);
    return entry;
}

// Without details the "dependency_details" key is missing altogether; with them it is there even
// when the list is empty, as an empty array. append_edge is the text twin of this function and has
// to keep the same keys and order.
nlohmann::ordered_json to_ordered_json(const Edge& edge, bool with_details) {
    const EdgeData& d = edge.data;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    data["id"] = d.id;
    data["source"] = d.source;
    data["target"] = d.target;
    data["edge_type"] = std::string(edge_type_name(d.edge_type));
    if (with_details) {
        nlohmann::ordered_json details = nlohmann::ordered_json::array();
        for (const DependencyDetails& detail : d.dependency_details) details.push_back(to_ordered_json(detail));
        data["dependency_details"] = std::move(details);
    }
    data["is_circular"] = d.is_circular;
    data["is_violation"] = d.is_violation;
    data["is_allowed"] = d.is_allowed;
    data["weight"] = d.weight;
    data["stroke_width"] = float_for_json(d.stroke_width);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["data"] = std::move(data);
    if (edge.classes) out["classes"] = *edge.classes;
    return out;
}

nlohmann::ordered_json to_ordered_json(const Graph& graph, bool with_details) {
    nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
    for (const Node& node : graph.nodes) nodes.push_back(to_ordered_json(node));
    nlohmann::ordered_json edges = nlohmann::ordered_json::array();
    for (const Edge& edge : graph.edges) edges.push_back(to_ordered_json(edge, with_details));
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["nodes"] = std::move(nodes);
    out["edges"] = std::move(edges);
    return out;
}

namespace {

// A text as dump_json writes it. Plain ASCII with nothing to escape, nearly every
// text here, is copied between quotes; the rest goes through dump_json itself.
void append_text(std::string& out, std::string_view text) {
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // compare wrongly. Control characters, quotes, backslashes and non-ASCII bytes each send the
    // whole text down the slow path.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
    });
    if (!plain) {
        out += dump_json(nlohmann::ordered_json(std::string(text)));
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

void append_value(std::string& out, std::string_view text) { append_text(out, text); }

void append_value(std::string& out, std::uint64_t number) {
    // The largest 64-bit number has 20 digits, so 24 characters hold any value and the conversion
    // cannot run out of room. to_chars writes no terminator, hence the length taken from the end
    // pointer.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, static_cast<std::size_t>(written.ptr - digits));
}

// A bare char pointer would be taken by this overload and come out as true, because pointer to
// bool is a built-in conversion and beats the one to string_view. Texts must therefore arrive as
// std::string or std::string_view.
void append_value(std::string& out, bool value) { out += value ? "true" : "false"; }

// `key` (its leading comma or brace, name and colon) and the value.
template <typename T>
void append_field(std::string& out, std::string_view key, const T& value) {
    out += key;
    append_value(out, value);
}

// The same, when there is a value.
template <typename T>
void append_present(std::string& out, std::string_view key, const std::optional<T>& value) {
    if (value) append_field(out, key, *value);
}

void append_node(std::string& out, const Node& node) {
    const NodeData& d = node.data;
    // The first key opens two objects, the element and its "data", so two closing braces have to
    // follow. The id is required and thus always comes first, which is why each later key can
    // carry its own leading comma.
    append_field(out, R"({"data":{"id":)", d.id);
    append_field(out, R"(,"name":)", d.name);
    append_present(out, R"(,"parent":)", d.parent);
    append_present(out, R"(,"loc":)", d.loc);
    if (d.node_type) append_field(out, R"(,"node_type":)", node_type_name(*d.node_type));
    append_present(out, R"(,"expandable":)", d.expandable);
    append_present(out, R"(,"module_path":)", d.module_path);
    append_present(out, R"(,"is_expanded":)", d.is_expanded);
    append_present(out, R"(,"layer":)", d.layer);
    append_present(out, R"(,"file_path":)", d.file_path);
    // Closes "data" before the classes are written, as they belong beside it and not inside it.
    out += '}';
    append_present(out, R"(,"classes":)", node.classes);
    out += '}';
}

void append_edge(std::string& out, const Edge& edge, bool with_details) {
    const EdgeData& d = edge.data;
    append_field(out, R"({"data":{"id":)", d.id);
    append_field(out, R"(,"source":)", d.source);
    append_field(out, R"(,"target":)", d.target);
    append_field(out, R"(,"edge_type":)", edge_type_name(d.edge_type));
    if (with_details) {
        out += R"(,"dependency_details":)";
        // Details still go through a JSON tree, one edge at a time, since they hold nested values
        // such as the location. The other fields are written straight to the text.
        nlohmann::ordered_json details = nlohmann::ordered_json::array();
        for (const DependencyDetails& detail : d.dependency_details) details.push_back(to_ordered_json(detail));
        out += dump_json(details);
    }
    append_field(out, R"(,"is_circular":)", d.is_circular);
    append_field(out, R"(,"is_violation":)", d.is_violation);
    append_field(out, R"(,"is_allowed":)", d.is_allowed);
    append_field(out, R"(,"weight":)", d.weight);
    out += R"(,"stroke_width":)";
    // The width takes the same route through float_for_json as in the tree writer, so both give
    // the same decimal number.
    out += dump_json(nlohmann::ordered_json(float_for_json(d.stroke_width)));
    out += '}';
    append_present(out, R"(,"classes":)", edge.classes);
    out += '}';
}

}  // namespace

// Writes the graph straight into the text, without first building a tree of all nodes and edges as
// to_ordered_json does. The output is appended and whatever the string already holds stays, so a
// caller can place the graph inside a larger document.
void append_graph_json(std::string& out, const Graph& graph, bool with_details) {
    out += R"({"nodes":[)";
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        if (i > 0) out += ',';
        append_node(out, graph.nodes[i]);
    }
    out += R"(],"edges":[)";
    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
        if (i > 0) out += ',';
        append_edge(out, graph.edges[i], with_details);
    }
    out += "]}";
}

// Names are matched exactly, case included, and on failure the output is left as it was. The list
// in the error message is written by hand and has to follow kNodeTypes.
Status read_value(ReadContext& cx, const TextNode& node, NodeType& out) {
    if (node.kind != TextNode::Kind::String) return cx.invalid_type(node, "enum NodeType");
    for (NodeType type : kNodeTypes) {
        if (node_type_name(type) == node.text) {
            out = type;
            return ok_status();
        }
    }
    return cx.invalid_value(node, "one of Workspace, Package, Module, File, Class, Directory, Layer");
}

Status read_value(ReadContext& cx, const TextNode& node, EdgeType& out) {
    if (node.kind != TextNode::Kind::String) return cx.invalid_type(node, "enum EdgeType");
    if (node.text == "Direct") {
        out = EdgeType::Direct;
    } else if (node.text == "Propagated") {
        out = EdgeType::Propagated;
    } else {
        return cx.invalid_value(node, "one of Direct, Propagated");
    }
    return ok_status();
}

Status read_value(ReadContext& cx, const TextNode& node, NodeData& out) {
    // The fields are bound by reference to the members of the output, so the record reader fills
    // them in place. Just the id and the name are required, in line with the writers, which leave
    // out the other fields when they are unset.
    return read_record(cx, node, "NodeData",
                       {
                           required_field(cx, "id", out.id),
                           required_field(cx, "name", out.name),
                           default_field(cx, "parent", out.parent),
                           default_field(cx, "loc", out.loc),
                           default_field(cx, "node_type", out.node_type),
                           default_field(cx, "expandable", out.expandable),
                           default_field(cx, "module_path", out.module_path),
                           default_field(cx, "is_expanded", out.is_expanded),
                           default_field(cx, "layer", out.layer),
                           default_field(cx, "file_path", out.file_path),
                       });
}

Status read_value(ReadContext& cx, const TextNode& node, Node& out) {
    return read_record(cx, node, "Node",
                       {required_field(cx, "data", out.data), default_field(cx, "classes", out.classes)});
}

Status read_value(ReadContext& cx, const TextNode& node, DependencyDetails& out) {
    return read_record(cx, node, "DependencyDetails",
                       {
                           required_field(cx, "source_module", out.source_module),
                           required_field(cx, "target_module", out.target_module),
                           required_field(cx, "target_item", out.target_item),
                           required_field(cx, "reference_type", out.reference_type),
                           required_field(cx, "full_target_path", out.full_target_path),
                           default_field(cx, "location", out.location),
                       });
}

Status read_value(ReadContext& cx, const TextNode& node, EdgeData& out) {
    // The width is a float in the struct but is read as a double, so it goes through a local.
    // Starting from the current value means that a field the reader does not touch comes back
    // unchanged, as float to double and back is exact.
    double stroke_width = out.stroke_width;
    Status status = read_record(cx, node, "EdgeData",
                                {
                                    required_field(cx, "id", out.id),
                                    required_field(cx, "source", out.source),
                                    required_field(cx, "target", out.target),
                                    default_field(cx, "edge_type", out.edge_type),
                                    default_field(cx, "dependency_details", out.dependency_details),
                                    default_field(cx, "is_circular", out.is_circular),
                                    default_field(cx, "is_violation", out.is_violation),
                                    default_field(cx, "is_allowed", out.is_allowed),
                                    default_field(cx, "weight", out.weight),
                                    default_field(cx, "stroke_width", stroke_width),
                                });
    // Copied back whether or not the reading succeeded; the caller has to look at the status
    // before using the record.
    out.stroke_width = static_cast<float>(stroke_width);
    return status;
}

Status read_value(ReadContext& cx, const TextNode& node, Edge& out) {
    return read_record(cx, node, "Edge",
                       {required_field(cx, "data", out.data), default_field(cx, "classes", out.classes)});
}

Status read_value(ReadContext& cx, const TextNode& node, Graph& out) {
    // Both lists are default fields, unlike the id and name of a node or the ends of an edge.
    return read_record(cx, node, "Graph",
                       {default_field(cx, "nodes", out.nodes), default_field(cx, "edges", out.edges)});
}

// ---- paths and layers ----

const std::string& node_path(const NodeData& node) { return node.module_path ? *node.module_path : node.name; }

// Despite the word "within", b may sit anywhere in a as a run of whole segments: at the start, at
// the end or in the middle. "app::page::graph" is within "app", "graph" and "page", but not within
// "pag". The order of the arguments matters, the longer path comes first.
bool path_is_within(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (starts_with_segment_prefix(a, b) || ends_with_segment(a, b)) return true;
    // "::b::" somewhere inside, found without building the text.
    for (std::size_t at = a.find(b, 2); at != std::string_view::npos; at = a.find(b, at + 1)) {
        // The search starts at 2, so there are always two characters before a hit to look at. For
        // "page" in "app::page::graph" the hit is at 5, with "::" at 3 and again at 9. A hit
        // inside a longer segment fails one of the checks, and the search goes on one character
        // further.
        if (a.substr(at - 2, 2) == "::" && a.size() >= at + b.size() + 2 && a.substr(at + b.size(), 2) == "::") {
            return true;
        }
    }
    return false;
}

// Layers are tried in the order given and the first match wins, so when the paths of two layers
// overlap the earlier layer takes the node. An empty prefix is skipped and never claims a path.
std::optional<std::size_t> find_layer_for_path(std::string_view path, const std::vector<LayerWorkspacePaths>& layers) {
    const WorkspacePath segments = workspace_path_to_segments(path);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        for (const WorkspacePath& prefix : layers[i].workspace_paths) {
            if (!prefix.empty() && starts_with_prefix(segments, prefix)) return i;
        }
    }
    return std::nullopt;
}

// The opposite question to find_layer_for_path: whether some layer path lies strictly below this
// one. With a layer at app::core, the path "app" gives true, while "app::core" gives false because
// the layer path has to be longer.
bool has_layer_inside_compiled(std::string_view path, const std::vector<LayerWorkspacePaths>& layers) {
    const WorkspacePath segments = workspace_path_to_segments(path);
    for (const LayerWorkspacePaths& layer : layers) {
        for (const WorkspacePath& layer_path : layer.workspace_paths) {
            if (layer_path.size() > segments.size() && starts_with_prefix(layer_path, segments)) return true;
        }
    }
    return false;
}

// Cuts at the last " (", so that just the final bracketed part goes: "page (12)" becomes "page"
// and "a (b) (3)" becomes "a (b)". A name without one is returned whole.
std::string extract_module_name_from_node(std::string_view name) {
    const std::size_t cut = name.rfind(" (");
    return std::string(cut == std::string_view::npos ? name : name.substr(0, cut));
}

// ---- circular edges ----

namespace {

// Every run of consecutive segments of a path: exactly the texts it lies within.
std::vector<std::string_view> segment_runs(std::string_view path) {
    // For "a::b::c" the runs are a, a::b, a::b::c, b, b::c and c; n segments give n * (n + 1) / 2
    // of them. Each run is a view from the start of its first segment to the end of its last in
    // the original text, so the path has to outlive the result.
    const std::vector<std::string_view> segments = split_qualified_name(path);
    std::vector<std::string_view> runs;
    for (std::size_t first = 0; first < segments.size(); ++first) {
        const char* begin = segments[first].data();
        for (std::size_t last = first; last < segments.size(); ++last) {
            const char* end = segments[last].data() + segments[last].size();
            runs.emplace_back(begin, static_cast<std::size_t>(end - begin));
        }
    }
    return runs;
}

// The trailing runs of a path without the whole path: the texts it ends with after "::".
std::vector<std::string_view> proper_suffix_runs(std::string_view path) {
    // "a::b::c" gives "b::c" and "c"; a path of one segment gives nothing. These are views into
    // the path too.
    std::vector<std::string_view> out;
    for (std::size_t at = path.find("::"); at != std::string_view::npos; at = path.find("::", at + 1)) {
        out.push_back(path.substr(at + 2));
    }
    return out;
}

}  // namespace

// Loop edges are looked up through indexes over the tangles' paths rather than by
// comparing every edge with every tangle: a page of thousands of edges against a
// tangle of thousands of deep edges stays fast.
Graph mark_circular_edges(Graph graph, const std::vector<CircularDependency>& tangles) {
    using Pair = std::pair<std::string_view, std::string_view>;
    // The keys and values of these four indexes are views into the tangles, which are neither
    // copied nor changed here and outlive the maps.
    std::unordered_map<std::string_view, std::vector<std::string_view>> deep_by_source;  // A -> B
    // Each source once: a tangle's deep edges share few sources, and a source of many
    // segments has many runs.
    std::unordered_map<std::string_view, std::vector<std::string_view>> deep_by_source_run;  // run of A -> A
    std::unordered_map<std::string_view, std::vector<std::string_view>> loop_by_member;      // A -> B
    std::unordered_map<std::string_view, std::vector<Pair>> loop_by_member_suffix;           // suffix of A -> (A, B)
    for (const CircularDependency& tangle : tangles) {
        for (const DeepCycleEdge& deep : tangle.deep_edges) {
            auto [at, fresh] = deep_by_source.try_emplace(deep.source);
            at->second.push_back(deep.target);
            // A source seen before has its runs indexed already, and its new target is reached
            // through deep_by_source. Indexing the runs again would only repeat the same entries.
            if (!fresh) continue;
            for (std::string_view run : segment_runs(deep.source)) deep_by_source_run[run].push_back(at->first);
        }
        // Pairs up neighbours in the list, so the step from the last member back to the first
        // counts just when the list repeats its first member at the end. Writing the bound as i +
        // 1 keeps an empty cycle from wrapping below zero.
        for (std::size_t i = 0; i + 1 < tangle.cycle.size(); ++i) {
            loop_by_member[tangle.cycle[i]].push_back(tangle.cycle[i + 1]);
            for (std::string_view suffix : proper_suffix_runs(tangle.cycle[i])) {
                loop_by_member_suffix[suffix].emplace_back(tangle.cycle[i], tangle.cycle[i + 1]);
            }
        }
    }
    // Two paths correspond when equal, when the first lies within the second, or when
    // one ends with "::" and the other.
    auto correspond = [](std::string_view x, std::string_view y) {
        return path_is_within(x, y) || ends_with_segment(y, x);
    };

    std::unordered_map<std::string, std::string> paths;
    for (const Node& node : graph.nodes) {
        // Without a module path the name up to its first space stands in for it; a name without a
        // space is taken whole.
        std::string path =
            node.data.module_path ? *node.data.module_path : node.data.name.substr(0, node.data.name.find(' '));
        paths.emplace(node.data.id, std::move(path));
    }
    for (Edge& edge : graph.edges) {
        auto s = paths.find(edge.data.source);
        auto t = paths.find(edge.data.target);
        // An edge with an end that is not among the nodes is left as it is.
        if (s == paths.end() || t == paths.end()) continue;
        const std::string& source = s->second;
        const std::string& target = t->second;
        auto circular = [&] {
            // Being within A means that A is one of the runs of the source, so each run is looked
            // up instead of comparing the source with every A. Only the targets behind a hit are
            // then compared as texts.
            const std::vector<std::string_view> source_runs = segment_runs(source);
            for (std::string_view run : source_runs) {
                // S within A and T within B (S equal to A and T to B included).
                if (auto it = deep_by_source.find(run); it != deep_by_source.end()) {
                    for (std::string_view b : it->second) {
                        if (path_is_within(target, b)) return true;
                    }
                }
                if (auto it = loop_by_member.find(run); it != loop_by_member.end()) {
                    for (std::string_view b : it->second) {
                        if (correspond(target, b)) return true;
                    }
                }
            }
            // A within S and B within T.
            if (auto it = deep_by_source_run.find(source); it != deep_by_source_run.end()) {
                for (std::string_view a : it->second) {
                    // at() finds its entry, since each value of deep_by_source_run was taken from
                    // a key of deep_by_source.
                    for (std::string_view b : deep_by_source.at(a)) {
                        if (path_is_within(b, target)) return true;
                    }
                }
            }
            // A ends with "::" and S.
            if (auto it = loop_by_member_suffix.find(source); it != loop_by_member_suffix.end()) {
                for (const Pair& pair : it->second) {
                    if (correspond(target, pair.second)) return true;
                }
            }
            return false;
        };
        // The flag is only ever raised here; an edge that came in as circular stays so even when
        // no tangle matches.
        if (circular()) edge.data.is_circular = true;
    }
    return graph;
}

// ---- violations ----

bool module_matches(std::string_view node_module, std::string_view violation_module,
                    const std::optional<std::string>& file) {
    // The module texts are compared as they come, so the caller has to fold them first; the file
    // is folded in here. An empty node module stands for the package itself and matches any
    // violation in it. A node also matches when the violation lies below it, or when its own path
    // ends with the violation's module.
    if (node_module.empty() || node_module == violation_module) return true;
    if (starts_with_segment_prefix(violation_module, node_module)) return true;
    if (ends_with_segment(node_module, violation_module)) return true;
    if (!file) return false;
    // The file is the last resort, turned into a path: "src/page-view.rs" becomes
    // "src/page_view.rs", then "src/page_view", then "src::page_view". A node module "src" or
    // "src::page_view" matches that.
    std::string text = fold_name(*file);
    auto strip_all = [&text](std::string_view suffix) {
        // Removes the suffix as often as it occurs, so "a.rs.rs" ends up as "a". The length is
        // tested first to keep the subtraction from wrapping.
        while (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            text.resize(text.size() - suffix.size());
        }
    };
    strip_all(".php");
    strip_all(".rs");
    std::string as_path;
    for (char c : text) {
        if (c == '/' || c == '\\') {
            as_path += "::";
        } else {
            as_path += c;
        }
    }
    return node_module == as_path || starts_with_segment_prefix(as_path, node_module);
}

Graph highlight_violation_edges(Graph graph, const std::vector<RuleViolation>& violations) {
    struct Place {
        std::string package;
        std::string module;
    };
    // Holds pointers into graph.nodes, which stay valid because the node list is not changed in
    // this function.
    std::unordered_map<std::string, const NodeData*> by_id;
    for (const Node& node : graph.nodes) by_id.emplace(node.data.id, &node.data);
    std::unordered_map<std::string, Place> places;
    for (const Node& node : graph.nodes) {
        Place place;
        // Splits the place into package and module: "app::page::view" gives package "app" and
        // module "page::view", and a path of one segment leaves the module empty.
        if (node.data.module_path) {
            const std::vector<std::string_view> segments = split_qualified_name(*node.data.module_path);
            place.package = std::string(segments.front());
            for (std::size_t i = 1; i < segments.size(); ++i) {
                if (i > 1) place.module += "::";
                place.module += segments[i];
            }
        } else {
            // Names from the node up to the top; the top one is the package.
            std::vector<std::string> names;
            std::unordered_set<std::string> seen;
            // The set of seen ids ends the walk if the parents form a ring. The starting node is
            // always recorded, so there is at least one name and back() below is valid. A parent
            // id without a node ends the walk as a top would.
            for (const NodeData* at = &node.data; at != nullptr && seen.insert(at->id).second;) {
                names.push_back(at->name.substr(0, at->name.find(" (")));
                auto parent = at->parent ? by_id.find(*at->parent) : by_id.end();
                at = parent == by_id.end() ? nullptr : parent->second;
            }
            place.package = names.back();
            // Goes from the name below the top down to the node itself. For names view, page, app
            // the package is "app" and the module "page::view"; the index is lowered before the
            // body runs, so the top name is skipped and a lone name gives an empty module.
            for (std::size_t i = names.size() - 1; i-- > 0;) {
                if (!place.module.empty()) place.module += "::";
                place.module += names[i];
            }
        }
        place.package = fold_name(place.package);
        place.module = fold_name(place.module);
        places.emplace(node.data.id, std::move(place));
    }
    for (Edge& edge : graph.edges) {
        auto s = places.find(edge.data.source);
        auto t = places.find(edge.data.target);
        if (s == places.end() || t == places.end()) continue;
        const Place& source = s->second;
        const Place& target = t->second;
        bool matched = false;
        for (const RuleViolation& violation : violations) {
            // A violation needs a package at both ends to mark anything.
            if (!violation.from.package || !violation.to.package) continue;
            if (fold_name(*violation.from.package) != source.package) continue;
            if (fold_name(*violation.to.package) != target.package) continue;
            // Between two package nodes the packages alone decide, whatever modules the violation
            // names.
            if (source.module.empty() && target.module.empty()) {
                matched = true;
                break;
            }
            auto side = [](const std::string& node_module, const std::optional<std::string>& violation_module,
                           const std::optional<std::string>& file) {
                // A violation end without a module means the package itself, so it fits just a
                // node that has no module part either.
                if (!violation_module) return node_module.empty();
                return module_matches(node_module, fold_name(*violation_module), file);
            };
            // The file path is used for the source alone; the target has to match by its module.
            if (side(source.module, violation.from.module, violation.from.file_path) &&
                side(target.module, violation.to.module, std::nullopt)) {
                matched = true;
                break;
            }
        }
        // The search stops at the first match, so an edge breaking several rules still gets the
        // class once per call.
        if (matched) {
            edge.data.is_violation = true;
            add_class(edge.classes, "violation");
        }
    }
    return graph;
}

// ---- tangles only ----

Graph filter_to_circular_deps_only(const Graph& graph, const std::vector<CircularDependency>& tangles) {
    // The choice is made from the tangles themselves; the is_circular flags of the edges are not
    // read, so mark_circular_edges need not have run. Only dashes are evened out here, and unlike
    // in fold_name upper and lower case stay distinct.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const CircularDependency& tangle : tangles) {
        for (std::size_t i = 0; i + 1 < tangle.cycle.size(); ++i) {
            pairs.emplace_back(dashes_to_underscores(tangle.cycle[i]), dashes_to_underscores(tangle.cycle[i + 1]));
        }
        for (const DeepCycleEdge& deep : tangle.deep_edges) {
            pairs.emplace_back(dashes_to_underscores(deep.source), dashes_to_underscores(deep.target));
        }
    }
    std::unordered_map<std::string, std::string> paths;
    std::unordered_set<std::string_view> drawn;
    for (const Node& node : graph.nodes) {
        // A node without a module path cannot be the end of a kept edge. It can still come back
        // below as an ancestor of one.
        if (!node.data.module_path) continue;
        auto [at, fresh] = paths.emplace(node.data.id, dashes_to_underscores(*node.data.module_path));
        // The view points at the text held in the map. Elements of an unordered_map stay in place
        // when it grows, so later insertions do not disturb it.
        if (fresh) drawn.insert(at->second);
    }
    // An edge stays when some pair leads from its source to its target: each end of the
    // pair is the path of that end's block or lies inside it. The drawn (source, target)
    // paths each pair leads between are collected first, so that every edge is one
    // look-up: a tangle over thousands of modules has as many pairs, and trying each pair
    // on each edge took minutes on such a graph.
    auto drawn_ends = [&](std::string_view end) {
        std::vector<std::string_view> out;
        // Tries each leading part of the path and then the whole: "app::a::x" is looked up as
        // "app", "app::a" and "app::a::x", and those that are drawn are returned.
        for (std::size_t at = end.find("::"); at != std::string_view::npos; at = end.find("::", at + 1)) {
            if (drawn.count(end.substr(0, at))) out.push_back(end.substr(0, at));
        }
        if (drawn.count(end)) out.push_back(end);
        return out;
    };
    // The source's length first: no text of the two paths can make two pairs one key.
    auto edge_key = [](std::string_view source, std::string_view target) {
        // For instance ("ab", "c") gives "2:abc" and ("a", "bc") gives "1:abc", where simply
        // joining them would give "abc" twice.
        std::string key = std::to_string(source.size());
        key += ':';
        key += source;
        key += target;
        return key;
    };
    std::unordered_set<std::string> led;
    for (const auto& [from, to] : pairs) {
        const std::vector<std::string_view> sources = drawn_ends(from);
        if (sources.empty()) continue;
        for (std::string_view target : drawn_ends(to)) {
            for (std::string_view source : sources) led.insert(edge_key(source, target));
        }
    }
    Graph out;
    std::unordered_set<std::string> keep;
    for (const Edge& edge : graph.edges) {
        auto s = paths.find(edge.data.source);
        auto t = paths.find(edge.data.target);
        // Edges between two blocks of the same path are dropped, even if a pair leads from that
        // path to itself.
        if (s == paths.end() || t == paths.end() || s->second == t->second) continue;
        if (!led.count(edge_key(s->second, t->second))) continue;
        out.edges.push_back(edge);
        keep.insert(edge.data.source);
        keep.insert(edge.data.target);
    }
    if (out.edges.empty()) return Graph{};
    // The ends' ancestors stay too, so that the kept nodes sit in their boxes.
    const auto parents = parent_map(graph);
    std::vector<std::string> pending(keep.begin(), keep.end());
    while (!pending.empty()) {
        // The id is taken out before pop_back destroys the element. Using a reference to it
        // afterwards would not be valid, the more so as push_back may move the whole vector.
        const std::string id = std::move(pending.back());
        pending.pop_back();
        auto parent = parents.find(id);
        // A parent is queued just the first time it enters the set, so shared ancestors are
        // climbed once and a ring of parents comes to an end.
        if (parent != parents.end() && keep.insert(parent->second).second) pending.push_back(parent->second);
    }
    // Going through the original list, rather than the unordered set, keeps the nodes in their old
    // order.
    for (const Node& node : graph.nodes) {
        if (keep.count(node.data.id)) out.nodes.push_back(node);
    }
    return out;
}

// ---- layers ----

namespace {

// The id comes from the position in the layer list, not from the name. Nodes and edges that refer
// to a layer have to be built from the same list in the same order.
std::string layer_node_id(std::size_t index) { return "layer_" + std::to_string(index); }

Node layer_node(const Layer& layer, std::size_t index) {
    Node node;
    node.data.id = layer_node_id(index);
    node.data.name = layer.name;
    node.data.layer = layer.name;
    node.data.node_type = NodeType::Layer;
    node.classes = "layer";
    return node;
}

}  // namespace

Graph apply_layers_to_graph(Graph graph, const std::vector<Layer>& layers) {
    if (layers.empty()) return graph;
    const std::vector<LayerWorkspacePaths> compiled = compile_layer_workspace_paths(layers);
    // The box the layers go into, if there is one. It is kept as a copy of the id because the
    // nodes are moved away further down.
    std::optional<std::string> container;
    const Node* only_top = nullptr;
    std::size_t tops = 0;
    for (const Node& node : graph.nodes) {
        if (!node.data.parent) {
            ++tops;
            only_top = &node;
        }
    }
    // The pointer is followed just when exactly one top node was counted, so it is set by then. A
    // lone package that belongs to no layer but has layer paths inside it becomes the container;
    // otherwise the layers would stand beside it and its children could not be sorted into them.
    if (tops == 1 && only_top->data.node_type == NodeType::Package) {
        const std::string& path = node_path(only_top->data);
        if (!find_layer_for_path(path, compiled) && has_layer_inside_compiled(path, compiled)) {
            container = only_top->data.id;
        }
    }
    Graph out;
    // Each layer gets a box, even when no node ends up in it, and the boxes precede the nodes that
    // will name them as parent. Without a container the parent stays unset and the boxes are top
    // nodes.
    for (std::size_t i = 0; i < layers.size(); ++i) {
        Node node = layer_node(layers[i], i);
        node.data.parent = container;
        node.data.is_expanded = true;
        out.nodes.push_back(std::move(node));
    }
    for (Node& node : graph.nodes) {
        // Just one level is sorted into layers: the children of the container, or the top nodes
        // when there is none. Deeper nodes keep their parent and so move along with it. The
        // container itself has no parent and is passed through unchanged.
        const bool candidate = container ? (node.data.parent == container) : !node.data.parent.has_value();
        if (candidate) {
            if (auto layer = find_layer_for_path(node_path(node.data), compiled)) {
                node.data.parent = layer_node_id(*layer);
                node.data.layer = layers[*layer].name;
            }
        }
        out.nodes.push_back(std::move(node));
    }
    out.edges = std::move(graph.edges);
    return out;
}

Graph create_layer_diagram(const Graph& graph, const std::vector<Layer>& layers) {
    if (layers.empty()) return Graph{};
    const std::vector<LayerWorkspacePaths> compiled = compile_layer_workspace_paths(layers);
    std::unordered_map<std::string, std::optional<std::size_t>> layer_of;
    for (const Node& node : graph.nodes)
        layer_of.emplace(node.data.id, find_layer_for_path(node_path(node.data), compiled));
    // A node outside all layers and an unknown id both give nullopt, so callers need one check for
    // the two cases.
    auto lookup = [&layer_of](const std::string& id) -> std::optional<std::size_t> {
        auto it = layer_of.find(id);
        return it == layer_of.end() ? std::nullopt : it->second;
    };

    Graph out;
    std::vector<std::uint64_t> loc(layers.size(), 0);
    for (const Node& node : graph.nodes) {
        const std::optional<std::size_t> own = lookup(node.data.id);
        if (!own) continue;
        // A block inside another of the same layer is already counted in its parent.
        if (node.data.parent && lookup(*node.data.parent) == own) continue;
        loc[*own] += node.data.loc.value_or(0);
    }
    for (std::size_t i = 0; i < layers.size(); ++i) {
        Node node = layer_node(layers[i], i);
        node.data.loc = loc[i];
        out.nodes.push_back(std::move(node));
    }

    struct LayerEdgeInfo {
        std::uint64_t weight = 0;
        bool is_circular = false;
        bool is_violation = false;
    };
    // An ordered map, so the edges come out sorted by source and then target layer, the same for
    // each run on the same graph.
    std::map<std::pair<std::size_t, std::size_t>, LayerEdgeInfo> entries;
    for (const Edge& edge : graph.edges) {
        const std::optional<std::size_t> from = lookup(edge.data.source);
        const std::optional<std::size_t> to = lookup(edge.data.target);
        // Edges inside one layer, or with an end in no layer, have no place in the diagram.
        if (!from || !to || *from == *to) continue;
        LayerEdgeInfo& info = entries[{*from, *to}];
        // Weights add up, while one circular or violating edge is enough to flag the whole layer
        // edge. The flags are taken over as they stand, so the marking passes have to come first.
        info.weight += edge.data.weight;
        info.is_circular = info.is_circular || edge.data.is_circular;
        info.is_violation = info.is_violation || edge.data.is_violation;
    }
    std::uint64_t largest = 0;
    for (const auto& [key, info] : entries) largest = std::max(largest, info.weight);
    for (const auto& [key, info] : entries) {
        Edge edge;
        edge.data.id = "layer_edge_" + layer_node_id(key.first) + "_" + layer_node_id(key.second);
        edge.data.source = layer_node_id(key.first);
        edge.data.target = layer_node_id(key.second);
        edge.data.edge_type = EdgeType::Direct;
        edge.data.is_circular = info.is_circular;
        edge.data.is_violation = info.is_violation;
        edge.data.weight = info.weight;
        // Scales the width from 1 to 6 against the heaviest edge: with weights 10 and 4 the widths
        // are 6.0 and 3.0. When all weights are zero there is nothing to divide by, and each edge
        // gets 3.5.
        float width =
            largest == 0
                ? 3.5f
                : static_cast<float>(static_cast<double>(info.weight) / static_cast<double>(largest) * 5.0 + 1.0);
        // Keeps flagged edges visible: weight 1 against a largest of 100 would give 1.05 and is
        // raised to 2.0.
        if (info.is_circular || info.is_violation) width = std::max(width, 2.0f);
        edge.data.stroke_width = width;
        // build_edge_classes
        if (info.is_circular) add_class(edge.classes, "circular");
        if (info.is_violation) add_class(edge.classes, "violation");
        out.edges.push_back(std::move(edge));
    }
    return out;
}

Graph apply_rule_edges(Graph graph, const std::vector<DependencyRule>& rules, const std::vector<Layer>& layers) {
    if (rules.empty()) return graph;
    const std::vector<LayerWorkspacePaths> compiled = compile_layer_workspace_paths(layers);
    const auto parents = parent_map(graph);
    std::unordered_map<std::string, std::string> layer_node_by_name;
    // Runs parallel to graph.nodes, one entry per node including those without a layer.
    // resolve_selector reads both with the same index, so nothing may be skipped here.
    std::vector<std::optional<std::string>> node_layer;
    node_layer.reserve(graph.nodes.size());
    for (const Node& node : graph.nodes) {
        if (node.data.node_type == NodeType::Layer) layer_node_by_name.emplace(node.data.name, node.data.id);
        const std::optional<std::size_t> layer = find_layer_for_path(node_path(node.data), compiled);
        node_layer.push_back(layer ? std::optional<std::string>(layers[*layer].name) : std::nullopt);
    }

    // Drops every node that has a selected ancestor.
    auto top_most_ids = [&parents](std::vector<std::string> ids) {
        // The selected ids are copied into a set first, because the loop moves texts out of the
        // list while later ids still have to be checked against them.
        const std::unordered_set<std::string> selected(ids.begin(), ids.end());
        std::vector<std::string> out;
        for (std::string& id : ids) {
            bool covered = false;
            std::unordered_set<std::string> seen{id};
            // Climbs to the top, not just to the direct parent, as a selected ancestor may be
            // several levels up. If a block and something inside it are both selected, just the
            // block stays, so a rule draws one edge instead of one per nested node. The seen ids
            // stop a ring of parents.
            for (auto parent = parents.find(id); parent != parents.end(); parent = parents.find(parent->second)) {
                if (selected.count(parent->second)) {
                    covered = true;
                    break;
                }
                if (!seen.insert(parent->second).second) break;
            }
            if (!covered) out.push_back(std::move(id));
        }
        return out;
    };
    auto resolve_selector = [&](const DependencySelector& selector) {
        std::vector<std::string> ids;
        if (selector.layer) {
            auto layer_node = layer_node_by_name.find(*selector.layer);
            // When the graph has a box for the layer, the box alone stands for it. Otherwise the
            // top-most nodes whose path falls in the layer are used.
            if (layer_node != layer_node_by_name.end()) return std::vector<std::string>{layer_node->second};
            for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
                if (node_layer[i] == selector.layer) ids.push_back(graph.nodes[i].data.id);
            }
            return top_most_ids(std::move(ids));
        }
        if (selector.workspace_path && !selector.workspace_path->empty()) {
            for (const Node& node : graph.nodes) {
                if (starts_with_prefix(workspace_path_to_segments(node_path(node.data)), *selector.workspace_path)) {
                    ids.push_back(node.data.id);
                }
            }
            return top_most_ids(std::move(ids));
        }
        // A selector with neither a layer nor a path with segments selects nothing, and its rule
        // then adds no edge.
        return ids;
    };

    // Starts with the ids already in the graph, so applying the same rules again, or two rules
    // that cover the same pair, adds no second edge.
    std::unordered_set<std::string> known;
    for (const Edge& edge : graph.edges) known.insert(edge.data.id);
    // Appends to graph.edges just after the id proved new; the node list, which resolve_selector
    // keeps reading between calls, is left alone.
    auto add = [&](const std::string& source, const std::string& target) {
        std::string id = "allowed_edge_" + source + "_" + target;
        if (!known.insert(id).second) return;
        Edge edge;
        edge.data.id = std::move(id);
        edge.data.source = source;
        edge.data.target = target;
        edge.data.is_allowed = true;
        edge.data.weight = 1;
        edge.data.stroke_width = 2.0f;
        edge.classes = "allowed";
        graph.edges.push_back(std::move(edge));
    };
    for (const DependencyRule& rule : rules) {
        const std::vector<std::string> from = resolve_selector(rule.from);
        // A rule from a selector to itself becomes a loop on each selected node, not edges between
        // them.
        if (rule.from == rule.to) {
            for (const std::string& id : from) add(id, id);
            continue;
        }
        const std::vector<std::string> to = resolve_selector(rule.to);
        for (const std::string& source : from) {
            for (const std::string& target : to) {
                // Two different selectors can pick the same node, for example a layer and a path
                // inside it. That pair is skipped, so loops come just from the case above.
                if (source != target) add(source, target);
            }
        }
    }
    return graph;
}

}  // namespace quillmesh::core
