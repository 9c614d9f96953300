#pragma once

// The Java scanner's reader of Gradle build scripts: dependency declarations found
// with regular expressions, so it understands the Groovy and the Kotlin notation
// alike, as far as the expressions reach. Comments are not read.

#include <string_view>
#include <vector>

#include "scanner/gradle_script.hpp"

namespace quillmesh::scanner::java {

// Whether a name is one of the configurations whose declarations are read.
bool is_dependency_scope(std::string_view name);

// The declarations of a build script, in the order of the forms tried (project
// calls without parentheses, quoted coordinates without parentheses, coordinates
// in parentheses, project calls in parentheses), without repeats. Never fails.
std::vector<GradleDeclaration> parse_build_gradle(std::string_view text);

}  // namespace quillmesh::scanner::java
