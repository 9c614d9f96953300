#include "core/validation/cycle_check.hpp"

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
#include <nlohmann/json.hpp>

#include "core/block_walk.hpp"

namespace quillmesh::core {

nlohmann::ordered_json to_ordered_json(const CycleVerdict& verdict) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["creates_cycle"] = verdict.creates_cycle;
    if (!verdict.closing_path.empty()) j["closing_path"] = verdict.closing_path;
    return j;
}

std::string to_json_text(const CycleVerdict& verdict) { return dump_json(to_ordered_json(verdict), 2); }

namespace {

// A path as its segments with '-' read as '_', the form `path_starts_with` compares.
std::vector<std::string> folded_segments(std::string_view path) {
    std::vector<std::string> out;
    for (std::string_view segment : split_qualified_name(path)) out.push_back(normalize_package_name(segment));
    return out;
}

bool starts_with_segments(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// The blocks that hold references, ordered by the folded segments of their qualified
// names and built once per question: all blocks inside a path form one contiguous run
// of that order, so each expansion of the search finds its edges by binary search, and
// only the references of blocks the search reaches are ever classified.
class EdgeIndex {
public:
    explicit EdgeIndex(const Workspace& workspace)
        : package_names_(workspace.package_names()), packages_(workspace.packages()), spellings_(packages_) {
        for (const BuildingBlock* package : packages_) {
            walk_modules(*package, [&](const BuildingBlock& block, const std::string& name) {
                if (block.dependencies.empty()) return;
                holders_.push_back(Holder{&block, package, name, folded_segments(name), std::nullopt});
            });
        }
        order_.resize(holders_.size());
        for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::size_t a, std::size_t b) { return holders_[a].segments < holders_[b].segments; });
    }

    // The targets of the edges whose source starts with `path`, in edge-list order
    // (blocks in pre-order, then their references in order).
    std::vector<const std::string*> leaving(std::string_view path) {
        const std::vector<std::string> prefix = folded_segments(path);
        auto it = std::lower_bound(
            order_.begin(), order_.end(), prefix,
            [&](std::size_t h, const std::vector<std::string>& p) { return holders_[h].segments < p; });
        std::vector<std::size_t> matched;
        for (; it != order_.end() && starts_with_segments(holders_[*it].segments, prefix); ++it) matched.push_back(*it);
        std::sort(matched.begin(), matched.end());
        std::vector<const std::string*> out;
        for (std::size_t h : matched)
            for (const std::string* target : targets_of(holders_[h])) out.push_back(target);
        return out;
    }

private:
    struct Holder {
        const BuildingBlock* block;
        const BuildingBlock* package;
        std::string name;
        std::vector<std::string> segments;
        std::optional<std::vector<const std::string*>> targets;  // worked out on first use
    };

    const std::vector<const std::string*>& targets_of(Holder& holder) {
        if (!holder.targets) {
            std::vector<const std::string*> targets;
            const std::string& package = holder.package->name;
            for (const DependencyReference& reference : holder.block->dependencies) {
                switch (reference.classify(package, package_names_)) {
                    case ReferenceScope::SamePackage:
                        if (!reference.module_path) continue;
                        buffer_.assign(package).append("::").append(*reference.module_path);
                        break;
                    case ReferenceScope::WorkspacePackage: {
                        // The package's own name, so that its two spellings meet as one path.
                        const std::string* own = spellings_.find(reference.package);
                        buffer_.assign(own != nullptr ? *own : reference.package);
                        if (reference.module_path) buffer_.append("::").append(*reference.module_path);
                        break;
                    }
                    case ReferenceScope::External: continue;
                }
                targets.push_back(intern(buffer_));
            }
            holder.targets = std::move(targets);
        }
        return *holder.targets;
    }

    // One stored copy per distinct text; the search keys its maps by these.
    const std::string* intern(std::string_view text) {
        if (auto it = texts_.find(text); it != texts_.end()) return it->second;
        const std::string* stored = &storage_.emplace_back(text);
        texts_.emplace(*stored, stored);
        return stored;
    }

    std::string buffer_;
    std::deque<std::string> storage_;
    std::unordered_map<std::string_view, const std::string*> texts_;
    PackageNameSet package_names_;
    std::vector<const BuildingBlock*> packages_;
    PackageSpellings spellings_;
    std::vector<Holder> holders_;     // pre-order
    std::vector<std::size_t> order_;  // by folded segments, pre-order among equals
};

// True when one of the two paths starts with the other: their leading segments agree,
// '-' read as '_', as far as the shorter one goes. `folded` is already split and folded.
bool prefix_related(std::string_view path, const std::vector<std::string>& folded) {
    std::size_t start = 0;
    for (std::size_t k = 0; k < folded.size(); ++k) {
        const std::size_t pos = path.find("::", start);
        const std::string_view segment = path.substr(start, pos == std::string_view::npos ? pos : pos - start);
        if (!same_package_name(segment, folded[k])) return false;
        if (pos == std::string_view::npos) return true;  // the path is the shorter one
        start = pos + 2;
    }
    return true;  // the folded path is the shorter one (or as long)
}

}  // namespace

bool path_starts_with(std::string_view path, std::string_view prefix) {
    const auto p = split_qualified_name(path);
    const auto q = split_qualified_name(prefix);
    if (q.size() > p.size()) return false;
    for (std::size_t i = 0; i < q.size(); ++i)
        if (!same_package_name(p[i], q[i])) return false;
    return true;
}

std::vector<std::pair<std::string, std::string>> build_dependency_edges(const Workspace& workspace) {
    std::vector<std::pair<std::string, std::string>> edges;
    for_each_dependency_edge(workspace,
                             [&](const std::string& holder, std::string_view package, const std::string* module_path) {
                                 std::string target(package);
                                 if (module_path != nullptr) target.append("::").append(*module_path);
                                 edges.emplace_back(holder, std::move(target));
                             });
    return edges;
}

CycleVerdict would_create_cycle(const Workspace& workspace, std::string_view from, std::string_view to) {
    if ((path_starts_with(from, to) || path_starts_with(to, from)) &&
        split_qualified_name(from).size() == split_qualified_name(to).size())
        return CycleVerdict{true, {std::string(to)}};

    EdgeIndex index(workspace);
    const std::vector<std::string> from_folded = folded_segments(from);

    // Predecessors by exact text; the proposed target has none.
    std::unordered_map<std::string_view, std::optional<std::string_view>> predecessor;
    predecessor.emplace(to, std::nullopt);
    std::deque<std::string_view> queue{to};
    while (!queue.empty()) {
        const std::string_view cur = queue.front();
        queue.pop_front();
        for (const std::string* target : index.leaving(cur)) {
            const std::string_view dst = *target;  // owned by the index, stable
            if (!predecessor.emplace(dst, cur).second) continue;
            if (prefix_related(dst, from_folded)) {
                std::vector<std::string> path;
                for (std::optional<std::string_view> x = dst; x; x = predecessor.at(*x)) path.emplace_back(*x);
                std::reverse(path.begin(), path.end());
                return CycleVerdict{true, std::move(path)};
            }
            queue.push_back(dst);
        }
    }
    return CycleVerdict{};
}

}  // namespace quillmesh::core
