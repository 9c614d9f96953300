#pragma once

// The steps every language scanner's pipeline shares: narrowing the found package
// or unit blocks to the ones a scan asks for, listing their names, and the entry
// filter of a recursive walk.

#include <filesystem>
#include <string>
#include <vector>

#include "core/workspace.hpp"

namespace quillmesh::scanner {

// Keeps, in their order, the blocks whose name equals one of `names` byte for byte;
// an empty list removes every block.
void keep_selected_packages(std::vector<core::BuildingBlock>& blocks, const std::vector<std::string>& names);

// Each block's name, in list order.
std::vector<std::string> collect_block_names(const std::vector<core::BuildingBlock>& blocks);

}  // namespace quillmesh::scanner
