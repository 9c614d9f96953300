/*
 * Checks the selection by name on a small list of blocks, reading the outcome back through
 * `collect_block_names`.
 */
#include "scanner/pipeline.hpp"

#include <gtest/gtest.h>

namespace quillmesh::scanner {
namespace {

core::BuildingBlock block(const std::string& name) {
    return core::BuildingBlock::create(name, core::BuildingBlockKind::Package, core::Language::Java);
}

std::vector<std::string> names_of(const std::vector<core::BuildingBlock>& blocks) {
    return collect_block_names(blocks);
}

TEST(Pipeline, KeepSelectedPackagesKeepsOrderAndMatchesBytes) {
    std::vector<core::BuildingBlock> blocks{block("b"), block("a"), block("my-lib"), block("c")};
    // The result follows the blocks' order, not that of the names given, and "my_lib" does not
    // select "my-lib".
    keep_selected_packages(blocks, {"c", "my_lib", "b"});
    EXPECT_EQ(names_of(blocks), (std::vector<std::string>{"b", "c"}));
    keep_selected_packages(blocks, {});
    EXPECT_TRUE(blocks.empty());
}

}  // namespace
}  // namespace quillmesh::scanner
