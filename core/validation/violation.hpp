#pragma once

// One dependency reference that no rule allowed, with both of its ends and the
// statement that declares it. The display text of a violation is also its identity
// when two saved runs are compared, so it must stay stable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core {

// One end of a violation. Every part is optional; a present but empty `module`
// or `item` is kept apart from an absent one because the display text shows it.
struct ViolationLocation {
    std::optional<std::string> package;
    std::optional<std::string> module;
    std::optional<std::string> file_path;
    std::optional<std::uint64_t> line;
    std::optional<std::string> item;

    // Builders: each sets one field (replacing any value) and hands the location back.
    [[nodiscard]] ViolationLocation with_package(std::string text) &&;
    [[nodiscard]] ViolationLocation with_module(std::string text) &&;
    [[nodiscard]] ViolationLocation with_file(std::string text) &&;
    [[nodiscard]] ViolationLocation with_item(std::string text) &&;
    [[nodiscard]] ViolationLocation with_package(std::string text) const&;
    [[nodiscard]] ViolationLocation with_module(std::string text) const&;
    [[nodiscard]] ViolationLocation with_file(std::string text) const&;
    [[nodiscard]] ViolationLocation with_item(std::string text) const&;

    bool operator==(const ViolationLocation&) const = default;
};

struct RuleViolation {
    ViolationLocation from;
    ViolationLocation to;
    std::optional<SourceLocation> location;

    bool operator==(const RuleViolation&) const = default;
};

// "core::model::Thing", "app/src/lib.rs:12" or "<unknown>".
std::string display(const ViolationLocation& location);
// "Disallowed dependency: {from} -> {to}"; the identity of a finding across runs.
std::string display(const RuleViolation& violation);

// Declared-order JSON; absent fields are left out (an empty location is {}).
nlohmann::ordered_json to_ordered_json(const ViolationLocation& location);
nlohmann::ordered_json to_ordered_json(const RuleViolation& violation);

// Readers of saved violations, by key or as an array in declared order, with the shared
// rules of core/json_reader.hpp. Every key of a location is optional (null is absent);
// a violation needs "from" and "to", and its "location", when given, all three keys.
Status read_value(ReadContext& cx, const TextNode& node, ViolationLocation& out);
Status read_value(ReadContext& cx, const TextNode& node, RuleViolation& out);

}  // namespace quillmesh::core
