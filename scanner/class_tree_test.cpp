/*
 * Checks line counting, block naming, tree building, unit completion and owner lookup on values
 * made in memory, so no source file is read. Most tree tests build their input with class_file,
 * pass it through build_package_tree and inspect the returned blocks; some hand that tree on to
 * complete_unit, as finishing a unit requires. Line counting and owner lookup run over case tables
 * that print the failing input.
 */
#include "scanner/class_tree.hpp"

#include <gtest/gtest.h>

namespace quillmesh::scanner {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;

// The name doubles as the path here; build_package_tree overwrites that path, so a path expected
// in a test comes from the tree and not from this helper.
ClassFile class_file(const std::string& package, const std::string& name, std::uint64_t loc,
                     std::vector<DependencyReference> refs = {}) {
    BuildingBlock block = BuildingBlock::with_path(name, name, BuildingBlockKind::Class, Language::Java);
    block.loc = loc;
    block.dependencies = std::move(refs);
    return ClassFile{package, std::move(block)};
}

TEST(ClassTree, LineCountsSkipBlankAndCommentLines) {
    struct Case {
        const char* text;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"int a;\n\n// x\n", 1},
        {"/* a\nb\n*/\nint c;\n", 1},
        {"/* a\nb */\n", 0},
        {"x", 1},
        {"", 0},
        {"  /** doc */  \nclass A {}\r\n}\n", 2},
        {"int a; /* trailing\nint b;\n", 2},
        {"/* one */ int a;\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calculate_file_loc(c.text), c.expected) << c.text;
    }
}

TEST(ClassTree, ClassNamesAreStemsOrUnknown) {
    EXPECT_EQ(class_block_name("a/b/Foo.java"), "Foo");
    EXPECT_EQ(class_block_name("a/b/Foo.Bar.cs"), "Foo.Bar");
    // The byte 0xFF cannot occur in UTF-8, so this stem is replaced as a whole.
    EXPECT_EQ(class_block_name("a/b/\xff.java"), "unknown");
}

TEST(ClassTree, GroupsClassesUnderPackageSegmentsWithPathsAndLoc) {
    std::vector<ClassFile> files;
    // The deeper package is added first and Zeta before Alpha, so the order expected below can
    // only come from sorting.
    files.push_back(class_file("com.acme.util", "Strings", 40));
    files.push_back(class_file("com.acme", "Zeta", 5));
    files.push_back(class_file("com.acme", "Alpha", 3));
    files.push_back(class_file("default", "Loose", 2));
    files.push_back(class_file("org.x", "Y", 1));
    const std::vector<BuildingBlock> tree = build_package_tree(std::move(files), Language::Java, "core/src/main/java");

    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[0].name, "com");
    EXPECT_EQ(tree[1].name, "default");
    EXPECT_EQ(tree[2].name, "org");
    const BuildingBlock& com = tree[0];
    EXPECT_EQ(com.path, "core/src/main/java/com");
    // Alpha 3 and Zeta 5 plus the 40 that util rolled up from Strings.
    EXPECT_EQ(com.loc, 48u);
    // Both com.acme and com.acme.util pass through com, and they must share a single acme block.
    ASSERT_EQ(com.children.size(), 1u);
    const BuildingBlock& acme = com.children[0];
    EXPECT_EQ(acme.path, "core/src/main/java/com/acme");
    ASSERT_EQ(acme.children.size(), 3u);
    // The package's own classes (sorted) come first: its group is processed before com.acme.util's.
    EXPECT_EQ(acme.children[0].name, "Alpha");
    EXPECT_EQ(acme.children[0].path, "core/src/main/java/com/acme/Alpha");
    EXPECT_EQ(acme.children[1].name, "Zeta");
    EXPECT_EQ(acme.children[2].name, "util");
    EXPECT_EQ(acme.children[2].kind, BuildingBlockKind::Package);
    EXPECT_EQ(acme.children[2].children[0].path, "core/src/main/java/com/acme/util/Strings");
    EXPECT_EQ(acme.children[2].loc, 40u);
    EXPECT_EQ(tree[1].path, "core/src/main/java/default");
    EXPECT_TRUE(com.dependencies.empty());
}

TEST(ClassTree, EmptyTopPathGivesRelativePathsWithoutLeadingSlash) {
    std::vector<ClassFile> files;
    files.push_back(class_file("Acme.Core", "Thing", 1));
    const std::vector<BuildingBlock> tree = build_package_tree(std::move(files), Language::CSharp, "");
    ASSERT_EQ(tree.size(), 1u);
    // With nothing to join to, the first segment stands alone as the path.
    EXPECT_EQ(tree[0].path, "Acme");
    EXPECT_EQ(tree[0].language, Language::CSharp);
    EXPECT_EQ(tree[0].children[0].children[0].path, "Acme/Core/Thing");
}

TEST(ClassTree, EqualStemsInOnePackageStayTwoBlocksInInputOrder) {
    std::vector<ClassFile> files;
    // The blocks share a name and path, so the references serve as markers that show which input
    // each one came from.
    files.push_back(class_file("a", "Foo", 1, {DependencyReference::external("first", "")}));
    files.push_back(class_file("a", "Foo", 2, {DependencyReference::external("second", "")}));
    const std::vector<BuildingBlock> tree = build_package_tree(std::move(files), Language::Java, "x");
    ASSERT_EQ(tree[0].children.size(), 2u);
    EXPECT_EQ(tree[0].children[0].dependencies[0].package, "first");
    EXPECT_EQ(tree[0].children[1].dependencies[0].package, "second");
    EXPECT_EQ(tree[0].loc, 3u);
}

// The clause has 5001 segments, all with the same name. Its line count has to climb from the class
// through every level kept and then into the unit, with the tree walked once by bubble_up_loc and
// once by complete_unit.
TEST(ClassTree, DeepPackagesDoNotOverflowTheStack) {
    std::string package = "p";
    for (int i = 0; i < 5000; ++i) package += ".p";
    std::vector<ClassFile> files;
    files.push_back(class_file(package, "Deep", 7));
    BuildingBlock unit = BuildingBlock::with_path("u", "u", BuildingBlockKind::Module, Language::Java);
    complete_unit(unit, build_package_tree(std::move(files), Language::Java, "u"));
    EXPECT_EQ(unit.loc, 7u);
}

TEST(ClassTree, PackagesDeeperThanTheBoundKeepTheRestInTheirLastLevel) {
    // A package clause of thousands of segments, as a hostile file writes it.
    std::string package = "s0";
    // Numbered segments show which of them became levels and which were kept together in the last
    // name.
    for (int i = 1; i < 24000; ++i) package += ".s" + std::to_string(i);
    std::vector<ClassFile> files;
    files.push_back(class_file(package, "Deep", 1));
    const std::vector<BuildingBlock> top = build_package_tree(std::move(files), Language::Java, "u");
    const BuildingBlock* level = &top.at(0);
    std::size_t depth = 1;
    // Depth starts at 1 for the top block, and the descent ends at the first child that is not a
    // Package, here the class Deep. at() throws on a level without children, so a broken tree
    // fails the test instead of reading out of bounds.
    while (level->children.at(0).kind == BuildingBlockKind::Package) {
        level = &level->children.at(0);
        ++depth;
    }
    EXPECT_EQ(depth, 128u);
    // The first 127 levels take s0 to s126, one each; level 128 starts at s127 and holds
    // everything after it, dots included.
    EXPECT_TRUE(level->name.starts_with("s127.s128.")) << level->name.substr(0, 40);
    EXPECT_TRUE(level->name.ends_with(".s23999"));
    EXPECT_EQ(level->children.at(0).path, level->path + "/Deep");
    // Every level's path holds the segments above it once: linear, not quadratic.
    EXPECT_LT(level->path.size(), 2 * package.size());
}

TEST(ClassTree, CompleteUnitAddsOneReferencePerOtherUnitAfterDeclaredOnes) {
    BuildingBlock unit = BuildingBlock::with_path("app", "app", BuildingBlockKind::Module, Language::Java);
    // The old count and the stale child must both be gone afterwards, since completing a unit
    // replaces them.
    unit.loc = 99;
    unit.children.push_back(BuildingBlock::create("stale", BuildingBlockKind::Package, Language::Java));
    unit.dependencies.push_back(DependencyReference::external("lib", "lib"));
    std::vector<ClassFile> files;
    // Of these three references only core is new: app is the unit itself, and the empty package
    // names no unit.
    files.push_back(class_file("a", "A", 10,
                               {DependencyReference::create("core", std::string("c::X"), "X"),
                                DependencyReference::create("app", std::string("a::B"), "B"),
                                DependencyReference::create("", std::nullopt, "Ext")}));
    // Here lib is already declared on the unit and core was added from class A, so only util is
    // appended. The result is lib, core, util.
    files.push_back(class_file("a", "B", 5,
                               {DependencyReference::create("lib", std::string("l::Y"), "Y"),
                                DependencyReference::create("core", std::string("c::Z"), "Z"),
                                DependencyReference::create("util", std::string("u::W"), "W")}));
    complete_unit(unit, build_package_tree(std::move(files), Language::Java, "app/src"));

    EXPECT_EQ(unit.loc, 15u);
    ASSERT_EQ(unit.children.size(), 1u);
    EXPECT_EQ(unit.children[0].name, "a");
    ASSERT_EQ(unit.dependencies.size(), 3u);
    EXPECT_EQ(unit.dependencies[0].package, "lib");
    EXPECT_EQ(unit.dependencies[1], DependencyReference::external("core", "core"));
    EXPECT_EQ(unit.dependencies[2], DependencyReference::external("util", "util"));

    BuildingBlock empty = BuildingBlock::with_path("e", "e", BuildingBlockKind::Module, Language::Java);
    // Without children the count becomes a present 0, not an absent value.
    complete_unit(empty, {});
    EXPECT_EQ(empty.loc, 0u);
    EXPECT_TRUE(empty.children.empty());
}

TEST(ClassTree, OwnerIsTheLongestDeclaredWholeSegmentPrefix) {
    PackageOwners owners;
    // core and internal are nested, so a name below internal matches both packages and the longer
    // one has to win.
    owners.declare("com.acme.core", "core");
    owners.declare("com.acme.core.internal", "internal");
    owners.declare("com.acme.app", "app");
    owners.declare("com.acme.core", "late");  // first declaration keeps it

    struct Case {
        const char* name;
        std::optional<std::string> owner;
    };
    // A declared package owns itself as well as what lies below it. The reverse does not hold: com
    // and com.acme are prefixes of declared packages but were never declared, so com.acme.Other
    // and com have no owner.
    const Case cases[] = {
        {"com.acme.core.Strings", "core"},
        {"com.acme.core", "core"},
        {"com.acme.core.internal.Impl", "internal"},
        {"com.acme.coreutils.X", std::nullopt},
        {"com.acme.Other", std::nullopt},
        {"com.google.common.collect.Lists", std::nullopt},
        {"com", std::nullopt},
        {"com.acme.app.ui.Main", "app"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(owners.owner_of(c.name), c.owner) << c.name;
    }
}

}  // namespace
}  // namespace quillmesh::scanner
