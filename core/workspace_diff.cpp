#include "core/workspace_diff.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/block_walk.hpp"
#include "core/markdown_text.hpp"

namespace quillmesh::core {

namespace {

const std::vector<BuildingBlock> kNoBlocks;

std::string_view first_segment(std::string_view name) { return name.substr(0, name.find("::")); }

// Splits an edge key at its first "=>"; keys without one are not edges.
std::optional<std::pair<std::string_view, std::string_view>> split_edge_key(std::string_view key) {
    const std::size_t pos = key.find("=>");
    if (pos == std::string_view::npos) return std::nullopt;
    return std::make_pair(key.substr(0, pos), key.substr(pos + 2));
}

DiffStatus status_of(bool in_base, bool in_head) {
    if (in_base && in_head) return DiffStatus::Unchanged;
    return in_head ? DiffStatus::Added : DiffStatus::Removed;
}

// What decides whether two references are the same one when the dependency lists of
// both sides are merged: the location takes no part.
struct ReferenceKey {
    std::string_view package;
    std::optional<std::string_view> module_path;
    std::string_view item;

    bool operator==(const ReferenceKey&) const = default;
};

struct ReferenceKeyHash {
    std::size_t operator()(const ReferenceKey& key) const {
        const std::hash<std::string_view> h;
        std::size_t seed = h(key.package);
        seed ^= h(key.item) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        if (key.module_path) seed ^= h(*key.module_path) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

ReferenceKey key_of(const DependencyReference& reference) {
    std::optional<std::string_view> module_path;
    if (reference.module_path) module_path = *reference.module_path;
    return ReferenceKey{reference.package, module_path, reference.item};
}

// Head's references in head's order, duplicates kept; then each of base's references
// that the list does not hold yet, so a reference on both sides keeps head's location.
// `same` tells that both blocks exist and hold equal reference lists.
std::vector<DependencyReference> merge_dependencies(const BuildingBlock* base, const BuildingBlock* head, bool same) {
    const std::size_t base_count = base != nullptr ? base->dependencies.size() : 0;
    const std::size_t head_count = head != nullptr ? head->dependencies.size() : 0;
    std::vector<DependencyReference> out;
    if (head != nullptr) out = head->dependencies;
    // Most blocks of a comparison did not change: then every base reference is there.
    if (base_count == 0 || same) return out;
    // No reallocation below: the keys point into the list's own strings.
    out.reserve(base_count + head_count);
    std::unordered_set<ReferenceKey, ReferenceKeyHash> present;
    present.reserve(base_count + head_count);
    for (const DependencyReference& reference : out) present.insert(key_of(reference));
    for (const DependencyReference& reference : base->dependencies) {
        if (present.count(key_of(reference)) != 0) continue;
        out.push_back(reference);
        present.insert(key_of(out.back()));
    }
    return out;
}

// Resolves the package part of edge targets, once per distinct spelling: the package
// names of a comparison are few, its references many.
class TargetResolver {
public:
    explicit TargetResolver(const PackageNameMap& package_names) : package_names_(package_names) {}

    // The referenced package in the workspace's spelling, or as written.
    const std::string& package(const std::string& written) {
        auto [it, added] = resolved_.try_emplace(written, &written);
        if (added) {
            const auto found = package_names_.find(normalize_package_name(written));
            if (found != package_names_.end()) it->second = &found->second;
        }
        return *it->second;
    }

    // Scratch space of `record_edges`, kept between blocks.
    std::string buffer;
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, unsigned>> spans;
    std::vector<std::pair<std::string_view, unsigned>> targets;

private:
    const PackageNameMap& package_names_;
    // Keyed by views of the scans' own strings, which outlive the comparison.
    std::unordered_map<std::string_view, const std::string*> resolved_;
};

void record_edges(const std::string& source, const BuildingBlock* base, const BuildingBlock* head, bool same,
                  TargetResolver& resolver, StatusMap& edge_status) {
    // (target, side): 1 for base, 2 for head. Several references to one target count
    // once. The targets of one block are written into one buffer and sorted as views,
    // so no text is built per reference; a block holds few references, so a sorted list
    // beats a hash set here.
    std::string& buffer = resolver.buffer;
    auto& spans = resolver.spans;
    auto& targets = resolver.targets;
    buffer.clear();
    spans.clear();
    targets.clear();
    auto add = [&](const BuildingBlock& block, unsigned side) {
        for (const DependencyReference& reference : block.dependencies) {
            const std::size_t start = buffer.size();
            buffer.append(resolver.package(reference.package));
            if (reference.module_path) buffer.append("::").append(*reference.module_path);
            spans.emplace_back(std::make_pair(start, buffer.size() - start), side);
        }
    };
    if (same) {
        add(*head, 3U);  // equal reference lists name equal targets: one side says it all
    } else {
        if (base != nullptr) add(*base, 1U);
        if (head != nullptr) add(*head, 2U);
    }
    for (const auto& [span, side] : spans)
        targets.emplace_back(std::string_view(buffer).substr(span.first, span.second), side);
    std::sort(targets.begin(), targets.end());
    for (std::size_t i = 0; i < targets.size();) {
        unsigned sides = 0;
        std::size_t j = i;
        for (; j < targets.size() && targets[j].first == targets[i].first; ++j) sides |= targets[j].second;
        std::string key;
        key.reserve(source.size() + 2 + targets[i].first.size());
        key.append(source).append("=>").append(targets[i].first);
        edge_status.insert_or_assign(std::move(key), status_of((sides & 1U) != 0, (sides & 2U) != 0));
        i = j;
    }
}

// One level of the merge still being worked through: its names in byte order with the
// block of each side, and the list the merged blocks go to.
struct PendingLevel {
    std::vector<std::pair<const BuildingBlock*, const BuildingBlock*>> entries;  // (base, head)
    std::string prefix;
    std::vector<BuildingBlock>* out = nullptr;
    std::size_t next = 0;
};

PendingLevel pending_level(const std::vector<BuildingBlock>& base, const std::vector<BuildingBlock>& head,
                           std::string prefix, std::vector<BuildingBlock>* out) {
    struct Named {
        std::string_view name;
        const BuildingBlock* block;
        bool from_head;
    };
    std::vector<Named> named;
    named.reserve(base.size() + head.size());
    for (const BuildingBlock& block : base) named.push_back(Named{block.name, &block, false});
    for (const BuildingBlock& block : head) named.push_back(Named{block.name, &block, true});
    // Stable: within one name the input order stays, so the later of two same-named
    // siblings of one side is the one kept below.
    std::stable_sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
    PendingLevel level;
    for (std::size_t i = 0; i < named.size();) {
        std::pair<const BuildingBlock*, const BuildingBlock*> sides{nullptr, nullptr};
        std::size_t j = i;
        for (; j < named.size() && named[j].name == named[i].name; ++j)
            (named[j].from_head ? sides.second : sides.first) = named[j].block;
        level.entries.push_back(sides);
        i = j;
    }
    level.prefix = std::move(prefix);
    level.out = out;
    out->reserve(level.entries.size());
    return level;
}

}  // namespace

std::string_view diff_status_name(DiffStatus status) {
    switch (status) {
        case DiffStatus::Added: return "added";
        case DiffStatus::Removed: return "removed";
        case DiffStatus::Unchanged: break;
    }
    return "unchanged";
}

std::vector<std::pair<std::string_view, DiffStatus>> sorted_entries(const StatusMap& statuses) {
    std::vector<std::pair<std::string_view, DiffStatus>> out(statuses.begin(), statuses.end());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

std::string target_qname(const DependencyReference& reference, const PackageNameMap& package_names) {
    const auto found = package_names.find(normalize_package_name(reference.package));
    std::string out = found != package_names.end() ? found->second : reference.package;
    if (reference.module_path) out.append("::").append(*reference.module_path);
    return out;
}

std::vector<BuildingBlock> merge_level(const std::vector<BuildingBlock>& base, const std::vector<BuildingBlock>& head,
                                       const std::string& prefix, const PackageNameMap& package_names,
                                       StatusMap& node_status, StatusMap& edge_status) {
    // Module trees can be arbitrarily deep, so the levels below wait on an explicit
    // stack instead of the call stack. The walk is the same depth-first, name-ordered
    // one a recursion would make: a block's status, then its edges, then its subtree,
    // then its next sibling.
    TargetResolver resolver(package_names);
    std::vector<BuildingBlock> merged;
    std::vector<PendingLevel> stack;
    stack.push_back(pending_level(base, head, prefix, &merged));
    while (!stack.empty()) {
        PendingLevel& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        const auto [b, h] = level.entries[level.next++];
        const BuildingBlock& node = h != nullptr ? *h : *b;

        std::string qname = level.prefix;
        if (node.kind != BuildingBlockKind::Workspace) {
            if (!qname.empty()) qname.append("::");
            qname.append(node.name);
            node_status.insert_or_assign(qname, status_of(b != nullptr, h != nullptr));
        }
        // Most blocks of a comparison did not change: their lists are compared once.
        const bool same = b != nullptr && h != nullptr && b->dependencies == h->dependencies;
        record_edges(qname, b, h, same, resolver, edge_status);

        BuildingBlock block = BuildingBlock::with_path(node.name, node.path, node.kind, node.language);
        block.loc = node.loc;
        block.dependencies = merge_dependencies(b, h, same);
        // The subtree is filled before any later sibling is appended to this list, so
        // the address of its children list stays valid while it is worked on.
        std::vector<BuildingBlock>* out = level.out;
        out->push_back(std::move(block));
        stack.push_back(pending_level(b != nullptr ? b->children : kNoBlocks, h != nullptr ? h->children : kNoBlocks,
                                      std::move(qname), &out->back().children));
    }
    return merged;
}

WorkspaceDiff WorkspaceDiff::compare(const Workspace& base, const Workspace& head) {
    PackageNameMap package_names;
    for (const BuildingBlock* package : base.packages())
        package_names.insert_or_assign(normalize_package_name(package->name), package->name);
    for (const BuildingBlock* package : head.packages())
        package_names.insert_or_assign(normalize_package_name(package->name), package->name);

    // Room for every entry up front: the maps grow to hundreds of thousands of keys,
    // and each growth would relink all of them.
    std::size_t blocks = 0;
    std::size_t references = 0;
    for (const Workspace* side : {&base, &head})
        walk_blocks(std::span<const BuildingBlock>(side->roots), [&](const BuildingBlock& block) {
            ++blocks;
            references += block.dependencies.size();
        });
    WorkspaceDiff diff;
    diff.node_status.reserve(blocks / 2 + 1);
    diff.edge_status.reserve(references / 2 + 1);
    diff.union_.roots =
        merge_level(base.roots, head.roots, std::string(), package_names, diff.node_status, diff.edge_status);
    return diff;
}

std::string depth1(std::string_view qualified_name) {
    const std::size_t first = qualified_name.find("::");
    if (first == std::string_view::npos) return std::string(qualified_name);
    const std::size_t second = qualified_name.find("::", first + 2);
    return std::string(qualified_name.substr(0, second));
}

std::vector<BuildingBlock> prune(const std::vector<BuildingBlock>& blocks,
                                 const std::unordered_set<std::string>& keep) {
    std::vector<BuildingBlock> out;
    for (const BuildingBlock& block : blocks) {
        if (block.kind != BuildingBlockKind::Workspace) {
            if (keep.count(block.name) != 0) out.push_back(block);
            continue;
        }
        // Workspace blocks only group packages, so this recursion is as deep as the
        // grouping, never as deep as a module tree.
        std::vector<BuildingBlock> children = prune(block.children, keep);
        if (children.empty()) continue;
        BuildingBlock kept = copy_without_children(block);
        kept.children = std::move(children);
        out.push_back(std::move(kept));
    }
    return out;
}

WorkspaceDiff WorkspaceDiff::focus() const {
    // Views into this comparison's own keys.
    std::unordered_set<std::string_view> changed;
    for (const auto& [name, status] : node_status)
        if (status != DiffStatus::Unchanged) changed.insert(first_segment(name));

    struct PackageEdge {
        std::string_view source;
        std::string_view target;
        DiffStatus status;
    };
    std::vector<PackageEdge> edges;
    edges.reserve(edge_status.size());
    for (const auto& [key, status] : edge_status) {
        const auto split = split_edge_key(key);
        if (!split) continue;
        edges.push_back(PackageEdge{first_segment(split->first), first_segment(split->second), status});
    }
    for (const PackageEdge& edge : edges) {
        if (edge.status == DiffStatus::Unchanged) continue;
        changed.insert(edge.source);
        changed.insert(edge.target);
    }
    // One hop from the changed packages, and no further: only `changed` is consulted.
    std::unordered_set<std::string_view> reached = changed;
    for (const PackageEdge& edge : edges) {
        if (changed.count(edge.source) != 0) reached.insert(edge.target);
        if (changed.count(edge.target) != 0) reached.insert(edge.source);
    }
    std::unordered_set<std::string> keep;
    for (const std::string_view name : reached) keep.emplace(name);

    WorkspaceDiff out;
    out.union_.roots = prune(union_.roots, keep);
    out.node_status = node_status;
    out.edge_status = edge_status;
    return out;
}

// ---- Report --------------------------------------------------------------------------

namespace {

constexpr std::size_t kSectionLimit = 25;

std::string_view change_word(DiffStatus status) { return status == DiffStatus::Added ? "new" : "removed"; }

void write_section(std::string& out, std::string_view title, std::string_view note,
                   const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    out += fmt::format("\n## {}\n", title);
    if (!note.empty()) out += fmt::format("{}\n", note);
    const std::size_t shown = std::min(lines.size(), kSectionLimit);
    // The lines hold names from the repository.
    for (std::size_t i = 0; i < shown; ++i) append_markdown(out, "- {}\n", lines[i]);
    if (lines.size() > kSectionLimit) out += fmt::format("- … and {} more\n", lines.size() - kSectionLimit);
}

}  // namespace

std::string WorkspaceDiff::render_markdown(std::string_view base_label, std::string_view head_label) const {
    const std::string title = fmt::format("{} → {}", base_label, head_label);

    std::unordered_set<std::string_view> package_names;
    for (const BuildingBlock* package : union_.packages()) package_names.insert(package->name);

    // Edges to packages outside the merged tree take no part in the report, and edges
    // inside one package show in no section: only the edges between two packages are
    // kept, most edges of a comparison being dropped before any look-up. Every list
    // below is sorted on its own, so the edges need no order of their own here.
    struct Triple {
        std::string_view source;
        std::string_view target;
        std::string_view source_package;
        std::string_view target_package;
        DiffStatus status;
    };
    std::vector<Triple> triples;
    // Edges inside one package are left out, but said to be: a reviewer told "no
    // changes" must not miss hundreds of new imports (or one that closes a loop) there.
    // Those of a package that is new or removed as a whole go with its own line.
    std::size_t inside_added = 0;
    std::size_t inside_removed = 0;
    std::unordered_map<std::string_view, bool> both_sides;  // per package, looked up once
    auto on_both_sides = [&](std::string_view package) {
        auto [entry, fresh] = both_sides.try_emplace(package, true);
        if (fresh) {
            const auto it = node_status.find(std::string(package));
            entry->second = it == node_status.end() || it->second == DiffStatus::Unchanged;
        }
        return entry->second;
    };
    for (const auto& [key, status] : edge_status) {
        const auto split = split_edge_key(key);
        if (!split) continue;
        const std::string_view source_package = first_segment(split->first);
        const std::string_view target_package = first_segment(split->second);
        if (package_names.count(target_package) == 0) continue;
        if (source_package == target_package) {
            if (on_both_sides(source_package)) {
                inside_added += status == DiffStatus::Added;
                inside_removed += status == DiffStatus::Removed;
            }
            continue;
        }
        triples.push_back(Triple{split->first, split->second, source_package, target_package, status});
    }

    using Pair = std::pair<std::string_view, std::string_view>;
    struct PairHash {
        std::size_t operator()(const Pair& pair) const {
            const std::hash<std::string_view> h;
            return h(pair.first) * 31U + h(pair.second);
        }
    };
    // Per package pair the sides it is on: 1 for base, 2 for head.
    std::unordered_map<Pair, unsigned, PairHash> pair_sides;
    for (const Triple& t : triples) {
        unsigned& sides = pair_sides[Pair{t.source_package, t.target_package}];
        if (t.status != DiffStatus::Added) sides |= 1U;
        if (t.status != DiffStatus::Removed) sides |= 2U;
    }
    std::vector<Pair> base_only;
    std::vector<Pair> head_only;
    for (const auto& [pair, sides] : pair_sides) {
        if (sides == 1U) base_only.push_back(pair);
        if (sides == 2U) head_only.push_back(pair);
    }
    std::sort(base_only.begin(), base_only.end());
    std::sort(head_only.begin(), head_only.end());
    std::vector<std::string> package_lines;
    for (const Pair& pair : head_only) package_lines.push_back(fmt::format("{} → {} (new)", pair.first, pair.second));
    for (const Pair& pair : base_only)
        package_lines.push_back(fmt::format("{} → {} (removed)", pair.first, pair.second));

    // Module-level changes inside a package dependency that both sides have.
    std::vector<std::tuple<DiffStatus, std::string, std::string>> module_changes;
    for (const Triple& t : triples) {
        if (t.status == DiffStatus::Unchanged) continue;
        if (pair_sides.at(Pair{t.source_package, t.target_package}) != 3U) continue;
        module_changes.emplace_back(t.status, depth1(t.source), depth1(t.target));
    }
    std::sort(module_changes.begin(), module_changes.end());
    module_changes.erase(std::unique(module_changes.begin(), module_changes.end()), module_changes.end());
    std::vector<std::string> module_lines;
    for (const auto& [status, source, target] : module_changes)
        module_lines.push_back(fmt::format("{} → {} ({})", source, target, change_word(status)));

    // A block whose ancestor changed the same way is told by that ancestor alone.
    std::vector<std::pair<DiffStatus, std::string_view>> components;
    for (const auto& [name, status] : node_status) {
        if (status == DiffStatus::Unchanged) continue;
        bool covered = false;
        for (std::size_t pos = name.find("::"); pos != std::string::npos && !covered; pos = name.find("::", pos + 2)) {
            const auto ancestor = node_status.find(name.substr(0, pos));
            covered = ancestor != node_status.end() && ancestor->second == status;
        }
        if (!covered) components.emplace_back(status, name);
    }
    std::sort(components.begin(), components.end());
    std::vector<std::string> component_lines;
    for (const auto& [status, name] : components)
        component_lines.push_back(fmt::format("{} ({})", name, change_word(status)));

    const std::string left_out =
        inside_added + inside_removed == 0
            ? std::string()
            : fmt::format("\nDependencies inside packages are not listed: {} added, {} removed.\n", inside_added,
                          inside_removed);
    if (package_lines.empty() && module_lines.empty() && component_lines.empty()) {
        if (left_out.empty()) return markdown_format("No structural changes: {}.\n", title);
        return markdown_format("No structural changes between packages: {}.\n", title) + left_out;
    }

    std::string out = markdown_format("# Structural changes: {}\n", title);
    write_section(out, "Dependencies between packages", "", package_lines);
    write_section(out, "Dependencies between modules", "Inside package dependencies that already existed.",
                  module_lines);
    write_section(out, "Components", "", component_lines);
    return out + left_out;
}

// ---- JSON ----------------------------------------------------------------------------

namespace {

// A free-form object of the map: its keys come out sorted whichever way it is written.
nlohmann::json status_object(const StatusMap& statuses) {
    nlohmann::json out = nlohmann::json::object();
    auto& object = out.get_ref<nlohmann::json::object_t&>();
    for (const auto& [key, status] : sorted_entries(statuses))
        object.emplace_hint(object.end(), std::string(key), diff_status_name(status));
    return out;
}

}  // namespace

std::string to_json_compact(const WorkspaceDiff& diff) {
    // The fixed field order at the top and the sorted maps below it, written piece by
    // piece: an ordered object looks keys up one by one, far too slow for big maps.
    std::string out = R"({"union":)";
    out += dump_json(to_ordered_json(diff.union_));
    out += R"(,"node_status":)";
    out += dump_json(status_object(diff.node_status));
    out += R"(,"edge_status":)";
    out += dump_json(status_object(diff.edge_status));
    out += "}";
    return out;
}

nlohmann::json to_json_value(const WorkspaceDiff& diff) {
    nlohmann::json out = nlohmann::json::object();
    out["union"] = to_json_value(diff.union_);
    out["node_status"] = status_object(diff.node_status);
    out["edge_status"] = status_object(diff.edge_status);
    return out;
}

}  // namespace quillmesh::core
