#pragma once

// Tangles (circular dependencies) of a scanned workspace: inside each package between
// its modules, at every module depth, and between packages.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/validation/graph_search.hpp"
#include "core/validation/tangle.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core {

struct CycleVerdict;

// Every name is its own visible ancestor at this depth.
inline constexpr std::uint64_t kUnlimitedDepth = std::numeric_limits<std::uint64_t>::max();

using ExpandedSet = std::unordered_set<std::string>;

// All tangles: each package's, shallow depths first, then those between packages.
CircleValidationResult find_circular_deps(const Workspace& workspace);

// How many tangles `find_circular_deps` finds, without building them: no evidence, no
// loops, no locations. For callers that show only the count.
std::size_t count_circular_deps(const Workspace& workspace);

// As `find_circular_deps`; `depth` and `expanded` change only the `cycle` of tangles inside packages
// (each name there is shown as its visible ancestor).
CircleValidationResult find_circular_deps_at_depth_with_expanded(const Workspace& workspace, std::uint64_t depth,
                                                                 const ExpandedSet& expanded);

// Turns the tangles `find_circular_deps` found into those
// `find_circular_deps_at_depth_with_expanded` finds in the same workspace: the cycles
// of the tangles inside packages are shown at `depth`, with `expanded`. A view asked
// for again and again at other depths so searches the workspace only once.
void show_tangles_at_depth(std::vector<CircularDependency>& tangles, std::uint64_t depth, const ExpandedSet& expanded);

// The two halves of the above. The package phase looks at every module depth of one
// package, shallow first, and reports a finer component only when it brings a module
// edge not already behind an earlier tangle of the package. The cross-package phase
// works on the graph of packages; a reference that spells a package's name with '_'
// for '-' (or the reverse) counts as a reference to that package.
std::vector<CircularDependency> detect_circular_dependencies_in_package(const BuildingBlock& package,
                                                                        const PackageNameSet& package_names,
                                                                        std::uint64_t depth,
                                                                        const ExpandedSet& expanded);
std::vector<CircularDependency> detect_cross_package_circular_dependencies(
    const std::vector<const BuildingBlock*>& packages, const PackageNameSet& package_names);

// What a tangle holds, without its loops or locations: enough to ask whether something
// takes part in it.
struct TangleShape {
    std::vector<std::string> members;                             // sorted
    std::vector<std::pair<std::string, std::string>> deep_edges;  // (source, target), sorted, unique
    std::size_t depth = 0;                                        // the module depth it was found at
};

// The tangles of one package as `detect_circular_dependencies_in_package` finds them
// (whatever the requested depth), as shapes.
std::vector<TangleShape> package_tangle_shapes(const BuildingBlock& package, const PackageNameSet& package_names);

// The answer to whether a reference from `from` to `to` takes part in a loop: yes
// exactly when `find_circular_deps`, run with the reference in place, reports a tangle
// holding it, a new one or one it already reported (a reference already written changes
// nothing and is answered the same). The reference is held by the block named `from`
// (a package name stands for one of its modules when the target lies in another
// package) and names `to`, a package or a module path inside one. The loop goes
// through the nodes of that tangle, at the depth where it is found (module paths, or
// package names), from the node holding `to` (shown as `to` when it is that node) to
// the one holding `from`; each of its steps is one that references make.
// Where one end holds the other (a module and its parent folder's module, a package and
// one of its modules), the outer end takes part with its own code only, as it does at
// every depth where the two ends are apart: the edge closes a loop when the inner end
// leads back to the outer end's own code, or that code to the inner end.
CycleVerdict edge_cycle_verdict(const Workspace& workspace, std::string_view from, std::string_view to);

// Whether `node` takes part in a tangle that `find_circular_deps` reports: it is one of
// the tangle's members, or it lies inside one and holds, or is named by, a reference
// behind an edge of the tangle. A block that holds a whole tangle inside itself takes
// no part in it. Names are compared by "::" segments with '-' read as '_'.
bool takes_part_in_tangle(const Workspace& workspace, std::string_view node);

// The ancestor of `module_name` shown at `depth`; the walk stops at the package name,
// at a name of at most that depth, at a top-level name, or one level below an
// expanded ancestor.
std::string visible_ancestor(std::string_view module_name, std::string_view package_name, std::uint64_t depth,
                             const ExpandedSet& expanded);

// All but the last "::" segment; none for a single segment.
std::optional<std::string> parent_path(std::string_view qualified_name);

}  // namespace quillmesh::core
