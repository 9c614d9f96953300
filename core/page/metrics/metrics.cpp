/*
 * Flattens the blocks below every root into a list of modules with their counted references, links
 * them in a graph, derives four records from both, and weighs the scores of these into one figure.
 * References are filtered once, while the list is built, so all four records judge the same set.
 * The list must outlive the index, which points into it, and is not changed after the index is
 * built. The workspace calculation runs this chain once over everything and once more for each
 * package alone. The entry points at the end add reading, progress lines and JSON around it.
 */
#include "core/page/metrics/metrics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/block_walk.hpp"
#include "core/page/log_sink.hpp"
#include "core/page/page_api.hpp"

namespace quillmesh::core {
namespace {

// One block below a root with the references that pass the filter.
struct Module {
    // Root name and block names down to this one, joined by "::", such as app::net::http.
    std::string key;
    std::string name;
    bool has_children = false;
    std::uint64_t depth = 0;  // a child of a root has depth 1
    std::size_t root = 0;
    // Repeats are kept, since some figures count references and others distinct targets.
    std::vector<std::string> targets;  // target key of every counted reference
    // Runs parallel to `targets`: scopes[i] belongs to targets[i], so both must grow together.
    std::vector<ReferenceScope> scopes;
};

// Joins the parts in the same form as a module key, so that the index can match the two: package
// app, path net, item Client give app::net::Client, and without a path app::Client.
std::string target_key(const DependencyReference& reference) {
    std::string key = reference.package;
    key += "::";
    if (reference.module_path) {
        key += *reference.module_path;
        key += "::";
    }
    key += reference.item;
    return key;
}

// A case-sensitive search for "test" anywhere in the package, item or path; one hit in any of them
// is enough.
bool looks_like_test(const DependencyReference& reference) {
    auto has = [](std::string_view text) { return text.find("test") != std::string_view::npos; };
    return has(reference.package) || has(reference.item) || (reference.module_path && has(*reference.module_path));
}

// A root is never a module itself; it only lends its name as the first key segment and as the
// package its blocks' references are classified against.
std::vector<Module> collect_modules(const Workspace& workspace, const MetricsConfig& config) {
    const PackageNameSet names = workspace.package_names();
    std::vector<Module> modules;
    for (std::size_t r = 0; r < workspace.roots.size(); ++r) {
        const BuildingBlock& root = workspace.roots[r];
        struct Context {
            std::string key;
            std::uint64_t depth;
        };
        // The value the callback returns for a block is the context its children receive, which is
        // how keys and depths build up on the way down. Starting at depth 0 gives a root's
        // children depth 1.
        walk_blocks_with(std::span<const BuildingBlock>(root.children), Context{root.name, 0},
                         [&](const BuildingBlock& block, const Context& parent) {
                             Module module;
                             module.key = parent.key + "::" + block.name;
                             module.name = block.name;
                             module.has_children = !block.children.empty();
                             module.depth = parent.depth + 1;
                             module.root = r;
                             for (const DependencyReference& reference : block.dependencies) {
                                 const ReferenceScope scope = reference.classify(root.name, names);
                                 // With the default settings external references are dropped here,
                                 // so no later figure sees them and the external ratio stays 0.
                                 if (!config.include_external && scope == ReferenceScope::External) continue;
                                 if (!config.include_test_references && looks_like_test(reference)) continue;
                                 module.targets.push_back(target_key(reference));
                                 module.scopes.push_back(scope);
                             }
                             // Copied before the move on the next line, which leaves the key in
                             // `module` unspecified.
                             Context own{module.key, module.depth};
                             modules.push_back(std::move(module));
                             return own;
                         });
    }
    return modules;
}

// The set holds views into `keys`, so no text is copied; the views die with the set at the end of
// the statement.
std::size_t distinct_count(const std::vector<std::string>& keys) {
    return std::set<std::string_view>(keys.begin(), keys.end()).size();
}

// A key with its package segment read with '-' as '_': a reference naming my_lib
// points into the package my-lib.
std::string normalized_key(std::string_view key) {
    std::string out(key);
    // find() gives npos when there is no "::"; the minimum turns that into the full length, so a
    // lone package name is converted whole. Otherwise only the first segment changes: my-lib::a-b
    // becomes my_lib::a-b.
    const std::size_t cut = std::min(out.find("::"), out.size());
    std::replace(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(cut), '-', '_');
    return out;
}

// Finds the module that holds a reference's target. Targets name items (a::b::Item,
// a::b::mod::f), so they rarely equal a module key themselves: the module holding one is
// the longest module key that is the target or a "::"-prefix of it.
class ModuleIndex {
public:
    // When two keys read the same after normalizing, try_emplace keeps the first module and
    // ignores the later one.
    explicit ModuleIndex(const std::vector<Module>& modules) {
        for (const Module& module : modules) keys_.try_emplace(normalized_key(module.key), &module.key);
    }

    // The key of the module holding `target`, or null when no module holds it.
    const std::string* holder(std::string_view target) const {
        // Tries the full target, then drops one segment at a time. With a module my-lib::net, the
        // target my_lib::net::Client misses once and is then found as my_lib::net. Each cut
        // shortens the key, so the loop ends at the latest with the bare package name, which is no
        // module key.
        std::string key = normalized_key(target);
        while (true) {
            auto found = keys_.find(key);
            if (found != keys_.end()) return found->second;
            const std::size_t cut = key.rfind("::");
            if (cut == std::string::npos) return nullptr;
            key.resize(cut);
        }
    }

private:
    // The values point at the keys inside the vector given to the constructor. That vector must
    // neither reallocate nor be destroyed while the index is in use. What callers get back is the
    // original spelling, not the normalized one.
    std::unordered_map<std::string, const std::string*> keys_;
};

// The module graph: one node per module key with the modules (or, when no module holds
// it, the bare target) its references reach; a module's references to itself are no
// edge. Ordered containers, so that every walk over it (the loop count above all) is the
// same from run to run.
struct ModuleGraph {
    std::map<std::string, std::set<std::string>> outgoing;

    std::size_t edge_count() const {
        std::size_t edges = 0;
        for (const auto& [key, targets] : outgoing) edges += targets.size();
        return edges;
    }
};

ModuleGraph build_module_graph(const std::vector<Module>& modules, const ModuleIndex& index) {
    ModuleGraph graph;
    for (const Module& module : modules) {
        // Indexing creates the node even for a module without references, so the node count
        // includes isolated modules. Modules that share a key share one node.
        std::set<std::string>& targets = graph.outgoing[module.key];
        for (const std::string& target : module.targets) {
            const std::string* holder = index.holder(target);
            if (holder == nullptr) {
                // A bare target stays on the edge list but never becomes a node of its own: if it
                // equalled a module key, the index would have found a holder.
                targets.insert(target);
            } else if (*holder != module.key) {
                // Being a set, the list takes several references into the same module as one edge.
                targets.insert(*holder);
            }
        }
    }
    return graph;
}

// Works on the target texts, not on the graph. The two ratios are taken over all references,
// repeats included, while the efferent figure averages the distinct targets of each module.
// Without modules or references the figures keep their zero defaults.
CouplingMetrics calculate_coupling(const std::vector<Module>& modules) {
    CouplingMetrics out;
    std::uint64_t total = 0, cross = 0, external = 0, outgoing = 0;
    std::map<std::string_view, std::set<std::string_view>> incoming;
    for (const Module& module : modules) {
        outgoing += distinct_count(module.targets);
        for (std::size_t i = 0; i < module.targets.size(); ++i) {
            ++total;
            if (module.scopes[i] == ReferenceScope::WorkspacePackage) ++cross;
            if (module.scopes[i] == ReferenceScope::External) ++external;
            // Grouped by the exact target, so two modules that both name app::net::Client give it
            // two sources, while one naming Client and the other Server give each of them one. The
            // largest group becomes the afferent figure.
            incoming[module.targets[i]].insert(module.key);
        }
    }
    std::size_t largest_incoming = 0;
    for (const auto& [target, sources] : incoming) largest_incoming = std::max(largest_incoming, sources.size());
    out.afferent_coupling = static_cast<double>(largest_incoming);
    if (!modules.empty()) {
        out.efferent_coupling = static_cast<double>(outgoing) / static_cast<double>(modules.size());
        out.coupling_between_objects = out.efferent_coupling;
    }
    if (total > 0) {
        out.cross_package_coupling_ratio = static_cast<double>(cross) / static_cast<double>(total);
        out.external_dependency_ratio = static_cast<double>(external) / static_cast<double>(total);
    }
    return out;
}

CohesionMetrics calculate_cohesion(const Workspace& workspace, const std::vector<Module>& modules) {
    CohesionMetrics out;
    std::uint64_t lines = 0;
    // Only the roots' own line counts are added, and a root without one counts as 0. Adding the
    // counts of nested blocks as well would change the meaning of the average module size.
    for (const BuildingBlock& root : workspace.roots) lines += root.loc.value_or(0);
    std::uint64_t depth_sum = 0, violations = 0, internal = 0, other = 0;
    for (const Module& module : modules) {
        depth_sum += module.depth;
        std::uint64_t own_internal = 0, own_other = 0;
        for (ReferenceScope scope : module.scopes) {
            if (scope == ReferenceScope::SamePackage) {
                ++own_internal;
            } else {
                ++own_other;
            }
        }
        // A module counts as a violation when it has at least three references and more than half
        // of them leave its package: one inside and two outside qualify, none inside and two
        // outside are too few.
        if (own_other > own_internal && own_internal + own_other > 2) ++violations;
        internal += own_internal;
        other += own_other;
    }
    // Without any reference the adherence keeps its default of 100. Otherwise it is the percentage
    // that stays inside the package: 3 of 4 give 75.
    if (internal + other > 0) {
        out.srp_adherence = 100.0 * static_cast<double>(internal) / static_cast<double>(internal + other);
    }
    // Returning here avoids dividing by zero and leaves the defaults in place, among them a depth
    // score of 100.
    if (modules.empty()) return out;
    const double count = static_cast<double>(modules.size());
    out.lack_of_cohesion = static_cast<double>(violations) / count;
    out.average_module_size = static_cast<double>(lines) / count;
    const double d = static_cast<double>(depth_sum) / count;
    // Full marks up to an average depth of 2.5, none from 6 on, and a straight line between: 4.25
    // lies halfway and gives 50.
    if (d <= 2.5) {
        out.module_depth_score = 100.0;
    } else if (d >= 6.0) {
        out.module_depth_score = 0.0;
    } else {
        out.module_depth_score = (1.0 - (d - 2.5) / 3.5) * 100.0;
    }
    return out;
}

// Depth-first searches over the module graph, each started from a node no earlier
// search reached, nodes and targets taken in sorted order; a search that meets a node
// still on its path counts once. Explicit stack: chains of modules can be long.
std::uint64_t count_loop_searches(const ModuleGraph& graph) {
    // OnPath marks a node whose frame is still on the stack, so an edge to it closes a loop. Done
    // marks a node with all its edges followed; meeting it again proves no loop and needs no
    // second visit.
    enum class Mark : std::uint8_t { Unseen, OnPath, Done };
    std::map<std::string_view, Mark> marks;
    for (const auto& [key, targets] : graph.outgoing) marks.emplace(key, Mark::Unseen);
    struct Frame {
        std::string_view node;
        std::set<std::string>::const_iterator next;
        std::set<std::string>::const_iterator end;
    };
    std::uint64_t loops = 0;
    for (const auto& [start, start_targets] : graph.outgoing) {
        if (marks[start] != Mark::Unseen) continue;
        bool found = false;
        std::vector<Frame> stack;
        marks[start] = Mark::OnPath;
        stack.push_back({start, start_targets.begin(), start_targets.end()});
        while (!stack.empty()) {
            // Taken anew on each round, because a push may move the frames and a pop destroys the
            // top one.
            Frame& frame = stack.back();
            if (frame.next == frame.end) {
                marks[frame.node] = Mark::Done;
                stack.pop_back();
                continue;
            }
            // The iterator advances before any push, so the search resumes at the following target
            // when it returns to this frame. `target` refers into the graph, not the frame, and
            // stays valid after the push.
            const std::string& target = *frame.next++;
            auto mark = marks.find(target);
            if (mark == marks.end()) continue;  // not a module: no node
            if (mark->second == Mark::OnPath) {
                found = true;
            } else if (mark->second == Mark::Unseen) {
                mark->second = Mark::OnPath;
                // The lookup cannot fail: the marks were made from the keys of `outgoing`, and
                // `target` has just been found among them.
                const std::set<std::string>& targets = graph.outgoing.find(target)->second;
                stack.push_back({mark->first, targets.begin(), targets.end()});
            }
        }
        // Counted per search, not per loop: if a points to b and c, and both point back to a, the
        // one search from a meets two closing edges and adds 1.
        if (found) ++loops;
    }
    return loops;
}

// Connected components among the modules and all their targets, edges followed both ways.
std::size_t count_components(const ModuleGraph& graph) {
    std::map<std::string_view, std::vector<std::string_view>> neighbours;
    for (const auto& [key, targets] : graph.outgoing) {
        // Creates an entry even without edges, so that an isolated module counts as a component of
        // its own.
        neighbours[key];
        for (const std::string& target : targets) {
            neighbours[key].push_back(target);
            // Gives bare targets an entry too, so two modules that share only an outside target
            // fall into one component.
            neighbours[target].push_back(key);
        }
    }
    std::set<std::string_view> seen;
    std::size_t components = 0;
    for (const auto& [node, unused] : neighbours) {
        if (!seen.insert(node).second) continue;
        ++components;
        std::deque<std::string_view> queue{node};
        while (!queue.empty()) {
            const std::string_view current = queue.front();
            queue.pop_front();
            for (std::string_view next : neighbours[current]) {
                // Marking a node when it is queued, not when it is taken out, keeps it from being
                // queued twice.
                if (seen.insert(next).second) queue.push_back(next);
            }
        }
    }
    return components;
}

ComplexityMetrics calculate_complexity(const std::vector<Module>& modules, const ModuleGraph& graph) {
    ComplexityMetrics out;
    if (!modules.empty()) {
        std::uint64_t depth_sum = 0, fan_in = 0, fan_out = 0;
        for (const Module& module : modules) {
            depth_sum += module.depth;
            // Here the "in" side is the number of references and the "out" side the number of
            // distinct targets, so their ratio tells how often a target is repeated: 6 references
            // to 3 targets give 2.
            fan_in += module.targets.size();
            fan_out += distinct_count(module.targets);
        }
        const double count = static_cast<double>(modules.size());
        out.average_nesting_depth = static_cast<double>(depth_sum) / count;
        const double average_in = static_cast<double>(fan_in) / count;
        const double average_out = static_cast<double>(fan_out) / count;
        // No distinct target means no reference either, so this fallback yields 0.
        out.fan_in_out_ratio = average_out == 0.0 ? average_in : average_in / average_out;
    }
    out.circular_dependencies = count_loop_searches(graph);
    if (!graph.outgoing.empty()) {
        const double n = static_cast<double>(graph.outgoing.size());
        const double e = static_cast<double>(graph.edge_count());
        const double p = static_cast<double>(std::max<std::size_t>(count_components(graph), 1));
        // Edges minus nodes plus twice the components, and at least 1. Two modules that refer to
        // each other give 2 - 2 + 2 = 2; three unconnected modules give 0 - 3 + 6 = 3. Bare
        // targets add edges and may add components, but are not in n.
        out.dependency_cyclomatic_complexity = std::max(e - n + 2.0 * p, 1.0);
    }
    return out;
}

// One of the words anywhere in the name is enough, whatever its case. Failing that, a module
// qualifies only if it has children and fewer than two of its references leave its package.
bool is_abstract(const Module& module) {
    const std::string name = lower_case_for_ascii_match(module.name);
    for (std::string_view word : {"interface", "abstract", "base", "trait", "api"}) {
        if (name.find(word) != std::string::npos) return true;
    }
    if (!module.has_children) return false;
    std::size_t outside = 0;
    for (ReferenceScope scope : module.scopes) {
        if (scope != ReferenceScope::SamePackage) ++outside;
    }
    return outside < 2;
}

StabilityMetrics calculate_stability(const std::vector<Module>& modules, const ModuleGraph& graph,
                                     const ModuleIndex& index) {
    StabilityMetrics out;
    // References arriving at a module from another one.
    std::uint64_t afferent = 0, efferent = 0, abstract_count = 0;
    for (const Module& module : modules) {
        efferent += module.targets.size();
        for (const std::string& target : module.targets) {
            const std::string* holder = index.holder(target);
            // The same references are counted from both ends: each one is efferent, and it is also
            // afferent if it lands in another module. Afferent thus never exceeds efferent, and
            // instability lies between 0.5 and 1, or is 0 without references. Four references, two
            // of them landing in other modules, give 4 / 6.
            if (holder != nullptr && *holder != module.key) ++afferent;
        }
        if (is_abstract(module)) ++abstract_count;
    }
    if (afferent + efferent > 0) {
        out.instability = static_cast<double>(efferent) / static_cast<double>(afferent + efferent);
    }
    if (!modules.empty()) {
        out.abstractness = static_cast<double>(abstract_count) / static_cast<double>(modules.size());
    }
    // Both terms lie between 0 and 1, so the distance does too.
    out.distance_from_main_sequence = std::abs(out.abstractness + out.instability - 1.0);

    const double n = static_cast<double>(graph.outgoing.size());
    const double e = static_cast<double>(graph.edge_count());
    std::size_t largest_out = 0;
    for (const auto& [key, targets] : graph.outgoing) largest_out = std::max(largest_out, targets.size());
    double spread = 0.0;
    // A positive largest count implies at least one node, so dividing by n is sound here.
    if (largest_out > 0) {
        const double average = std::max(e / n, 1.0);
        // Measures how far the busiest module exceeds the average, which is taken as at least 1.
        // Three targets against an average of 2 give 0.6 * 0.5 = 0.3, and twice the average
        // already reaches the full 0.6.
        spread = 0.6 * std::clamp(static_cast<double>(largest_out) / average - 1.0, 0.0, 1.0);
    }
    const double pairs = n * (n - 1.0);
    // Edges relative to the ordered pairs of modules; with fewer than two modules there are no
    // pairs and the term is 0. Four modules with 8 edges give 0.4 * 8 / 12, about 0.27.
    const double density = pairs == 0.0 ? 0.0 : 0.4 * e / pairs;
    // Capped because edges to bare targets are in e while those targets are not in n, so the
    // density term can exceed 0.4.
    out.change_propagation_risk = std::min(100.0 * (spread + density), 100.0);
    return out;
}

}  // namespace

MetricRecords calculate_metric_records(const Workspace& workspace, const MetricsConfig& config) {
    const std::vector<Module> modules = collect_modules(workspace, config);
    // Must come before the graph, which resolves targets through it, and is used again for the
    // stability record.
    const ModuleIndex index(modules);
    const ModuleGraph graph = build_module_graph(modules, index);
    MetricRecords records;
    records.coupling = calculate_coupling(modules);
    records.cohesion = calculate_cohesion(workspace, modules);
    records.complexity = calculate_complexity(modules, graph);
    records.stability = calculate_stability(modules, graph, index);
    return records;
}

// The two ratios carry 40 and 30 points, the two counts 15 each, and a count of 15 or more earns
// nothing. A cross-package ratio of 0.5, no external references, 3 afferent and 15 efferent give
// 20 + 30 + 12 + 0 = 62.
double coupling_score(const CouplingMetrics& c) {
    return (1.0 - c.cross_package_coupling_ratio) * 100.0 * 0.4 + (1.0 - c.external_dependency_ratio) * 100.0 * 0.3 +
           (1.0 - std::min(c.afferent_coupling / 15.0, 1.0)) * 100.0 * 0.15 +
           (1.0 - std::min(c.efferent_coupling / 15.0, 1.0)) * 100.0 * 0.15;
}

// Full marks from 30 to 300 lines. Above that, 50 points are lost per 300 lines, so 600 gives 50
// and the floor of 20 is reached at 780. Below 30 the line runs towards 80, not 100: 15 lines give
// 40, and 7.5 or fewer the floor.
double module_size_score(double s) {
    if (s >= 30.0 && s <= 300.0) return 100.0;
    if (s > 300.0) return std::max(100.0 - (s - 300.0) / 300.0 * 50.0, 20.0);
    return std::max(s / 30.0 * 80.0, 20.0);
}

// The weights add up to 1. Lack of cohesion is a fraction where less is better, so it is inverted
// and scaled to 100 first.
double cohesion_score(const CohesionMetrics& h) {
    return h.srp_adherence * 0.25 + h.module_depth_score * 0.25 + (1.0 - h.lack_of_cohesion) * 100.0 * 0.3 +
           module_size_score(h.average_module_size) * 0.2;
}

double complexity_score(const ComplexityMetrics& x) {
    const double y = x.average_nesting_depth;
    double nesting = 0.0;
    if (y <= 2.0) {
        nesting = 15.0;
    } else if (y >= 5.0) {
        nesting = 3.0;
    } else {
        // Falls evenly from 15 points at depth 2 to 3 at depth 5, meeting both outer branches
        // without a jump; 3.5 gives 60 * 0.15 = 9.
        nesting = (100.0 - (y - 2.0) / 3.0 * 80.0) * 0.15;
    }
    // A ratio of 1, where no module repeats a target, is the ideal. A workspace without references
    // has ratio 0, hence r = 1 and 84 * 0.15 = 12.6 points.
    const double r = std::abs(x.fan_in_out_ratio - 1.0);
    double fan = 0.0;
    if (r <= 0.5) {
        fan = 15.0;
    } else if (r >= 3.0) {
        fan = 3.0;
    } else {
        fan = (100.0 - (r - 0.5) / 2.5 * 80.0) * 0.15;
    }
    // Ten points per counted loop search up to 50, so this term never falls below 20 of its 40
    // points.
    const double circular = std::min(10.0 * static_cast<double>(x.circular_dependencies), 50.0);
    return (1.0 - std::min(x.dependency_cyclomatic_complexity / 20.0, 1.0)) * 100.0 * 0.3 + (100.0 - circular) * 0.4 +
           nesting + fan;
}

double stability_score(const StabilityMetrics& s) {
    const double instability = s.instability;
    // Full marks between 0.3 and 0.7, falling to 50 at either end: 0.85 gives 75.
    double i = 100.0;
    if (instability > 0.7) {
        i = 100.0 - (instability - 0.7) / 0.3 * 50.0;
    } else if (instability < 0.3) {
        i = instability / 0.3 * 50.0 + 50.0;
    }
    const double abstractness = s.abstractness;
    // The low side is stricter than the high one: abstractness 0 scores 0 and 0.1 scores 50, while
    // 1 still scores 50.
    double a = 100.0;
    if (abstractness > 0.6) {
        a = 100.0 - (abstractness - 0.6) / 0.4 * 50.0;
    } else if (abstractness < 0.2) {
        a = abstractness / 0.2 * 100.0;
    }
    return (1.0 - s.distance_from_main_sequence) * 100.0 * 0.4 + i * 0.2 + a * 0.15 +
           std::max(100.0 - s.change_propagation_risk, 0.0) * 0.25;
}

double quality_score(const MetricRecords& records, const MetricsConfig& config) {
    const double weights =
        config.coupling_weight + config.cohesion_weight + config.complexity_weight + config.stability_weight;
    // Dividing by the sum lets the weights be given on any scale, but a sum of zero has to be
    // caught first. With the defaults, partial scores of 80, 60, 70 and 50 give 24 + 15 + 17.5 +
    // 10 = 66.5.
    if (weights == 0.0) return 0.0;
    const double sum = coupling_score(records.coupling) * config.coupling_weight +
                       cohesion_score(records.cohesion) * config.cohesion_weight +
                       complexity_score(records.complexity) * config.complexity_weight +
                       stability_score(records.stability) * config.stability_weight;
    return std::clamp(sum / weights, 0.0, 100.0);
}

WorkspaceMetrics calculate_workspace_metrics(const Workspace& workspace, const MetricsConfig& config) {
    const MetricRecords records = calculate_metric_records(workspace, config);
    WorkspaceMetrics out;
    out.quality_score = quality_score(records, config);
    out.coupling = records.coupling;
    out.cohesion = records.cohesion;
    out.complexity = records.complexity;
    out.stability = records.stability;
    for (const BuildingBlock* package : workspace.packages()) {
        std::uint64_t modules = 0;
        // Counts the blocks below the package, not the package itself, in line with what the
        // module list holds.
        walk_blocks(package->children, [&](const BuildingBlock&) { ++modules; });
        // The package is copied into a workspace of its own, so its averages cover its modules
        // alone and targets in sibling packages find no holder there. Package figures therefore do
        // not add up or average to the workspace figures.
        Workspace alone;
        alone.roots.push_back(*package);
        const MetricRecords own = calculate_metric_records(alone, config);
        PackageMetrics metrics{package->name,  own.coupling,  own.cohesion,
                               own.complexity, own.stability, static_cast<double>(package->loc.value_or(0)),
                               modules};
        ++out.package_count;
        out.module_count += modules;
        out.total_loc += package->loc.value_or(0);
        out.package_metrics.push_back(std::move(metrics));
    }
    return out;
}

namespace {

// The record type selects the overload. The ordered JSON type keeps the keys in the order written,
// so reordering these lines changes the output text.
nlohmann::ordered_json record_json(const CouplingMetrics& c) {
    return nlohmann::ordered_json{{"afferent_coupling", c.afferent_coupling},
                                  {"efferent_coupling", c.efferent_coupling},
                                  {"coupling_between_objects", c.coupling_between_objects},
                                  {"cross_package_coupling_ratio", c.cross_package_coupling_ratio},
                                  {"external_dependency_ratio", c.external_dependency_ratio}};
}

nlohmann::ordered_json record_json(const CohesionMetrics& h) {
    return nlohmann::ordered_json{{"lack_of_cohesion", h.lack_of_cohesion},
                                  {"average_module_size", h.average_module_size},
                                  {"module_depth_score", h.module_depth_score},
                                  {"srp_adherence", h.srp_adherence}};
}

nlohmann::ordered_json record_json(const ComplexityMetrics& x) {
    return nlohmann::ordered_json{{"dependency_cyclomatic_complexity", x.dependency_cyclomatic_complexity},
                                  {"circular_dependencies", x.circular_dependencies},
                                  {"average_nesting_depth", x.average_nesting_depth},
                                  {"fan_in_out_ratio", x.fan_in_out_ratio}};
}

nlohmann::ordered_json record_json(const StabilityMetrics& s) {
    return nlohmann::ordered_json{{"instability", s.instability},
                                  {"abstractness", s.abstractness},
                                  {"distance_from_main_sequence", s.distance_from_main_sequence},
                                  {"change_propagation_risk", s.change_propagation_risk}};
}

}  // namespace

nlohmann::ordered_json to_ordered_json(const PackageMetrics& m) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["name"] = m.name;
    out["coupling"] = record_json(m.coupling);
    out["cohesion"] = record_json(m.cohesion);
    out["complexity"] = record_json(m.complexity);
    out["stability"] = record_json(m.stability);
    out["loc"] = m.loc;
    out["module_count"] = m.module_count;
    return out;
}

nlohmann::ordered_json to_ordered_json(const WorkspaceMetrics& m) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["quality_score"] = m.quality_score;
    out["coupling"] = record_json(m.coupling);
    out["cohesion"] = record_json(m.cohesion);
    out["complexity"] = record_json(m.complexity);
    out["stability"] = record_json(m.stability);
    out["package_count"] = m.package_count;
    out["module_count"] = m.module_count;
    out["total_loc"] = m.total_loc;
    nlohmann::ordered_json packages = nlohmann::ordered_json::array();
    // Selects the package overload, so each entry has the shape written above.
    for (const PackageMetrics& package : m.package_metrics) packages.push_back(to_ordered_json(package));
    out["package_metrics"] = std::move(packages);
    return out;
}

namespace {

// Shared by both entry points, so a workspace already read and one read from JSON yield the same
// text for the same content.
std::string metrics_text(const Workspace& workspace) {
    const WorkspaceMetrics metrics = calculate_workspace_metrics(workspace);
    log_line(fmt::format("Metrics calculated - Quality Score: {:.1f}", metrics.quality_score));
    return dump_json(to_ordered_json(metrics));
}

}  // namespace

std::string calculate_architecture_metrics(const Workspace& workspace) {
    log_line("Calculating architecture metrics");
    return metrics_text(workspace);
}

Result<std::string> calculate_architecture_metrics(std::string_view workspace_json) {
    log_line("Calculating architecture metrics");
    // The first progress line is already out at this point, so a workspace that fails to read
    // leaves that line without the one carrying the score. The reader's error is passed on as it
    // is.
    Result<Workspace> workspace = read_page_workspace(workspace_json);
    if (!workspace) return workspace.error();
    return metrics_text(*workspace);
}

}  // namespace quillmesh::core
