#pragma once

// First module-path fix-up: a reference into its own package that names a module
// only as its item (`use crate::net;`) gets that module as its module path.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.hpp"

namespace quillmesh::scanner::rust {

void resolve_bare_module_imports(std::vector<core::BuildingBlock>& packages);

// Relative names (block names below the package joined with "::") of all blocks.
void collect_module_paths(const std::vector<core::BuildingBlock>& blocks, const std::string& prefix,
                          std::set<std::string>& paths);

void promote_bare_imports(std::vector<core::BuildingBlock>& blocks, std::string_view package_name,
                          const std::set<std::string>& paths);

}  // namespace quillmesh::scanner::rust
