#pragma once

// Matching one path component against a glob pattern, as workspace member lists
// of the package managers write them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmesh::scanner {

// Whether a name matches a glob pattern of one path component: '*' any run of
// characters, '?' one character, [..] a class (with '!' or '^' negation).
bool glob_component_matches(std::string_view pattern, std::string_view name);

// The patterns a pattern with brace alternatives stands for, as the package
// managers expand them before matching: "packages/{a,b}" gives packages/a and
// packages/b, nested groups and several groups included, in the order written. A
// group without a top-level comma ("{a}") stays as it is. At most `limit` patterns
// are made; `complete` tells whether the expansion fitted.
struct BraceExpansion {
    std::vector<std::string> patterns;
    bool complete = true;
};
BraceExpansion expand_braces(std::string_view pattern, std::size_t limit = 1024);

}  // namespace quillmesh::scanner
