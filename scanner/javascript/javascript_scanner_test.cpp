/*
 * Checks package discovery, whole scans and the small file name and line count helpers against
 * little repositories written to temporary folders. The fixture owns one such tree and routes log
 * output into a shared list of warnings, which is emptied before each of its tests. A scan may log
 * from several threads, so that list sits behind a mutex. Tests that inspect it take the lock only
 * after the scanning call has returned, since the log sink takes the same lock. Many expectations
 * compare whole lists, so they fix the order of results as well as their content.
 */
#include "scanner/javascript/javascript_scanner.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "core/chunked_text.hpp"
#include "core/workspace.hpp"
#include "log/log.hpp"
#include "scanner/javascript/module_scanner.hpp"
#include "scanner/javascript/package_finder.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner::javascript {
namespace {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using testing::TempTree;

// The log sink is a plain function without state of its own, so the mutex and the list are
// function-local statics that it and the tests can both reach.
std::mutex& log_mutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& warnings() {
    static std::vector<std::string> lines;
    return lines;
}
// Only warnings are kept, so a test can check the exact size of the list without counting messages
// of other levels.
void capture(LogLevel level, std::string_view message) {
    std::lock_guard lock(log_mutex());
    if (level == LogLevel::Warn) warnings().emplace_back(message);
}

class JsScan : public ::testing::Test {
protected:
    void SetUp() override {
        // The list outlives each test, so it is emptied before the sink is set; otherwise warnings
        // of an earlier test would break the exact counts.
        warnings().clear();
        set_log_sink(&capture);
    }
    // Takes capture out again, so the plain TEST cases at the end, which have no fixture, do not
    // log into the list.
    void TearDown() override { set_log_sink(nullptr); }

    Result<core::Workspace> scan(const ScanConfig& config = {}) const {
        return JavaScriptScanner().scan_workspace(tree_.root(), config);
    }
    // Runs discovery alone, without scanning modules, and renders each package as name@path in the
    // order found. The root package has an empty path and shows as "solo@". A failed discovery
    // marks the test as failed and yields an empty list instead of reading a missing value.
    std::vector<std::string> package_paths() const {
        auto found = read_javascript_workspace(tree_.root());
        EXPECT_TRUE(found.ok()) << found.message();
        std::vector<std::string> out;
        if (found.ok()) {
            for (const auto& block : *found) out.push_back(block.name + "@" + block.path);
        }
        return out;
    }
    // Writes a minimal manifest; an empty dir means the root of the tree. The text in extra is
    // pasted unescaped between the name and the closing brace, so it must start with a comma.
    void package(const std::string& dir, const std::string& name, const std::string& extra = "") const {
        tree_.write((dir.empty() ? "" : dir + "/") + "package.json", "{\"name\": \"" + name + "\"" + extra + "}");
    }

    TempTree tree_;
};

using Names = std::vector<std::string>;

// Looks at direct children only and returns the first match, or null when there is none. The
// pointer leads into the given block, so the scan result must stay alive while it is used. Where
// two children share a name, the later one has to be reached by index.
const BuildingBlock* child(const BuildingBlock& block, std::string_view name) {
    for (const BuildingBlock& c : block.children) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// Keeps the order of the children, so comparing against a literal list also checks how the scanner
// sorts them.
Names child_names(const BuildingBlock& block) {
    Names out;
    for (const auto& c : block.children) out.push_back(c.name);
    return out;
}

TEST_F(JsScan, PnpmWorkspaceWithNegatedPatternsAndDependencies) {
    // The patterns here lose to those in pnpm-workspace.yaml: ignored/x has a manifest and would
    // match, but is missing from the expected list.
    tree_.write("package.json", "{\"name\": \"mono\", \"workspaces\": [\"ignored/*\"]}");
    tree_.write("pnpm-workspace.yaml",
                "packages:\n  - 'packages/*'\n  - apps/*/web\n  - packages/b\n  - '!**/test/**'\n"
                "catalog:\n  react: ^18\n");
    package("packages/a", "@team/a",
            ", \"dependencies\": {\"zod\": \"1\", \"@team/b\": \"*\"}, \"devDependencies\": {\"zod\": \"1\"},"
            " \"peerDependencies\": {\"react\": \"18\"}, \"optionalDependencies\": {\"x\": \"1\"}");
    package("packages/b", "@team/b");
    package("packages/b/test/fixture", "fixture");
    package("packages/a/deeper/c", "grandchild");  // "*" is one segment
    tree_.write("packages/no-manifest/index.ts");
    package("apps/shop/web", "shop-web");
    package("ignored/x", "ignored");
    EXPECT_EQ(package_paths(), (Names{"@team/a@packages/a", "@team/b@packages/b", "shop-web@apps/shop/web"}));

    auto found = read_javascript_workspace(tree_.root());
    ASSERT_TRUE(found.ok());
    Names deps;
    for (const auto& d : (*found)[0].dependencies) deps.push_back(d.package + ":" + d.item);
    // The sections come in the order dependencies, devDependencies, peerDependencies, and
    // optionalDependencies are left out, so x is missing. Inside a section the names are sorted:
    // @team/b precedes zod although the manifest lists zod first. zod stands in two sections and
    // is kept twice.
    EXPECT_EQ(deps, (Names{"@team/b:@team/b", "zod:zod", "zod:zod", "react:react"}));
}

TEST_F(JsScan, WorkspacesArrayObjectAndFallbacks) {
    struct Case {
        std::string name;
        std::string manifest;
        std::string pnpm;  // empty: no file
        Names expected;
        // Empty means that discovery must succeed and expected is compared; otherwise this is the
        // start of the required message and expected is not looked at.
        std::string error;
    };
    // Some cases differ only slightly. A pnpm file holding "~" is a null document and falls back
    // to package.json, whereas one with only a comment is an error. An empty workspaces array
    // falls back to the root package, whereas an empty object, a string or null is refused.
    const std::vector<Case> cases = {
        {"array, non-strings ignored", R"({"name":"r","workspaces":["libs/*", 3, null]})", "", {"l1@libs/l1"}, ""},
        {"object with packages and more",
         R"({"workspaces":{"packages":["libs/*"],"nohoist":["x"]}})",
         "",
         {"l1@libs/l1"},
         ""},
        {"no workspaces: the root package", R"({"name":"solo"})", "", {"solo@"}, ""},
        {"empty array: the root read again", R"({"name":"solo","workspaces":[]})", "", {"solo@"}, ""},
        {"nothing matched", R"({"name":"solo","workspaces":["none/*"]})", "", {"solo@"}, ""},
        {"pnpm without packages falls back",
         R"({"name":"r","workspaces":["libs/*"]})",
         "other: 1\n",
         {"l1@libs/l1"},
         ""},
        {"pnpm all negated falls back", R"({"name":"solo"})", "packages:\n  - '!x'\n", {"solo@"}, ""},
        {"pnpm empty value", R"({"name":"solo"})", "~\n", {"solo@"}, ""},
        {"empty object", R"({"workspaces":{}})", "", {}, "Invalid workspaces configuration in package.json"},
        {"packages not array",
         R"({"workspaces":{"packages":"libs/*"}})",
         "",
         {},
         "Invalid workspaces configuration in package.json"},
        {"text", R"({"workspaces":"libs/*"})", "", {}, "Invalid workspaces format in package.json"},
        {"null", R"({"workspaces":null})", "", {}, "Invalid workspaces format in package.json"},
        {"empty pnpm file", R"({"name":"r"})", "# only a comment\n", {}, "Failed to parse pnpm-workspace.yaml: "},
        {"pnpm packages of wrong type",
         R"({"name":"r"})",
         "packages: libs\n",
         {},
         "Failed to parse pnpm-workspace.yaml: "},
        {"pnpm repeated key",
         R"({"name":"r"})",
         "packages: []\npackages: []\n",
         {},
         "Failed to parse pnpm-workspace.yaml: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a tree of its own, so a pnpm-workspace.yaml from one case cannot decide
        // the next.
        TempTree tree;
        tree.write("package.json", c.manifest);
        if (!c.pnpm.empty()) tree.write("pnpm-workspace.yaml", c.pnpm);
        tree.write("libs/l1/package.json", R"({"name":"l1"})");
        auto found = read_javascript_workspace(tree.root());
        if (!c.error.empty()) {
            ASSERT_FALSE(found.ok());
            // Only the beginning is compared, because the messages for pnpm-workspace.yaml go on
            // with details after the colon.
            EXPECT_TRUE(found.message().starts_with(c.error)) << found.message();
            continue;
        }
        ASSERT_TRUE(found.ok()) << found.message();
        Names got;
        for (const auto& block : *found) got.push_back(block.name + "@" + block.path);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(JsScan, MissingRootManifest) {
    // A valid pnpm file does not replace the root manifest: discovery still fails when
    // package.json is absent.
    tree_.write("pnpm-workspace.yaml", "packages: ['a/*']\n");
    auto found = read_javascript_workspace(tree_.root());
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.message(), "package.json not found at " + (tree_ / "package.json").string());
}

TEST_F(JsScan, PatternsMatchSegmentBySegment) {
    tree_.write("package.json", R"({"workspaces":["packages/*","packages/*","tools/**","*"]})");
    package("packages", "not-a-member");
    package("packages/a", "a");
    package("packages/a/b", "nested");
    package("tools", "tools-root");
    package("tools/x/y/z", "deep");
    package("tools/node_modules/dep", "dep");
    package("tools/.cache/hidden", "hidden");
    package("top", "top");
    // "*" at the root takes packages and tools themselves (one segment); a directory
    // matched twice is one package.
    EXPECT_EQ(package_paths(),
              (Names{"a@packages/a", "tools-root@tools", "deep@tools/x/y/z", "not-a-member@packages", "top@top"}));
}

// The package managers expand brace alternatives before they match.
TEST_F(JsScan, BracePatternsAreExpanded) {
    tree_.write("package.json", R"({"name":"r","workspaces":["packages/{a,b}","{apps,tools}/*","!tools/{old,gone}"]})");
    // Nested braces expand too: this gives libs/x, libs/y and libs/z, but not libs/w.
    tree_.write("pnpm-workspace.yaml", "packages: ['libs/{x,{y,z}}']\n");
    for (const char* dir : {"packages/a", "packages/b", "packages/c", "apps/web", "tools/cli", "tools/old", "libs/x",
                            "libs/y", "libs/z", "libs/w"}) {
        package(dir, fs::path(dir).filename().string());
    }
    EXPECT_EQ(package_paths(), (Names{"x@libs/x", "y@libs/y", "z@libs/z"}));
    // With the pnpm file gone, the same tree is read through the patterns of package.json, so one
    // set of folders serves both sources.
    fs::remove(tree_ / "pnpm-workspace.yaml");
    EXPECT_EQ(package_paths(), (Names{"a@packages/a", "b@packages/b", "web@apps/web", "cli@tools/cli"}));
}

// A manifest that is not UTF-8 fails like one that is not JSON: at the root it
// ends discovery, in a member it skips the member with a warning.
TEST_F(JsScan, ManifestThatIsNotUtf8) {
    tree_.write("package.json", R"({"name":"r","workspaces":["libs/*"]})");
    package("libs/good", "good");
    // The byte E9 opens a three-byte sequence in UTF-8, but a quote follows it, so the text is
    // invalid.
    tree_.write("libs/bad/package.json", "{\"name\": \"caf\xE9\"}");
    EXPECT_EQ(package_paths(), (Names{"good@libs/good"}));
    {
        // The inner block releases the lock before discovery runs again below. That call may log a
        // warning through capture, and locking a std::mutex twice on one thread would hang.
        std::lock_guard lock(log_mutex());
        ASSERT_EQ(warnings().size(), 1u);
        EXPECT_NE(warnings()[0].find("libs/bad/package.json"), std::string::npos) << warnings()[0];
        EXPECT_NE(warnings()[0].find("UTF-8"), std::string::npos) << warnings()[0];
    }
    tree_.write("package.json", "{\"name\": \"caf\xE9\"}");
    const auto found = read_javascript_workspace(tree_.root());
    ASSERT_FALSE(found.ok());
    EXPECT_NE(found.message().find("UTF-8"), std::string::npos) << found.message();
}

TEST_F(JsScan, MembersOutsideTheRootAreSkippedWithAWarning) {
    // A second tree, so that the links made below resolve to a real package that lies outside the
    // scanned root.
    TempTree outside;
    outside.write("lib/package.json", R"({"name":"outside"})");
    tree_.write("package.json", R"({"name":"r","workspaces":["../x/*","libs/*","linked"]})");
    package("libs/in", "in");
    ::symlink((outside / "lib").c_str(), (tree_ / "libs/out").c_str());
    ::symlink((outside / "lib").c_str(), (tree_ / "linked").c_str());
    EXPECT_EQ(package_paths(), (Names{"in@libs/in"}));
    std::lock_guard lock(log_mutex());
    ASSERT_EQ(warnings().size(), 3u);
    EXPECT_NE(warnings()[0].find("\"../x/*\""), std::string::npos) << warnings()[0];
    EXPECT_NE(warnings()[0].find("outside the scan root"), std::string::npos);
}

TEST_F(JsScan, UnnamedPackagesTakeTheirDirectoryName) {
    TempTree tree;
    tree.write("myproj/package.json", "{}");
    tree.write("myproj/index.js", "import x from 'y';\n");
    const fs::path previous = fs::current_path();
    // Scanning "." gives a path without a usable last segment, so the name myproj can only come
    // from resolving the current directory.
    fs::current_path(tree / "myproj");
    auto found = read_javascript_workspace(".");
    // The working directory belongs to the whole process. It is restored before the first ASSERT,
    // which would leave the test early and keep later tests in this folder.
    fs::current_path(previous);
    ASSERT_TRUE(found.ok()) << found.message();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].name, "myproj");
    EXPECT_EQ((*found)[0].path, "");

    TempTree other;
    other.write("package.json", R"({"workspaces":["p"]})");
    // A name that is not a string counts as no name, so the folder name p is used and the manifest
    // is still accepted.
    other.write("p/package.json", R"({"name": 5})");
    auto named = read_javascript_workspace(other.root());
    ASSERT_TRUE(named.ok());
    ASSERT_EQ(named->size(), 1u);
    EXPECT_EQ((*named)[0].name, "p");
}

TEST_F(JsScan, ModuleTreeWithSrcDissolvedAndFilters) {
    package("", "web", R"(, "dependencies": {"lodash-es": "1"})");
    tree_.write("src/index.ts", "import { a } from './lib/api';\nimport 'lodash-es/debounce';\n");
    tree_.write("src/lib/api/index.ts", "// comment\n/* block\n * more\n */\nexport const a = 1; // trailing\n\n");
    // distance and rebuild contain "dist" and "build" but are not equal to them, so these files
    // must stay. The folders build and Dist below are dropped, the latter showing that case does
    // not matter.
    tree_.write("src/lib/distance.ts", "export const d = 1;\n");
    tree_.write("src/lib/rebuild.js", "export const r = 1;\n");
    tree_.write("src/build/out.js", "x\n");
    tree_.write("src/Dist/out.js", "x\n");
    tree_.write("src/.hidden/h.ts", "x\n");
    tree_.write("src/vite.config.ts", "x\n");
    // Not a config file, unlike vite.config.ts: after ".config" comes another part and not just
    // the extension.
    tree_.write("src/app.config.test.ts", "x\n");
    tree_.write("src/empty.ts", "");
    tree_.write("src/types.d.ts", "export type T = 1;\n");
    tree_.write("src/styles.css", "a{}\n");
    tree_.write("src/legacy.cjs", "x\n");
    tree_.write("src/old.mts", "x\n");
    // Neither tests nor tools ends up with a module, one holding only data and the other only a
    // config file, so no empty directory block may appear for them.
    tree_.write("tests/fixtures/data.json", "{}\n");
    tree_.write("tools/tool.config.ts", "x\n");
    // Shares its name with the folder src, to check that dissolving the folder leaves this module
    // alone.
    tree_.write("src.ts", "import x from './src/index';\n");
    tree_.write("index.ts", "export {};\n");
    // A folder with its own manifest is a separate package, so n.ts must not be counted among the
    // modules of web.
    tree_.write("nested/package.json", R"({"name":"nested"})");
    tree_.write("nested/n.ts", "x\n");

    auto scanned = scan();
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    ASSERT_EQ(scanned->roots.size(), 1u);
    const BuildingBlock& web = scanned->roots[0];
    EXPECT_EQ(web.name, "web");
    // src's children take its place; the module src (from src.ts) stays.
    EXPECT_EQ(child_names(web), (Names{"index", "app.config.test", "empty", "index", "lib", "types.d", "src"}));
    const BuildingBlock* lib = child(web, "lib");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->kind, BuildingBlockKind::Directory);
    EXPECT_EQ(lib->path, "src/lib");
    EXPECT_EQ(child_names(*lib), (Names{"api", "distance", "rebuild"}));
    const BuildingBlock& api_index = lib->children[0].children[0];
    EXPECT_EQ(api_index.path, "src/lib/api/index.ts");
    // Six lines, one counted: the line comment, the three lines of the block comment and the blank
    // line fall away, while the export counts despite its trailing comment.
    EXPECT_EQ(api_index.loc, 1u);
    // A directory sums its modules: one line each from api/index.ts, distance.ts and rebuild.js.
    EXPECT_EQ(lib->loc, 3u);

    EXPECT_EQ(web.children[0].path, "index.ts");
    // Taken by position, because child() would return the first "index", which is the index.ts
    // beside the manifest.
    const BuildingBlock& index = web.children[3];
    EXPECT_EQ(index.path, "src/index.ts");
    ASSERT_EQ(index.dependencies.size(), 2u);
    // The import names the folder ./lib/api and resolves to its index file. Module paths leave out
    // the dissolved src, while the file in the location below keeps it.
    EXPECT_EQ(index.dependencies[0].module_path, "lib::api::index");
    EXPECT_EQ(index.dependencies[0].item, "a");
    EXPECT_EQ(index.dependencies[0].location->file, "src/index.ts");
    // The import path is split at the declared package name: lodash-es is the package and the
    // rest, debounce, the item.
    EXPECT_EQ(index.dependencies[1].package, "lodash-es");
    EXPECT_EQ(index.dependencies[1].item, "debounce");
    const BuildingBlock* empty = child(web, "empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->loc, 0u);
    const BuildingBlock* src_module = child(web, "src");
    ASSERT_NE(src_module, nullptr);
    EXPECT_EQ(src_module->kind, BuildingBlockKind::Module);
    EXPECT_EQ(src_module->dependencies.size(), 1u);
    // In the order of the children: index.ts 1, app.config.test 1, empty 0, src/index.ts 2, lib 3,
    // types.d 1 and src.ts 1, nine in all.
    EXPECT_EQ(web.loc, 1u + 1 + 0 + 2 + 3 + 1 + 1);
}

TEST_F(JsScan, MembersGetPathsFromTheRootAndComponentsTheirLines) {
    tree_.write("package.json", R"({"name":"mono","private":true,"workspaces":["packages/*"]})");
    tree_.write("scripts/release.js", "import x from 'y';\n");  // the root is no member
    package("packages/ui", "@team/ui");
    tree_.write("packages/ui/src/components/Button.svelte",
                "<script lang=\"ts\">\n  import { fmt } from '$lib/format';\n  import Icon from './Icon.svelte';\n"
                "</script>\n\n<button><Icon /></button>\n");
    tree_.write("packages/ui/src/components/Icon.svelte", "<svg/>\n");
    tree_.write("packages/ui/src/lib/format.ts", "export const fmt = 1;\n");
    tree_.write("packages/ui/src/index.ts", "export { default as Button } from './components/Button.svelte';\n");
    package("packages/app", "app", R"(, "dependencies": {"@team/ui": "workspace:*"})");
    tree_.write("packages/app/src/App.vue",
                "<template><div/></template>\n\n<script setup lang=\"ts\">\nimport { Button } from '@team/ui';\n"
                "import Page from './Page.tsx';\n</script>\n");
    // The import stands after a line of JSX, so the file must parse as TSX for the import to be
    // found.
    tree_.write("packages/app/src/Page.tsx",
                "const v = <div>{1}</div>;\nimport { x } from '@team/ui/forms/Input';\nexport default v;\n");

    auto scanned = scan();
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    ASSERT_EQ(scanned->roots.size(), 2u);
    // Roots are sorted by path within a pattern, so packages/app comes first although ui was
    // written first.
    const BuildingBlock& ui = scanned->roots[1];
    EXPECT_EQ(ui.name, "@team/ui");
    EXPECT_EQ(ui.path, "packages/ui");
    const BuildingBlock* components = child(ui, "components");
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(components->path, "packages/ui/src/components");
    const BuildingBlock& button = components->children[0];
    EXPECT_EQ(button.name, "Button");
    EXPECT_EQ(button.path, "packages/ui/src/components/Button.svelte");
    // The component has six lines and one of them is blank. Markup and script tags count as well,
    // not just the script block.
    EXPECT_EQ(button.loc, 5u);
    ASSERT_EQ(button.dependencies.size(), 2u);
    // $lib stands for src/lib of the same package, so the import leads to lib::format and not to
    // an outside package.
    EXPECT_EQ(button.dependencies[0].module_path, "lib::format");
    EXPECT_EQ(button.dependencies[0].location->file, "packages/ui/src/components/Button.svelte");
    EXPECT_EQ(button.dependencies[0].location->line, 2u);
    EXPECT_EQ(button.dependencies[1].module_path, "components::Icon");
    EXPECT_EQ(button.dependencies[1].location->line, 3u);
    // Re-exports with a source give nothing.
    EXPECT_TRUE(child(ui, "index")->dependencies.empty());

    const BuildingBlock& app = scanned->roots[0];
    const BuildingBlock* vue = child(app, "App");
    ASSERT_NE(vue, nullptr);
    ASSERT_EQ(vue->dependencies.size(), 2u);
    EXPECT_EQ(vue->dependencies[0].package, "@team/ui");
    // Importing a workspace package by its bare name points at its index module.
    EXPECT_EQ(vue->dependencies[0].module_path, "index");
    EXPECT_EQ(vue->dependencies[0].location->line, 4u);
    EXPECT_EQ(vue->dependencies[1].module_path, "Page");
    EXPECT_EQ(vue->dependencies[1].location->line, 5u);
    const BuildingBlock* page = child(app, "Page");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->dependencies.size(), 1u);
    // The ui package has no forms folder, so the rest of the import path is kept as written, with
    // a slash instead of "::".
    EXPECT_EQ(page->dependencies[0].module_path, "forms/Input");
}

TEST_F(JsScan, ExcludedAndIgnoredPackagesAndSelection) {
    tree_.write("package.json", R"({"workspaces":["packages/*", "dist/*", "gen/*"]})");
    package("packages/a", "a");
    package("packages/b", "b");
    package("dist/d", "d");
    package("gen/g", "g");
    ScanConfig config;
    // Only gen is listed here, yet dist/d must vanish too: build output folders are excluded
    // without being configured.
    config.ignore_paths = std::vector<std::string>{"gen"};
    auto scanned = scan(config);
    ASSERT_TRUE(scanned.ok());
    Names names;
    for (const auto& r : scanned->roots) names.push_back(r.name);
    EXPECT_EQ(names, (Names{"a", "b"}));
    // The ignore list stays in force, so the selection is applied to a and b.
    config.packages = std::vector<std::string>{"b"};
    scanned = scan(config);
    ASSERT_TRUE(scanned.ok());
    ASSERT_EQ(scanned->roots.size(), 1u);
    EXPECT_EQ(scanned->roots[0].name, "b");
}

TEST_F(JsScan, UnreadableFilesAreSkippedWithAWarningAndLinksStayInTheirPackage) {
    tree_.write("package.json", R"({"workspaces":["web", "lib"]})");
    package("web", "web");
    package("lib", "lib");
    tree_.write("web/src/good.ts", "import a from './bad';\n");
    // The explicit length keeps the zero byte in the text; built from the literal alone, the
    // string would end before it, after 13 bytes. The 16 bytes run up to and including the
    // semicolon.
    tree_.write("web/src/bad.ts", std::string("const s = '\xff\xfe\0';\n", 16));
    tree_.write("lib/util.ts", "export const u = 1;\n");
    tree_.write("shared/helper.ts", "export const h = 1;\n");
    // Links out of the package, into another package or elsewhere, are named and
    // not followed, so no file is read into two packages; links back into the
    // package (and loops) add nothing, the real folder being walked anyway.
    tree_.symlink(tree_.root().string() + "/lib", "web/src/linked_lib");
    tree_.symlink(tree_.root().string() + "/shared", "web/src/shared");
    tree_.symlink(tree_.root().string() + "/shared/helper.ts", "web/src/helper.ts");
    // This link and the next resolve inside web. They must neither recurse without end nor add
    // modules, and the list of warnings below does not name them.
    tree_.symlink(tree_.root().string() + "/web/src", "web/src/loop");
    tree_.symlink(tree_.root().string() + "/web", "web/src/up");
    auto scanned = scan();
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    ASSERT_EQ(scanned->roots.size(), 2u);
    EXPECT_EQ(child_names(scanned->roots[0]), (Names{"good"}));
    EXPECT_EQ(child_names(scanned->roots[1]), (Names{"util"}));
    std::lock_guard lock(log_mutex());
    std::vector<std::string> seen = warnings();
    // Files may be handled on several threads, so the order of warnings is not fixed. A sorted
    // copy makes the comparison stable.
    std::sort(seen.begin(), seen.end());
    const std::string web = (tree_ / "web").string();
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Failed to scan module at \"" + web + "/src/bad.ts\": stream did not contain valid UTF-8",
                        "Skipping \"" + web + "/src/helper.ts\": the link resolves outside \"" + web + "\"",
                        "Skipping \"" + web + "/src/linked_lib\": the link resolves outside \"" + web + "\"",
                        "Skipping \"" + web + "/src/shared\": the link resolves outside \"" + web + "\""}));
}

TEST_F(JsScan, SameResultOnOneThreadAndOnMany) {
    tree_.write("package.json", R"({"workspaces":["p/*"]})");
    // Six packages of 20 files spread over three folders give 120 modules, enough work to be
    // shared out. The imports form a ring, pkg0 naming pkg1 and so on until pkg5 names pkg0.
    for (int p = 0; p < 6; ++p) {
        const std::string dir = "p/pkg" + std::to_string(p);
        package(dir, "pkg" + std::to_string(p));
        for (int f = 0; f < 20; ++f) {
            tree_.write(dir + "/src/d" + std::to_string(f % 3) + "/f" + std::to_string(f) + ".ts",
                        "import x from 'pkg" + std::to_string((p + 1) % 6) + "';\nimport y from '../d0/f0';\n");
        }
    }
    std::string many;
    {
        auto scanned = scan();
        ASSERT_TRUE(scanned.ok());
        many = core::to_json_text(*scanned, true).str();
    }
    // Limits TBB to one thread for as long as this object lives, so it is created only after the
    // first, unrestricted scan.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    auto scanned = scan();
    ASSERT_TRUE(scanned.ok());
    // Comparing the serialized text also catches a changed order of blocks or references, not just
    // a missing one.
    EXPECT_EQ(core::to_json_text(*scanned, true).str(), many);
}

TEST(JsModuleFiles, NamesAndLineCounting) {
    EXPECT_TRUE(is_javascript_file("a/b.svelte"));
    EXPECT_TRUE(is_javascript_file("a.mjs"));
    EXPECT_FALSE(is_javascript_file("a.cjs"));
    EXPECT_FALSE(is_javascript_file("a.mts"));
    // Extensions are matched with their case, unlike the build folder names below, where "Build"
    // is accepted.
    EXPECT_FALSE(is_javascript_file("a.TS"));
    EXPECT_TRUE(is_config_file("vite.config.ts"));
    EXPECT_TRUE(is_config_file("lint.config.cjs"));
    EXPECT_TRUE(is_config_file(".config.js"));
    EXPECT_FALSE(is_config_file("app.config.test.ts"));
    EXPECT_FALSE(is_config_file("config.ts"));
    EXPECT_TRUE(is_build_output_name("Build"));
    EXPECT_FALSE(is_build_output_name("builds"));
    EXPECT_FALSE(is_build_output_name("distance.ts"));
    EXPECT_EQ(count_lines_of_code("a\n\n  // c\n */\n   * x\nb // y\r\n/* z */ c\nlast"), 3u);
    EXPECT_EQ(count_lines_of_code(""), 0u);
}

TEST(JsModuleFiles, ScanRootUnderABuildNamedFolderStillHasModules) {
    TempTree tree;
    tree.write("builds/checkout/package.json", R"({"name":"c"})");
    tree.write("builds/checkout/src/a.ts", "export {};\n");
    auto scanned = JavaScriptScanner().scan_workspace(tree / "builds/checkout", ScanConfig{});
    ASSERT_TRUE(scanned.ok());
    ASSERT_EQ(scanned->roots.size(), 1u);
    EXPECT_EQ(scanned->roots[0].children.size(), 1u);
}

TEST(JsModuleFiles, WorkspaceRootTest) {
    TempTree tree;
    tree.write("a/pnpm-workspace.yaml", "");
    // Only the presence of the key matters here, so null is enough, although discovery refuses the
    // same manifest as an invalid format.
    tree.write("b/package.json", R"({"workspaces": null})");
    // The key is read before the text breaks off, so this case fails if the parse result is
    // ignored.
    tree.write("c/package.json", R"({"workspaces": )");
    tree.write("d/package.json", R"({"name": "d"})");
    const JavaScriptScanner scanner;
    EXPECT_TRUE(scanner.is_workspace_root(tree / "a"));
    EXPECT_TRUE(scanner.is_workspace_root(tree / "b"));
    EXPECT_FALSE(scanner.is_workspace_root(tree / "c"));
    EXPECT_FALSE(scanner.is_workspace_root(tree / "d"));
}

}  // namespace
}  // namespace quillmesh::scanner::javascript
