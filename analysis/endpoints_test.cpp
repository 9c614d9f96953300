#include "analysis/endpoints.hpp"

#include <gtest/gtest.h>

namespace quillmesh::analysis {
namespace {

using Kind = core::BuildingBlockKind;

core::BuildingBlock block(const std::string& name, const std::string& path, Kind kind,
                          std::vector<core::BuildingBlock> children = {}, const std::string& source = "") {
    core::BuildingBlock b = core::BuildingBlock::with_path(name, path, kind, core::Language::Java);
    b.children = std::move(children);
    b.source_path = source;
    return b;
}

// A Java unit whose class paths follow the package, not the files (one main, one test
// class of the same name), beside a Rust-like package in its own folder.
core::Workspace workspace() {
    core::BuildingBlock routes = block("routes", "crates/web/src/routes.rs", Kind::Module);
    routes.dependencies.push_back(core::DependencyReference::create("billing-core", std::nullopt, "Invoice"));
    routes.dependencies.push_back(core::DependencyReference::external("serde_json", "Value"));
    return core::Workspace{{
        block("java", "", Kind::Workspace,
              {block("billing-core", "billing", Kind::Module,
                     {block("com", "billing/src/main/java/com", Kind::Package,
                            {block("Invoice", "billing/src/main/java/com/Invoice", Kind::Class, {},
                                   "billing/src/main/java/com/Invoice.java"),
                             block("Invoice", "billing/src/main/java/com/Invoice", Kind::Class, {},
                                   "billing/src/test/java/com/Invoice.java")})})}),
        block("rust", "", Kind::Workspace, {block("web", "crates/web", Kind::Package, {routes})}),
    }};
}

TEST(BlockIndex, NamesAndPlacesAgreeWithTheWalkAlongSegments) {
    const core::Workspace ws = workspace();
    const BlockIndex index(ws, "/repo");
    const std::pair<core::WorkspacePath, bool> names[] = {
        {{"billing_core"}, true},  // '-' and '_' alike
        {{"billing-core", "com", "Invoice"}, true},
        {{"web", "routes"}, true},
        {{"java"}, false},  // a group adds no segment
        {{"web", "route"}, false},
        {{"routes"}, false},
        {{}, false},
    };
    for (const auto& [segments, want] : names) {
        EXPECT_EQ(names_a_block(ws, segments), want) << core::join_qualified_name(segments);
        EXPECT_EQ(index.has_name(segments), want) << core::join_qualified_name(segments);
    }
    const std::pair<const char*, const char*> places[] = {
        {"billing/src/test/java/com/Invoice.java", "billing-core::com::Invoice"},
        {"/repo/billing/src/main/java/com/Invoice.java", "billing-core::com::Invoice"},
        {"./crates//web/", "web"},
        {"crates/web/src/routes.rs", "web::routes"},
    };
    for (const auto& [text, want] : places) {
        const std::string* found = index.by_path(text);
        ASSERT_NE(found, nullptr) << text;
        EXPECT_EQ(*found, want) << text;
    }
    // Names the evidence and the references know without a block of their own.
    EXPECT_TRUE(index.has_name_below_package("com::Invoice"));
    EXPECT_TRUE(index.has_name_below_package("routes"));
    EXPECT_FALSE(index.has_name_below_package("web"));
    EXPECT_TRUE(index.names_outside_package("serde-json::Value"));
    EXPECT_FALSE(index.names_outside_package("billing_core::Missing"));  // referred to, but the workspace's own
    EXPECT_FALSE(index.names_outside_package("serde"));
    EXPECT_EQ(index.by_path("billing/src/main/java/com/Missing.java"), nullptr);
    EXPECT_EQ(index.by_path("."), nullptr);
}

// A module whose own code lies in a child of the same path (Rust's a.rs beside a/, or
// a/mod.rs) is named by that child; a folder that is a package and its own module (a
// Dart package and its library folder) stays the package.
TEST(BlockIndex, AFileNamesTheBlockWhoseOwnFileItIs) {
    const core::Workspace ws{
        {block("tool", "crates/tool", Kind::Package,
               {block("assets", "crates/tool/src/assets.rs", Kind::Module,
                      {block("mod", "crates/tool/src/assets.rs", Kind::Module),
                       block("build", "crates/tool/src/assets/build.rs", Kind::Module)}),
                block("flags", "crates/tool/src/flags/mod.rs", Kind::Module,
                      {block("mod", "crates/tool/src/flags/mod.rs", Kind::Module)}),
                block("tool", "crates/tool", Kind::Module, {block("main", "crates/tool/main.dart", Kind::File)})})}};
    const BlockIndex index(ws, ".");
    const std::pair<const char*, const char*> places[] = {
        {"crates/tool/src/assets.rs", "tool::assets::mod"},
        {"crates/tool/src/assets/build.rs", "tool::assets::build"},
        {"crates/tool/src/flags/mod.rs", "tool::flags::mod"},
        {"crates/tool", "tool"},
    };
    for (const auto& [text, want] : places) {
        const std::string* found = index.by_path(text);
        ASSERT_NE(found, nullptr) << text;
        EXPECT_EQ(*found, want) << text;
    }
}

// A file beside the folder of its name (Dart's dio.dart beside dio/) names its own code;
// the folder, the folder's files and a file alone do not.
TEST(BlockIndex, AFileBesideTheFolderOfItsNameNamesItsOwnCode) {
    const core::Workspace ws{{block(
        "dio", "dio", Kind::Package,
        {block("dio", "dio/lib/src/dio.dart", Kind::File),
         block("dio", "dio/lib/src/dio", Kind::Module, {block("native", "dio/lib/src/dio/native.dart", Kind::File)}),
         block("mixin", "dio/lib/src/mixin.dart", Kind::File)})}};
    const BlockIndex index(ws, ".");
    EXPECT_TRUE(index.names_own_code("dio/lib/src/dio.dart"));
    EXPECT_TRUE(endpoint_names_own_code(ws, index, "./dio/lib/src/dio.dart"));
    for (const char* text : {"dio/lib/src/dio", "dio/lib/src/dio/native.dart", "dio/lib/src/mixin.dart", "dio"})
        EXPECT_FALSE(index.names_own_code(text)) << text;
    EXPECT_FALSE(endpoint_names_own_code(ws, index, "dio::dio"));
}

TEST(BlockIndex, ProbableBlocks) {
    const core::Workspace ws = workspace();
    const BlockIndex index(ws, "/repo");
    const std::pair<const char*, const char*> cases[] = {
        {"crates/web", "web"},                       // a place names its block
        {"web::rotues", "web::routes"},              // a slip in a name
        {"crates::web", "web"},                      // segments spelling folders
        {"routes", "web::routes"},                   // the same last name elsewhere
        {"web::routes::handlers", "web::routes"},    // the nearest block above
        {"src/routes.rs", "web::routes"},            // a tail of a place
        {"crates/web/src/route.rs", "web::routes"},  // a slip in a file name
        {"crates/web/src/other/deep.rs", "web"},     // the folder that holds it
        {"billing/src/main/java/com/Invoce.java", "billing-core::com::Invoice"},
    };
    for (const auto& [text, want] : cases) {
        const std::optional<BlockIndex::Guess> guess = index.probable(text);
        ASSERT_TRUE(guess) << text;
        EXPECT_EQ(guess->name, want) << text;
    }
    EXPECT_FALSE(index.probable("elsewhere/entirely.rs"));
    EXPECT_FALSE(index.probable("something"));
    EXPECT_EQ(did_you_mean(index.probable("web::rotues"), true),
              "; did you mean `web::routes` (crates/web/src/routes.rs)?");
    EXPECT_EQ(did_you_mean(index.probable("web::rotues"), false), "; did you mean `web::routes`?");
    EXPECT_EQ(did_you_mean(std::nullopt, true), "");
}

}  // namespace
}  // namespace quillmesh::analysis
