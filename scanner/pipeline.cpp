/*
 * Narrows and lists building blocks by name, keeping the caller's order. `contains` is a linear
 * search run once per block, so the cost grows with blocks times names.
 */
#include "scanner/pipeline.hpp"

#include <algorithm>

namespace quillmesh::scanner {
namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

void keep_selected_packages(std::vector<core::BuildingBlock>& blocks, const std::vector<std::string>& names) {
    // `std::erase_if` moves the kept blocks forward within `blocks`, so references into the vector
    // may no longer hold afterwards.
    std::erase_if(blocks, [&](const core::BuildingBlock& block) { return !contains(names, block.name); });
}

std::vector<std::string> collect_block_names(const std::vector<core::BuildingBlock>& blocks) {
    std::vector<std::string> names;
    names.reserve(blocks.size());
    for (const auto& block : blocks) names.push_back(block.name);
    return names;
}

}  // namespace quillmesh::scanner
