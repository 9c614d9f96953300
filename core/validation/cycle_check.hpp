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

// Why a verdict is what it is, for the sentence the Markdown gives with it.
enum class CycleReason {
    NewLoop,               // the edge closes a loop no tangle held before
    ExistingTangle,        // the edge lies inside a tangle already reported (`block` names it)
    Unreachable,           // nothing leads from the target back to the source
    InsideOneBlock,        // both ends lie inside `block`, so the edge stays inside it
    TargetHoldsSource,     // the source lies inside the target, whose own code leads not back
    SourceHoldsTarget,     // the target lies inside the source, and leads not back to its own code
    TargetNotInWorkspace,  // the target names no module of the workspace
    SourceNotInWorkspace,  // the source lies in no package of the workspace
};

// Whether a proposed (or already written) edge takes part in a loop, and the existing
// path back if so.
struct CycleVerdict {
    bool creates_cycle = false;
    // Target ... back to the source, every step one that references make at the depth
    // its names have; the first entry stands for the target, the last holds the source.
    std::vector<std::string> closing_path;
    // Not written as JSON: what the Markdown says about the answer.
    CycleReason reason = CycleReason::Unreachable;
    // The tangle's display (ExistingTangle), the common block (InsideOneBlock) or the
    // end that holds the other (TargetHoldsSource, SourceHoldsTarget).
    std::string block;

    bool operator==(const CycleVerdict&) const = default;
};

// Declared-order JSON; `closing_path` only when non-empty.
nlohmann::ordered_json to_ordered_json(const CycleVerdict& verdict);
std::string to_json_text(const CycleVerdict& verdict);

// True when `prefix`'s "::" segments lead `path`'s, each compared with '-' read as '_'.
bool path_starts_with(std::string_view path, std::string_view prefix);

// Would an edge from -> to close a loop? Yes exactly when the tangle search, run with the
// edge in place, reports a tangle holding it, a new one or one already there (an import
// already written inside a tangle is part of a loop): the answer is read off the same
// graphs (`edge_cycle_verdict`), so it and `check-circles` agree.
CycleVerdict would_create_cycle(const Workspace& workspace, std::string_view from, std::string_view to);

}  // namespace quillmesh::core
