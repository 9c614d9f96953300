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
    keep_selected_packages(blocks, {"c", "my_lib", "b"});
    EXPECT_EQ(names_of(blocks), (std::vector<std::string>{"b", "c"}));
    keep_selected_packages(blocks, {});
    EXPECT_TRUE(blocks.empty());
}

TEST(Pipeline, KeepUnitDependenciesKeepsOnlyUnitPackages) {
    std::vector<core::DependencyReference> refs{
        core::DependencyReference::external("app", "A"), core::DependencyReference::external("java", "util"),
        core::DependencyReference::external("lib", "B"), core::DependencyReference::external("app", "C")};
    keep_unit_dependencies(refs, {"app", "lib"});
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0].item, "A");
    EXPECT_EQ(refs[1].item, "B");
    EXPECT_EQ(refs[2].item, "C");
    keep_unit_dependencies(refs, {});
    EXPECT_TRUE(refs.empty());
}

}  // namespace
}  // namespace quillmesh::scanner
