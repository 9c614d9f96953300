#pragma once

// The Kotlin scanner's reader of build scripts in Kotlin notation: the script is
// parsed with the Kotlin grammar and every call of a dependency configuration
// (implementation(...), api(project(":libs:core")), ...) is read from the tree,
// so comments, line breaks and nesting are understood as the compiler sees them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "scanner/gradle_script.hpp"

namespace quillmesh::scanner::kotlin {

// The declarations in document order; the same declaration may occur more than
// once. A script the parser cannot handle gives nothing and one WARN line.
std::vector<GradleDeclaration> parse_build_gradle(std::string_view text);

// The first string content below a node, depth first; none when there is none.
std::optional<std::string> extract_first_string(TSNode node, std::string_view source);

}  // namespace quillmesh::scanner::kotlin
