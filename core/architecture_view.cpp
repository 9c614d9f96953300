/*
 * Condenses a workspace and its layer rules into a view of layers, allowed dependencies, packages
 * and modules, and prints that view as Markdown or JSON. The ways of asking for a summary each
 * fill a scope (depth, expanded and hidden nodes, which edges to keep) and meet in one function,
 * which collects packages and their names once and passes them to the helpers. Module edges are
 * first recorded against the deepest visible module and resolved once the whole visible table is
 * known. Package edges are gathered separately from the same dependency references. Lists are put
 * in a fixed order while the view is built, so the renderers print them as they come.
 */
#include "core/architecture_view.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <span>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core/block_walk.hpp"
#include "core/dependency_evidence.hpp"
#include "core/markdown_text.hpp"
#include "core/validation/verdict.hpp"
#include "core/workspace_filtering.hpp"

namespace quillmesh::core {
namespace {

using Segments = std::vector<std::string_view>;

// Report lines: names from the repository are made inert (core/markdown_text.hpp).
template <typename... Args>
void linef(std::string& out, fmt::format_string<markdown_detail::inert_t<Args>...> format, Args&&... args) {
    // The arguments are what gets made inert; the format string is the report's own Markdown, so
    // markup such as "- **" belongs there and not in an argument.
    append_markdown(out, format, std::forward<Args>(args)...);
}

// A list of names as one text argument of a report line.
template <typename Range>
std::string joined(const Range& names, std::string_view separator) {
    return fmt::format("{}", fmt::join(names, separator));
}

// Builds the qualified spelling of a path: ["core", "io"] gives "core::io", and an empty path
// gives an empty string.
template <typename Range>
std::string join_segments(const Range& segments) {
    return fmt::format("{}", fmt::join(segments, "::"));
}

// Whether `prefix` is a prefix of [package] + `segments`. An empty prefix is a prefix
// of everything.
bool is_prefix_of_full_path(const NodePath& prefix, std::string_view package,
                            std::span<const std::string_view> segments) {
    // Besides ruling out longer prefixes, this keeps segments[i - 1] in range below. With package
    // "app" and segments [core, io], a prefix may have up to three entries.
    if (prefix.size() > segments.size() + 1) return false;
    if (prefix.empty()) return true;
    if (prefix[0] != package) return false;
    for (std::size_t i = 1; i < prefix.size(); ++i) {
        if (prefix[i] != segments[i - 1]) return false;
    }
    return true;
}

// With empty `segments` this tests the package itself: a hidden [app] or an empty hidden path
// matches, while [app, core] does not.
bool hidden_under(const std::vector<NodePath>& hidden_nodes, std::string_view package,
                  std::span<const std::string_view> segments) {
    for (const NodePath& hidden : hidden_nodes) {
        if (is_prefix_of_full_path(hidden, package, segments)) return true;
    }
    return false;
}

// Whether a hidden node hides the one-segment path [name].
bool hides_single(const std::vector<NodePath>& hidden_nodes, std::string_view name) {
    for (const NodePath& hidden : hidden_nodes) {
        if (hidden.empty() || (hidden.size() == 1 && hidden[0] == name)) return true;
    }
    return false;
}

// Whether the ancestor of a module path whose full path is `prefix` (package first)
// lets its children show: the depth reaches its level, or it is expanded.
bool ancestor_passes(std::span<const std::string_view> prefix, const ViewScope& scope) {
    // The prefix counts the package, so a depth of 1 shows top-level modules and a depth of 2
    // their children as well. At depth 0 no module shows unless the package is expanded.
    if (prefix.size() <= scope.depth) return true;
    if (scope.expanded_nodes.count(prefix)) return true;
    // A top-level module named like its package stands for the package itself in the
    // graph, so expanding the package expands it too.
    return prefix.size() == 2 && prefix[1] == prefix[0] && scope.expanded_nodes.count(prefix.first(1));
}

struct ModuleViews {
    std::vector<ModuleView> modules;
    std::vector<ModuleEdge> module_edges;
};

// Works in two passes. The walk fills `table` with the visible modules and notes raw edges; after
// it, edge targets are resolved against the finished table, because a target may be visited later
// than the block that refers to it.
ModuleViews build_module_views(const BuildingBlock& package, const ViewScope& scope, const PackageNameSet& names) {
    // The visible modules by module path; a later block of the same path wins its loc.
    // Visibility of a path depends only on the path, and the visible paths below a
    // package are closed under prefixes, so the walk settles it level by level and a
    // deep tree costs no more than its size.
    struct Entry {
        std::optional<std::uint64_t> loc;
        std::string name;
    };
    // Edges and levels keep pointers to the keys of this map. A std::map does not move its nodes
    // when it grows, so those pointers stay valid; a container that relocates its keys would break
    // them.
    std::map<NodePath, Entry, SegmentsLess> table;
    struct Level {
        bool chain_passes;            // every ancestor lets its children show
        bool hidden;                  // a hidden node is a prefix of the full path
        const NodePath* represented;  // the deepest visible module at or above, if any
    };
    // A stack with one entry for each step from the top-level module down to the current block, so
    // a block reads its parent's verdict instead of checking its whole path again.
    std::vector<Level> levels;
    struct RawEdge {
        const NodePath* from;
        // Points into the workspace's own reference, which must therefore outlive the resolving
        // loop below.
        const std::string* target;  // a same-package module path
    };
    std::vector<RawEdge> raw;

    // The walk is seeded with the package name, so the paths it reports start with the package;
    // the depth arithmetic and the `begin() + 1` below rely on that.
    Segments full{package.name};
    // Settles the hidden nodes of length zero and one up front, since the walk compares just those
    // as long as the current path.
    const bool package_hidden = hidden_under(scope.hidden_nodes, package.name, {});
    walk_descendants(package, full, [&](const BuildingBlock& block, const Segments& path) {
        const std::size_t depth = path.size() - 1;  // module path length
        // Drops what a finished sibling subtree left behind. For app::core::io the depth is 2, so
        // one entry stays, that of core, and this block's own entry is pushed after it. This needs
        // parents to be visited before their children.
        levels.resize(depth - 1);
        const Level parent = depth == 1 ? Level{true, package_hidden, nullptr} : levels[depth - 2];
        // The first `depth` entries of the path are the parent's full path. One closed ancestor
        // closes all that lies below it, even when a deeper node is expanded.
        Level level{parent.chain_passes && ancestor_passes(std::span(path).first(depth), scope), parent.hidden,
                    parent.represented};
        if (!level.hidden) {
            // Comparing equal lengths is enough: a shorter hidden prefix was already matched at an
            // ancestor and is inherited through `parent.hidden`.
            for (const NodePath& hidden : scope.hidden_nodes) {
                if (hidden.size() == path.size() && std::equal(hidden.begin(), hidden.end(), path.begin())) {
                    level.hidden = true;
                    break;
                }
            }
        }
        if (level.chain_passes && !level.hidden) {
            // The key leaves out the package name, which matches how `module_path` targets are
            // split and looked up later.
            auto [it, inserted] = table.try_emplace(NodePath(path.begin() + 1, path.end()));
            it->second.loc = block.loc;
            if (inserted) it->second.name = join_segments(it->first);
            // A block that is too deep to show keeps its parent's value instead, so its
            // dependencies are credited to the closest visible module above it.
            level.represented = &it->first;
        }
        levels.push_back(level);
        // A hidden block gives no edges at all, although a visible ancestor may exist; without the
        // first test its dependencies would show up as that ancestor's. A null `represented` means
        // nothing visible could carry the edge.
        if (level.hidden || level.represented == nullptr) return;
        for (const DependencyReference& reference : block.dependencies) {
            if (!reference.module_path) continue;
            if (reference.classify(package.name, names) != ReferenceScope::SamePackage) continue;
            raw.push_back(RawEdge{level.represented, &*reference.module_path});
        }
    });

    ModuleViews out;
    out.modules.reserve(table.size());
    for (const auto& [module, entry] : table) out.modules.push_back(ModuleView{entry.name, entry.loc});
    // No edges are lost here: a raw edge is recorded only with a visible module as its source, so
    // an empty table means `raw` is empty too.
    if (table.empty()) return out;

    // The deepest visible module at or above a target path stands for it.
    auto representative = [&](std::span<const std::string_view> segments) -> const NodePath* {
        // The length is unsigned, so the loop has to stop at 1. With just core visible,
        // core::io::read is tried at lengths 3, 2 and 1 and ends at core; an empty path gives
        // null.
        for (std::size_t length = segments.size(); length >= 1; --length) {
            auto it = table.find(segments.first(length));
            if (it != table.end()) return &it->first;
        }
        return nullptr;
    };
    // Pointers serve as identities because each visible path has one key in the table. Their order
    // follows memory addresses, which is why the names are sorted afterwards.
    std::set<std::pair<const NodePath*, const NodePath*>> distinct;
    Segments target;
    for (const RawEdge& edge : raw) {
        split_qualified_name(*edge.target, target);
        // Must come before the lookup of a representative. With [app, core, io] hidden, a
        // reference to core::io::read is dropped here; otherwise it would be reported as an edge
        // to core.
        if (hidden_under(scope.hidden_nodes, package.name, target)) continue;
        const NodePath* to = representative(target);
        // Drops targets with no visible module, and edges whose two ends fold into one module,
        // such as core::io to core::net when just core is visible.
        if (to == nullptr || to == edge.from) continue;
        distinct.emplace(edge.from, to);
    }
    // The views refer to the names held in `table`, so the edges are copied into strings before
    // this function returns.
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    pairs.reserve(distinct.size());
    for (const auto& [from, to] : distinct)
        pairs.emplace_back(table.find(*from)->second.name, table.find(*to)->second.name);
    std::sort(pairs.begin(), pairs.end());
    out.module_edges.reserve(pairs.size());
    for (const auto& [from, to] : pairs) out.module_edges.push_back(ModuleEdge{std::string(from), std::string(to)});
    return out;
}

// A layer takes precedence over a path when both are set; a selector with neither is shown as "*".
std::string summary_selector_label(const DependencySelector& selector) {
    if (selector.layer) return *selector.layer;
    if (selector.workspace_path) return join_segments(*selector.workspace_path);
    return "*";
}

// Only one-segment paths match a package. A layer path such as [app, core] does not put app in the
// layer.
bool lists_package(const Layer& layer, std::string_view package) {
    for (const WorkspacePath& path : layer.workspace_paths) {
        if (path.size() == 1 && path[0] == package) return true;
    }
    return false;
}

// Layers keep their configuration order and stay in the result even without packages. A package
// listed in several layers appears under each of them, whereas its own summary names just one.
std::vector<LayerView> build_layer_views(const std::vector<const BuildingBlock*>& packages, const RuleConfig& rules) {
    std::vector<LayerView> out;
    out.reserve(rules.layers.size());
    for (const Layer& layer : rules.layers) {
        LayerView view{layer.name, layer.description, {}};
        for (const BuildingBlock* package : packages) {
            if (lists_package(layer, package->name)) view.packages.push_back(package->name);
        }
        std::sort(view.packages.begin(), view.packages.end());
        out.push_back(std::move(view));
    }
    return out;
}

RuleView rule_view_from(const DependencyRule& rule) {
    return RuleView{summary_selector_label(rule.from), summary_selector_label(rule.to), rule.description};
}

std::vector<PackageSummary> build_package_summaries(const std::vector<const BuildingBlock*>& packages,
                                                    const RuleConfig& rules, const ViewScope& scope,
                                                    const PackageNameSet& names) {
    // The first layer, in configuration order, that lists each one-segment path.
    std::unordered_map<std::string_view, const std::string*> layer_of;
    for (const Layer& layer : rules.layers) {
        for (const WorkspacePath& path : layer.workspace_paths) {
            // try_emplace leaves an existing entry alone, which is what makes the first layer win.
            // The stored pointers refer to `rules`, so no layer may be moved while the map is in
            // use.
            if (path.size() == 1) layer_of.try_emplace(path[0], &layer.name);
        }
    }
    std::vector<PackageSummary> out;
    out.reserve(packages.size());
    for (const BuildingBlock* package : packages) {
        ModuleViews views = build_module_views(*package, scope, names);
        // Module edges are computed either way; turning local dependencies off removes them here
        // and leaves the module list as it is.
        if (!scope.local) views.module_edges.clear();
        auto layer = layer_of.find(package->name);
        out.push_back(PackageSummary{
            package->name, layer == layer_of.end() ? std::nullopt : std::optional<std::string>(*layer->second),
            package->loc, std::move(views.modules), std::move(views.module_edges)});
    }
    // The stable sort keeps packages of the same name in workspace order, so repeated runs on the
    // same input give the same list.
    std::stable_sort(out.begin(), out.end(),
                     [](const PackageSummary& a, const PackageSummary& b) { return a.name < b.name; });
    return out;
}

// Edge lines grouped by source, groups in the order of each source's first edge.
template <typename Edge>
void grouped_edge_lines(std::string& out, const std::vector<Edge>& edges, std::string_view prefix) {
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> groups;
    // Maps a source to its position in `groups`, not to a pointer, because the vector may
    // reallocate as groups are added. Edges a→b, a→c, d→b become the lines "a → b, c" and "d → b".
    std::unordered_map<std::string_view, std::size_t> index;
    for (const Edge& edge : edges) {
        auto [it, inserted] = index.try_emplace(edge.from, groups.size());
        if (inserted) groups.push_back({edge.from, {}});
        groups[it->second].second.push_back(edge.to);
    }
    for (const auto& [from, targets] : groups) linef(out, "- {}{} → {}\n", prefix, from, joined(targets, ", "));
}

template <typename Edge>
nlohmann::ordered_json edge_json(const Edge& edge) {
    nlohmann::ordered_json out;
    out["from"] = edge.from;
    out["to"] = edge.to;
    return out;
}

}  // namespace

// Returns a pruned copy and leaves the input untouched. Hidden nodes longer than one segment have
// no effect here; they are applied to modules while each package is summarized.
Workspace ViewScope::without_hidden_packages(const Workspace& workspace, const std::vector<NodePath>& hidden_nodes) {
    Workspace out;
    for (const BuildingBlock& root : workspace.roots) {
        if (root.kind != BuildingBlockKind::Workspace) {
            if (!hides_single(hidden_nodes, root.name)) out.roots.push_back(root);
            continue;
        }
        // Group roots are matched with a "ws:" prefix, so hiding [tools] removes a package called
        // tools but not a group of that name, which needs [ws:tools].
        if (hides_single(hidden_nodes, "ws:" + root.name)) continue;
        BuildingBlock group = root;
        group.children.clear();
        for (const BuildingBlock& child : root.children) {
            if (!hides_single(hidden_nodes, child.name)) group.children.push_back(child);
        }
        // A group left without children is dropped, including one that had none to begin with.
        if (!group.children.empty()) out.roots.push_back(std::move(group));
    }
    return out;
}

ArchitectureView ArchitectureView::summarize_with_depth(const Workspace& workspace, const RuleConfig& rules,
                                                        std::uint8_t depth) {
    ViewScope scope;
    scope.depth = depth;
    return summarize_scoped(workspace, rules, scope);
}

// Whether the workspace has group roots is read from the unfiltered input, so filtering cannot
// change the meaning of the depth. With groups, a view depth of 3 becomes 2, and 0 stays 0 instead
// of wrapping round.
ArchitectureView ArchitectureView::summarize_with_view(const Workspace& workspace, const RuleConfig& rules,
                                                       const ViewConfig& view) {
    const bool grouped = std::any_of(workspace.roots.begin(), workspace.roots.end(), [](const BuildingBlock& root) {
        return root.kind == BuildingBlockKind::Workspace;
    });
    ViewScope scope;
    if (view.expanded_nodes) scope.expanded_nodes.insert(view.expanded_nodes->begin(), view.expanded_nodes->end());
    if (view.deselected_nodes) scope.hidden_nodes = *view.deselected_nodes;
    // Group roots count as a level of the graph's depth, not of the summary's.
    scope.depth = grouped ? (view.depth > 0 ? view.depth - 1 : 0) : view.depth;
    scope.cross_packages = view.dependency_config.cross_packages;
    scope.local = view.dependency_config.local;

    // Packages are filtered and hidden ones removed before the summary, so layers, package edges
    // and the set of known names are all built from what is left.
    WorkspaceFilterConfig filter;
    filter.selected_packages = view.selected_packages;
    filter.min_loc = view.min_loc;
    filter.max_loc = view.max_loc;
    const Workspace filtered =
        ViewScope::without_hidden_packages(filter_workspace(workspace, filter), scope.hidden_nodes);
    return summarize_scoped(filtered, rules, scope);
}

// The package pointers refer into `workspace`, which has to stay unchanged until the view is
// complete. When cross-package dependencies are off, `package_edges` stays empty and its Markdown
// section disappears.
ArchitectureView ArchitectureView::summarize_scoped(const Workspace& workspace, const RuleConfig& rules,
                                                    const ViewScope& scope) {
    const std::vector<const BuildingBlock*> packages = workspace.packages();
    const PackageNameSet names = workspace.package_names();
    ArchitectureView view;
    view.layers = build_layer_views(packages, rules);
    view.rules.reserve(rules.rules.size());
    for (const DependencyRule& rule : rules.rules) view.rules.push_back(rule_view_from(rule));
    view.packages = build_package_summaries(packages, rules, scope, names);
    if (scope.cross_packages) view.package_edges = collect_package_edges(workspace);
    return view;
}

std::vector<PackageEdge> collect_package_edges(const Workspace& workspace) {
    const std::vector<const BuildingBlock*> packages = workspace.packages();
    const PackageSpellings spellings(packages);
    const PackageNameSet names = workspace.package_names();

    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    std::vector<const std::string*> targets;
    Segments path;
    // The lookup cache starts afresh for each package, because how a reference is classified
    // depends on the package that holds it.
    for (const BuildingBlock* package : packages) {
        // References repeat the same target many times; look each spelling up once.
        std::unordered_map<std::string_view, const std::string*> resolved;
        targets.clear();
        // The callback ignores the path, so `path` is just working storage here and is not seeded
        // with the package name as it is for module views.
        walk_descendants(*package, path, [&](const BuildingBlock& block, const Segments&) {
            for (const DependencyReference& reference : block.dependencies) {
                auto known = resolved.find(reference.package);
                if (known == resolved.end()) {
                    const std::string* target = nullptr;
                    if (reference.classify(package->name, names) == ReferenceScope::WorkspacePackage) {
                        target = spellings.find(reference.package);
                    }
                    // A package that refers to itself gives no edge; the comparison uses the
                    // resolved name, not the spelling in the reference.
                    if (target != nullptr && *target == package->name) target = nullptr;
                    // Null results are cached too, so an external or unknown name is classified
                    // once per package. Two spellings of one target can both be pushed to
                    // `targets`; the sort and unique step below removes the repeat.
                    known = resolved.emplace(reference.package, target).first;
                    if (target != nullptr) targets.push_back(target);
                }
            }
        });
        for (const std::string* target : targets) pairs.emplace_back(package->name, *target);
    }
    // Two packages of one name give their edges once.
    std::sort(pairs.begin(), pairs.end());
    // std::unique removes adjacent equals only, so it depends on the sort just before it.
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<PackageEdge> out;
    out.reserve(pairs.size());
    for (const auto& [from, to] : pairs) out.push_back(PackageEdge{std::string(from), std::string(to)});
    return out;
}

std::string ArchitectureView::to_markdown() const {
    return "# Architecture\n" + config_sections_markdown() + package_sections_markdown();
}

// Each section starts with a line feed of its own and is left out when its list is empty, so
// sections can be joined without extra separators.
std::string ArchitectureView::config_sections_markdown() const {
    std::string out;
    if (!layers.empty()) {
        out += "\n## Layers\n";
        for (const LayerView& layer : layers) {
            if (layer.description) {
                linef(out, "- **{}** — {}\n", layer.name, *layer.description);
            } else {
                linef(out, "- **{}**\n", layer.name);
            }
            if (!layer.packages.empty()) linef(out, "  - {}\n", joined(layer.packages, ", "));
        }
    }
    if (!rules.empty()) {
        out += "\n## Allowed dependencies\n";
        for (const RuleView& rule : rules) {
            if (rule.description) {
                linef(out, "- {} → {} — {}\n", rule.from, rule.to, *rule.description);
            } else {
                linef(out, "- {} → {}\n", rule.from, rule.to);
            }
        }
    }
    return out;
}

std::string ArchitectureView::package_sections_markdown() const {
    std::string out;
    if (!packages.empty()) {
        out += "\n## Packages\n";
        for (const PackageSummary& package : packages) {
            if (package.layer && package.loc) {
                linef(out, "- {} ({}, {} LOC)\n", package.name, *package.layer, *package.loc);
            } else if (package.loc) {
                linef(out, "- {} ({} LOC)\n", package.name, *package.loc);
            } else if (package.layer) {
                linef(out, "- {} ({})\n", package.name, *package.layer);
            } else {
                linef(out, "- {}\n", package.name);
            }
            for (const ModuleView& module : package.modules) {
                // The nesting level comes from the number of "::" in the name: core has none and
                // is indented by 2 spaces under its package, core::io::read has two and is
                // indented by 6 and shown as "read". The bullets nest properly only if parents are
                // listed before their children.
                std::size_t separators = 0;
                for (std::size_t at = module.name.find("::"); at != std::string::npos;
                     at = module.name.find("::", at + 2)) {
                    ++separators;
                }
                const std::size_t last = module.name.rfind("::");
                const std::string_view short_name = last == std::string::npos
                                                        ? std::string_view(module.name)
                                                        : std::string_view(module.name).substr(last + 2);
                const std::string indent(2 * (separators + 1), ' ');
                if (module.loc) {
                    linef(out, "{}- {} ({} LOC)\n", indent, short_name, *module.loc);
                } else {
                    linef(out, "{}- {}\n", indent, short_name);
                }
            }
        }
    }
    if (!package_edges.empty()) {
        out += "\n## Package dependencies\n";
        grouped_edge_lines(out, package_edges, "");
    }
    // The package name is put before module edges only when more than one package has them: a
    // single package gives "core → io", two or more give "app: core → io".
    const std::size_t with_edges = static_cast<std::size_t>(std::count_if(
        packages.begin(), packages.end(), [](const PackageSummary& p) { return !p.module_edges.empty(); }));
    if (with_edges > 0) {
        out += "\n## Module dependencies\n";
        for (const PackageSummary& package : packages) {
            if (package.module_edges.empty()) continue;
            const std::string prefix = with_edges == 1 ? std::string() : fmt::format("{}: ", package.name);
            grouped_edge_lines(out, package.module_edges, prefix);
        }
    }
    return out;
}

// An absent description leaves its key out, while `packages` is written even when empty.
// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the output.
nlohmann::ordered_json to_ordered_json(const LayerView& layer) {
    nlohmann::ordered_json out;
    out["name"] = layer.name;
    if (layer.description) out["description"] = *layer.description;
    out["packages"] = layer.packages;
    return out;
}

nlohmann::ordered_json to_ordered_json(const RuleView& rule) {
    nlohmann::ordered_json out;
    out["from"] = rule.from;
    out["to"] = rule.to;
    if (rule.description) out["description"] = *rule.description;
    return out;
}

nlohmann::ordered_json to_ordered_json(const ModuleView& module) {
    nlohmann::ordered_json out;
    out["name"] = module.name;
    if (module.loc) out["loc"] = *module.loc;
    return out;
}

nlohmann::ordered_json to_ordered_json(const ModuleEdge& edge) { return edge_json(edge); }

nlohmann::ordered_json to_ordered_json(const PackageEdge& edge) { return edge_json(edge); }

// Absent values and empty lists are left out here, so a reader must take a missing `modules` or
// `module_edges` key as an empty list.
nlohmann::ordered_json to_ordered_json(const PackageSummary& package) {
    nlohmann::ordered_json out;
    out["name"] = package.name;
    if (package.layer) out["layer"] = *package.layer;
    if (package.loc) out["loc"] = *package.loc;
    if (!package.modules.empty()) {
        nlohmann::ordered_json modules = nlohmann::ordered_json::array();
        for (const ModuleView& module : package.modules) modules.push_back(to_ordered_json(module));
        out["modules"] = std::move(modules);
    }
    if (!package.module_edges.empty()) {
        nlohmann::ordered_json edges = nlohmann::ordered_json::array();
        for (const ModuleEdge& edge : package.module_edges) edges.push_back(to_ordered_json(edge));
        out["module_edges"] = std::move(edges);
    }
    return out;
}

nlohmann::ordered_json to_ordered_json(const ArchitectureView& view) {
    auto list = [](const auto& items) {
        // Starting from array() makes an empty list come out as [] and not null, so the four
        // top-level keys always hold arrays.
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& item : items) out.push_back(to_ordered_json(item));
        return out;
    };
    nlohmann::ordered_json out;
    out["layers"] = list(view.layers);
    out["rules"] = list(view.rules);
    out["packages"] = list(view.packages);
    out["package_edges"] = list(view.package_edges);
    return out;
}

}  // namespace quillmesh::core
