#pragma once

// Lines the analysis library writes beside its answers: mistakes it reads around, such
// as a configuration key that does nothing or an endpoint that names no block. The
// answers stay values; these lines go to the process log's sink that the front end
// installs (log/log.hpp), as WARN, and vanish where it installs none
// (under -q, and in tests that do not ask for them).

#include <string_view>

namespace quillmesh::analysis {

void warn(std::string_view message);

}  // namespace quillmesh::analysis
