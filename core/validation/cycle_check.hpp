#pragma once

// The preflight check of one proposed edge: would adding it close a loop? The answer
// comes with the existing path back from the target to the source.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/workspace.hpp"

namespace quillmesh::core {

// Whether a proposed edge would close a loop, and the existing path back if so.
struct CycleVerdict {
    bool creates_cycle = false;
    std::vector<std::string> closing_path;  // proposed target ... back to the source

    bool operator==(const CycleVerdict&) const = default;
};

// Declared-order JSON; `closing_path` only when non-empty.
nlohmann::ordered_json to_ordered_json(const CycleVerdict& verdict);
std::string to_json_text(const CycleVerdict& verdict);

// True when `prefix`'s "::" segments lead `path`'s, each compared with '-' read as '_'.
bool path_starts_with(std::string_view path, std::string_view prefix);

// Would an edge from -> to close a loop? Yes exactly when the tangle search, run with the
// edge added, reports a tangle holding it that it did not report before: the loop is
// read off the same graphs (`loop_closed_by`), so this answer and `check-circles` agree.
CycleVerdict would_create_cycle(const Workspace& workspace, std::string_view from, std::string_view to);

}  // namespace quillmesh::core
