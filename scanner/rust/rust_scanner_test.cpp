/*
 * Runs the Rust scanner over small Cargo trees written to a temporary folder and compares the
 * resulting blocks and references with exact texts. Two writers build the trees, `child` walks
 * down to a block by name, and `refs_of` flattens its references into strings that the tests match
 * in order. Most tests call the scanner directly; one goes through the factory, where references
 * to crates outside the tree are dropped. The expected strings hold line numbers, so a line added
 * to a written source moves them.
 */
#include "scanner/rust/rust_scanner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "core/chunked_text.hpp"
#include "log/log_test_support.hpp"
#include "scanner/factory.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner {
namespace {

using ::testing::ElementsAre;

// Three crates: app-core (re-exports, mod.rs and inline modules, super/crate/self
// paths), api (depends on app-core, macros and attributes) and cli (depends on api).
void write_workspace(const testing::TempTree& tree) {
    // The glob also matches crates/scratch, which has a manifest of its own; the exclude entry is
    // what keeps the scan at three packages.
    tree.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\nexclude = [\"crates/scratch\"]\n");
    tree.write("crates/scratch/Cargo.toml", "[package]\nname = \"scratch\"\n");
    tree.write("crates/core/Cargo.toml", "[package]\nname = \"app-core\"\n[dependencies]\nserde = \"1\"\n");
    // Each `use` takes another route to a module: no prefix, `crate`, `self`, and `super` from an
    // inline module. The third and fifth both end in `util`, though one starts at the crate root
    // and the other one level down.
    tree.write("crates/core/src/lib.rs",
               "//! The core.\n"
               "pub mod model;\n"
               "mod util;\n"
               "pub use model::user::User;\n"
               "pub use crate::util::slugify;\n"
               "pub use self::util::Helper;\n"
               "mod inline {\n"
               "    use super::util::helper;\n"
               "}\n");
    tree.write("crates/core/src/model/mod.rs", "pub mod user;\nuse crate::util::helper;\n");
    // Two `super` steps lead from model::user to the crate root. No `Account` is declared in
    // model/mod.rs, so that line tests a reference whose item cannot be found.
    tree.write("crates/core/src/model/user.rs",
               "use super::super::util::Helper;\n"
               "pub use super::Account;\n"
               "#[derive(serde::Serialize)]\n"
               "pub struct User;\n");
    tree.write("crates/core/src/util.rs", "pub fn slugify() {}\npub fn helper() {}\npub struct Helper;\n");
    tree.write("crates/api/Cargo.toml",
               "[package]\nname = \"api\"\n[dependencies]\napp-core = { path = \"../core\" }\nlog = \"0.4\"\n");
    // Sources write the package app-core as `app_core`, since a Rust crate name cannot hold a
    // hyphen. `hidden` stands inside the arguments of println! and must not be reported, while the
    // path of the macro call `check!` must be.
    tree.write("crates/api/src/lib.rs",
               "pub mod handlers;\n"
               "use app_core::User;\n"
               "use app_core::slugify;\n"
               "use app_core::Helper;\n"
               "use log::info;\n"
               "#[app_core::traced]\n"
               "pub fn run() {\n"
               "    println!(\"{}\", app_core::hidden());\n"
               "    app_core::model::user::check!();\n"
               "}\n");
    tree.write("crates/api/src/handlers/mod.rs", "pub mod users;\n");
    tree.write("crates/api/src/handlers/users.rs", "use crate::run;\npub fn list(u: app_core::User) {}\n");
    tree.write("crates/cli/Cargo.toml", "[package]\nname = \"cli\"\n[dependencies]\napi = { path = \"../api\" }\n");
    tree.write("crates/cli/src/main.rs", "use api::handlers::users::list;\nfn main() { api::run(); }\n");
}

// Writes each reference as package|module|item, with "~" for a missing module path and
// "@file:line" only when a location is set. The order of the block's dependencies is kept, so a
// changed order fails a test too.
std::vector<std::string> refs_of(const core::BuildingBlock& block) {
    std::vector<std::string> out;
    for (const auto& r : block.dependencies) {
        out.push_back(r.package + "|" + r.module_path.value_or("~") + "|" + r.item +
                      (r.location ? "@" + r.location->file + ":" + std::to_string(r.location->line) : ""));
    }
    return out;
}

// A miss records a failure and returns `block` itself, because a reference must be returned; the
// test then goes on with the wrong block and may report follow-up mismatches. The result points
// into `block` and lives no longer than it.
const core::BuildingBlock& child(const core::BuildingBlock& block, std::string_view name) {
    for (const auto& c : block.children) {
        if (c.name == name) return c;
    }
    ADD_FAILURE() << "no child " << name << " in " << block.name;
    return block;
}

TEST(RustScanner, ThreeCrateWorkspace) {
    testing::TempTree tree;
    write_workspace(tree);
    const RustScanner scanner;
    EXPECT_TRUE(scanner.is_workspace_root(tree.root()));
    auto scanned = scanner.scan_workspace(tree.root(), ScanConfig{});
    ASSERT_TRUE(scanned) << scanned.message();
    const core::Workspace& ws = scanned.value();
    ASSERT_EQ(ws.roots.size(), 3u);
    // The members of one glob come in the order of their folders (api, cli, core), not of their
    // package names, which would put app-core second.
    const core::BuildingBlock& api = ws.roots[0];
    const core::BuildingBlock& cli = ws.roots[1];
    const core::BuildingBlock& core_pkg = ws.roots[2];
    EXPECT_EQ(api.name, "api");
    EXPECT_EQ(api.path, "crates/api");
    EXPECT_EQ(cli.name, "cli");
    EXPECT_EQ(core_pkg.name, "app-core");
    EXPECT_EQ(core_pkg.path, "crates/core");
    // Dependencies from the manifest sit on the package block without a location, and repeat the
    // package name as the item.
    EXPECT_THAT(refs_of(api), ElementsAre("app-core|~|app-core", "log|~|log"));

    // app-core: lib (leaf), util (root module), model (container: mod, user).
    const auto& lib = child(core_pkg, "lib");
    EXPECT_EQ(lib.path, "crates/core/src/lib.rs");
    // The source has nine lines; the leading `//!` comment is not counted.
    EXPECT_EQ(lib.loc, 8u);
    EXPECT_THAT(refs_of(lib), ElementsAre("app-core|model::user|User@crates/core/src/lib.rs:4",
                                          "app-core|util|slugify@crates/core/src/lib.rs:5",
                                          "app-core|util|Helper@crates/core/src/lib.rs:6",
                                          "app-core|util|helper@crates/core/src/lib.rs:8"));
    const auto& model = child(core_pkg, "model");
    ASSERT_EQ(model.children.size(), 2u);
    EXPECT_THAT(refs_of(model.children[0]), ElementsAre("app-core|util|helper@crates/core/src/model/mod.rs:2"));
    // Although `Account` is not found, `super` still resolves: the module is model::mod, the block
    // of model/mod.rs.
    EXPECT_THAT(refs_of(model.children[1]), ElementsAre("app-core|util|Helper@crates/core/src/model/user.rs:1",
                                                        "app-core|model::mod|Account@crates/core/src/model/user.rs:2"));

    // api: re-exports of app-core are followed, macro tokens are not read.
    const auto& api_lib = child(api, "lib");
    // Names that app-core re-exports come out under its package name and the module that defines
    // them: `app_core::User` becomes model::user. `traced` and `check` are not declared there and
    // keep the spelling `app_core` from the source.
    EXPECT_THAT(
        refs_of(api_lib),
        ElementsAre("app-core|model::user|User@crates/api/src/lib.rs:2",
                    "app-core|util|slugify@crates/api/src/lib.rs:3", "app-core|util|Helper@crates/api/src/lib.rs:4",
                    "log|~|info@crates/api/src/lib.rs:5", "app_core|~|traced@crates/api/src/lib.rs:6",
                    "app_core|model::user|check@crates/api/src/lib.rs:9"));
    const auto& users = child(child(api, "handlers"), "users");
    // `crate::run` lives in the crate root, hence "~". The second reference comes from a parameter
    // type, with no `use` for it.
    EXPECT_THAT(refs_of(users), ElementsAre("api|~|run@crates/api/src/handlers/users.rs:1",
                                            "app-core|model::user|User@crates/api/src/handlers/users.rs:2"));

    const auto& main = child(cli, "main");
    // The call `api::run()` in the function body counts as a reference, just as the `use` above it
    // does.
    EXPECT_THAT(refs_of(main),
                ElementsAre("api|handlers::users|list@crates/cli/src/main.rs:1", "api|~|run@crates/cli/src/main.rs:2"));
}

// A crate that re-exports another crate's items, of the workspace and outside it.
void write_facade_workspace(const testing::TempTree& tree) {
    // The order matters here: the roots follow this list, so the test below finds app at index 2.
    tree.write("Cargo.toml", "[workspace]\nmembers = [\"facade\", \"engine\", \"app\"]\n");
    tree.write("engine/Cargo.toml", "[package]\nname = \"engine-core\"\n");
    tree.write("engine/src/lib.rs", "pub mod x;\npub struct Z;\n");
    tree.write("engine/src/x.rs", "pub struct T;\n");
    tree.write("facade/Cargo.toml",
               "[package]\nname = \"facade\"\n[dependencies]\nengine-core = { path = \"../engine\" }\n"
               "anyhow = \"1\"\n");
    // Three kinds of re-export: from the root of a workspace crate, from a module inside it, and
    // from a crate that is not in the tree.
    tree.write("facade/src/lib.rs", "pub use engine_core::Z;\npub use engine_core::x::T;\npub use anyhow::Error;\n");
    tree.write("app/Cargo.toml", "[package]\nname = \"app\"\n[dependencies]\nfacade = { path = \"../facade\" }\n");
    tree.write("app/src/main.rs", "use facade::Z;\nuse facade::T;\nuse facade::Error;\nfn main() {}\n");
}

// Users of a re-export land in the crate that defines it, never in a module of the
// re-exporting crate.
TEST(RustScanner, ReExportsOfOtherCratesLeadThere) {
    testing::TempTree tree;
    write_facade_workspace(tree);
    auto scanned = RustScanner().scan_workspace(tree.root(), ScanConfig{});
    ASSERT_TRUE(scanned) << scanned.message();
    ASSERT_EQ(scanned->roots.size(), 3u);
    // app names only facade, yet no expected reference does. Each carries the crate and module
    // written in facade's `pub use`, but the file and line of the `use` in app.
    EXPECT_THAT(refs_of(child(scanned->roots[2], "main")),
                ElementsAre("engine_core|~|Z@app/src/main.rs:1", "engine_core|x|T@app/src/main.rs:2",
                            "anyhow|~|Error@app/src/main.rs:3"));
}

// A scan keeps the references inside the scanned tree and the dependencies the
// manifests declare; a source's reference to any other crate is dropped, however
// it is reached.
TEST(RustScanner, AScanKeepsReferencesInsideTheTreeAndDeclaredDependencies) {
    struct Case {
        const char* name;
        void (*write)(const testing::TempTree&);
        // The folder to scan, relative to the top of the written tree.
        const char* root;
        std::vector<const char*> block;  // a package, then the names of blocks below it
        std::vector<std::string> expected;
    };
    // The second case is the api lib of ThreeCrateWorkspace without `log|~|info`, and the third
    // loses `anyhow|~|Error`. In the last one api lies outside the scanned folder, so both
    // references of main go.
    const Case cases[] = {
        {"the manifest's declared dependencies stay",
         write_workspace,
         "",
         {"api"},
         {"app-core|~|app-core", "log|~|log"}},
        {"a source's use of a declared dependency goes",
         write_workspace,
         "",
         {"api", "lib"},
         {"app-core|model::user|User@crates/api/src/lib.rs:2", "app-core|util|slugify@crates/api/src/lib.rs:3",
          "app-core|util|Helper@crates/api/src/lib.rs:4", "app_core|~|traced@crates/api/src/lib.rs:6",
          "app_core|model::user|check@crates/api/src/lib.rs:9"}},
        {"an outside crate reached through a re-export",
         write_facade_workspace,
         "",
         {"app", "main"},
         {"engine_core|~|Z@app/src/main.rs:1", "engine_core|x|T@app/src/main.rs:2"}},
        {"a package scanned alone: its workspace neighbours lie outside",
         write_workspace,
         "crates/cli",
         {"cli", "main"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempTree tree;
        c.write(tree);
        // Goes through the factory on purpose: a direct RustScanner scan still reports outside
        // crates, as the other tests expect.
        auto scanned = ScannerFactory(default_scanner_table())
                           .scan_workspace_with_language(tree / c.root, core::Language::Rust, ScanConfig{});
        ASSERT_TRUE(scanned) << scanned.message();
        const core::BuildingBlock* block = nullptr;
        for (const auto& root : scanned->roots) {
            // Found by name, so the cases do not depend on the order of the roots. The pointer
            // stays null when no root matches, and the assertion below ends the test before it is
            // used.
            if (root.name == c.block[0]) block = &root;
        }
        ASSERT_NE(block, nullptr);
        for (std::size_t i = 1; i < c.block.size(); ++i) block = &child(*block, c.block[i]);
        EXPECT_THAT(refs_of(*block), ::testing::ElementsAreArray(c.expected));
    }
}

// A scan walks for manifests beside reading the members and rewrites locations in parallel.
// Comparing the whole JSON text shows that none of this timing reaches the result, its order
// included.
TEST(RustScanner, TwoScansGiveByteIdenticalJson) {
    testing::TempTree tree;
    write_workspace(tree);
    const RustScanner scanner;
    auto first = scanner.scan_workspace(tree.root(), ScanConfig{});
    auto second = scanner.scan_workspace(tree.root(), ScanConfig{});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(core::to_json_text(first.value(), true).str(), core::to_json_text(second.value(), true).str());
}

TEST(RustScanner, PackageFilterAndPlainPackage) {
    testing::TempTree tree;
    write_workspace(tree);
    ScanConfig config;
    // "nope" matches no package and is passed over without an error.
    config.packages = std::vector<std::string>{"cli", "nope"};
    auto only_cli = RustScanner().scan_workspace(tree.root(), config);
    ASSERT_TRUE(only_cli);
    ASSERT_EQ(only_cli->roots.size(), 1u);
    EXPECT_EQ(only_cli->roots[0].name, "cli");
    // A list that is set but empty selects nothing, whereas an unset one keeps every package.
    config.packages = std::vector<std::string>{};
    EXPECT_TRUE(RustScanner().scan_workspace(tree.root(), config)->roots.empty());

    // Alone, cli sees api as an outside package, which the scanner still reports.
    auto single = RustScanner().scan_workspace(tree / "crates/cli", ScanConfig{});
    ASSERT_TRUE(single);
    ASSERT_EQ(single->roots.size(), 1u);
    EXPECT_EQ(single->roots[0].path, "");
    // Paths are relative to the scanned folder, so the crates/cli prefix is gone.
    EXPECT_EQ(single->roots[0].children[0].path, "src/main.rs");
    // With api not scanned its modules are unknown: `api::handlers::users::list` gives "~" here,
    // where the scan of the whole workspace gives handlers::users.
    EXPECT_THAT(refs_of(single->roots[0].children[0]),
                ElementsAre("api|~|list@src/main.rs:1", "api|~|run@src/main.rs:2"));
    // This manifest has a [package] table but no "workspace" key.
    EXPECT_FALSE(RustScanner().is_workspace_root(tree / "crates/cli"));
}

TEST(RustScanner, BrokenInputIsReportedNeverFatal) {
    testing::TempTree tree;
    write_workspace(tree);
    // Ends in the middle of a value, so it cannot be parsed, while its folder still matches the
    // members glob.
    tree.write("crates/bad/Cargo.toml", "[package]\nname = ");
    // The explicit length keeps the zero byte, at which a plain literal would end.
    tree.write("crates/api/src/handlers/users.rs", std::string("\xFF\xFE\0", 3));
    // The link leads back to a folder above itself; a walk that followed it without a check would
    // never end.
    tree.symlink((tree / "crates").native(), "crates/api/src/loop");
    // Must exist before the scan starts, to catch its warnings.
    testing::LogCapture log;
    auto scanned = RustScanner().scan_workspace(tree.root(), ScanConfig{});
    ASSERT_TRUE(scanned) << scanned.message();
    // The broken crate is left out, but api stays although one of its modules cannot be read.
    EXPECT_EQ(scanned->roots.size(), 3u);
    const auto warnings = log.warnings();
    // An assertion rather than an expectation, because the lines below index into the list. The
    // link adds no warning of its own.
    ASSERT_EQ(warnings.size(), 3u) << ::testing::PrintToString(warnings);
    // The order is fixed even though the manifest walk runs beside the reading of the members,
    // because its lines are held back until theirs are written.
    EXPECT_THAT(warnings[0], ::testing::HasSubstr("crates/bad"));
    EXPECT_THAT(warnings[1], ::testing::HasSubstr("crates/bad/Cargo.toml"));
    EXPECT_THAT(warnings[2], ::testing::HasSubstr("Failed to scan submodule at"));
}

}  // namespace
}  // namespace quillmesh::scanner
