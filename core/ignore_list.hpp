#pragma once

// The list of paths a scan leaves out. Absent and empty differ: absent means no list
// was given at all; the command line's `-i` with nothing but commas gives an empty one.
// The merge with the configuration file's `ignore_paths` turns an empty result into
// absent.

#include <optional>
#include <string>
#include <vector>

namespace quillmesh::core {

using IgnoreList = std::optional<std::vector<std::string>>;

}  // namespace quillmesh::core
