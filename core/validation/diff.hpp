#pragma once

// Saved validation runs and their comparison. A run holds its rule violations and its
// tangles; comparing an earlier run (base) with a later one (head) sorts every finding
// into added, removed or unchanged by its display text, so a finding that only moved
// to another line or file stays unchanged. Two runs of one workspace can also be
// compared by what their tangles hold (`compare_by_content`).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "core/validation/circles.hpp"
#include "core/validation/violation.hpp"

namespace quillmesh::core {

struct ValidationOutput {
    std::vector<RuleViolation> rule_violations;
    std::vector<CircularDependency> circles;

    bool operator==(const ValidationOutput&) const = default;
};

enum class ChangeStatus : std::uint8_t { Clean, Worsened, Improved, Unchanged, Mixed };

// "clean", "worsened", "improved", "unchanged", "mixed".
std::string_view change_status_name(ChangeStatus status);

struct DiffSummary {
    ChangeStatus status = ChangeStatus::Clean;
    std::uint64_t rule_violations_added_count = 0;
    std::uint64_t rule_violations_removed_count = 0;
    std::uint64_t circles_added_count = 0;
    std::uint64_t circles_removed_count = 0;

    bool operator==(const DiffSummary&) const = default;
};

struct ValidationDiff {
    std::vector<RuleViolation> rule_violations_added;      // head order
    std::vector<RuleViolation> rule_violations_removed;    // base order
    std::vector<RuleViolation> rule_violations_unchanged;  // head order, the head's records
    std::vector<CircularDependency> circles_added;
    std::vector<CircularDependency> circles_removed;
    std::vector<CircularDependency> circles_unchanged;
    DiffSummary summary;

    // Findings are matched as sets of identities, not paired off: a head finding is
    // unchanged when its identity occurs in the base at all, and a base finding is
    // removed only when its identity occurs nowhere in the head.
    static ValidationDiff compare(const ValidationOutput& base, const ValidationOutput& head);

    bool operator==(const ValidationDiff&) const = default;
};

// What a tangle of the later run holds that the earlier run's tangles it grew out of
// did not: their members and their edges (pairs of `deep_edges`), each sorted.
struct TangleGrowth {
    std::vector<std::string> members;
    std::vector<std::pair<std::string, std::string>> edges;

    bool operator==(const TangleGrowth&) const = default;
};

struct ContentDiff {
    ValidationDiff diff;
    // Parallel to `diff.circles_added`: set for a tangle that grew out of earlier ones,
    // absent for a tangle that is new altogether.
    std::vector<std::optional<TangleGrowth>> growth;

    bool operator==(const ContentDiff&) const = default;
};

// The comparison of two runs of the same workspace (`validate --since`). Violations are
// matched as `compare` does. Tangles are matched by what they hold, since a tangle's
// loop is only its shortest one: it may stay the same while the tangle gains members,
// and change while the tangle loses some. Two tangles overlap when they lie in the same
// package (or both between packages) and share an edge. A later tangle is unchanged
// when the earlier tangles it overlaps held all its members and edges already; it is
// added otherwise, as grown when it overlaps some. An earlier tangle is removed when no
// later one overlaps it.
ContentDiff compare_by_content(const ValidationOutput& base, const ValidationOutput& head);

// Declared-order JSON; every key is always written.
nlohmann::ordered_json to_ordered_json(const ValidationOutput& output);
nlohmann::ordered_json to_ordered_json(const DiffSummary& summary);
nlohmann::ordered_json to_ordered_json(const ValidationDiff& diff);

// Pretty JSON text (two-space indent).
std::string to_json_text(const ValidationOutput& output);
std::string to_json_text(const ValidationDiff& diff);

// Reads a saved run: an object that needs "rule_violations" and "circles", or an array
// of exactly those two lists. The message of a failure names what is wrong and where.
Status read_value(ReadContext& cx, const TextNode& node, ValidationOutput& out);
Result<ValidationOutput> read_validation_output(std::string_view text);

}  // namespace quillmesh::core
