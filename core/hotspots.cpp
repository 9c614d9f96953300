#include "core/hotspots.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/block_walk.hpp"
#include "core/dependency_evidence.hpp"

namespace quillmesh::core {

std::vector<RankedEntry> ranked(std::vector<RankedEntry> entries, std::size_t limit) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const RankedEntry& e) { return e.second == 0; }),
                  entries.end());
    std::stable_sort(entries.begin(), entries.end(), [](const RankedEntry& a, const RankedEntry& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    if (entries.size() > limit) entries.resize(limit);
    return entries;
}

void collect_leaves(const BuildingBlock& block, std::vector<std::string>& names, std::vector<RankedEntry>& out) {
    auto leaf = [&](const BuildingBlock& b, auto&& qualified) {
        if (b.children.empty() && b.loc) out.emplace_back(qualified(), *b.loc);
    };
    leaf(block, [&] { return fmt::format("{}", fmt::join(names, "::")); });
    std::vector<std::string_view> path(names.begin(), names.end());
    walk_descendants(block, path, [&](const BuildingBlock& b, const std::vector<std::string_view>& segments) {
        leaf(b, [&] { return fmt::format("{}", fmt::join(segments, "::")); });
    });
}

Hotspots hotspots(const Workspace& workspace, std::size_t limit) {
    const std::vector<const BuildingBlock*> packages = workspace.packages();
    const std::string prefix = packages.size() == 1 ? packages.front()->name + "::" : std::string();
    auto strip = [&](const std::string& name) {
        if (!prefix.empty() && name.compare(0, prefix.size(), prefix) == 0) return name.substr(prefix.size());
        return name;
    };
    const PackageNameSet names = workspace.package_names();

    std::map<std::string, std::set<std::string>> fan_out;
    std::map<std::string, std::set<std::string>> fan_in;
    const DependencyEvidence evidence = collect_dependency_evidence(workspace, {}, {});
    for (const EvidenceReference& reference : evidence.references) {
        const std::string_view target_package = std::string_view(reference.target).substr(0, reference.target.find("::"));
        if (!names.count(std::string(target_package))) continue;
        if (reference.source == reference.target) continue;
        std::string source = strip(reference.source);
        std::string target = strip(reference.target);
        fan_out[source].insert(target);
        fan_in[std::move(target)].insert(std::move(source));
    }

    std::vector<RankedEntry> leaves;
    std::vector<std::string> stack;
    for (const BuildingBlock* package : packages) {
        stack.assign(1, package->name);
        collect_leaves(*package, stack, leaves);
    }
    for (RankedEntry& entry : leaves) entry.first = strip(entry.first);

    auto sizes = [](const std::map<std::string, std::set<std::string>>& map) {
        std::vector<RankedEntry> out;
        out.reserve(map.size());
        for (const auto& [name, set] : map) out.emplace_back(name, set.size());
        return out;
    };
    return Hotspots{ranked(sizes(fan_out), limit), ranked(sizes(fan_in), limit), ranked(std::move(leaves), limit)};
}

std::string Hotspots::to_markdown() const {
    std::string body;
    auto line = [&](std::string_view label, const std::vector<RankedEntry>& entries, std::string_view suffix) {
        if (entries.empty()) return;
        fmt::format_to(std::back_inserter(body), "- {}: ", label);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            fmt::format_to(std::back_inserter(body), "{}{} ({}{})", i > 0 ? ", " : "", entries[i].first,
                           entries[i].second, suffix);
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
