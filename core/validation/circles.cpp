#include "core/validation/circles.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/block_walk.hpp"
#include "core/validation/cycle_check.hpp"

namespace quillmesh::core {

namespace {

constexpr NodeId kNoNode = std::numeric_limits<NodeId>::max();

// Start offsets of the "::" separators, scanning left to right as a split would.
std::vector<std::size_t> separators(std::string_view name) {
    std::vector<std::size_t> out;
    for (std::size_t pos = name.find("::"); pos != std::string_view::npos; pos = name.find("::", pos + 2))
        out.push_back(pos);
    return out;
}

std::size_t module_depth(std::string_view name) { return separators(name).size(); }

// The visible ancestor is always a prefix of the name; this gives its length.
std::size_t visible_prefix_length(std::string_view name, std::string_view package, std::uint64_t depth,
                                  const ExpandedSet& expanded) {
    const std::vector<std::size_t> seps = separators(name);
    auto prefix_length = [&](std::size_t level) { return level == seps.size() ? name.size() : seps[level]; };
    std::size_t level = seps.size();
    while (true) {
        const std::string_view current = name.substr(0, prefix_length(level));
        if (current == package || level <= depth || level == 0) return current.size();
        if (!expanded.empty() && expanded.count(std::string(name.substr(0, prefix_length(level - 1)))))
            return current.size();
        --level;
    }
}

// The references behind one edge: the locations of those that have one, and how many
// have none (Python, Java, Kotlin and C# references carry none), so that a count of
// references counts them all.
struct EdgeReferences {
    std::vector<SourceLocation> locations;
    std::size_t unlocated = 0;

    void add(const DependencyReference& reference) {
        if (reference.location) {
            locations.push_back(*reference.location);
        } else {
            ++unlocated;
        }
    }
};

using TargetLocations = std::map<std::string, EdgeReferences>;
// Source name -> its targets. Ordered maps: every later order is name order, which
// also fixes the order of locations inside edges merged at a coarser depth.
using OrderedGraph = std::map<std::string, TargetLocations>;

// One edge per distinct same-package target a module's own references name. Blocks
// that share a qualified name (a file beside the folder of its stem, two files of one
// stem) share one entry that holds the references of all of them, in tree order: a
// reference of either can close a loop.
// Without `with_locations` the edges are the same and every location list stays empty.
OrderedGraph collect_module_dependencies(const BuildingBlock& package, const PackageNameSet& package_names,
                                         bool with_locations) {
    OrderedGraph graph;
    walk_modules(package, [&](const BuildingBlock& block, const std::string& name) {
        TargetLocations& targets = graph[name];
        for (const DependencyReference& reference : block.dependencies) {
            if (reference.classify(package.name, package_names) != ReferenceScope::SamePackage) continue;
            if (!reference.module_path) continue;
            auto& references = targets[package.name + "::" + *reference.module_path];
            if (with_locations) references.add(reference);
        }
    });
    return graph;
}

// A graph interned in name order with the locations of each edge beside it.
struct LocatedGraph {
    InternedGraph graph;
    std::vector<std::vector<EdgeReferences>> locations;  // parallel to adjacency

    const EdgeReferences* edge(NodeId from, NodeId to) const {
        const auto& adjacent = graph.adjacency[from];
        auto it = std::lower_bound(adjacent.begin(), adjacent.end(), to);
        if (it == adjacent.end() || *it != to) return nullptr;
        return &locations[from][static_cast<std::size_t>(it - adjacent.begin())];
    }
};

std::vector<CycleEvidence> evidence_of(const LocatedGraph& g, const std::vector<NodeId>& loop) {
    std::vector<CycleEvidence> out;
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
        if (const auto* references = g.edge(loop[i], loop[i + 1]))
            out.push_back(CycleEvidence{g.graph.names[loop[i]], g.graph.names[loop[i + 1]], references->locations,
                                        references->unlocated});
    }
    return out;
}

// Shortest loop, its evidence and the enumerated loops of one component. `cycle`
// holds the shortest loop; callers map it for display where needed.
CircularDependency tangle_of_component(const LocatedGraph& g, const std::vector<NodeId>& component) {
    const InternedGraph sub = induced_subgraph(g.graph, component);
    auto to_global = [&](const std::vector<NodeId>& local) {
        std::vector<NodeId> out;
        out.reserve(local.size());
        for (NodeId id : local) out.push_back(component[id]);
        return out;
    };

    CircularDependency tangle;
    const std::vector<NodeId> loop = to_global(shortest_cycle(sub));
    for (NodeId id : loop) tangle.cycle.push_back(g.graph.names[id]);
    for (NodeId id : component) tangle.members.push_back(g.graph.names[id]);
    tangle.evidence = evidence_of(g, loop);

    EnumeratedIdCycles enumerated = enumerate_cycles(sub);
    tangle.cycles_truncated = enumerated.truncated;
    if (enumerated.cycles.empty()) {
        tangle.cycles.push_back(tangle.evidence);
    } else {
        for (const auto& local : enumerated.cycles) tangle.cycles.push_back(evidence_of(g, to_global(local)));
    }
    return tangle;
}

std::uint64_t pair_key(NodeId a, NodeId b) { return (static_cast<std::uint64_t>(a) << 32) | b; }

// The package's loop as shown at the requested depth: each name replaced by its
// visible ancestor, repeats collapsed, closed again.
std::vector<std::string> visible_loop(const std::vector<std::string>& loop, std::string_view package,
                                      std::uint64_t depth, const ExpandedSet& expanded) {
    std::vector<std::string> out;
    for (const std::string& name : loop) {
        std::string mapped = name.substr(0, visible_prefix_length(name, package, depth, expanded));
        if (out.empty() || out.back() != mapped) out.push_back(std::move(mapped));
    }
    if (out.size() == 1) {
        out.push_back(out.front());
    } else if (out.size() >= 2 && out.front() != out.back()) {
        out.push_back(out.front());
    }
    return out;
}

}  // namespace

std::optional<std::string> parent_path(std::string_view qualified_name) {
    const std::vector<std::size_t> seps = separators(qualified_name);
    if (seps.empty()) return std::nullopt;
    return std::string(qualified_name.substr(0, seps.back()));
}

std::string visible_ancestor(std::string_view module_name, std::string_view package_name, std::uint64_t depth,
                             const ExpandedSet& expanded) {
    return std::string(module_name.substr(0, visible_prefix_length(module_name, package_name, depth, expanded)));
}

namespace {

// The tangles of one package, from its module graph (built with locations when `out`
// is given). With `out` each is built whole (loop, evidence, loops, deep edges with
// their locations); with `shapes` only its members and edge pairs are kept; with
// neither they are only counted. Either of the last two finds the same tangles with no
// location copied and no loop searched. Returns the count.
std::size_t graph_tangles(const OrderedGraph& module_graph, const BuildingBlock& package, std::uint64_t depth,
                          const ExpandedSet& expanded, std::vector<CircularDependency>* out,
                          std::vector<TangleShape>* shapes) {
    const bool details = out != nullptr;
    std::size_t count = 0;

    // Every name that appears (modules and the targets they name), interned in name
    // order; the ids stay fixed over all depths, so the seen set can hold id pairs.
    std::vector<std::string_view> full_names;
    for (const auto& [source, targets] : module_graph) {
        full_names.push_back(source);
        for (const auto& entry : targets) full_names.push_back(entry.first);
    }
    std::sort(full_names.begin(), full_names.end());
    full_names.erase(std::unique(full_names.begin(), full_names.end()), full_names.end());
    std::unordered_map<std::string_view, NodeId> full_id;
    full_id.reserve(full_names.size());
    for (NodeId i = 0; i < full_names.size(); ++i) full_id.emplace(full_names[i], i);

    struct ModuleEdge {
        NodeId target;
        const EdgeReferences* locations;
    };
    std::vector<NodeId> modules;  // ascending
    std::vector<std::vector<ModuleEdge>> module_edges(full_names.size());
    std::size_t max_depth = 0;
    for (const auto& [source, targets] : module_graph) {
        const NodeId id = full_id.at(source);
        modules.push_back(id);
        for (const auto& [target, locations] : targets) module_edges[id].push_back({full_id.at(target), &locations});
        if (source != package.name) max_depth = std::max(max_depth, module_depth(source));
    }

    // The ancestors of every name at every depth, interned once: a prefix that ends at
    // a separator (or the whole name) gets one id, shared by every name that starts
    // with it, and ids rank in name order. Each depth below then works on ids, where
    // cutting, sorting and hashing the names again at every depth would cost the cube
    // of the depth on a deeply nested package. Nothing expanded, the visible ancestor
    // at a depth is the prefix at that depth, unless a deeper prefix is the package
    // name itself.
    std::vector<std::vector<NodeId>> prefix_ids(full_names.size());  // per name, per level
    std::vector<std::size_t> package_level(full_names.size(), 0);
    std::vector<std::string_view> prefix_text;
    {
        std::unordered_map<std::uint64_t, std::unordered_map<std::string_view, NodeId>> children;
        for (NodeId f = 0; f < full_names.size(); ++f) {
            const std::string_view name = full_names[f];
            const std::vector<std::size_t> seps = separators(name);
            std::uint64_t parent = std::numeric_limits<std::uint64_t>::max();
            std::size_t start = 0;
            for (std::size_t l = 0; l <= seps.size(); ++l) {
                const std::size_t end = l == seps.size() ? name.size() : seps[l];
                auto [it, fresh] = children[parent].try_emplace(name.substr(start, end - start),
                                                                static_cast<NodeId>(prefix_text.size()));
                if (fresh) prefix_text.push_back(name.substr(0, end));
                prefix_ids[f].push_back(it->second);
                if (name.substr(0, end) == package.name) package_level[f] = l;
                parent = it->second;
                start = end + 2;
            }
        }
    }
    std::vector<NodeId> by_name(prefix_text.size());
    for (NodeId i = 0; i < by_name.size(); ++i) by_name[i] = i;
    std::sort(by_name.begin(), by_name.end(), [&](NodeId a, NodeId b) { return prefix_text[a] < prefix_text[b]; });
    std::vector<NodeId> rank(prefix_text.size());
    for (NodeId i = 0; i < by_name.size(); ++i) rank[by_name[i]] = i;

    std::unordered_set<std::uint64_t> seen;
    std::vector<NodeId> node_index(prefix_text.size(), kNoNode);
    for (std::size_t level = 1; level <= max_depth; ++level) {
        // Depth-level node set: the ancestors of every module, in name order.
        std::vector<NodeId> ancestor(full_names.size());
        for (NodeId f = 0; f < full_names.size(); ++f) {
            const std::size_t last = prefix_ids[f].size() - 1;
            ancestor[f] = prefix_ids[f][std::max(std::min(last, level), package_level[f])];
        }
        std::vector<NodeId> node_ranks;
        for (NodeId f : modules) node_ranks.push_back(rank[ancestor[f]]);
        std::sort(node_ranks.begin(), node_ranks.end());
        node_ranks.erase(std::unique(node_ranks.begin(), node_ranks.end()), node_ranks.end());
        std::vector<std::string_view> node_names;
        node_names.reserve(node_ranks.size());
        for (NodeId i = 0; i < node_ranks.size(); ++i) {
            node_index[by_name[node_ranks[i]]] = i;
            node_names.push_back(prefix_text[by_name[node_ranks[i]]]);
        }
        std::vector<NodeId> node_of(full_names.size(), kNoNode);
        for (NodeId f = 0; f < full_names.size(); ++f) node_of[f] = node_index[ancestor[f]];
        for (NodeId r : node_ranks) node_index[by_name[r]] = kNoNode;

        // Merge the module edges at this depth, visiting sources and targets in name
        // order. Edges inside one name vanish; edges to a name that is no node at this
        // depth lead nowhere and are left out.
        const std::size_t n = node_names.size();
        std::vector<std::vector<NodeId>> targets(n);
        // The location lists each merged edge gathers, copied into one list only when a
        // tangle needs them: copying them at every depth costs the cube of the depth.
        using Parts = std::vector<const EdgeReferences*>;
        std::vector<std::vector<Parts>> locations(n);
        std::unordered_map<std::uint64_t, std::size_t> slot;
        std::vector<std::vector<NodeId>> sources_of(n);
        for (NodeId f : modules) {
            const NodeId u = node_of[f];
            sources_of[u].push_back(f);
            for (const ModuleEdge& edge : module_edges[f]) {
                const NodeId v = node_of[edge.target];
                if (v == kNoNode || v == u) continue;
                auto [it, fresh] = slot.try_emplace(pair_key(u, v), targets[u].size());
                if (fresh) {
                    targets[u].push_back(v);
                    locations[u].push_back(Parts{edge.locations});
                } else {
                    locations[u][it->second].push_back(edge.locations);
                }
            }
        }
        LocatedGraph g;
        // The names are copied only when a tangle is built from them (below): most
        // depths of most packages have none.
        g.graph.names.resize(n);
        g.graph.adjacency.resize(n);
        g.locations.resize(n);
        std::vector<std::vector<Parts>> ordered_locations(n);
        for (NodeId u = 0; u < n; ++u) {
            std::vector<std::size_t> order(targets[u].size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::sort(order.begin(), order.end(),
                      [&](std::size_t a, std::size_t b) { return targets[u][a] < targets[u][b]; });
            for (std::size_t i : order) {
                g.graph.adjacency[u].push_back(targets[u][i]);
                ordered_locations[u].push_back(std::move(locations[u][i]));
            }
        }

        std::vector<std::size_t> component_of(n, 0);
        const auto components = tarjan_sccs(g.graph);
        for (std::size_t c = 0; c < components.size(); ++c)
            for (NodeId u : components[c]) component_of[u] = c;

        bool named = false;
        for (std::size_t c = 0; c < components.size(); ++c) {
            const auto& component = components[c];
            if (component.size() < 2) continue;
            if (!named) {
                g.graph.names.assign(node_names.begin(), node_names.end());
                for (NodeId u = 0; u < n; ++u) {
                    for (const Parts& parts : ordered_locations[u]) {
                        EdgeReferences merged;
                        for (const auto* part : parts) {
                            merged.locations.insert(merged.locations.end(), part->locations.begin(),
                                                    part->locations.end());
                            merged.unlocated += part->unlocated;
                        }
                        g.locations[u].push_back(std::move(merged));
                    }
                }
                named = true;
            }
            struct Deep {
                NodeId source;
                NodeId target;
                const EdgeReferences* locations;
            };
            std::vector<Deep> deep;
            for (NodeId u : component)
                for (NodeId f : sources_of[u])
                    for (const ModuleEdge& edge : module_edges[f]) {
                        const NodeId v = node_of[edge.target];
                        if (v != kNoNode && v != u && component_of[v] == c)
                            deep.push_back({f, edge.target, edge.locations});
                    }
            const bool all_seen = std::all_of(
                deep.begin(), deep.end(), [&](const Deep& d) { return seen.count(pair_key(d.source, d.target)) > 0; });
            if (all_seen) continue;  // also when there are none: a finer view of earlier tangles
            for (const Deep& d : deep) seen.insert(pair_key(d.source, d.target));
            ++count;
            if (!details && shapes == nullptr) continue;
            // Ids are in name order, so this is the order of (source, target) names.
            std::stable_sort(deep.begin(), deep.end(), [](const Deep& a, const Deep& b) {
                return a.source != b.source ? a.source < b.source : a.target < b.target;
            });
            // One edge per pair, the first with its locations.
            deep.erase(
                std::unique(deep.begin(), deep.end(),
                            [](const Deep& a, const Deep& b) { return a.source == b.source && a.target == b.target; }),
                deep.end());
            if (!details) {
                TangleShape shape;
                shape.depth = level;
                for (NodeId u : component) shape.members.emplace_back(node_names[u]);
                for (const Deep& d : deep) shape.deep_edges.emplace_back(full_names[d.source], full_names[d.target]);
                shapes->push_back(std::move(shape));
                continue;
            }

            CircularDependency tangle = tangle_of_component(g, component);
            tangle.cycle = visible_loop(tangle.cycle, package.name, depth, expanded);
            tangle.package = package.name;
            for (const Deep& d : deep)
                tangle.deep_edges.push_back(DeepCycleEdge{std::string(full_names[d.source]),
                                                          std::string(full_names[d.target]), d.locations->locations,
                                                          d.locations->unlocated});
            out->push_back(std::move(tangle));
        }
    }
    return count;
}

std::size_t package_tangles(const BuildingBlock& package, const PackageNameSet& package_names, std::uint64_t depth,
                            const ExpandedSet& expanded, std::vector<CircularDependency>* out,
                            std::vector<TangleShape>* shapes = nullptr) {
    return graph_tangles(collect_module_dependencies(package, package_names, out != nullptr), package, depth, expanded,
                         out, shapes);
}

// The graph between packages: one node per package name, numbered in name order.
// Packages that share a name share the node and all their references: a reference of
// either can close a loop.
struct PackageGraph {
    std::vector<std::string> names;
    std::unordered_map<std::string, NodeId> id;
    std::unordered_map<std::string, NodeId> by_normal_form;
    // Per node, its targets with the locations of the references behind each edge.
    std::vector<std::map<NodeId, EdgeReferences>> targets_of;

    // A reference may spell a package's name with '_' where the name has '-' (or the
    // reverse); it is still a reference to that package and must join its tangles.
    // The exact name wins; otherwise the first package in name order of that form.
    std::optional<NodeId> resolve(const std::string& written) const {
        if (auto it = id.find(written); it != id.end()) return it->second;
        if (auto it = by_normal_form.find(normalize_package_name(written)); it != by_normal_form.end())
            return it->second;
        return std::nullopt;
    }

    // The other workspace package a reference held in package `own` names, if any (the
    // package a reference counts as another workspace package is exactly one that
    // resolves). Answers are kept per written text: a workspace writes few of them.
    std::optional<NodeId> target_of(const DependencyReference& reference, std::string_view own) {
        if (same_package_name(reference.package, own)) return std::nullopt;
        auto [it, fresh] = resolved.try_emplace(reference.package);
        if (fresh) it->second = resolve(reference.package);
        return it->second;
    }

    std::unordered_map<std::string_view, std::optional<NodeId>> resolved;  // views of the workspace's texts
};

// Without `with_locations` the edges are the same and every location list stays empty.
PackageGraph collect_package_graph(const std::vector<const BuildingBlock*>& packages, bool with_locations) {
    PackageGraph graph;
    for (const BuildingBlock* package : packages) graph.names.push_back(package->name);
    std::sort(graph.names.begin(), graph.names.end());
    graph.names.erase(std::unique(graph.names.begin(), graph.names.end()), graph.names.end());
    const std::size_t n = graph.names.size();
    for (NodeId i = 0; i < n; ++i) graph.id.emplace(graph.names[i], i);
    for (NodeId i = 0; i < n; ++i) graph.by_normal_form.try_emplace(normalize_package_name(graph.names[i]), i);

    graph.targets_of.resize(n);
    // Without locations each target is entered once per node: `entered[t]` is the last
    // node that entered t.
    std::vector<NodeId> entered(n, kNoNode);
    for (const BuildingBlock* package : packages) {
        const NodeId own = graph.id.at(package->name);
        auto& targets = graph.targets_of[own];
        walk_blocks(package->children, [&](const BuildingBlock& block) {
            for (const DependencyReference& reference : block.dependencies) {
                const auto target = graph.target_of(reference, package->name);
                if (!target) continue;
                if (with_locations) {
                    targets[*target].add(reference);
                } else if (entered[*target] != own) {
                    entered[*target] = own;
                    targets.try_emplace(*target);
                }
            }
        });
    }
    return graph;
}

// The package graph's edges alone, for the component search.
InternedGraph package_adjacency(const PackageGraph& graph) {
    InternedGraph out;
    out.names = graph.names;
    out.adjacency.resize(graph.names.size());
    for (NodeId u = 0; u < out.adjacency.size(); ++u)
        for (const auto& entry : graph.targets_of[u])
            if (entry.first != u) out.adjacency[u].push_back(entry.first);
    return out;
}

// The package graph interned for the searches: edges to the node itself left out.
LocatedGraph located_package_graph(PackageGraph graph) {
    const std::size_t n = graph.names.size();
    LocatedGraph g;
    g.graph.adjacency.resize(n);
    g.locations.resize(n);
    for (NodeId u = 0; u < n; ++u) {
        // Targets are in id order, so the neighbour lists come out ascending.
        for (auto& [v, locations] : graph.targets_of[u]) {
            if (v == u) continue;
            g.graph.adjacency[u].push_back(v);
            g.locations[u].push_back(std::move(locations));
        }
    }
    g.graph.names = std::move(graph.names);
    return g;
}

// The tangles between packages, built whole into `out` or, without it, only counted.
std::size_t cross_package_tangles(const std::vector<const BuildingBlock*>& packages,
                                  std::vector<CircularDependency>* out) {
    const bool details = out != nullptr;
    const LocatedGraph g = located_package_graph(collect_package_graph(packages, details));
    const std::vector<std::string>& names = g.graph.names;

    std::size_t count = 0;
    std::vector<std::size_t> component_of(names.size(), 0);
    const auto components = tarjan_sccs(g.graph);
    for (std::size_t c = 0; c < components.size(); ++c)
        for (NodeId u : components[c]) component_of[u] = c;
    for (std::size_t c = 0; c < components.size(); ++c) {
        const auto& component = components[c];
        if (component.size() < 2) continue;
        ++count;
        if (!details) continue;
        CircularDependency tangle = tangle_of_component(g, component);
        // Members ascending, neighbours ascending: already sorted by (source, target).
        for (NodeId u : component)
            for (std::size_t i = 0; i < g.graph.adjacency[u].size(); ++i) {
                const NodeId v = g.graph.adjacency[u][i];
                if (v != u && component_of[v] == c)
                    tangle.deep_edges.push_back(
                        DeepCycleEdge{names[u], names[v], g.locations[u][i].locations, g.locations[u][i].unlocated});
            }
        out->push_back(std::move(tangle));
    }
    return count;
}

}  // namespace

std::vector<CircularDependency> detect_circular_dependencies_in_package(const BuildingBlock& package,
                                                                        const PackageNameSet& package_names,
                                                                        std::uint64_t depth,
                                                                        const ExpandedSet& expanded) {
    std::vector<CircularDependency> out;
    package_tangles(package, package_names, depth, expanded, &out);
    return out;
}

// The package names add nothing here: a reference names another workspace package
// exactly when its text resolves to one of `packages`.
std::vector<CircularDependency> detect_cross_package_circular_dependencies(
    const std::vector<const BuildingBlock*>& packages, const PackageNameSet& /*package_names*/) {
    std::vector<CircularDependency> out;
    cross_package_tangles(packages, &out);
    return out;
}

CircleValidationResult find_circular_deps_at_depth_with_expanded(const Workspace& workspace, std::uint64_t depth,
                                                                 const ExpandedSet& expanded) {
    const PackageNameSet package_names = workspace.package_names();
    const std::vector<const BuildingBlock*> packages = workspace.packages();
    CircleValidationResult result;
    auto& out = result.circular_dependencies;
    for (const BuildingBlock* package : packages) {
        auto found = detect_circular_dependencies_in_package(*package, package_names, depth, expanded);
        std::move(found.begin(), found.end(), std::back_inserter(out));
    }
    auto cross = detect_cross_package_circular_dependencies(packages, package_names);
    std::move(cross.begin(), cross.end(), std::back_inserter(out));
    return result;
}

void show_tangles_at_depth(std::vector<CircularDependency>& tangles, std::uint64_t depth, const ExpandedSet& expanded) {
    // Found at every depth, a cycle holds its names whole: showing it at `depth` is
    // what the search does with the loop it finds.
    for (CircularDependency& tangle : tangles) {
        if (tangle.package) tangle.cycle = visible_loop(tangle.cycle, *tangle.package, depth, expanded);
    }
}

CircleValidationResult find_circular_deps(const Workspace& workspace) {
    return find_circular_deps_at_depth_with_expanded(workspace, kUnlimitedDepth, ExpandedSet{});
}

std::size_t count_circular_deps(const Workspace& workspace) {
    const PackageNameSet package_names = workspace.package_names();
    const std::vector<const BuildingBlock*> packages = workspace.packages();
    const ExpandedSet none;
    std::size_t count = 0;
    for (const BuildingBlock* package : packages)
        count += package_tangles(*package, package_names, kUnlimitedDepth, none, nullptr);
    return count + cross_package_tangles(packages, nullptr);
}

std::vector<TangleShape> package_tangle_shapes(const BuildingBlock& package, const PackageNameSet& package_names) {
    std::vector<TangleShape> shapes;
    package_tangles(package, package_names, kUnlimitedDepth, ExpandedSet{}, nullptr, &shapes);
    return shapes;
}

namespace {

// The packages whose name leads `path` ('-' read as '_'): the path is the name, or the
// name followed by "::". Only the longest such name counts; packages that share it
// come in workspace order.
std::vector<const BuildingBlock*> leading_packages(const std::vector<const BuildingBlock*>& packages,
                                                   std::string_view path) {
    std::vector<const BuildingBlock*> out;
    for (const BuildingBlock* package : packages) {
        const std::string& name = package->name;
        if (path.size() < name.size() || !same_package_name(path.substr(0, name.size()), name)) continue;
        if (path.size() > name.size() && path.substr(name.size(), 2) != "::") continue;
        if (!out.empty() && out.front()->name.size() > name.size()) continue;
        if (!out.empty() && out.front()->name.size() < name.size()) out.clear();
        out.push_back(package);
    }
    return out;
}

// A shortest path from `start` to `goal`, neighbours taken in ascending order.
template <typename Node, typename Neighbours>
std::optional<std::vector<Node>> shortest_path(const Node& start, const Node& goal, Neighbours&& neighbours) {
    std::map<Node, Node> predecessor;
    std::deque<Node> queue{start};
    predecessor.emplace(start, start);
    while (!queue.empty()) {
        const Node current = queue.front();
        queue.pop_front();
        if (current == goal) {
            std::vector<Node> out{current};
            for (Node at = current; !(predecessor.at(at) == at);) {
                at = predecessor.at(at);
                out.push_back(at);
            }
            std::reverse(out.begin(), out.end());
            return out;
        }
        neighbours(current, [&](const Node& next) {
            if (predecessor.emplace(next, current).second) queue.push_back(next);
        });
    }
    return std::nullopt;
}

CycleVerdict no_cycle(CycleReason reason, std::string block = {}) {
    CycleVerdict verdict;
    verdict.reason = reason;
    verdict.block = std::move(block);
    return verdict;
}

// The verdict once both ends of the edge are nodes of one graph (`from` holds the
// source, `to` the target): yes when `to` reaches `from`. The loop is named by the
// graph's own nodes, so each step is an edge of it, except that `to` is shown as the
// user wrote it when `shown_to` says it is that node. When `from` already reaches `to`
// as well, both were members of one tangle before: `existing_tangle` names it, or gives
// nothing when the search reported none holding both (the edge then makes a new one).
template <typename Node, typename Neighbours, typename NameOf, typename ExistingTangle>
CycleVerdict verdict_between(const Node& from, const Node& to, Neighbours&& neighbours,
                             const std::optional<std::string_view>& shown_to, NameOf&& name_of,
                             ExistingTangle&& existing_tangle) {
    const std::optional<std::vector<Node>> back = shortest_path(to, from, neighbours);
    if (!back) return no_cycle(CycleReason::Unreachable);
    CycleVerdict verdict;
    verdict.creates_cycle = true;
    for (const Node& node : *back) verdict.closing_path.push_back(name_of(node));
    if (shown_to) verdict.closing_path.front() = std::string(*shown_to);
    verdict.reason = CycleReason::NewLoop;
    if (shortest_path(from, to, neighbours)) {
        std::optional<std::string> tangle = existing_tangle(name_of(from), name_of(to));
        if (tangle) {
            verdict.reason = CycleReason::ExistingTangle;
            verdict.block = std::move(*tangle);
        }
    }
    return verdict;
}

// The display of the first tangle of `tangles` whose members include both names.
std::optional<std::string> tangle_holding(const std::vector<CircularDependency>& tangles, const std::string& a,
                                          const std::string& b) {
    for (const CircularDependency& tangle : tangles) {
        const auto& members = tangle.members;
        if (std::count(members.begin(), members.end(), a) && std::count(members.begin(), members.end(), b))
            return display(tangle);
    }
    return std::nullopt;
}

// The edges between a tangle's members (sorted names) at the depth it was found, as the
// package phase has them: the module graph's edges mapped to that depth, numbered in
// name order, so that the graph searches give the loops `check-circles` shows.
// The id of `name` among a tangle's members (sorted), which is its place there; none
// when it is no member.
std::optional<NodeId> member_id(const std::vector<std::string>& members, const std::string& name) {
    const auto it = std::lower_bound(members.begin(), members.end(), name);
    if (it == members.end() || *it != name) return std::nullopt;
    return static_cast<NodeId>(it - members.begin());
}

InternedGraph member_graph(const OrderedGraph& graph, std::string_view package, std::size_t level,
                           const std::vector<std::string>& members) {
    const ExpandedSet none;
    auto id_of = [&](const std::string& name) { return member_id(members, name); };
    InternedGraph out;
    out.names = members;
    out.adjacency.resize(members.size());
    for (const auto& [name, targets] : graph) {
        const std::optional<NodeId> from = id_of(visible_ancestor(name, package, level, none));
        if (!from) continue;
        for (const auto& entry : targets) {
            const std::optional<NodeId> to = id_of(visible_ancestor(entry.first, package, level, none));
            if (to && *to != *from) out.adjacency[*from].push_back(*to);
        }
    }
    for (auto& adjacent : out.adjacency) {
        std::sort(adjacent.begin(), adjacent.end());
        adjacent.erase(std::unique(adjacent.begin(), adjacent.end()), adjacent.end());
    }
    return out;
}

// Inside one package: the package phase run on the package's module graph with the
// edge in place, the same search `check-circles` runs once the import is written. The
// edge takes part in a loop exactly when a tangle it reports lists the edge among its
// own; the loop is then read off that tangle's depth, inside its members. A block
// that holds the other end takes part only with the references it holds itself (its
// own code), as at every depth where the two ends are apart.
CycleVerdict verdict_within_package(const BuildingBlock& package, const PackageNameSet& package_names,
                                    const std::string& source, const std::string& target,
                                    std::string_view shown_target) {
    OrderedGraph graph = collect_module_dependencies(package, package_names, false);
    // A source that is no block, deeper than every name the package has, is held by a
    // node no edge leads into at every depth below them all: its ancestor one level
    // below them stands for it, and the search need not look deeper than that. A target
    // deeper than every module is seen as its ancestor at the deepest depth searched.
    std::size_t deepest_name = 0;
    std::size_t deepest_module = 0;
    for (const auto& [name, targets] : graph) {
        if (name != package.name) deepest_module = std::max(deepest_module, module_depth(name));
        deepest_name = std::max(deepest_name, module_depth(name));
        for (const auto& entry : targets) deepest_name = std::max(deepest_name, module_depth(entry.first));
    }
    auto cut_below = [](const std::string& name, std::size_t depth) {
        return module_depth(name) > depth ? name.substr(0, separators(name)[depth]) : name;
    };
    const std::string holder = cut_below(source, deepest_name + 1);
    const std::string searched = cut_below(target, std::max(deepest_module, module_depth(holder)));
    const auto holder_entry = graph.find(holder);
    const bool holder_known = holder_entry != graph.end();
    const bool written = holder_known && holder_entry->second.count(searched) != 0;
    graph[holder][searched];
    const ExpandedSet none;
    std::vector<TangleShape> shapes;
    graph_tangles(graph, package, kUnlimitedDepth, none, nullptr, &shapes);
    const std::pair<std::string, std::string> edge{holder, searched};
    const auto holding = std::find_if(shapes.begin(), shapes.end(), [&](const TangleShape& shape) {
        return std::find(shape.deep_edges.begin(), shape.deep_edges.end(), edge) != shape.deep_edges.end();
    });

    if (holding != shapes.end()) {
        const std::size_t level = holding->depth;
        auto node_of = [&](std::string_view name) { return visible_ancestor(name, package.name, level, none); };
        const InternedGraph with_edge = member_graph(graph, package.name, level, holding->members);
        // Both ends of an edge the tangle lists are among its members.
        auto id_of = [&](const std::string& name) { return *member_id(holding->members, name); };
        const std::string to_node = node_of(searched);
        const std::optional<std::vector<NodeId>> back =
            shortest_path(id_of(to_node), id_of(node_of(holder)), [&](NodeId node, auto&& visit) {
                for (NodeId next : with_edge.adjacency[node]) visit(next);
            });
        CycleVerdict verdict;
        verdict.creates_cycle = true;
        verdict.reason = CycleReason::NewLoop;
        if (back)  // the members are one component: there is a way back
            for (NodeId node : *back) verdict.closing_path.push_back(holding->members[node]);
        if (to_node == target && !verdict.closing_path.empty())
            verdict.closing_path.front() = std::string(shown_target);
        // The edge lies inside a tangle reported before it was added (one of the same
        // members), which an import already written always does. It is named as
        // `check-circles` shows it: its shortest loop.
        std::optional<InternedGraph> before;
        if (written) {
            before = with_edge;
        } else {
            if (holder_known) {
                holder_entry->second.erase(searched);
            } else {
                graph.erase(holder);
            }
            std::vector<TangleShape> old;
            graph_tangles(graph, package, kUnlimitedDepth, none, nullptr, &old);
            const auto same = std::find_if(old.begin(), old.end(),
                                           [&](const TangleShape& shape) { return shape.members == holding->members; });
            if (same != old.end()) before = member_graph(graph, package.name, same->depth, same->members);
        }
        if (before) {
            CircularDependency shown;
            for (NodeId node : shortest_cycle(*before)) shown.cycle.push_back(before->names[node]);
            shown.cycle = visible_loop(shown.cycle, package.name, kUnlimitedDepth, none);
            verdict.reason = CycleReason::ExistingTangle;
            verdict.block = display(shown);
        }
        return verdict;
    }

    // No loop: say why. Both names start with the package's. A depth keeps that many
    // segments after the first, so the ends fall into one node while it keeps no more
    // than the segments they share, and part at the depth that keeps one more.
    // The deepest module of the graph searched, the edge's source among them.
    const std::size_t deepest =
        holder == package.name ? deepest_module : std::max(deepest_module, module_depth(holder));
    const std::vector<std::string_view> from_segments = split_qualified_name(source);
    const std::vector<std::string_view> to_segments = split_qualified_name(target);
    std::size_t common = 0;
    while (common < from_segments.size() && common < to_segments.size() && from_segments[common] == to_segments[common])
        ++common;
    auto shared = [&] {
        std::string out(from_segments.front());
        for (std::size_t i = 1; i < common; ++i) out.append("::").append(from_segments[i]);
        return out;
    };
    if (source == target || common > deepest) return no_cycle(CycleReason::InsideOneBlock, shared());
    const std::size_t level = std::max<std::size_t>(common, 1);
    auto node_of = [&](std::string_view name) { return visible_ancestor(name, package.name, level, none); };
    const std::string from_node = node_of(source);
    const std::string to_node = node_of(target);
    if (from_node == to_node) return no_cycle(CycleReason::InsideOneBlock, from_node);
    // One end holds the other.
    if (common == to_segments.size()) return no_cycle(CycleReason::TargetHoldsSource, std::string(shown_target));
    if (common == from_segments.size()) return no_cycle(CycleReason::SourceHoldsTarget, source);
    const bool target_is_node =
        std::any_of(graph.begin(), graph.end(), [&](const auto& entry) { return node_of(entry.first) == to_node; });
    if (!target_is_node) return no_cycle(CycleReason::TargetNotInWorkspace);  // leads nowhere at this depth
    return no_cycle(CycleReason::Unreachable);
}

// Between packages: a package edge is held by a tangle exactly when the target package
// reaches the holder's.
CycleVerdict verdict_between_packages(const std::vector<const BuildingBlock*>& packages,
                                      const PackageNameSet& package_names, const std::string& holder_package,
                                      const DependencyReference& reference, std::string_view shown_target) {
    PackageGraph graph = collect_package_graph(packages, false);
    const NodeId from = graph.id.at(holder_package);
    const std::optional<NodeId> to = graph.resolve(reference.package);
    if (!to) return no_cycle(CycleReason::TargetNotInWorkspace);
    if (*to == from) return no_cycle(CycleReason::InsideOneBlock, holder_package);
    return verdict_between<NodeId>(
        from, *to,
        [&](NodeId node, auto&& visit) {
            for (const auto& entry : graph.targets_of[node])
                if (entry.first != node) visit(entry.first);
        },
        reference.module_path ? std::nullopt : std::optional<std::string_view>(shown_target),
        [&](NodeId node) { return graph.names[node]; },
        [&](const std::string& a, const std::string& b) {
            return tangle_holding(detect_cross_package_circular_dependencies(packages, package_names), a, b);
        });
}

// Whether some block of `package` has the qualified name `name`.
bool holds_module(const BuildingBlock& package, const std::string& name) {
    bool found = false;
    walk_modules(package,
                 [&](const BuildingBlock&, const std::string& qualified) { found = found || qualified == name; });
    return found;
}

// The verdict before a "no" between a block and one inside it is told as such.
CycleVerdict edge_verdict(const Workspace& workspace, std::string_view from, std::string_view to) {
    const std::vector<const BuildingBlock*> packages = workspace.packages();
    const std::vector<const BuildingBlock*> holders = leading_packages(packages, from);
    if (holders.empty()) return no_cycle(CycleReason::SourceNotInWorkspace);  // no block can hold it
    const std::string& holder_package = holders.front()->name;
    // The holder spelt with its package's own name, as the module graph names it.
    const std::string holder = holder_package + std::string(from.substr(holder_package.size()));

    // The reference as a source would write it: the package as typed, then the path inside it.
    const std::vector<const BuildingBlock*> targets = leading_packages(packages, to);
    const std::size_t package_length = targets.empty() ? to.find("::") : targets.front()->name.size();
    DependencyReference reference;
    reference.package = std::string(to.substr(0, package_length));
    if (package_length < to.size()) reference.module_path = std::string(to.substr(package_length + 2));

    const PackageNameSet package_names = workspace.package_names();
    switch (reference.classify(holder_package, package_names)) {
        case ReferenceScope::SamePackage: {
            // The package itself on both ends: one block.
            if (!reference.module_path && holder == holder_package)
                return no_cycle(CycleReason::InsideOneBlock, holder_package);
            const std::string target =
                reference.module_path ? holder_package + "::" + *reference.module_path : holder_package;
            // Of several packages of that name, the one with a block so named holds it.
            const BuildingBlock* package = holders.front();
            if (holders.size() > 1) {
                for (const BuildingBlock* candidate : holders) {
                    if (holds_module(*candidate, holder)) {
                        package = candidate;
                        break;
                    }
                }
            }
            return verdict_within_package(*package, package_names, holder, target, to);
        }
        case ReferenceScope::WorkspacePackage:
            return verdict_between_packages(packages, package_names, holder_package, reference, to);
        case ReferenceScope::External: return no_cycle(CycleReason::TargetNotInWorkspace);
    }
    return no_cycle(CycleReason::TargetNotInWorkspace);
}

}  // namespace

CycleVerdict edge_cycle_verdict(const Workspace& workspace, std::string_view from, std::string_view to) {
    return edge_verdict(workspace, from, to);
}

bool takes_part_in_tangle(const Workspace& workspace, std::string_view node) {
    const std::vector<const BuildingBlock*> packages = workspace.packages();
    // The packages the node lies in: more than one when names differ only in '-' and '_'.
    const std::vector<const BuildingBlock*> owners = leading_packages(packages, node);
    if (owners.empty()) return false;
    const bool whole_package = node.size() == owners.front()->name.size();
    const PackageNameSet package_names = workspace.package_names();

    // Between packages: the tangles the owners are members of.
    PackageGraph package_graph = collect_package_graph(packages, false);
    std::vector<std::size_t> component_of(package_graph.names.size(), 0);
    std::vector<std::size_t> component_size;
    for (const auto& component : tarjan_sccs(package_adjacency(package_graph))) {
        for (NodeId u : component) component_of[u] = component_size.size();
        component_size.push_back(component.size());
    }
    std::set<std::size_t> tangles;
    std::set<NodeId> owner_ids;
    for (const BuildingBlock* owner : owners) {
        const NodeId id = package_graph.id.at(owner->name);
        owner_ids.insert(id);
        if (component_size[component_of[id]] >= 2) tangles.insert(component_of[id]);
    }
    if (whole_package) return !tangles.empty();
    // A reference behind the tangle, held inside the node (so in an owner) or naming a
    // path inside it (so naming an owner from another package).
    auto names_inside_node = [&](NodeId target, const DependencyReference& reference) {
        if (!reference.module_path || owner_ids.count(target) == 0) return false;
        return path_starts_with(package_graph.names[target] + "::" + *reference.module_path, node);
    };
    for (const BuildingBlock* package : packages) {
        const NodeId source = package_graph.id.at(package->name);
        const std::size_t component = component_of[source];
        if (!tangles.count(component)) continue;
        auto behind_tangle = [&](const DependencyReference& reference) -> std::optional<NodeId> {
            const auto target = package_graph.target_of(reference, package->name);
            if (!target || *target == source || component_of[*target] != component) return std::nullopt;
            return target;
        };
        bool found = false;
        if (owner_ids.count(source) != 0) {
            walk_modules(*package, [&](const BuildingBlock& block, const std::string& name) {
                if (found || block.dependencies.empty()) return;
                const bool under_node = path_starts_with(name, node);
                for (const DependencyReference& reference : block.dependencies) {
                    const auto target = behind_tangle(reference);
                    if (target && (under_node || names_inside_node(*target, reference))) found = true;
                }
            });
        } else {
            walk_blocks(package->children, [&](const BuildingBlock& block) {
                if (found) return;
                for (const DependencyReference& reference : block.dependencies) {
                    if (!reference.module_path) continue;
                    const auto target = behind_tangle(reference);
                    if (target && names_inside_node(*target, reference)) found = true;
                }
            });
        }
        if (found) return true;
    }

    // Inside the package.
    for (const BuildingBlock* package : owners) {
        for (const TangleShape& shape : package_tangle_shapes(*package, package_names)) {
            bool inside_member = false;
            for (const std::string& member : shape.members) {
                if (!path_starts_with(node, member)) continue;
                if (path_starts_with(member, node)) return true;  // the node is the member
                inside_member = true;
            }
            if (!inside_member) continue;
            for (const auto& [source, target] : shape.deep_edges)
                if (path_starts_with(source, node) || path_starts_with(target, node)) return true;
        }
    }
    return false;
}

}  // namespace quillmesh::core
