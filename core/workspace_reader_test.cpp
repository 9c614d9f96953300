/*
 * Checks the JSON reader from two sides. A small workspace is written in both key orders, read
 * back and written again, and the texts must agree. Malformed texts must fail with a message that
 * names the problem.
 */
#include "core/workspace_reader.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmesh::core {
namespace {

TEST(WorkspaceReader, ReadsBackWhatTheWritersWrite) {
    Workspace workspace;
    BuildingBlock group = BuildingBlock::create("rust", BuildingBlockKind::Workspace, Language::Rust);
    BuildingBlock package =
        BuildingBlock::with_path("my-lib", "crates/my-lib", BuildingBlockKind::Package, Language::Go);
    package.loc = 12;
    BuildingBlock module = BuildingBlock::create("api", BuildingBlockKind::Module, Language::Go);
    // One reference with module path and location and one without either cover the optional keys
    // both present and absent.
    module.dependencies.push_back(
        DependencyReference::with_location(DependencyReference::create("other", std::string("x::y"), "Z"),
                                           SourceLocation{"src/api.rs", 3, "use other::x::y::Z;"}));
    module.dependencies.push_back(DependencyReference::external("serde", "Serialize"));
    package.children.push_back(module);
    // push_back copies the block, so the tree is put together from the inside out; a later change
    // to `module` would not reach the package.
    group.children.push_back(package);
    workspace.roots.push_back(group);

    // Both the declared-order text and the sorted-keys value the page data carries.
    for (const std::string& text : {to_json_compact(workspace), dump_json(to_json_value(workspace))}) {
        Result<Workspace> read = workspace_from_json(text);
        ASSERT_TRUE(read) << read.message();
        // Texts are compared because equality of references ignores the location, so comparing
        // blocks could miss a lost one.
        EXPECT_EQ(to_json_compact(*read), to_json_compact(workspace));
    }
}

TEST(WorkspaceReader, RejectsMalformedTrees) {
    struct Case {
        std::string text;
        std::string message_part;
    };
    // The first two and the fifth lack a required key, the third and fourth hold unknown enum
    // names, and the last is cut off in the middle of the list.
    const Case cases[] = {
        {R"({})", "missing field `roots`"},
        {R"({"roots":[{"path":"a"}]})", "missing field `name`"},
        {R"({"roots":[{"name":"a","kind":"Crate"}]})", "invalid value"},
        {R"({"roots":[{"name":"a","language":"cobol"}]})", "invalid value"},
        {R"({"roots":[{"name":"a","dependencies":[{"package":"b"}]}]})", "missing field `item`"},
        {R"({"roots":[)", "EOF"},
    };
    for (const Case& c : cases) {
        Result<Workspace> read = workspace_from_json(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_NE(read.message().find(c.message_part), std::string::npos) << c.text << " -> " << read.message();
    }
}

}  // namespace
}  // namespace quillmesh::core
