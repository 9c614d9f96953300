#pragma once

// Block paths of a finished Rust scan, made relative to the scanned root.

#include <filesystem>

#include "core/workspace.hpp"

namespace quillmesh::scanner::rust {

// Makes the block's path, and its references' location files, relative to `root`.
void relativize_block_paths(core::BuildingBlock& block, const std::filesystem::path& root);

}  // namespace quillmesh::scanner::rust
