#pragma once

// The Kotlin scanner's reader of build scripts in Kotlin notation: the script is
// parsed with the Kotlin grammar and every call of a dependency configuration
// (implementation(...), api(project(":libs:core")), ...) is read from the tree,
// so comments, line breaks and nesting are understood as the compiler sees them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "scanner/gradle_script.hpp"

namespace quillmesh::scanner::kotlin {

// The declarations in document order; the same declaration may occur more than
// once. The parse has a budget in proportion to the script's size: a script on
// which the grammar stalls (75 KB of unbalanced braces) is read by the text
// reader instead, after one WARN naming `file`.
std::vector<GradleDeclaration> parse_build_gradle(std::string_view text,
                                                  const std::filesystem::path& file = "build.gradle.kts");

// The first string content below a node, depth first; none when there is none.
std::optional<std::string> extract_first_string(TSNode node, std::string_view source);

}  // namespace quillmesh::scanner::kotlin
