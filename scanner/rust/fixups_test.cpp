/*
 * Checks two passes that rewrite the module paths of Rust references in place. The first gives a
 * path to a reference whose item is itself a module of the package, and the second appends `::mod`
 * where a path means a module that has a `mod` child beside other children. Each test builds small
 * package trees by hand, runs one or both passes over the whole vector and reads references back
 * by child index, so the order in which children are pushed matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/rust/bare_module_resolver.hpp"
#include "scanner/rust/mod_refs_resolver.hpp"

namespace quillmesh::scanner::rust {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;

BuildingBlock module(std::string name, std::vector<BuildingBlock> children = {}) {
    BuildingBlock b = BuildingBlock::create(std::move(name), BuildingBlockKind::Module, Language::Rust);
    b.children = std::move(children);
    return b;
}

// my-app: net (mod, tcp), util, a (mod, b (mod, c)), empty (mod).
BuildingBlock my_app(std::vector<DependencyReference> refs) {
    BuildingBlock p = BuildingBlock::create("my-app", BuildingBlockKind::Package, Language::Rust);
    p.dependencies.push_back(DependencyReference::external("serde", "serde"));
    BuildingBlock util = module("util");
    // The references under test hang on `util`, which must stay the second child because the test
    // reads them from `children[1]`.
    util.dependencies = std::move(refs);
    p.children.push_back(module("net", {module("mod"), module("tcp")}));
    p.children.push_back(std::move(util));
    p.children.push_back(module("a", {module("mod"), module("b", {module("mod"), module("c")})}));
    p.children.push_back(module("empty", {module("mod")}));
    return p;
}

// A missing path prints as `~`, which keeps it apart from a path that is present but empty.
std::string text(const DependencyReference& r) { return r.package + "|" + r.module_path.value_or("~") + "|" + r.item; }

TEST(ModulePathFixUps, BareImportsThenSelfBlocks) {
    std::vector<BuildingBlock> packages;
    packages.push_back(my_app({
        DependencyReference::create("my-app", std::nullopt, "net"),
        DependencyReference::create("my_app", std::nullopt, "util"),
        DependencyReference::create("my_app", std::nullopt, "Config"),
        DependencyReference::create("my-app", "net::tcp", "X"),
        DependencyReference::create("my-app", "net::mod", "X"),
        DependencyReference::create("my-app", "a::b", "X"),
        DependencyReference::create("my-app", "empty", "X"),
        DependencyReference::create("ext_lib", "de", "X"),
        DependencyReference::create("other", std::nullopt, "net"),
    }));
    BuildingBlock other = BuildingBlock::create("other", BuildingBlockKind::Package, Language::Rust);
    BuildingBlock user = module("user");
    user.dependencies.push_back(DependencyReference::create("my_app", "net", "X"));
    other.children.push_back(std::move(user));
    packages.push_back(std::move(other));

    // This pass has to come first: `net` without a path becomes path `net` here, and only then can
    // the next pass turn it into `net::mod`.
    resolve_bare_module_imports(packages);
    fix_mod_rs_module_paths(packages);

    std::vector<std::string> got;
    for (const auto& r : packages[0].children[1].dependencies) got.push_back(text(r));
    // `util` has no children, so it gets a path but no `::mod`. `Config` names no module and stays
    // without one. `net::mod` is not extended a second time, and `empty` holds nothing beside its
    // `mod`, so it stays as written.
    EXPECT_THAT(got, ::testing::ElementsAre("my-app|net::mod|net", "my_app|util|util", "my_app|~|Config",
                                            "my-app|net::tcp|X", "my-app|net::mod|X", "my-app|a::b::mod|X",
                                            "my-app|empty|X", "ext_lib|de|X", "other|~|net"));
    EXPECT_EQ(text(packages[1].children[0].dependencies[0]), "my_app|net::mod|X");
    EXPECT_EQ(text(packages[0].dependencies[0]), "serde|~|serde");  // manifest references untouched
}

TEST(ModulePathFixUps, LaterPackageReplacesTheNormalisedEntry) {
    std::vector<BuildingBlock> packages;
    BuildingBlock first = BuildingBlock::create("my_lib", BuildingBlockKind::Package, Language::Rust);
    first.children.push_back(module("x", {module("mod"), module("y")}));
    // Both names normalise to `my_lib`, so this package, entered second, takes over that key with
    // its own map.
    BuildingBlock second = BuildingBlock::create("my-lib", BuildingBlockKind::Package, Language::Rust);
    second.children.push_back(module("z", {module("mod"), module("w")}));
    BuildingBlock user = module("user");
    user.dependencies.push_back(DependencyReference::create("my_lib", "x", "X"));
    user.dependencies.push_back(DependencyReference::create("my_lib", "z", "X"));
    second.children.push_back(std::move(user));
    packages.push_back(std::move(first));
    packages.push_back(std::move(second));
    fix_mod_rs_module_paths(packages);
    const auto& refs = packages[1].children[1].dependencies;
    // `x` belongs to the first package, whose map is no longer reachable under `my_lib`, so the
    // path stays; `z` is found in the second one's map.
    EXPECT_EQ(text(refs[0]), "my_lib|x|X");
    EXPECT_EQ(text(refs[1]), "my_lib|z::mod|X");
}

TEST(ModulePathFixUps, PackageWithoutModulesChangesNothing) {
    std::vector<BuildingBlock> packages;
    packages.push_back(BuildingBlock::create("p", BuildingBlockKind::Package, Language::Rust));
    // The item equals the package's own name, yet there is no module `p` to point at.
    packages[0].dependencies.push_back(DependencyReference::create("p", std::nullopt, "p"));
    resolve_bare_module_imports(packages);
    EXPECT_FALSE(packages[0].dependencies[0].module_path);
}

}  // namespace
}  // namespace quillmesh::scanner::rust
