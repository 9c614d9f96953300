/*
 * Turns a workspace's tree of building blocks into a graph of nodes and edges. One GraphBuilder
 * run makes the nodes first, then direct edges between blocks that have nodes, then propagated
 * edges that lift a reference to the nearest visible nodes; merging, marking, filtering and line
 * widths follow. Text paths joined with "::" tie the steps together, so blocks, expansion sets,
 * hidden lists and references have to spell them alike. The free functions at the end read a list
 * of shown blocks, cut hidden ones out of a finished graph, or copy a workspace down to what is
 * shown.
 */
#include "core/page/graph/building.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <unordered_set>
#include <utility>

namespace quillmesh::core {
namespace {

// Works on a copy, so the caller's text keeps its spelling. It serves to make the '-' and '_'
// variants of package names.
std::string replace_all(std::string_view text, char from, char to) {
    std::string out(text);
    std::replace(out.begin(), out.end(), from, to);
    return out;
}

// The segments joined with "::", the text made at its full size at once: appending
// piece by piece grows it again and again, which shows on every reference of a large
// workspace.
std::string joined(std::initializer_list<std::string_view> segments) {
    std::size_t size = 0;
    // Two characters are counted for each segment, one separator too many: "a" and "bc" reserve 7
    // for the 5 of "a::bc". The surplus only needs to be enough to avoid a second allocation.
    for (std::string_view segment : segments) size += segment.size() + 2;
    std::string out;
    out.reserve(size);
    for (const std::string_view& segment : segments) {
        // The address is compared, not the text, so that p, p still gives "p::p". The loop
        // variable has to stay a reference: a copy would never sit at the list's first address.
        if (&segment != segments.begin()) out.append("::");
        out.append(segment);
    }
    return out;
}

// A child's path: below its parent, except that a name holding "::" hangs from the
// package and a top-level "mod" is the package's lib::mod.
std::string child_path(std::string_view parent_path, std::string_view package, std::string_view name,
                       bool parent_is_package) {
    // This test comes first, so it holds at every depth: in package p, a block named a::b below
    // p::x gets p::a::b, not p::x::a::b.
    if (name.find("::") != std::string_view::npos) return joined({package, name});
    if (parent_is_package && name == "mod") return joined({package, "lib::mod"});
    return joined({parent_path, name});
}

// p::p::rest also answers to p::rest.
std::optional<std::string> path_alias(std::string_view path) {
    // Worked through: in fastapi::fastapi::routing the head and the next segment are equal, so the
    // alias is fastapi::routing. p::p has no second separator and gives plain p. p::q::x has no
    // alias, nor has a path of one segment.
    const std::size_t first = path.find("::");
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view head = path.substr(0, first);
    const std::string_view rest = path.substr(first + 2);
    const std::size_t second = rest.find("::");
    const std::string_view next = rest.substr(0, second);
    if (next != head) return std::nullopt;
    if (second == std::string_view::npos) return std::string(head);
    // The cut starts at the second "::" itself, so the separator is already in the text and none
    // is added.
    return std::string(head) + std::string(rest.substr(second));
}

// p::a::b becomes a::b. A path of a single segment has nothing to cut and comes back whole, not
// empty.
std::string without_first_segment(const std::string& path) {
    const std::size_t cut = path.find("::");
    return cut == std::string::npos ? path : path.substr(cut + 2);
}

// Gives p::m::Item, or p::Item without a module path. Direct and propagated details are compared
// by this text, so both kinds of edge must take it from here.
std::string full_target_path(const DependencyReference& reference) {
    if (reference.module_path) return joined({reference.package, *reference.module_path, reference.item});
    return joined({reference.package, reference.item});
}

// The segments between the first and the last, joined again.
std::string middle_segments(const std::string& path) {
    const std::size_t first = path.find("::");
    const std::size_t last = path.rfind("::");
    // With a single separator there is nothing in between: p::Item gives an empty text, while
    // p::a::b::Item gives a::b.
    if (first == std::string::npos || first == last) return "";
    return path.substr(first + 2, last - first - 2);
}

std::string_view reference_type(ReferenceScope scope) {
    switch (scope) {
        case ReferenceScope::SamePackage: return "local";
        case ReferenceScope::WorkspacePackage: return "cross-package";
        case ReferenceScope::External: return "external";
    }
    // Reached only by a value outside the listed cases; it also gives the function a result on
    // every path.
    return "external";
}

// External references are refused whatever the configuration says, so neither edge pass draws an
// edge for one.
bool scope_allowed(ReferenceScope scope, const DependencyGraphConfig& config) {
    if (scope == ReferenceScope::SamePackage) return config.local;
    if (scope == ReferenceScope::WorkspacePackage) return config.cross_packages;
    return false;
}

// Makes an edge with exactly one detail. Weight and stroke width are starting values that fit one
// detail; weigh_edges() sets both again at the end of a build, after merging may have added
// details.
Edge new_edge(std::uint64_t counter, std::string source, std::string target, EdgeType type, DependencyDetails detail) {
    Edge edge;
    edge.data.id = "edge_" + std::to_string(counter);
    edge.data.source = std::move(source);
    edge.data.target = std::move(target);
    edge.data.edge_type = type;
    edge.data.dependency_details.push_back(std::move(detail));
    edge.data.weight = 1;
    edge.data.stroke_width = 1.0f;
    edge.classes = type == EdgeType::Direct ? "module-dependency" : "propagated-dependency";
    return edge;
}

using TextPair = std::pair<std::string_view, std::string_view>;

// The second hash is mixed with shifted bits of the first, so the order of the pair counts: a
// plain XOR would give (a, b) and (b, a) the same hash, and edges in both directions between two
// nodes are common here.
struct TextPairHash {
    std::size_t operator()(const TextPair& pair) const {
        const std::size_t first = std::hash<std::string_view>{}(pair.first);
        return first ^
               (std::hash<std::string_view>{}(pair.second) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
    }
};

// The (source node, full target path) pairs that direct edges carry: a propagated
// edge from that source repeats such a detail.
class DirectTargets {
public:
    // Nothing is copied, so the vector handed in must neither change nor go away while this object
    // is used. Even a reallocation would break it, since short strings keep their characters
    // inside the object that moves.
    explicit DirectTargets(const std::vector<Edge>& direct) {
        for (const Edge& edge : direct) {
            for (const DependencyDetails& detail : edge.data.dependency_details)
                pairs_.emplace(edge.data.source, detail.full_target_path);
        }
    }
    bool covers(std::string_view source, std::string_view full_target_path) const {
        return pairs_.count({source, full_target_path}) > 0;
    }

private:
    std::unordered_set<TextPair, TextPairHash> pairs_;  // views of the direct edges' texts
};

// Merges edges of equal (source, target) into the first one, keeping first-seen order.
std::vector<Edge> merge_same_ends(std::vector<Edge> edges) {
    std::vector<Edge> out;
    // Reserved whole, so that the keys (views of the kept edges' ends) stay valid.
    out.reserve(edges.size());
    std::unordered_map<TextPair, std::size_t, TextPairHash> index;
    for (Edge& edge : edges) {
        // For the edges A to B, C to D, A to B the result is A to B with two details, then C to D.
        auto it = index.find({edge.data.source, edge.data.target});
        if (it == index.end()) {
            out.push_back(std::move(edge));
            // The key views the edge in its new place: the strings of the one just moved from no
            // longer hold the text.
            index.emplace(TextPair{out.back().data.source, out.back().data.target}, out.size() - 1);
            continue;
        }
        // The kept edge stays as it is in id, type and classes; it gains details, and a circular
        // or violation mark from either side. Since direct edges come first in the list, a pair
        // that has both kinds stays a direct edge.
        Edge& kept = out[it->second];
        for (DependencyDetails& detail : edge.data.dependency_details) {
            kept.data.dependency_details.push_back(std::move(detail));
        }
        kept.data.is_circular = kept.data.is_circular || edge.data.is_circular;
        kept.data.is_violation = kept.data.is_violation || edge.data.is_violation;
    }
    return out;
}

// Good for one build: counters and maps fill as it runs, and the finished graph is moved out. The
// workspace and the input are held by reference, and blocks by pointer, so both must outlive the
// builder and stay unchanged.
class GraphBuilder {
public:
    GraphBuilder(const Workspace& workspace, const GraphBuildInput& input)
        : workspace_(workspace), input_(input), package_names_(workspace.package_names()) {}

    Graph build() {
        build_nodes();
        // At depth 0 with nothing expanded no block below a package gets a node, so there is
        // nothing a direct edge could start from.
        if (input_.depth >= 1 || !input_.expanded.empty()) build_direct_edges();
        // Has to follow the direct edges, which it reads to leave out what they already carry.
        if (input_.edges.enable_edge_propagation) build_propagated_edges();
        // Merging comes before the marking, so that the marks are set on the edges that stay.
        if (input_.edges.deduplicate_edges) merge_and_renumber();
        if (input_.highlight_dependencies && !input_.tangles.empty()) {
            graph_ = mark_circular_edges(std::move(graph_), input_.tangles);
        }
        if (input_.highlight_violations && !input_.violations.empty()) {
            graph_ = highlight_violation_edges(std::move(graph_), input_.violations);
        }
        if (input_.issues_only && !input_.tangles.empty()) {
            graph_ = filter_to_circular_deps_only(graph_, input_.tangles);
        }
        // Left until the edges are made, because details are matched by the spelling the
        // references themselves use.
        rewrite_package_spellings();
        // Comes last: the width depends on the number of details after merging and on the circular
        // and violation marks.
        weigh_edges();
        // The move must be written out, since returning a member would otherwise copy it.
        return std::move(graph_);
    }

private:
    // The two texts can differ. A top-level "mod" of package p has the path p::lib::mod, which
    // finds its node, but the qualified name p::mod, made of the plain block names, which finds
    // its entry in a comparison.
    struct ShownBlock {
        const BuildingBlock* block;
        std::string path;
        std::string qualified_name;
    };
    struct ShownPackage {
        const BuildingBlock* package;
        std::vector<ShownBlock> blocks;  // pre-order, those that got a node
    };

    std::string next_node_id() { return "node_" + std::to_string(++node_counter_); }

    // Makes the node but does not add it to the graph. The id is used up at once, so ids follow
    // the order of the calls.
    Node block_node(const BuildingBlock& block, std::string name, const std::string& path,
                    const std::optional<std::string>& parent) {
        Node node;
        node.data.id = next_node_id();
        node.data.name = std::move(name);
        node.data.parent = parent;
        node.data.loc = block.loc;
        node.data.node_type = node_type_of(block.kind);
        node.data.module_path = path;
        // Only an entry in the expanded set marks the node. A block that is open merely because of
        // the depth keeps the flag unset.
        if (input_.expanded.count(path)) node.data.is_expanded = true;
        if (!block.path.empty()) node.data.file_path = block.path;
        return node;
    }

    // Roots that are packages stand at level 1, packages inside a workspace group at level 2. So
    // depth 1 opens a root package, but of a group it shows only the packages, still closed.
    void build_nodes() {
        for (const BuildingBlock& root : workspace_.roots) {
            if (root.kind != BuildingBlockKind::Workspace) {
                add_package(root, 1, std::nullopt);
                continue;
            }
            // The prefix keeps the group apart from a package of the same name;
            // collect_shown_paths() spells groups the same way.
            const std::string path = "ws:" + root.name;
            Node group = block_node(root, root.name, path, std::nullopt);
            group.classes = "workspace";
            std::vector<const BuildingBlock*> packages;
            for (const BuildingBlock& child : root.children) Workspace::collect(child, packages);
            const bool open = input_.depth >= 1 || input_.expanded.count(path);
            if (!packages.empty() && !open) group.data.expandable = true;
            // Taken before the group is moved into the graph, since its packages need the id as
            // their parent.
            const std::string group_id = group.data.id;
            graph_.nodes.push_back(std::move(group));
            for (const BuildingBlock* package : packages) {
                // Package my-pkg is entered as my-pkg and my_pkg, so a reference finds the group
                // under either spelling. The first package to claim a spelling keeps it. The value
                // is the group's path, which visibility() then looks up as a node.
                group_of_package_.try_emplace(package->name, path);
                group_of_package_.try_emplace(replace_all(package->name, '-', '_'), path);
                group_of_package_.try_emplace(replace_all(package->name, '_', '-'), path);
                if (open) {
                    add_package(*package, 2, group_id);
                } else {
                    // In a closed group the package gets no node and an empty list of blocks, so
                    // the direct pass finds nothing in it. Its references can still show as
                    // propagated edges of the group.
                    shown_packages_.push_back({package, {}});
                }
            }
        }
    }

    // Adds the package's node and, when it is open, the nodes of its blocks as far down as depth
    // and expansion allow. A parent's node always enters the graph before its children's.
    void add_package(const BuildingBlock& package, std::uint64_t level, const std::optional<std::string>& parent) {
        Node node = block_node(package, package.name, package.name, parent);
        node.classes = "package";
        const bool open = input_.depth >= level || input_.expanded.count(package.name);
        if (!package.children.empty() && !open) node.data.expandable = true;
        package_nodes_.try_emplace(package.name, node.data.id);
        const std::string package_id = node.data.id;
        graph_.nodes.push_back(std::move(node));
        shown_packages_.push_back({&package, {}});
        if (!open) return;
        // The reference holds to the end of the call, as nothing below adds to shown_packages_.
        ShownPackage& shown = shown_packages_.back();

        struct Pending {
            const BuildingBlock* block;
            std::string parent_path;
            std::string parent_name;  // qualified
            std::string parent_id;
            std::uint64_t level;
            bool parent_is_package;
        };
        // A stack of its own takes the place of recursion, so a deep tree cannot exhaust the call
        // stack.
        std::vector<Pending> stack;
        // Pushed in reverse, so that the first child is popped first and the nodes come out in
        // pre-order.
        for (auto it = package.children.rbegin(); it != package.children.rend(); ++it) {
            // The children start at the package's own level. With depth 2, the modules of a root
            // package are at level 1 and open, and their children at level 2 stay closed unless
            // expanded.
            stack.push_back({&*it, package.name, package.name, package_id, level, true});
        }
        while (!stack.empty()) {
            Pending current = std::move(stack.back());
            stack.pop_back();
            const BuildingBlock& block = *current.block;
            std::string path = child_path(current.parent_path, package.name, block.name, current.parent_is_package);
            const std::size_t last = path.rfind("::");
            // The node shows the last segment of its path: a block named a::b is shown as b.
            Node child =
                block_node(block, path.substr(last == std::string::npos ? 0 : last + 2), path, current.parent_id);
            child.classes = "module";
            const bool render = should_render_children(current.level, input_.depth, path, input_.expanded);
            if (!block.children.empty() && !render) child.data.expandable = true;
            // A real path replaces whatever holds the key, while an alias only takes a free one.
            // So if p::p::x has claimed p::x as its alias and a block p::x follows, the key goes
            // to that block.
            paths_.insert_or_assign(path, child.data.id);
            if (std::optional<std::string> alias = path_alias(path)) paths_.try_emplace(*alias, child.data.id);
            const std::string id = child.data.id;
            graph_.nodes.push_back(std::move(child));
            std::string qualified_name = joined({current.parent_name, block.name});
            if (render) {
                for (auto it = block.children.rbegin(); it != block.children.rend(); ++it) {
                    stack.push_back({&*it, path, qualified_name, id, current.level + 1, false});
                }
            }
            // Path and qualified name are moved only here, after the children pushed above have
            // taken their copies.
            shown.blocks.push_back({&block, std::move(path), std::move(qualified_name)});
        }
    }

    // Draws an edge for each allowed reference of a shown block whose target resolves to a shown
    // block. Several references between the same two nodes give as many edges, which
    // merge_and_renumber() joins if merging is on.
    void build_direct_edges() {
        for (const ShownPackage& shown : shown_packages_) {
            const std::string& package = shown.package->name;
            for (const ShownBlock& visited : shown.blocks) {
                auto source = paths_.find(visited.path);
                if (source == paths_.end()) {
                    if (std::optional<std::string> alias = path_alias(visited.path)) source = paths_.find(*alias);
                }
                if (source == paths_.end()) continue;
                for (const DependencyReference& reference : visited.block->dependencies) {
                    const ReferenceScope scope = reference.classify(package, package_names_);
                    if (!scope_allowed(scope, input_.edges)) continue;
                    std::optional<std::string> target = find_dependency_target(reference, scope, paths_);
                    // No shown block answers to the reference. The number is not used up, and the
                    // propagation pass may still find a visible node for it.
                    if (!target) continue;
                    DependencyDetails detail;
                    detail.source_module = without_first_segment(visited.path);
                    // Names what the reference says, not the node the edge ends at: an edge may
                    // end at a package's lib module while its detail names an item deeper down.
                    detail.full_target_path = full_target_path(reference);
                    detail.target_module = middle_segments(detail.full_target_path);
                    detail.target_item = reference.item;
                    detail.reference_type = std::string(reference_type(scope));
                    detail.location = reference.location;
                    set_review(detail, visited.qualified_name, reference);
                    graph_.edges.push_back(new_edge(++edge_counter_, source->second, std::move(*target),
                                                    EdgeType::Direct, std::move(detail)));
                }
            }
        }
    }

    // The comparison's status of the dependency of `block` (a qualified name) on the
    // reference's target, keyed as the comparison keys its edges, and that key where the
    // dependency was added or removed.
    void set_review(DependencyDetails& detail, const std::string& block, const DependencyReference& reference) const {
        if (input_.review == nullptr) return;
        // The key reads "block=>target". Direct edges pass the block's qualified name and
        // propagated ones their joined path; both are made of the plain block names, so one
        // dependency has the same key on either way.
        auto found = input_.review->find(block + "=>" + target_qname(reference, input_.review_packages));
        if (found == input_.review->end()) return;
        detail.review = found->second;
        if (found->second != DiffStatus::Unchanged) detail.review_key = found->first;
    }

    // ---- propagation ----

    // The node id a text names, none when it names none.
    const std::string* lookup(const std::string& key) const {
        // The pointer leads into lookup_. It stays good because the table is complete before the
        // first propagated edge is looked for, and an unordered_map does not move its elements.
        auto it = lookup_.find(key);
        return it == lookup_.end() ? nullptr : &it->second;
    }

    // The path with '-' for each '_' of its first segment.
    static std::string dashed_first_segment(const std::string& path) {
        std::string out = path;
        // Without a separator find() gives npos, and the minimum turns that into the whole length.
        // my_pkg::sub_mod becomes my-pkg::sub_mod: module names keep their underscores.
        const auto end = out.begin() + static_cast<std::ptrdiff_t>(std::min(out.find("::"), out.size()));
        std::replace(out.begin(), end, '_', '-');
        return out;
    }

    static bool first_segment_has_underscore(const std::string& path) {
        const auto end = path.begin() + static_cast<std::ptrdiff_t>(std::min(path.find("::"), path.size()));
        return std::find(path.begin(), end, '_') != end;
    }

    // The node of the path, or else of its dashed_first_segment spelling (looked up
    // only when that spelling differs).
    const std::string* lookup_either_spelling(const std::string& path) const {
        if (const std::string* found = lookup(path)) return found;
        return first_segment_has_underscore(path) ? lookup(dashed_first_segment(path)) : nullptr;
    }

    // Where a path shows: the node of its longest prefix (cut at its last "::" again
    // and again) that names one, else what it shows as without one.
    struct Visibility {
        const std::string* prefix = nullptr;
        const std::string* fallback = nullptr;  // found only when no prefix names a node

        const std::string* node() const { return prefix != nullptr ? prefix : fallback; }
    };

    // With nodes for app and app::net, the path app::net::http::tls is tried whole, then as
    // app::net::http, then as app::net, which is found. If a closed group hides the whole package,
    // no prefix has a node and the group's node is the fallback. Both pointers stay null when that
    // fails too.
    Visibility visibility(const std::string& path) const {
        Visibility out;
        std::string current = path;
        while (true) {
            out.prefix = lookup_either_spelling(current);
            if (out.prefix != nullptr) return out;
            const std::size_t cut = current.rfind("::");
            if (cut == std::string::npos) break;
            current.resize(cut);
        }
        // The walk's last try is the first segment itself, unless "::" overlap in the
        // path; then the package's group.
        const std::string first = path.substr(0, path.find("::"));
        // Skipped when the walk has just tried this very text without success.
        if (current != first) out.fallback = lookup_either_spelling(first);
        if (out.fallback == nullptr) {
            auto group = group_of_package_.find(first);
            if (group != group_of_package_.end()) out.fallback = lookup(group->second);
        }
        return out;
    }

    // The visibility of `path`, a child named `name` of the block whose path and
    // visibility are `parent`'s. Without a ':' in the name, the walk from the child's
    // path goes on from the parent's after one try.
    Visibility child_visibility(const Visibility& parent, const std::string& path, std::string_view name) const {
        // A ':' in the name can add separators. Below p, a child a::b has the prefix p::a between
        // itself and its parent, which the parent's visibility knows nothing of, so the full walk
        // is needed.
        if (name.find(':') != std::string_view::npos) return visibility(path);
        Visibility out = parent;
        // A node of its own wins; otherwise the block shows wherever its parent shows, including
        // the parent's fallback.
        if (const std::string* own = lookup_either_spelling(path)) out.prefix = own;
        return out;
    }

    const std::string* find_most_specific_visible_node(const std::string& path) const {
        // A reference to a bare package means its root, so p first tries p::lib and ends at that
        // module when it is shown, else at the package or its group.
        if (path.find("::") == std::string::npos) {
            if (const std::string* found = lookup_either_spelling(path + "::lib")) return found;
        }
        return visibility(path).node();
    }

    // The visible node of a reference's target path, remembered: many references
    // name the same module.
    const std::string* visible_target(const std::string& path) {
        auto [it, fresh] = visible_targets_.try_emplace(path, nullptr);
        // A null result is remembered as well, so a target that shows nowhere is walked once. The
        // memory relies on lookup_ no longer changing.
        if (fresh) it->second = find_most_specific_visible_node(path);
        return it->second;
    }

    // Strict: the walk steps up before it compares, so a node is not its own ancestor. Callers
    // test equality separately.
    bool is_ancestor_of(const std::string& ancestor, const std::string& id) const {
        // The nodes form a tree (each is made after its parent); the walk is bounded all
        // the same.
        const std::string* current = &id;
        for (std::size_t steps = 0; steps <= parents_.size(); ++steps) {
            auto parent = parents_.find(*current);
            if (parent == parents_.end()) return false;
            current = &parent->second;
            if (*current == ancestor) return true;
        }
        return false;
    }

    // Fills parents_ and lookup_ from the finished nodes, then walks every block of every package,
    // shown or not, and hands each reference to propagate(). That is how a dependency deep inside
    // a closed module still appears, as an edge of the module that hides it.
    void build_propagated_edges() {
        for (const Node& node : graph_.nodes) {
            if (node.data.parent) parents_.emplace(node.data.id, *node.data.parent);
        }
        // A block is looked up by its path and by its bare name. A path names its own
        // block whatever other block bears it as its name: crate `common` is not the
        // module `app::common`, nor crate `lib` a crate's lib.rs, nor package `vite` its
        // file bin/vite. Only a folder of its package's name right inside it answers to
        // the package's path, as p::p::rest answers to p::rest (fastapi::fastapi).
        std::unordered_set<std::string> paths;
        for (const Node& node : graph_.nodes) paths.insert(node_path(node.data));
        const auto by_name = [&](const Node& node) {
            std::string name = extract_module_name_from_node(node.data.name);
            const std::string& path = node_path(node.data);
            // An alias that does not exist compares unequal to a name, so a node without one is
            // turned away when its name is another node's path.
            if (paths.count(name) && name != path && path_alias(path) != name) return;
            lookup_.insert_or_assign(std::move(name), node.data.id);
        };
        // Nodes without a parent are entered first, so nested nodes can take over a key
        // afterwards. Where nested nodes yield the same bare name, the last one in node order
        // holds it.
        for (const Node& node : graph_.nodes) {
            if (node.data.parent) continue;
            by_name(node);
            lookup_.insert_or_assign(node_path(node.data), node.data.id);
        }
        for (const Node& node : graph_.nodes) {
            if (!node.data.parent) continue;
            lookup_.insert_or_assign(node_path(node.data), node.data.id);
            by_name(node);
        }

        // New edges gather here and not in graph_.edges, because the set of direct targets holds
        // views into that vector and growing it would leave them dangling.
        PropagatedEdges propagated(graph_.edges, input_.edges.deduplicate_edges);
        for (const BuildingBlock* package : workspace_.packages()) {
            const std::string& package_name = package->name;
            struct Pending {
                const BuildingBlock* block;
                std::string path;
                Visibility visible;
            };
            // The package's own references (its manifest's dependencies) are left out,
            // as validation, the tangles and the block context leave them out: an edge
            // drawn for one would be a dependency no panel could explain.
            std::vector<Pending> stack;
            for (auto it = package->children.rbegin(); it != package->children.rend(); ++it) {
                std::string path = joined({package_name, it->name});
                Visibility visible = visibility(path);
                stack.push_back({&*it, std::move(path), visible});
            }
            while (!stack.empty()) {
                Pending current = std::move(stack.back());
                stack.pop_back();
                // Filled by the first reference that passes the scope check and shared by the rest
                // of this block's references, so blocks without such a reference skip the work.
                std::optional<PropagationSource> source;
                for (const DependencyReference& reference : current.block->dependencies) {
                    propagate(reference, package_name, current.path, current.visible, source, propagated);
                }
                const auto& children = current.block->children;
                for (auto it = children.rbegin(); it != children.rend(); ++it) {
                    std::string path = joined({current.path, it->name});
                    const Visibility visible = child_visibility(current.visible, path, it->name);
                    stack.push_back({&*it, std::move(path), visible});
                }
            }
        }
        // Appended behind the direct edges, an order that merge_same_ends() relies on to keep the
        // direct edge of a pair.
        for (Edge& edge : propagated.edges) graph_.edges.push_back(std::move(edge));
    }

    // The propagated edges as they are made. A detail that a direct edge from the same
    // source already carries is left out, and no edge is made for it; with merging,
    // each detail joins the first edge of its ends at once. Most references propagate:
    // making an edge for each and merging them afterwards cost most of the graph.
    struct PropagatedEdges {
        PropagatedEdges(const std::vector<Edge>& direct, bool merge) : direct(direct), merge(merge) {}

        void add(std::uint64_t counter, const std::string& source, const std::string& target,
                 DependencyDetails detail) {
            if (merge) {
                auto it = index.find({source, target});
                if (it != index.end()) {
                    edges[it->second].data.dependency_details.push_back(std::move(detail));
                    return;
                }
            }
            // `source` and `target` are kept in the builder's look-up table: the keys
            // may view them.
            if (merge) index.emplace(TextPair{source, target}, edges.size());
            edges.push_back(new_edge(counter, source, target, EdgeType::Propagated, std::move(detail)));
        }

        DirectTargets direct;
        bool merge;
        std::vector<Edge> edges;
        std::unordered_map<TextPair, std::size_t, TextPairHash> index;
    };

    // What the references of one block share: the node they start from.
    struct PropagationSource {
        const std::string* node = nullptr;
        bool block_is_node = false;   // the block has a node of its own
        bool closed_package = false;  // at depth 0, the block's package is not expanded
        std::string package;          // the path's first segment
        std::string module;           // the path without it
    };

    // Gathers what depends on the block alone. The node is the nearest one visible, which may
    // belong to an ancestor or to the group.
    PropagationSource propagation_source(const std::string& path, const Visibility& visible) const {
        PropagationSource out;
        out.node = visible.node();
        if (out.node != nullptr) {
            // Ids are compared as texts, not as pointers: one node is entered under several keys,
            // each with its own copy of the id.
            auto names_node = [&out](const std::string* found) { return found != nullptr && *found == *out.node; };
            out.block_is_node = names_node(lookup(path)) ||
                                (first_segment_has_underscore(path) && names_node(lookup(dashed_first_segment(path))));
        }
        out.package = path.substr(0, path.find("::"));
        out.closed_package = input_.depth == 0 && !input_.expanded.count(out.package);
        out.module = without_first_segment(path);
        return out;
    }

    // Whether `package` is `name`, or `name` with '-' for each of its '_'.
    static bool same_or_dashed(std::string_view package, std::string_view name) {
        if (package == name) return true;
        if (package.size() != name.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (package[i] != (name[i] == '_' ? '-' : name[i])) return false;
        }
        return true;
    }

    // Turns one reference into a detail on a propagated edge, or drops it. The tests run from
    // cheap to costly, and the texts of the detail are built only once it is certain to be kept.
    void propagate(const DependencyReference& reference, const std::string& package, const std::string& path,
                   const Visibility& visible, std::optional<PropagationSource>& block, PropagatedEdges& out) {
        const ReferenceScope scope = reference.classify(package, package_names_);
        if (!scope_allowed(scope, input_.edges)) return;
        if (!block) block = propagation_source(path, visible);
        // Closed packages at depth 0: references inside one stay out of sight.
        if (block->closed_package && same_or_dashed(block->package, reference.package)) return;
        // The item is left out, since the edge should end at the module that holds it: p::a::Item
        // looks for p::a, and without a module path for p itself.
        const std::string target_path =
            reference.module_path ? joined({reference.package, *reference.module_path}) : reference.package;
        const std::string* source = block->node;
        const std::string* target = visible_target(target_path);
        if (source == nullptr || target == nullptr) return;
        if (block->block_is_node && parents_.count(*target)) return;  // the direct edges cover it
        // If p::a::x refers to p::a::y and only p::a is shown, both ends are p::a and there is
        // nothing to draw. An edge between a node and one it contains is dropped likewise.
        if (*source == *target || is_ancestor_of(*source, *target) || is_ancestor_of(*target, *source)) return;
        // Counted before the check against the direct edges, so a reference left out there leaves
        // a gap in the ids. They need to be distinct, not consecutive.
        ++edge_counter_;
        std::string full = full_target_path(reference);
        if (out.direct.covers(*source, full)) return;
        DependencyDetails detail;
        detail.source_module = block->module;
        // The target's path without its first segment: the module path itself unless
        // the package's name holds "::".
        if (!reference.module_path) {
            detail.target_module = "root";
        } else if (reference.package.find("::") == std::string::npos) {
            detail.target_module = *reference.module_path;
        } else {
            // For package x::y and module m the target path is x::y::m, and the detail gets y::m.
            detail.target_module = without_first_segment(target_path);
        }
        detail.target_item = reference.item;
        detail.full_target_path = std::move(full);
        detail.reference_type = std::string(reference_type(scope));
        detail.location = reference.location;
        set_review(detail, path, reference);
        out.add(edge_counter_, *source, *target, std::move(detail));
    }

    // ---- merging and weights ----

    void merge_and_renumber() {
        std::vector<Edge> merged = merge_same_ends(std::move(graph_.edges));
        std::stable_sort(merged.begin(), merged.end(), [](const Edge& a, const Edge& b) {
            // Ids are compared as text, so node_10 comes before node_2. The order is repeatable,
            // but it is not the order in which the nodes were made.
            if (a.data.source != b.data.source) return a.data.source < b.data.source;
            return a.data.target < b.data.target;
        });
        // Numbering goes on from the counter instead of starting again: after 7 counted edges the
        // first merged one is edge_8, so no id used earlier in the build comes back with another
        // meaning.
        for (Edge& edge : merged) edge.data.id = "edge_" + std::to_string(++edge_counter_);
        graph_.edges = std::move(merged);
    }

    // Gives the target paths in the details the package name as the workspace writes it: for
    // package my-pkg, my_pkg::a::Item becomes my-pkg::a::Item.
    void rewrite_package_spellings() {
        std::unordered_map<std::string, std::string> spelling;
        std::unordered_set<std::string> written;
        for (const BuildingBlock* package : workspace_.packages()) written.insert(package->name);
        for (const BuildingBlock* package : workspace_.packages()) {
            for (std::string other : {replace_all(package->name, '-', '_'), replace_all(package->name, '_', '-')}) {
                // A variant that is itself the name of a package is left alone, or references to
                // that package would be renamed to another. If two packages share a variant, the
                // first one keeps it.
                if (other != package->name && !written.count(other)) spelling.try_emplace(other, package->name);
            }
        }
        if (spelling.empty()) return;
        // Looked up by views: every detail's first segment is tried, few are rewritten.
        const std::unordered_map<std::string_view, std::string_view> by_view(spelling.begin(), spelling.end());
        for (Edge& edge : graph_.edges) {
            for (DependencyDetails& detail : edge.data.dependency_details) {
                std::string& full = detail.full_target_path;
                const std::size_t cut = full.find("::");
                // Without a separator cut is npos, and the whole text is taken as the package
                // name.
                auto it = by_view.find(std::string_view(full).substr(0, cut));
                if (it == by_view.end()) continue;
                full = std::string(it->second) + (cut == std::string::npos ? std::string() : full.substr(cut));
            }
        }
    }

    void weigh_edges() {
        for (Edge& edge : graph_.edges) {
            EdgeData& data = edge.data;
            data.weight = data.dependency_details.size();
            // Grows with the square root of the number of details: 1 gives 1.0, 4 give 1.5, 9 give
            // 2.0, and from 81 on the width stays at 5.0.
            float width = std::min(0.5f + 0.5f * std::sqrt(static_cast<float>(data.weight)), 5.0f);
            if (data.is_circular || data.is_violation) {
                // Marked edges get at least 1.5, so a circular edge with one detail stands out
                // from a plain one at 1.0. A propagated edge that is marked takes this branch and
                // is not thinned.
                width = std::max(width, 1.5f);
            } else if (data.edge_type == EdgeType::Propagated) {
                // Three quarters of the direct width: 0.75 for one detail, 1.5 for nine.
                width = std::max(0.75f * width, 0.5f);
            }
            data.stroke_width = width;
        }
    }

    const Workspace& workspace_;
    const GraphBuildInput& input_;
    const PackageNameSet package_names_;
    Graph graph_;
    std::uint64_t node_counter_ = 0;
    std::uint64_t edge_counter_ = 0;
    // From a block's path, or its alias, to its node id; the direct pass resolves sources and
    // targets here.
    PathMap paths_;
    std::unordered_map<std::string, std::string> package_nodes_;
    // Written while the nodes are made and read by the direct pass; the block pointers lead into
    // the workspace.
    std::vector<ShownPackage> shown_packages_;
    // From each spelling of a package's name to its group's path, not to a node id.
    std::unordered_map<std::string, std::string> group_of_package_;
    // From paths and bare names to node ids. Used by the propagation pass, and wider than paths_,
    // since packages and groups are in it too.
    std::unordered_map<std::string, std::string> lookup_;
    // From a node's id to its parent's. A node without an entry is at the top level.
    std::unordered_map<std::string, std::string> parents_;
    // From a target path to an id held in lookup_, or null where the path shows nowhere.
    std::unordered_map<std::string, const std::string*> visible_targets_;
};

}  // namespace

Status read_value(ReadContext& cx, const TextNode& node, ShownBuildingBlock& out) {
    return read_record(cx, node, "ShownBuildingBlock",
                       {
                           required_field(cx, "name", out.name),
                           default_field(cx, "isSelected", out.is_selected),
                           default_field(cx, "isWorkspace", out.is_workspace),
                           default_field(cx, "children", out.children),
                       });
}

// Walks the list in pre-order and notes the paths of blocks to open and to hide. The paths must
// match those that GraphBuilder gives its nodes, hence the same "ws:" prefix and the same
// child_path().
ShownPaths collect_shown_paths(const std::vector<ShownBuildingBlock>& shown) {
    ShownPaths out;
    struct Pending {
        const ShownBuildingBlock* block;
        std::string path;
        std::string package;
        bool is_package;
    };
    std::vector<Pending> stack;
    auto push_top = [&stack](const ShownBuildingBlock& block) {
        // A package starts a path of its own, also inside a group.
        stack.push_back(
            {&block, block.is_workspace ? "ws:" + block.name : block.name, block.name, !block.is_workspace});
    };
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) push_top(*it);
    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();
        const ShownBuildingBlock& block = *current.block;
        // Listing children is what opens a block, whether or not it is selected itself.
        if (!block.children.empty()) out.expanded.insert(current.path);
        // The walk goes on below an unselected block, so unselected descendants are listed too;
        // remove_hidden_blocks() copes with the overlap.
        if (!block.is_selected) out.hidden.push_back(current.path);
        for (auto it = block.children.rbegin(); it != block.children.rend(); ++it) {
            if (block.is_workspace) {
                push_top(*it);
            } else {
                stack.push_back({&*it, child_path(current.path, current.package, it->name, current.is_package),
                                 current.package, false});
            }
        }
    }
    return out;
}

Workspace shown_workspace(const Workspace& workspace, const std::vector<ShownBuildingBlock>& shown) {
    Workspace out;
    // Each step copies the shown children of one block into the copy made of it. Every
    // list of copies is given its final size before its items are handed on, so the
    // addresses kept on the stack stay valid.
    struct Step {
        const std::vector<BuildingBlock>* blocks;
        const std::vector<ShownBuildingBlock>* shown;
        std::vector<BuildingBlock>* into;
    };
    auto kept = [](const std::vector<BuildingBlock>& blocks, const std::vector<ShownBuildingBlock>& listed) {
        std::vector<std::pair<const BuildingBlock*, const ShownBuildingBlock*>> pairs;
        // Blocks and listed entries are paired by position, so the list must keep the workspace's
        // order and its gaps. Blocks a, b, c against a list of a, c keep only a: the listed c
        // meets b, and the names differ.
        const std::size_t n = std::min(blocks.size(), listed.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (listed[i].is_selected && listed[i].name == blocks[i].name) pairs.emplace_back(&blocks[i], &listed[i]);
        }
        return pairs;
    };
    std::vector<Step> stack{{&workspace.roots, &shown, &out.roots}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const auto pairs = kept(*step.blocks, *step.shown);
        step.into->reserve(pairs.size());
        for (const auto& [block, listed] : pairs) {
            step.into->push_back(copy_without_children(*block));
            // With no children listed there is no further step, so nothing below the block is
            // copied. The step points at the copy's own child list, which is still empty here.
            if (!listed->children.empty())
                stack.push_back({&block->children, &listed->children, &step.into->back().children});
        }
    }
    return out;
}

// Open by depth or by the expanded set. At level 1 a depth of 2 opens the block, while a depth of
// 1 leaves it to the set. The folder p::p also opens when p is expanded, because that path answers
// to the package's; p::p::x does not.
bool should_render_children(std::uint64_t level, std::uint64_t depth, std::string_view path,
                            const ExpandedSet& expanded) {
    if (level < depth) return true;
    const std::string text(path);
    if (expanded.count(text)) return true;
    const std::size_t first = path.find("::");
    if (first == std::string_view::npos) return false;
    const std::string_view head = path.substr(0, first);
    const std::string_view tail = path.substr(first + 2);
    return tail == head && expanded.count(std::string(head));
}

// Tries a list of keys from the most exact to the loosest and returns the node id of the first
// hit. The order decides where an edge ends, so moving an attempt can redirect edges.
std::optional<std::string> find_dependency_target(const DependencyReference& reference, ReferenceScope scope,
                                                  const PathMap& paths) {
    if (scope == ReferenceScope::External) return std::nullopt;
    // The first spelling has dashes throughout, the second underscores; each step tries both,
    // dashes first.
    const std::string p1 = replace_all(reference.package, '_', '-');
    const std::string p2 = replace_all(reference.package, '-', '_');
    std::optional<std::string> found;
    auto attempt = [&](const std::string& key) {
        // Once something is found, the later attempts do nothing, which lets them stand in a plain
        // list.
        if (found) return;
        auto it = paths.find(key);
        if (it != paths.end()) found = it->second;
    };
    if (reference.module_path) {
        const std::string& m = *reference.module_path;
        attempt(p1 + "::" + m);
        attempt(p2 + "::" + m);
        attempt(p1 + "::lib::" + m);
        attempt(p2 + "::lib::" + m);
        attempt(p1 + "::" + p1 + "::" + m);
        attempt(p2 + "::" + p2 + "::" + m);
        const std::vector<std::string_view> segments = split_qualified_name(m);
        // Falls back to ever shorter prefixes: a::b::c, then a::b, then a. If only p::a is shown,
        // a reference into p::a::b ends there. The unsigned k stops at 1, and an empty list of
        // segments skips the loop.
        for (std::size_t k = segments.size(); k >= 1 && !found; --k) {
            std::string prefix;
            for (std::size_t i = 0; i < k; ++i) {
                if (i > 0) prefix += "::";
                prefix += segments[i];
            }
            attempt(p1 + "::lib::" + prefix);
            attempt(p2 + "::lib::" + prefix);
            attempt(p1 + "::" + prefix);
            attempt(p2 + "::" + prefix);
        }
        // No part of the module path is shown, so the package's lib module stands in for it.
        attempt(p1 + "::lib");
        attempt(p2 + "::lib");
    } else {
        // Without a module path the item may itself be a top-level module, so it is tried by name
        // before the lib module and the folder of the package's own name.
        const std::string& i = reference.item;
        attempt(p1 + "::" + i);
        attempt(p2 + "::" + i);
        attempt(p1 + "::lib::" + i);
        attempt(p2 + "::lib::" + i);
        attempt(p1 + "::lib");
        attempt(p2 + "::lib");
        attempt(p1 + "::" + p1 + "::" + i);
        attempt(p2 + "::" + p2 + "::" + i);
        attempt(p1 + "::" + p1);
        attempt(p2 + "::" + p2);
    }
    // The spelling as the reference has it comes last. It matters for a mixed name such as a-b_c,
    // which is neither a-b-c nor a_b_c.
    attempt(full_target_path(reference));
    return found;
}

// Applies to finished edges the rule that the builder applies while making them: a detail that a
// direct edge from the same source carries is dropped, whatever node that edge ends at. The two
// vectors must be separate, since the set views the texts of direct.
void remove_redundant_propagated_edges(std::vector<Edge>& propagated, const std::vector<Edge>& direct) {
    const DirectTargets covered(direct);
    std::vector<Edge> kept;
    for (Edge& edge : propagated) {
        auto& details = edge.data.dependency_details;
        details.erase(std::remove_if(details.begin(), details.end(),
                                     [&](const DependencyDetails& detail) {
                                         return covered.covers(edge.data.source, detail.full_target_path);
                                     }),
                      details.end());
        // An edge that has lost its last detail goes as well; the others get a weight that fits
        // what is left.
        if (details.empty()) continue;
        edge.data.weight = details.size();
        kept.push_back(std::move(edge));
    }
    propagated = std::move(kept);
}

// Removes the nodes at the hidden paths with everything below them, and each edge that touches a
// removed node. The order of the remaining nodes and edges is kept.
Graph remove_hidden_blocks(Graph graph, const std::vector<std::string>& hidden) {
    if (hidden.empty()) return graph;
    const std::unordered_set<std::string> hidden_paths(hidden.begin(), hidden.end());
    std::unordered_map<std::string, std::vector<std::string>> children;
    std::vector<std::string> pending;
    for (const Node& node : graph.nodes) {
        if (node.data.parent) children[*node.data.parent].push_back(node.data.id);
        if (node.data.module_path && hidden_paths.count(*node.data.module_path)) pending.push_back(node.data.id);
    }
    std::unordered_set<std::string> removed;
    while (!pending.empty()) {
        std::string id = std::move(pending.back());
        pending.pop_back();
        // A node can be queued twice, once for its own path and once below a hidden parent; the
        // second time it is skipped along with its subtree.
        if (!removed.insert(id).second) continue;
        auto below = children.find(id);
        if (below != children.end()) pending.insert(pending.end(), below->second.begin(), below->second.end());
    }
    // Only nodes and edges are carried over into the new graph.
    Graph out;
    for (Node& node : graph.nodes) {
        if (!removed.count(node.data.id)) out.nodes.push_back(std::move(node));
    }
    for (Edge& edge : graph.edges) {
        if (!removed.count(edge.data.source) && !removed.count(edge.data.target)) out.edges.push_back(std::move(edge));
    }
    return out;
}

Graph build_graph_visualization_data(const Workspace& workspace, const GraphBuildInput& input) {
    return GraphBuilder(workspace, input).build();
}

// The list of shown blocks only takes nodes away here. Which blocks are open comes from
// input.expanded, so a caller who wants the list to open blocks must put the expanded paths there
// beforehand.
Graph build_graph_visualization_data_with_shown_blocks(const Workspace& workspace, const GraphBuildInput& input,
                                                       const std::vector<ShownBuildingBlock>& shown) {
    return remove_hidden_blocks(build_graph_visualization_data(workspace, input), collect_shown_paths(shown).hidden);
}

}  // namespace quillmesh::core
