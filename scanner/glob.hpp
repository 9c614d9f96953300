#pragma once

// Matching one path component against a glob pattern, as workspace member lists
// of the package managers write them.

#include <string_view>

namespace quillmesh::scanner {

// Whether a name matches a glob pattern of one path component: '*' any run of
// characters, '?' one character, [..] a class (with '!' or '^' negation).
bool glob_component_matches(std::string_view pattern, std::string_view name);

}  // namespace quillmesh::scanner
