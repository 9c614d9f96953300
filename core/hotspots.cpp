/*
 * Ranks the blocks of a workspace by how many distinct modules they reference, how many distinct
 * blocks reference them, and how many lines the leaves hold. One walk over the packages turns each
 * counted reference into a pair of numeric ids and records it in two tables, one indexed by source
 * and one by target. Counting then sorts each row, ignores repeats and turns ids back into names.
 * A second walk gathers leaf sizes. The three lists share a final ranking step, and the markdown
 * is built from the finished lists alone.
 */
#include "core/hotspots.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/block_walk.hpp"
#include "core/dependency_evidence.hpp"
#include "core/markdown_text.hpp"

namespace quillmesh::core {

std::vector<RankedEntry> ranked(std::vector<RankedEntry> entries, std::size_t limit) {
    // Without this step zeros would fill the free places of a list that has fewer than `limit`
    // real entries.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const RankedEntry& e) { return e.second == 0; }),
                  entries.end());
    // The name decides between equal counts, so (b, 3) and (a, 3) come out as a, b whatever order
    // they arrived in.
    std::stable_sort(entries.begin(), entries.end(), [](const RankedEntry& a, const RankedEntry& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    // Only ever shrinks: an unguarded resize would pad a short list with empty names.
    if (entries.size() > limit) entries.resize(limit);
    return entries;
}

void collect_leaves(const BuildingBlock& block, std::vector<std::string>& names, std::vector<RankedEntry>& out) {
    // The name comes in as a callable, so the segments are joined only for blocks that are listed.
    // A line count of 0 still passes here; ranked drops it later.
    auto leaf = [&](const BuildingBlock& b, auto&& qualified) {
        if (b.children.empty() && b.loc) out.emplace_back(qualified(), *b.loc);
    };
    // `block` is tested on its own first, which lets a package without children count as a leaf.
    leaf(block, [&] { return fmt::format("{}", fmt::join(names, "::")); });
    // The walk gets its own vector of views, so `names` is not touched. The views borrow its
    // strings, which must stay unchanged until the walk ends.
    std::vector<std::string_view> path(names.begin(), names.end());
    walk_descendants(block, path, [&](const BuildingBlock& b, const std::vector<std::string_view>& segments) {
        leaf(b, [&] { return fmt::format("{}", fmt::join(segments, "::")); });
    });
}

namespace {

// Names shown in the lists, numbered as they are first met. The lists count distinct
// neighbours, so ids stand in for names until the counting is done.
class Names {
public:
    explicit Names(std::string prefix) : prefix_(std::move(prefix)) {}

    // `name` without the single package's prefix.
    std::string_view stripped(std::string_view name) const {
        // The prefix includes the "::", so with "core::" the name "core::api" becomes "api" while
        // plain "core" stays whole. An empty prefix turns stripping off.
        if (!prefix_.empty() && name.substr(0, prefix_.size()) == prefix_) name.remove_prefix(prefix_.size());
        return name;
    }

    // The id of `name` once stripped.
    std::uint32_t id(std::string_view name) {
        name = stripped(name);
        // A new name gets the current count as its id, which is also the index its pointer takes
        // in names_. Ids are therefore dense and start at 0.
        auto [it, added] = ids_.try_emplace(std::string(name), static_cast<std::uint32_t>(names_.size()));
        // Pointers to the keys of an unordered_map survive rehashing, so each name is stored only
        // once.
        if (added) names_.push_back(&it->first);
        return it->second;
    }
    const std::string& name(std::uint32_t id) const { return *names_[id]; }
    std::size_t size() const { return names_.size(); }

private:
    std::string prefix_;
    std::unordered_map<std::string, std::uint32_t> ids_;
    std::vector<const std::string*> names_;
};

// Whether `source` reads `package` followed by "::" and `module_path`.
bool names_target(std::string_view source, std::string_view package, const std::optional<std::string>& module_path) {
    if (!module_path) return source == package;
    // Compares in pieces to avoid building the joined name. The length test must come first, as it
    // keeps the substr offsets in range: "app" and "cli" need 3 + 2 + 3 = 8 bytes.
    return source.size() == package.size() + 2 + module_path->size() && source.substr(0, package.size()) == package &&
           source.substr(package.size(), 2) == "::" && source.substr(package.size() + 2) == *module_path;
}

std::vector<RankedEntry> counted(const Names& names, std::vector<std::vector<std::uint32_t>>& neighbours,
                                 std::size_t limit) {
    std::vector<RankedEntry> out;
    for (std::uint32_t id = 0; id < neighbours.size(); ++id) {
        std::vector<std::uint32_t>& list = neighbours[id];
        // Both tables cover every id, so a block that is only referenced has an empty row among
        // the sources.
        if (list.empty()) continue;
        std::sort(list.begin(), list.end());
        // Only the distance to the new end is used: a sorted row 2, 4, 4 gives 2, and what unique
        // leaves behind that end is never read. The rows stay reordered for the caller.
        const auto distinct = static_cast<std::uint64_t>(std::unique(list.begin(), list.end()) - list.begin());
        out.emplace_back(names.name(id), distinct);
    }
    // Names are distinct, so the ranking does not depend on the order ids were given in.
    return ranked(std::move(out), limit);
}

}  // namespace

Hotspots hotspots(const Workspace& workspace, std::size_t limit) {
    const std::vector<const BuildingBlock*> packages = workspace.packages();
    // The size test also guards front() against a workspace without packages.
    Names names(packages.size() == 1 ? packages.front()->name + "::" : std::string());
    const PackageNameSet package_names = workspace.package_names();
    const PackageSpellings spellings(packages);
    // References name few packages and modules, many times over: each distinct target
    // is spelt and numbered once. A target is spelt as the dependency evidence spells
    // it: the workspace's name of the package, then the module path.
    std::unordered_map<std::string_view, const std::string*> package_of;  // null: not a workspace package
    // Keyed by the address of the package name, so a lookup need not hash its text. names.id would
    // still merge equal spellings into one id.
    std::unordered_map<const std::string*, std::unordered_map<std::string_view, std::uint32_t>> module_ids;
    std::unordered_map<const std::string*, std::uint32_t> package_ids;

    std::vector<std::vector<std::uint32_t>> fan_out;  // by source id: target ids
    std::vector<std::vector<std::uint32_t>> fan_in;   // by target id: source ids
    // Has to run after ids are handed out and before the tables are indexed with them. Names are
    // never removed, so the tables never shrink.
    auto grow = [&] {
        fan_out.resize(names.size());
        fan_in.resize(names.size());
    };
    std::string source;
    auto examine = [&](const BuildingBlock& block, const std::vector<std::string_view>& path) {
        if (block.dependencies.empty()) return;
        source = fmt::format("{}", fmt::join(path, "::"));
        std::optional<std::uint32_t> source_id;
        for (const DependencyReference& reference : block.dependencies) {
            auto spelt = package_of.find(reference.package);
            if (spelt == package_of.end()) {
                // A failed lookup is stored as null too, so an outside package named many times is
                // looked up once.
                const std::string* name = spellings.find(reference.package);
                if (name == nullptr || !package_names.count(*name)) name = nullptr;
                spelt = package_of.emplace(reference.package, name).first;
            }
            const std::string* package = spelt->second;
            if (package == nullptr) continue;
            // A block naming itself is no hotspot.
            if (names_target(source, *package, reference.module_path)) continue;
            std::uint32_t target;
            if (reference.module_path) {
                // The 0 is a placeholder that the next line overwrites for a new module.
                auto [it, added] = module_ids[package].try_emplace(*reference.module_path, 0);
                if (added) it->second = names.id(*package + "::" + *reference.module_path);
                target = it->second;
            } else {
                auto [it, added] = package_ids.try_emplace(package, 0);
                if (added) it->second = names.id(*package);
                target = it->second;
            }
            // Numbered at the first reference that counts, then reused for the rest of the block.
            if (!source_id) source_id = names.id(source);
            grow();
            fan_out[*source_id].push_back(target);
            fan_in[target].push_back(*source_id);
        }
    };
    std::vector<std::string_view> path;
    for (const BuildingBlock* package : packages) {
        path.assign(1, package->name);
        examine(*package, path);
        walk_descendants(*package, path, examine);
    }

    std::vector<RankedEntry> leaves;
    std::vector<std::string> stack;
    for (const BuildingBlock* package : packages) {
        stack.assign(1, package->name);
        collect_leaves(*package, stack, leaves);
    }
    // The stripped view points into entry.first itself, so it is copied into a new string before
    // the assignment.
    for (RankedEntry& entry : leaves) entry.first = std::string(names.stripped(entry.first));
    return Hotspots{counted(names, fan_out, limit), counted(names, fan_in, limit), ranked(std::move(leaves), limit)};
}

std::string Hotspots::to_markdown() const {
    std::string body;
    auto line = [&](std::string_view label, const std::vector<RankedEntry>& entries, std::string_view suffix) {
        // An empty list leaves no line, and if all three are empty `body` stays empty and the
        // heading is left out as well.
        if (entries.empty()) return;
        append_markdown(body, "- {}: ", label);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            append_markdown(body, "{}{} ({}{})", i > 0 ? ", " : "", entries[i].first, entries[i].second, suffix);
        }
        body += '\n';
    };
    line("Most imports (fan-out)", fan_out, "");
    line("Most imported (fan-in)", fan_in, "");
    line("Largest files", largest_files, " LOC");
    if (body.empty()) return body;
    return "\n## Hotspots\n" + body;
}

}  // namespace quillmesh::core
