#include "core/dependency_evidence.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/block_walk.hpp"
#include "core/markdown_text.hpp"

namespace quillmesh::core {

namespace {

// Does endpoint `e` match the segment list `p`, either from its first segment or, with
// the package segment left out, from its second? Byte-exact, no '-'/'_' folding. With
// `whole` the endpoint must be all of `p`, not a prefix of it.
template <typename Segment>
bool endpoint_matches(const std::vector<std::string>& e, const std::vector<Segment>& p, bool whole = false) {
    auto equal_from = [&](std::size_t offset) {
        if (whole && e.size() + offset != p.size()) return false;
        for (std::size_t i = 0; i < e.size(); ++i)
            if (std::string_view(e[i]) != std::string_view(p[offset + i])) return false;
        return true;
    };
    if (e.size() <= p.size() && equal_from(0)) return true;
    return p.size() >= 2 && e.size() <= p.size() - 1 && equal_from(1);
}

std::string join(const std::vector<std::string>& segments) {
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += "::";
        out += segments[i];
    }
    return out;
}

// The references of the blocks whose qualified path `source_wanted` accepts and whose
// target (the package in the workspace's own spelling, then the module path) matches
// `to`, in walk order. Locations are copied only when asked for.
template <typename SourceWanted>
std::vector<EvidenceReference> gather_references(const Workspace& workspace, SourceWanted&& source_wanted,
                                                 const std::vector<std::string>& to, bool with_locations,
                                                 bool to_own_code = false) {
    const std::vector<const BuildingBlock*> packages = workspace.packages();
    // The target carries the package's own name, whatever spelling the source used.
    const PackageSpellings spellings(packages);
    std::vector<EvidenceReference> out;
    // Room for every reference up front: on big workspaces growing the list step by
    // step moved and touched it several times over. Pages never written cost nothing.
    std::size_t total = 0;
    walk_blocks(workspace.roots, [&](const BuildingBlock& block) { total += block.dependencies.size(); });
    out.reserve(total);

    auto examine = [&](const BuildingBlock& block, const std::vector<std::string_view>& path) {
        if (block.dependencies.empty() || !source_wanted(path)) return;
        std::string source;
        for (const DependencyReference& reference : block.dependencies) {
            const std::string* known = spellings.find(reference.package);
            std::vector<std::string_view> target{known != nullptr ? std::string_view(*known)
                                                                  : std::string_view(reference.package)};
            if (reference.module_path) {
                for (std::string_view segment : split_qualified_name(*reference.module_path)) target.push_back(segment);
            }
            if (!endpoint_matches(to, target, to_own_code)) continue;
            if (source.empty()) {
                for (std::size_t i = 0; i < path.size(); ++i) {
                    if (i > 0) source += "::";
                    source += path[i];
                }
            }
            std::string target_text;
            for (std::size_t i = 0; i < target.size(); ++i) {
                if (i > 0) target_text += "::";
                target_text += target[i];
            }
            out.push_back(EvidenceReference{source, std::move(target_text), reference.item,
                                            with_locations ? reference.location : std::nullopt});
        }
    };

    std::vector<std::string_view> path;
    for (const BuildingBlock* package : packages) {
        path.assign(1, package->name);
        examine(*package, path);
        walk_descendants(*package, path, examine);
    }
    return out;
}

}  // namespace

std::vector<EvidenceReference> collect_references_under(const Workspace& workspace,
                                                        const std::vector<std::string>& sources) {
    if (sources.empty()) return {};
    const std::unordered_set<std::string_view> wanted(sources.begin(), sources.end());
    std::string prefix;
    return gather_references(
        workspace,
        [&](const std::vector<std::string_view>& path) {
            prefix.clear();
            for (std::size_t i = 0; i < path.size(); ++i) {
                if (i > 0) prefix += "::";
                prefix += path[i];
                if (wanted.count(prefix) != 0) return true;
            }
            return false;
        },
        {}, false);
}

DependencyEvidence collect_dependency_evidence(const Workspace& workspace, const std::vector<std::string>& from,
                                               const std::vector<std::string>& to, EndpointReach reach) {
    DependencyEvidence evidence;
    evidence.from = join(from);
    evidence.to = join(to);
    auto& out = evidence.references;
    out = gather_references(
        workspace,
        [&](const std::vector<std::string_view>& path) { return endpoint_matches(from, path, reach.from_own_code); },
        to, true, reach.to_own_code);

    // Sort by where the reference is written; `source` is no part of the key, so equal
    // keys keep the walk's order.
    static const std::string kNoFile;
    auto before = [](const EvidenceReference& a, const EvidenceReference& b) {
        const std::string& file_a = a.location ? a.location->file : kNoFile;
        const std::string& file_b = b.location ? b.location->file : kNoFile;
        if (file_a != file_b) return file_a < file_b;
        const std::uint64_t line_a = a.location ? a.location->line : 0;
        const std::uint64_t line_b = b.location ? b.location->line : 0;
        if (line_a != line_b) return line_a < line_b;
        if (a.item != b.item) return a.item < b.item;
        return a.target < b.target;
    };
    // Every reference counts, as in the block context and the cut lines: an import
    // written twice is two references even where the scan records no place for them.
    std::stable_sort(out.begin(), out.end(), before);
    return evidence;
}

std::string DependencyEvidence::to_markdown() const {
    std::string out = markdown_format("# Dependency evidence: {} → {}\n", from, to);
    if (references.empty()) {
        out +=
            "\nNo references found. Either the dependency does not exist, or the endpoints did not match any scanned "
            "module (endpoints are `pkg::module` prefixes; the package segment may be omitted).\n";
        return out;
    }
    std::set<std::string_view> files;
    for (const auto& r : references)
        if (r.location) files.insert(r.location->file);
    out += markdown_format("\n{} reference(s) from {} file(s).\n\n", references.size(), files.size());

    auto items_of = [](const std::vector<const EvidenceReference*>& group) {
        std::string items;
        for (const EvidenceReference* reference : group) {
            if (!items.empty()) items += ", ";
            items += markdown_format("`{}`", reference->item);
        }
        return items;
    };
    for (std::size_t i = 0; i < references.size();) {
        const EvidenceReference& first = references[i];
        if (!first.location) {
            // Equal references without a place: one line, the item once for each.
            std::vector<const EvidenceReference*> equal{&first};
            while (i + equal.size() < references.size() && references[i + equal.size()] == first)
                equal.push_back(&references[i + equal.size()]);
            out += markdown_format("- {} → {}: {}\n", first.source, first.target, items_of(equal));
            i += equal.size();
            continue;
        }
        // One statement is one line, however many modules its items come from: the
        // references of a file and line are adjacent, and each statement written there
        // lists its items by target.
        const SourceLocation& at = *first.location;
        std::size_t end = i + 1;
        while (end < references.size() && references[end].location && references[end].location->file == at.file &&
               references[end].location->line == at.line)
            ++end;
        std::vector<bool> shown(end - i, false);
        for (std::size_t k = i; k < end; ++k) {
            if (shown[k - i]) continue;
            const std::string& statement = references[k].location->statement;
            std::vector<const EvidenceReference*> statement_refs;
            for (std::size_t m = k; m < end; ++m) {
                if (shown[m - i] || references[m].location->statement != statement) continue;
                shown[m - i] = true;
                statement_refs.push_back(&references[m]);
            }
            std::stable_sort(
                statement_refs.begin(), statement_refs.end(),
                [](const EvidenceReference* a, const EvidenceReference* b) { return a->target < b->target; });
            std::string targets;
            for (std::size_t m = 0; m < statement_refs.size();) {
                std::size_t stop = m + 1;
                while (stop < statement_refs.size() && statement_refs[stop]->target == statement_refs[m]->target)
                    ++stop;
                if (!targets.empty()) targets += "; ";
                targets += markdown_format("{}: {}", statement_refs[m]->target,
                                           items_of({statement_refs.begin() + static_cast<std::ptrdiff_t>(m),
                                                     statement_refs.begin() + static_cast<std::ptrdiff_t>(stop)}));
                m = stop;
            }
            out += markdown_format("- {}:{} → {}\n", at.file, at.line, targets);
            if (!statement.empty())
                out += markdown_format("  `{}`\n", statement_refs.front()->location->statement_one_line());
        }
        i = end;
    }
    return out;
}

nlohmann::ordered_json to_ordered_json(const EvidenceReference& reference) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["source"] = reference.source;
    j["target"] = reference.target;
    j["item"] = reference.item;
    if (reference.location) j["location"] = to_ordered_json(*reference.location);
    return j;
}

}  // namespace quillmesh::core
