// The executable on JavaScript and TypeScript workspaces, alone and beside a Rust
// workspace in one repository.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

using nlohmann::ordered_json;

// A Cargo workspace and a yarn-style JavaScript workspace at the same root: web
// imports @site/ui, which imports web back; two modules of web import each other.
void write_mixed_repository(const TempDir& dir) {
    dir.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    dir.write("crates/core/Cargo.toml", "[package]\nname = \"core\"\nversion = \"0.1.0\"\n");
    dir.write("crates/core/src/lib.rs", "pub fn f() {}\n");
    dir.write("package.json", R"({"name": "site", "private": true, "workspaces": ["web", "packages/*"]})");
    // `svelte` has no folder in this repository, so the scan must not count it as a package: the
    // test expects two packages, not three.
    dir.write("web/package.json", R"({"name": "web", "dependencies": {"@site/ui": "*", "svelte": "5"}})");
    dir.write("packages/ui/package.json", R"({"name": "@site/ui", "dependencies": {"web": "*"}})");
    dir.write("web/src/lib/a.ts", "import { a } from './b';\nexport const x = 1;\n");
    // The first import closes the module circle with a.ts. The second is the web side of the
    // package circle, and the circle report quotes its line, so adding a line above it changes the
    // expected `b.ts:2`.
    dir.write("web/src/lib/b.ts",
              "import { x } from './a';\nimport { Button } from '@site/ui';\nexport const a = 2;\n");
    // The bare name `web` stands for the whole package: the import counts as an edge between
    // packages although web has no index module here.
    dir.write("packages/ui/src/index.ts", "import { a } from 'web';\nexport const Button = 1;\n");
    dir.write("web/src/App.svelte",
              "<p>hello</p>\n\n<script lang=\"ts\">\n  import { a } from \"$lib/a\";\n</script>\n");
}

// With two languages the tree gains a level: the roots are the languages, their children the
// packages, and the modules come below those.
TEST(JavaScriptScan, MixedRepositoryHasOneGroupPerLanguage) {
    TempDir dir;
    write_mixed_repository(dir);
    const RunResult scanned = run_in(dir, {"scan", "--format", "json-pretty"});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    const ordered_json workspace = ordered_json::parse(scanned.out);
    const auto& roots = workspace.at("roots");
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].at("name"), "rust");
    EXPECT_EQ(roots[1].at("name"), "javascript");
    const auto& packages = roots[1].at("children");
    ASSERT_EQ(packages.size(), 2u);
    EXPECT_EQ(packages[0].at("name"), "web");
    EXPECT_EQ(packages[1].at("name"), "@site/ui");
    EXPECT_EQ(packages[1].at("path"), "packages/ui");
    const auto& app = packages[0].at("children").at(0);
    EXPECT_EQ(app.at("name"), "App");
    // The reference gives `$lib/a` as the module path `lib::a`, and its line counts from the top
    // of the .svelte file, not from the script tag.
    const auto& reference = app.at("dependencies").at(0);
    EXPECT_EQ(reference.at("module_path"), "lib::a");
    EXPECT_EQ(reference.at("location").at("file"), "web/src/App.svelte");
    EXPECT_EQ(reference.at("location").at("line"), 4);

    const RunResult circles = run_in(dir, {"check-circles"});
    // Without --ci the circles are reported and the status stays 0; the same command with --ci
    // ends the test with status 1.
    ASSERT_EQ(circles.status, 0) << circles.err;
    EXPECT_NE(circles.out.find("Found 2 circular dependencies."), std::string::npos) << circles.out;
    EXPECT_NE(circles.out.find("- web::lib::a → web::lib::b → web::lib::a (within `web`)"), std::string::npos)
        << circles.out;
    // Below the package circle stand the imports that make its steps, in the order of the circle:
    // index.ts:1 takes `@site/ui` to web, b.ts:2 takes web back.
    EXPECT_NE(circles.out.find("- @site/ui → web → @site/ui (cross-package)\n  - packages/ui/src/index.ts:1\n"
                               "  - web/src/lib/b.ts:2\n"),
              std::string::npos)
        << circles.out;
    EXPECT_EQ(run_in(dir, {"check-circles", "--ci"}).status, 1);
}

TEST(JavaScriptScan, CommandsOnAPnpmWorkspaceAlone) {
    TempDir dir;
    dir.write("package.json", R"({"name": "mono", "private": true})");
    dir.write("pnpm-workspace.yaml", "packages:\n  - 'packages/*'\n");
    dir.write("packages/api/package.json", R"({"name": "@m/api", "dependencies": {"@m/model": "workspace:*"}})");
    dir.write("packages/model/package.json", R"({"name": "@m/model"})");
    dir.write("packages/api/src/index.ts", "import { Model } from '@m/model';\nexport const api = Model;\n");
    dir.write("packages/model/src/index.ts", "export const Model = 1;\n");
    // One rule lets Api use Model. Nothing allows the way back, which the second half of the test
    // relies on.
    dir.write("quillmesh.yaml",
              "layers:\n  - name: Api\n    workspace_paths: [['@m/api']]\n  - name: Model\n"
              "    workspace_paths: [['@m/model']]\nrules:\n  - from: { layer: Api }\n    to: { layer: Model }\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"validate", "--ci"}, {"check-circles", "--ci"}, {"-l", "ts", "scan"}}) {
        const RunResult result = run_in(dir, args);
        EXPECT_EQ(result.status, 0) << args[0] << "\n" << result.out << result.err;
    }
    // The reverse direction is not allowed.
    dir.write("packages/model/src/index.ts", "import { api } from '@m/api';\nexport const Model = 1;\n");
    const RunResult validated = run_in(dir, {"validate", "--ci"});
    EXPECT_EQ(validated.status, 1);
    EXPECT_NE(validated.out.find("- @m/model → @m/api (1 violation)"), std::string::npos) << validated.out;
    const RunResult scanned = run_in(dir, {"scan"});
    const ordered_json workspace = ordered_json::parse(scanned.out);
    // With a single language there is no language level: the roots are the two packages
    // themselves, so roots[0] is `@m/api` and its first child is the index module.
    ASSERT_EQ(workspace.at("roots").size(), 2u);
    EXPECT_EQ(workspace.at("roots")[0].at("children")[0].at("dependencies")[0].at("package"), "@m/model");
}

TEST(JavaScriptScan, ScanFailureMessages) {
    TempDir dir;
    // `workspaces` is a plain string here where a list of patterns is expected. The scan must stop
    // with status 2 and name the file, not carry on with no packages.
    dir.write("package.json", R"({"name": "r", "workspaces": "packages/*"})");
    const RunResult result = run_in(dir, {"scan"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("Invalid workspaces format in package.json"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace qm_e2e
