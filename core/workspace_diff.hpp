#pragma once

// The structural comparison of two scans of one repository, an older one (base) and a
// newer one (head): a single merged tree holding every block of either side, the status
// of every block, and the status of every (source block, target) edge. Also the reduced
// form that keeps only the changed packages and their direct neighbours, the two JSON
// forms, and the short Markdown report for reviewers.
//
// Pure and free of I/O: the page module runs it too.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/workspace.hpp"

namespace quillmesh::core {

// Declared order is also the sort order.
enum class DiffStatus : std::uint8_t {
    Added = 0,      // only in head
    Removed = 1,    // only in base
    Unchanged = 2,  // on both sides
};

// "added", "removed", "unchanged".
std::string_view diff_status_name(DiffStatus status);

// Normalised package name ('-' read as '_') -> the name as the package's block spells it;
// head's spelling wins over base's.
using PackageNameMap = std::unordered_map<std::string, std::string>;

// Keyed by qualified name, and by "{source}=>{target}" for edges. Hash maps, which the
// comparison fills fast; every output built from them sorts the entries it shows, so
// their iteration order never reaches a report or a JSON text.
using StatusMap = std::unordered_map<std::string, DiffStatus>;

// The entries of a status map in ascending byte order of their keys.
std::vector<std::pair<std::string_view, DiffStatus>> sorted_entries(const StatusMap& statuses);

struct WorkspaceDiff {
    Workspace union_;  // written as "union"
    StatusMap node_status;
    StatusMap edge_status;

    static WorkspaceDiff compare(const Workspace& base, const Workspace& head);

    // The same maps; the merged tree reduced to the packages involved in a change and
    // the packages one edge away from them.
    WorkspaceDiff focus() const;

    // The review report titled "{base_label} → {head_label}".
    std::string render_markdown(std::string_view base_label, std::string_view head_label) const;
};

// Merges one level of both trees (either list may be empty) under the qualified name
// `prefix`, recording the status of every block and edge met. Siblings come out sorted
// by name; where a name exists on both sides head's block supplies the data. A key met
// twice keeps the value of the later visit of a depth-first, name-ordered walk.
std::vector<BuildingBlock> merge_level(const std::vector<BuildingBlock>& base, const std::vector<BuildingBlock>& head,
                                       const std::string& prefix, const PackageNameMap& package_names,
                                       StatusMap& node_status, StatusMap& edge_status);

// The referenced package in the workspace's spelling (or as written when it is no
// workspace package), then "::" and the module path when there is one.
std::string target_qname(const DependencyReference& reference, const PackageNameMap& package_names);

// The first two "::" segments: "a::b::c" gives "a::b", "a" gives "a".
std::string depth1(std::string_view qualified_name);

// Keeps, in order, the blocks named in `keep` (with their whole subtrees) and the
// Workspace blocks that still hold a kept block after the same pruning.
std::vector<BuildingBlock> prune(const std::vector<BuildingBlock>& blocks, const std::unordered_set<std::string>& keep);

// {"union", "node_status", "edge_status"}: the compact text, each map's keys in byte order.
std::string to_json_compact(const WorkspaceDiff& diff);
// The same as a free-form value (every object's keys sorted), for the page data.
nlohmann::json to_json_value(const WorkspaceDiff& diff);

}  // namespace quillmesh::core
