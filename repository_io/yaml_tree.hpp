#pragma once

// YAML text to the tree the shared record readers walk (core/json_reader.hpp).
// Anchors and aliases are followed by copying the anchored node, within a budget,
// and nesting is bounded, so hostile text gives a read error rather than exhausting
// memory or the stack.

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace quillmesh::repository_io {

// Most nodes that aliases may add to one document by copying anchored nodes.
inline constexpr std::size_t kMaxAliasExpansion = 100000;

// The single document of `text` as a tree (format Yaml), or none when the text holds
// no document at all (empty, only comments). A second document is an error.
Result<std::optional<core::TextDocument>> parse_yaml(std::string_view text);

// How a plain scalar resolves under the YAML core schema: null, boolean, integer,
// floating point, or else a string. Used by the reader and by the writer, which
// quotes every string that would otherwise read back as something else.
core::TextNode resolve_plain_scalar(std::string_view text);

}  // namespace quillmesh::repository_io
