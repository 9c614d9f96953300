#pragma once

// Second module-path fix-up: a reference whose module path names a container
// module (one with child modules besides its own `mod` block) is pointed at that
// `mod` block, which carries the container's own code.

#include <map>
#include <string>
#include <vector>

#include "core/workspace.hpp"

namespace quillmesh::scanner::rust {

// Relative name -> true for every container with a "mod" child and another child.
using SelfBlockMap = std::map<std::string, bool>;
// Package name (as written, and normalised when that differs) -> its containers.
using SelfBlockTable = std::map<std::string, SelfBlockMap>;

void fix_mod_rs_module_paths(std::vector<core::BuildingBlock>& packages);

void collect_mod_rs_modules_recursive(const std::vector<core::BuildingBlock>& blocks, const std::string& prefix,
                                      SelfBlockMap& map);

void fix_package_dependencies(std::vector<core::BuildingBlock>& blocks, const SelfBlockTable& table);

}  // namespace quillmesh::scanner::rust
