/*
 * Writes a cycle verdict as JSON, compares qualified paths segment by segment, and hands the
 * question about a proposed edge to edge_cycle_verdict unchanged.
 */
#include "core/validation/cycle_check.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/validation/circles.hpp"

namespace quillmesh::core {

nlohmann::ordered_json to_ordered_json(const CycleVerdict& verdict) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["creates_cycle"] = verdict.creates_cycle;
    if (!verdict.closing_path.empty()) j["closing_path"] = verdict.closing_path;
    return j;
}

std::string to_json_text(const CycleVerdict& verdict) { return dump_json(to_ordered_json(verdict), 2); }

bool path_starts_with(std::string_view path, std::string_view prefix) {
    const auto p = split_qualified_name(path);
    const auto q = split_qualified_name(prefix);
    // A longer prefix cannot lead the path, and returning here also keeps p[i] in range below.
    // Comparing whole segments keeps "p::ab" from counting as inside "p::a".
    if (q.size() > p.size()) return false;
    for (std::size_t i = 0; i < q.size(); ++i)
        if (!same_package_name(p[i], q[i])) return false;
    return true;
}

CycleVerdict would_create_cycle(const Workspace& workspace, std::string_view from, std::string_view to) {
    return edge_cycle_verdict(workspace, from, to);
}

}  // namespace quillmesh::core
