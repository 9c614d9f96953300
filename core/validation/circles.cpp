#include "core/validation/circles.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/block_walk.hpp"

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

using TargetLocations = std::map<std::string, std::vector<SourceLocation>>;
// Source name -> its targets. Ordered maps: every later order is name order, which
// also fixes the order of locations inside edges merged at a coarser depth.
using OrderedGraph = std::map<std::string, TargetLocations>;

// One edge per distinct same-package target a module's own references name; a later
// block of the same qualified name replaces an earlier one's entry.
// Without `with_locations` the edges are the same and every location list stays empty.
OrderedGraph collect_module_dependencies(const BuildingBlock& package, const PackageNameSet& package_names,
                                         bool with_locations) {
    OrderedGraph graph;
    walk_modules(package, [&](const BuildingBlock& block, const std::string& name) {
        TargetLocations targets;
        for (const DependencyReference& reference : block.dependencies) {
            if (reference.classify(package.name, package_names) != ReferenceScope::SamePackage) continue;
            if (!reference.module_path) continue;
            auto& locations = targets[package.name + "::" + *reference.module_path];
            if (with_locations && reference.location) locations.push_back(*reference.location);
        }
        graph.insert_or_assign(name, std::move(targets));
    });
    return graph;
}

// A graph interned in name order with the locations of each edge beside it.
struct LocatedGraph {
    InternedGraph graph;
    std::vector<std::vector<std::vector<SourceLocation>>> locations;  // parallel to adjacency

    const std::vector<SourceLocation>* edge(NodeId from, NodeId to) const {
        const auto& adjacent = graph.adjacency[from];
        auto it = std::lower_bound(adjacent.begin(), adjacent.end(), to);
        if (it == adjacent.end() || *it != to) return nullptr;
        return &locations[from][static_cast<std::size_t>(it - adjacent.begin())];
    }
};

std::vector<CycleEvidence> evidence_of(const LocatedGraph& g, const std::vector<NodeId>& loop) {
    std::vector<CycleEvidence> out;
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
        if (const auto* locations = g.edge(loop[i], loop[i + 1]))
            out.push_back(CycleEvidence{g.graph.names[loop[i]], g.graph.names[loop[i + 1]], *locations});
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

std::vector<CycleEvidence> extract_evidence_for_cycle(const Loop& loop, const DependencyGraph& graph) {
    std::vector<CycleEvidence> out;
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
        auto entry = graph.find(loop[i]);
        if (entry == graph.end()) continue;
        for (const DependencyEdge& edge : entry->second) {
            if (edge.target == loop[i + 1]) {
                out.push_back(CycleEvidence{loop[i], loop[i + 1], edge.locations});
                break;
            }
        }
    }
    return out;
}

namespace {

// The tangles of one package. With `out` each is built whole (loop, evidence, loops,
// deep edges with their locations); without it they are only counted, which finds the
// same tangles with no location copied and no loop searched. Returns the count.
std::size_t package_tangles(const BuildingBlock& package, const PackageNameSet& package_names, std::uint64_t depth,
                            const ExpandedSet& expanded, std::vector<CircularDependency>* out) {
    const bool details = out != nullptr;
    std::size_t count = 0;
    const OrderedGraph module_graph = collect_module_dependencies(package, package_names, details);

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
        const std::vector<SourceLocation>* locations;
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
        using Parts = std::vector<const std::vector<SourceLocation>*>;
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
                        std::vector<SourceLocation> merged;
                        for (const auto* part : parts) merged.insert(merged.end(), part->begin(), part->end());
                        g.locations[u].push_back(std::move(merged));
                    }
                }
                named = true;
            }
            struct Deep {
                NodeId source;
                NodeId target;
                const std::vector<SourceLocation>* locations;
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
            if (!details) continue;
            // Ids are in name order, so this is the order of (source, target) names.
            std::stable_sort(deep.begin(), deep.end(), [](const Deep& a, const Deep& b) {
                return a.source != b.source ? a.source < b.source : a.target < b.target;
            });

            CircularDependency tangle = tangle_of_component(g, component);
            tangle.cycle = visible_loop(tangle.cycle, package.name, depth, expanded);
            tangle.package = package.name;
            for (std::size_t i = 0; i < deep.size(); ++i) {
                if (i > 0 && deep[i].source == deep[i - 1].source && deep[i].target == deep[i - 1].target) continue;
                tangle.deep_edges.push_back(DeepCycleEdge{std::string(full_names[deep[i].source]),
                                                          std::string(full_names[deep[i].target]), *deep[i].locations});
            }
            out->push_back(std::move(tangle));
        }
    }
    return count;
}

// The tangles between packages, built whole into `out` or, without it, only counted.
std::size_t cross_package_tangles(const std::vector<const BuildingBlock*>& packages,
                                  const PackageNameSet& package_names, std::vector<CircularDependency>* out) {
    const bool details = out != nullptr;
    std::vector<std::string> names;
    for (const BuildingBlock* package : packages) names.push_back(package->name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    // Ids in name order, so ordered containers of ids keep name order.
    const std::size_t n = names.size();
    std::unordered_map<std::string_view, NodeId> id;
    for (NodeId i = 0; i < n; ++i) id.emplace(names[i], i);

    // A reference may spell a package's name with '_' where the name has '-' (or the
    // reverse); it is still a reference to that package and must join its tangles.
    // The exact name wins; otherwise the first package in name order of that form.
    std::unordered_map<std::string, NodeId> by_normal_form;
    for (NodeId i = 0; i < n; ++i) by_normal_form.try_emplace(normalize_package_name(names[i]), i);
    auto resolve = [&](const std::string& written) -> std::optional<NodeId> {
        if (auto it = id.find(written); it != id.end()) return it->second;
        if (auto it = by_normal_form.find(normalize_package_name(written)); it != by_normal_form.end())
            return it->second;
        return std::nullopt;
    };

    // Each package's targets with their locations; a later package of the same name
    // replaces an earlier one's entry.
    using Targets = std::map<NodeId, std::vector<SourceLocation>>;
    std::vector<Targets> targets_of(n);
    for (const BuildingBlock* package : packages) {
        Targets targets;
        walk_blocks(package->children, [&](const BuildingBlock& block) {
            for (const DependencyReference& reference : block.dependencies) {
                if (reference.classify(package->name, package_names) != ReferenceScope::WorkspacePackage) continue;
                const auto target = resolve(reference.package);
                if (!target) continue;
                auto& locations = targets[*target];
                if (details && reference.location) locations.push_back(*reference.location);
            }
        });
        targets_of[id.at(package->name)] = std::move(targets);
    }

    LocatedGraph g;
    g.graph.names = names;
    g.graph.adjacency.resize(n);
    g.locations.resize(n);
    for (NodeId u = 0; u < n; ++u) {
        // Targets are in id order, so the neighbour lists come out ascending.
        for (auto& [v, locations] : targets_of[u]) {
            if (v == u) continue;
            g.graph.adjacency[u].push_back(v);
            g.locations[u].push_back(std::move(locations));
        }
    }

    std::size_t count = 0;
    std::vector<std::size_t> component_of(n, 0);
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
                    tangle.deep_edges.push_back(DeepCycleEdge{names[u], names[v], g.locations[u][i]});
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

std::vector<CircularDependency> detect_cross_package_circular_dependencies(
    const std::vector<const BuildingBlock*>& packages, const PackageNameSet& package_names) {
    std::vector<CircularDependency> out;
    cross_package_tangles(packages, package_names, &out);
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
    return count + cross_package_tangles(packages, package_names, nullptr);
}

}  // namespace quillmesh::core
