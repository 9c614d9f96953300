/*
 * Pins down the naming helpers by running them on literal paths, temporary directory trees and
 * small Rust sources. The use-tree cases share one helper that parses a single declaration and
 * flattens its argument, so they cover the plain-list shortcut and the tree walk through the same
 * entry point.
 */
#include "scanner/rust/module_naming.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/rust/rust_syntax.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner::rust {
namespace {

using ::testing::ElementsAre;

TEST(ModuleNaming, PathToModuleName) {
    // "a/mod.rs" loses ".rs" and then "/mod", leaving "a"; a bare "mod.rs" has no slash before
    // "mod", so it stays "mod".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"a/b/c.rs", "c"}, {"a/mod.rs", "a"},         {"a/b/mod.rs", "b"}, {"lib.rs", "lib"},
        {"mod.rs", "mod"}, {"src/net/mod.rs", "net"}, {"net.rs", "net"},   {"a/README", "README"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(path_to_module_name(path), name) << path;
}

TEST(ModuleNaming, SourceDirectoryIsSrcWheneverItExistsOtherwiseFirstCandidateByName) {
    testing::TempTree tree;
    tree.write("a/examples_src/");
    tree.write("a/src/");
    tree.write("a/asrc_first/");
    // Both other names sort before "src", but the exact name is looked up before any listing.
    EXPECT_EQ(find_source_directory(tree / "a"), tree / "a/src");

    tree.write("b/zz_src/");
    tree.write("b/my_src/");
    tree.write("b/srcfile.txt", "not a directory");
    EXPECT_EQ(find_source_directory(tree / "b"), tree / "b/my_src");

    tree.write("c/lib/");
    EXPECT_EQ(find_source_directory(tree / "c"), std::nullopt);
    EXPECT_EQ(find_source_directory(tree / "missing"), std::nullopt);

    // A link named src is not a source directory of its own: links are not followed.
    tree.write("real/");
    tree.symlink((tree / "real").native(), "d/src");
    tree.write("d/test_src/");
    // The link's own status is not a directory, so the lookup falls through to the fallback.
    EXPECT_EQ(find_source_directory(tree / "d"), tree / "d/test_src");
}

// Expects the `use` declaration to be the first named node of the source.
std::vector<std::string> flatten(std::string_view source) {
    const ParsedRust parsed = parse_rust(source);
    EXPECT_TRUE(parsed.ok);
    std::vector<std::string> out;
    const TSNode use = ts_node_named_child(parsed.root(), 0);
    extract_use_paths_from_tree(ts_node_child_by_field_id(use, rust_syntax().f_argument), source, out, "");
    return out;
}

TEST(ModuleNaming, FlattenUseTrees) {
    // The rename makes the plain-list shortcut give up after "b" was added; that text is dropped
    // again, or "::a::b" would appear twice.
    EXPECT_THAT(flatten("use a::{b, c::d as e, f::*, self};"), ElementsAre("::a::b", "::a::c::d", "::a::self"));
    EXPECT_THAT(flatten("use foo;"), ElementsAre("::foo"));
    EXPECT_THAT(flatten("use ::std::fs;"), ElementsAre("::std::fs"));
    // Nested prefixes chain: "::b" is stored after "::a", and both precede "::c".
    EXPECT_THAT(flatten("use a::{b::{c, d}, e};"), ElementsAre("::a::b::c", "::a::b::d", "::a::e"));
    EXPECT_THAT(flatten("use a::*;"), ElementsAre());
    EXPECT_THAT(flatten("use {x, y::z};"), ElementsAre("::x", "::y::z"));
}

TEST(ModuleNaming, DeclaredModuleNamesAreTopLevelOnly) {
    const std::string source = "mod a;\nmod b { mod c; }\nfn f() { mod d {} }\npub mod e;";
    const ParsedRust parsed = parse_rust(source);
    ASSERT_TRUE(parsed.ok);
    const auto names = declared_module_names(parsed, source);
    EXPECT_THAT(std::vector<std::string>(names.begin(), names.end()), ElementsAre("a", "b", "e"));
}

}  // namespace
}  // namespace quillmesh::scanner::rust
