#include "scanner/rust/re_exports.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "scanner/rust/rust_paths.hpp"
#include "scanner/rust/rust_syntax.hpp"
#include "scanner/temp_tree_testing.hpp"

namespace quillmesh::scanner::rust {
namespace {

std::string value_or_none(const std::string* v) { return v != nullptr ? *v : "none"; }

PackageReExports build(const testing::TempTree& tree, std::string_view package, const ScanConfig& config = {}) {
    return build_package_re_exports(package, tree.root(), config, tree.root(), canonical_or_normal(tree.root()));
}

// Only files that may hold a `pub use` are parsed for the maps: the quick look must
// never miss one, whatever stands between `pub` and `use`.
TEST(ReExports, MayHoldPubUse) {
    const struct {
        std::string_view text;
        bool expected;
    } cases[] = {
        {"pub use a::B;", true},
        {"fn f() {}\npub use a::B;", true},
        {"pub\n\tuse a::B;", true},
        {"pub /* why */ use a::B;", true},
        {"pub// why\nuse a::B;", true},
        {"pub\x0cuse a::B;", true},
        {"pub use", true},
        {"use a::B;", false},
        {"pub(crate) use a::B;", false},
        {"pub fn f() {}", false},
        {"public use", false},
        {"xpub use a::B;", false},
        {"pubuse a::B;", false},
        {"pub user", false},
        {"pub usex", false},
        {"", false},
        {"pub", false},
    };
    for (const auto& c : cases) EXPECT_EQ(may_hold_pub_use(c.text), c.expected) << c.text;
}

TEST(ReExports, PackageMapsFromPubUse) {
    testing::TempTree tree;
    tree.write("src/lib.rs",
               "pub use inner::Thing;\n"
               "pub use crate::util::slugify;\n"
               "pub(crate) use inner::Hidden;\n"
               "use inner::Private;\n"
               "pub use inner::*;\n"
               "pub mod api { pub use crate::modern::*; }\n"
               "pub use tool;\n"
               "pub use self::nested::Deep;\n"
               "pub use crate::Rooted;\n");
    tree.write("src/a/b.rs", "pub use crate::c::D;\npub use super::x::Y;\npub use super::super::z::W;\n");
    tree.write("src/main.rs", "pub use tool;\n");
    tree.write("src/broken.rs", "pub use x::Broken;\nfn (");
    const PackageReExports maps = build(tree, "engine");

    EXPECT_EQ(value_or_none(maps.items.find("engine::lib", "Thing")), "engine::inner");
    EXPECT_EQ(value_or_none(maps.items.find("engine::lib", "slugify")), "engine::util");
    EXPECT_EQ(value_or_none(maps.modules.find("engine::lib", "slugify")), "engine::util::slugify");
    EXPECT_EQ(value_or_none(maps.items.find("engine::lib", "Hidden")), "none");
    EXPECT_EQ(value_or_none(maps.items.find("engine::lib", "Private")), "none");
    EXPECT_EQ(value_or_none(maps.modules.find("engine::lib", "api")), "engine::modern");
    EXPECT_EQ(value_or_none(maps.items.find("engine::lib", "tool")), "engine::tool");
    EXPECT_EQ(value_or_none(maps.items.find("engine::main", "tool")), "engine::main::tool");
    EXPECT_EQ(value_or_none(maps.items.find("engine::b", "D")), "engine::c");
    EXPECT_EQ(value_or_none(maps.items.find("engine::x", "Broken")), "none");
    // Only the region in error is lost: the declaration before it still counts.
    EXPECT_EQ(value_or_none(maps.items.find("engine::broken", "Broken")), "engine::broken::x");

    // self and super name the module the file really is: src/a/b.rs is engine::a::b.
    EXPECT_EQ(value_or_none(maps.items.find("engine::lib", "Deep")), "engine::nested");
    EXPECT_EQ(value_or_none(maps.items.find("engine::b", "Y")), "engine::a::x");
    EXPECT_EQ(value_or_none(maps.items.find("engine::b", "W")), "engine::z");
    EXPECT_EQ(value_or_none(maps.items.find("engine::lib", "Rooted")), "engine");
}

TEST(ReExports, SourcesNamingAnotherCrateResolveToThatCrate) {
    testing::TempTree tree;
    tree.write("src/lib.rs",
               "mod local;\n"
               "pub use other::Z;\n"
               "pub use other_dep::x::T;\n"
               "pub use serde::de;\n"
               "pub use local::L;\n"
               "pub use ::other::W;\n"
               "pub use unknown::U;\n");
    const std::unordered_set<std::string> crates{"other", "other-dep", "serde", "local"};
    const PackageReExports maps =
        build_package_re_exports("p", tree.root(), ScanConfig{}, tree.root(), canonical_or_normal(tree.root()), crates);
    const std::vector<std::pair<const char*, const char*>> items = {
        {"Z", "other"},
        {"T", "other_dep::x"},
        {"de", "serde"},
        {"W", "other"},
        // A module the file declares shadows a crate of its name; an unknown head
        // stays a module of the package.
        {"L", "p::local"},
        {"U", "p::unknown"}};
    for (const auto& [name, expected] : items) {
        EXPECT_EQ(value_or_none(maps.items.find("p::lib", name)), expected) << name;
    }
    EXPECT_EQ(value_or_none(maps.modules.find("p::lib", "de")), "serde::de");
}

TEST(ReExports, ResolveSourceModulePath) {
    struct C {
        const char* source;
        const char* module;
        const char* file_module;
        const char* expected;
    };
    const std::vector<C> cases = {
        {"crate::util", "p::lib", "p", "p::util"},
        {"crate", "p::lib", "p", "p"},
        {"super::x", "p::a", "p::a", "p::x"},
        {"super::x", "p::b", "p::a::b", "p::a::x"},
        {"super::super::x", "p::c", "p::a::b::c", "p::a::x"},
        {"super::super::super::super::x", "p::c", "p::a::c", "p::x"},  // never above the crate root
        {"self::inner", "p::lib", "p", "p::inner"},
        {"self::inner", "p::b", "p::a::b", "p::a::b::inner"},
        {"self", "p::b", "p::a::b", "p::a::b"},
        {"inner::deep", "p::b", "p::a::b", "p::inner::deep"},
        {"p::inner", "p::b", "p::a::b", "p::inner"},
        {"tool", "p::lib", "p", "p::tool"},
        {"tool", "p::main", "p", "p::main::tool"},
        {"tool", "p::b", "p::a::b", "p::b::tool"},
    };
    for (const C& c : cases) {
        EXPECT_EQ(resolve_source_module_path(c.source, "p", c.module, c.file_module), c.expected) << c.source;
    }
}

TEST(ReExports, ResolveModuleReExports) {
    ReExportMap modules;
    modules.insert("engine::lib", "slugify", "engine::util::slugify");
    modules.insert("my-pkg::lib", "tcp", "my-pkg::net::tcp");
    modules.insert("engine::b", "x", "engine::nope");
    EXPECT_EQ(resolve_module_re_exports("engine::slugify::x", "app", modules), "engine::util::slugify::x");
    EXPECT_EQ(resolve_module_re_exports("engine::slugify", "app", modules), "engine::util::slugify");
    EXPECT_EQ(resolve_module_re_exports("my_pkg::tcp::Stream", "app", modules), "my-pkg::net::tcp::Stream");
    EXPECT_EQ(resolve_module_re_exports("engine", "app", modules), "engine");
    EXPECT_EQ(resolve_module_re_exports("engine::b::x", "app", modules), "engine::b::x");  // crate roots only
    EXPECT_EQ(resolve_module_re_exports("app::slugify", "app", modules), "app::slugify");
}

TEST(ReExports, ResolveReExport) {
    ReExportMap items;
    items.insert("engine::lib", "Thing", "engine::inner");
    items.insert("engine::b", "D", "engine::c");
    items.insert("my-pkg::lib", "Conn", "my-pkg::net");
    EXPECT_EQ(resolve_re_export("engine::Thing", "app", "app::x", items), "engine::inner::Thing");
    EXPECT_EQ(resolve_re_export("engine::b::D", "app", "app::x", items), "engine::c::D");
    EXPECT_EQ(resolve_re_export("engine::a::b::D", "app", "app::x", items), "engine::a::b::D");
    EXPECT_EQ(resolve_re_export("Thing", "engine", "engine::lib", items), "Thing");
    // In a crate root, any prefix reaches the crate-root entries of the own package.
    EXPECT_EQ(resolve_re_export("foo::Thing", "engine", "engine::lib", items), "engine::inner::Thing");
    EXPECT_EQ(resolve_re_export("foo::Thing", "engine", "engine::a", items), "foo::Thing");
    EXPECT_EQ(resolve_re_export("my_pkg::x::Conn", "app", "app::x", items), "my_pkg::x::Conn");
    EXPECT_EQ(resolve_re_export("my_pkg::Conn", "app", "app::x", items), "my-pkg::net::Conn");
    items.insert("my-pkg::x", "Conn", "my-pkg::y");
    EXPECT_EQ(resolve_re_export("my_pkg::x::Conn", "app", "app::x", items), "my-pkg::y::Conn");
}

TEST(ReExports, LinkedFilesOutsideTheRootAreNotRead) {
    testing::TempTree outside;
    outside.write("evil.rs", "pub use secret::Thing;\n");
    testing::TempTree tree;
    tree.write("src/lib.rs", "pub use inner::Own;\n");
    tree.symlink((outside / "evil.rs").native(), "src/evil.rs");
    tree.symlink(outside.root().native(), "src/linked");
    const PackageReExports maps = build(tree, "engine");
    EXPECT_NE(maps.items.find("engine::lib", "Own"), nullptr);
    EXPECT_EQ(maps.items.find("engine::evil", "Thing"), nullptr);
    EXPECT_EQ(maps.items.size(), 1u);
}

}  // namespace
}  // namespace quillmesh::scanner::rust
