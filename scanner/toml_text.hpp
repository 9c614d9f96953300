#pragma once

// TOML manifests (Cargo.toml, pyproject.toml, Pipfile) read into a table by one
// routine. The TOML library builds one table per segment of a dotted key and frees
// its trees recursively, so a single key of 100,000 segments overflows the stack;
// the text's nesting is measured first, without recursion, and a text nested deeper
// than `core::kMaxNestingDepth` is refused before the library sees it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "core/result.hpp"

namespace quillmesh::scanner {

// The deepest nesting a TOML text asks for: table-header and key segments, arrays
// and inline tables, counted along each value's way from the root. An upper bound on
// the depth of the table the library would build; malformed text is measured as far
// as it goes.
std::size_t toml_nesting_depth(std::string_view text);

// The text as a table. Failures read "TOML parse error at line {}, column {}: {}"
// with the library's description cut to a short excerpt, or "TOML parse error: keys
// and values nested deeper than 128 levels". `source` names the file in the
// library's records only.
Result<toml::table> parse_toml_text(std::string_view text, const std::filesystem::path& source);

}  // namespace quillmesh::scanner
