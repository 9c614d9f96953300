#pragma once

// The scan result of a language whose scanner has not landed yet: a clear failure
// naming the language, never an empty or invented tree. Detection of the language
// works meanwhile, and the factory skips it among other languages with a WARN.

#include <fmt/core.h>

#include "core/language.hpp"
#include "core/result.hpp"
#include "core/workspace.hpp"

namespace quillmesh::scanner {

inline Result<core::Workspace> scanning_not_available(core::Language language) {
    return Result<core::Workspace>::failure(
        fmt::format("Scanning {} workspaces is not available yet", core::language_display_name(language)));
}

}  // namespace quillmesh::scanner
