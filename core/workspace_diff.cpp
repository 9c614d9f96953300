#include "core/workspace_diff.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include <fmt/format.h>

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
std::vector<DependencyReference> merge_dependencies(const BuildingBlock* base, const BuildingBlock* head) {
    const std::size_t base_count = base != nullptr ? base->dependencies.size() : 0;
    const std::size_t head_count = head != nullptr ? head->dependencies.size() : 0;
    std::vector<DependencyReference> out;
    if (head != nullptr) out = head->dependencies;
    if (base_count == 0) return out;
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

void record_edges(const std::string& source, const BuildingBlock* base, const BuildingBlock* head,
                  const PackageNameMap& package_names, StatusMap& edge_status) {
    // Bit 1: a base target, bit 2: a head target. Several references to one target count once.
    std::unordered_map<std::string, unsigned> targets;
    if (base != nullptr)
        for (const DependencyReference& reference : base->dependencies) targets[target_qname(reference, package_names)] |= 1U;
    if (head != nullptr)
        for (const DependencyReference& reference : head->dependencies) targets[target_qname(reference, package_names)] |= 2U;
    std::string key;
    for (const auto& [target, sides] : targets) {
        key.assign(source).append("=>").append(target);
        edge_status.insert_or_assign(key, status_of((sides & 1U) != 0, (sides & 2U) != 0));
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
    // Sibling names of one side are unique here: a later sibling replaces an earlier one.
    std::map<std::string_view, std::pair<const BuildingBlock*, const BuildingBlock*>> by_name;
    for (const BuildingBlock& block : base) by_name[block.name].first = &block;
    for (const BuildingBlock& block : head) by_name[block.name].second = &block;
    PendingLevel level;
    level.entries.reserve(by_name.size());
    for (const auto& [name, sides] : by_name) level.entries.push_back(sides);
    level.prefix = std::move(prefix);
    level.out = out;
    out->reserve(by_name.size());
    return level;
}

}  // namespace

std::string_view diff_status_name(DiffStatus status) {
    switch (status) {
        case DiffStatus::Added:
            return "added";
        case DiffStatus::Removed:
            return "removed";
        case DiffStatus::Unchanged:
            break;
    }
    return "unchanged";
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
        record_edges(qname, b, h, package_names, edge_status);

        BuildingBlock block;
        block.name = node.name;
        block.path = node.path;
        block.loc = node.loc;
        block.kind = node.kind;
        block.language = node.language;
        block.dependencies = merge_dependencies(b, h);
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

    WorkspaceDiff diff;
    diff.union_.roots = merge_level(base.roots, head.roots, std::string(), package_names, diff.node_status,
                                    diff.edge_status);
    return diff;
}

std::string depth1(std::string_view qualified_name) {
    const std::size_t first = qualified_name.find("::");
    if (first == std::string_view::npos) return std::string(qualified_name);
    const std::size_t second = qualified_name.find("::", first + 2);
    return std::string(qualified_name.substr(0, second));
}

std::vector<BuildingBlock> prune(const std::vector<BuildingBlock>& blocks, const std::unordered_set<std::string>& keep) {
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
        BuildingBlock kept;
        kept.name = block.name;
        kept.path = block.path;
        kept.loc = block.loc;
        kept.kind = block.kind;
        kept.language = block.language;
        kept.dependencies = block.dependencies;
        kept.children = std::move(children);
        out.push_back(std::move(kept));
    }
    return out;
}

WorkspaceDiff WorkspaceDiff::focus() const {
    std::unordered_set<std::string> changed;
    for (const auto& [name, status] : node_status)
        if (status != DiffStatus::Unchanged) changed.emplace(first_segment(name));

    struct PackageEdge {
        std::string_view source;
        std::string_view target;
        DiffStatus status;
    };
    std::vector<PackageEdge> edges;
    for (const auto& [key, status] : edge_status) {
        const auto split = split_edge_key(key);
        if (!split) continue;
        edges.push_back(PackageEdge{first_segment(split->first), first_segment(split->second), status});
    }
    for (const PackageEdge& edge : edges) {
        if (edge.status == DiffStatus::Unchanged) continue;
        changed.emplace(edge.source);
        changed.emplace(edge.target);
    }
    // One hop from the changed packages, and no further: only `changed` is consulted.
    std::unordered_set<std::string> keep = changed;
    for (const PackageEdge& edge : edges) {
        if (changed.count(std::string(edge.source)) != 0) keep.emplace(edge.target);
        if (changed.count(std::string(edge.target)) != 0) keep.emplace(edge.source);
    }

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
    for (std::size_t i = 0; i < shown; ++i) out += fmt::format("- {}\n", lines[i]);
    if (lines.size() > kSectionLimit) out += fmt::format("- … and {} more\n", lines.size() - kSectionLimit);
}

}  // namespace

std::string WorkspaceDiff::render_markdown(std::string_view base_label, std::string_view head_label) const {
    const std::string title = fmt::format("{} → {}", base_label, head_label);

    std::unordered_set<std::string_view> package_names;
    for (const BuildingBlock* package : union_.packages()) package_names.insert(package->name);

    // Edges to packages outside the merged tree take no part in the report. Every list
    // below is sorted on its own, so the edges need no order of their own here.
    struct Triple {
        std::string_view source;
        std::string_view target;
        DiffStatus status;
    };
    std::vector<Triple> triples;
    for (const auto& [key, status] : edge_status) {
        const auto split = split_edge_key(key);
        if (!split || package_names.count(first_segment(split->second)) == 0) continue;
        triples.push_back(Triple{split->first, split->second, status});
    }

    using Pair = std::pair<std::string_view, std::string_view>;
    std::set<Pair> base_pairs;
    std::set<Pair> head_pairs;
    for (const Triple& t : triples) {
        const Pair pair{first_segment(t.source), first_segment(t.target)};
        if (pair.first == pair.second) continue;
        if (t.status != DiffStatus::Added) base_pairs.insert(pair);
        if (t.status != DiffStatus::Removed) head_pairs.insert(pair);
    }

    std::vector<std::string> package_lines;
    for (const Pair& pair : head_pairs)
        if (base_pairs.count(pair) == 0) package_lines.push_back(fmt::format("{} → {} (new)", pair.first, pair.second));
    for (const Pair& pair : base_pairs)
        if (head_pairs.count(pair) == 0)
            package_lines.push_back(fmt::format("{} → {} (removed)", pair.first, pair.second));

    // Module-level changes inside a package dependency that both sides have.
    std::vector<std::tuple<DiffStatus, std::string, std::string>> module_changes;
    for (const Triple& t : triples) {
        if (t.status == DiffStatus::Unchanged) continue;
        const Pair pair{first_segment(t.source), first_segment(t.target)};
        if (pair.first == pair.second || base_pairs.count(pair) == 0 || head_pairs.count(pair) == 0) continue;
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

    if (package_lines.empty() && module_lines.empty() && component_lines.empty())
        return fmt::format("No structural changes: {}.\n", title);

    std::string out = fmt::format("# Structural changes: {}\n", title);
    write_section(out, "Dependencies between packages", "", package_lines);
    write_section(out, "Dependencies between modules", "Inside package dependencies that already existed.",
                  module_lines);
    write_section(out, "Components", "", component_lines);
    return out;
}

// ---- JSON ----------------------------------------------------------------------------

namespace {

template <typename Json>
Json status_object(const StatusMap& statuses) {
    Json out = Json::object();
    for (const auto& [key, status] : statuses) out[key] = diff_status_name(status);
    return out;
}

}  // namespace

std::string to_json_compact(const WorkspaceDiff& diff) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["union"] = to_ordered_json(diff.union_);
    out["node_status"] = status_object<nlohmann::ordered_json>(diff.node_status);
    out["edge_status"] = status_object<nlohmann::ordered_json>(diff.edge_status);
    return dump_json(out);
}

nlohmann::json to_json_value(const WorkspaceDiff& diff) {
    nlohmann::json out = nlohmann::json::object();
    out["union"] = to_json_value(diff.union_);
    out["node_status"] = status_object<nlohmann::json>(diff.node_status);
    out["edge_status"] = status_object<nlohmann::json>(diff.edge_status);
    return out;
}

}  // namespace quillmesh::core
