// The Python and PHP scanners behind the commands: loops between nested modules,
// rules naming nested modules, and workspaces that mix languages.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

// Whether `needle` occurs in `text`, with the text shown on failure.
::testing::AssertionResult holds(const std::string& text, const std::string& needle) {
    if (text.find(needle) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << needle << "\" not in:\n" << text;
}

// A src-layout Python project whose nested modules app.core.a and app.core.b
// import each other, and whose app.core.b reaches up into app.web.
void write_python_project(const TempDir& dir) {
    dir.write("pyproject.toml", "[project]\nname = \"app\"\ndependencies = [\"requests>=2\"]\n");
    dir.write("src/app/__init__.py", "");
    dir.write("src/app/core/__init__.py", "");
    dir.write("src/app/core/a.py", "from . import b\n\n\ndef f():\n    return b.g()\n");
    dir.write("src/app/core/b.py", "from app.core.a import f\nfrom ..web import view\nimport requests\n");
    dir.write("src/app/web/view.py", "import os\n");
}

TEST(PythonCommands, CheckCirclesFindsTheLoopBetweenNestedModules) {
    TempDir dir;
    write_python_project(dir);
    const RunResult result = run_in(dir, {"check-circles"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(holds(result.out, "app::core::a → app::core::b → app::core::a (within `app`)"));
}

TEST(PythonCommands, RulesNameNestedModules) {
    TempDir dir;
    write_python_project(dir);
    dir.write("quillmesh.yaml",
              "layers:\n  - name: Core\n    workspace_paths: [[app, core]]\n  - name: Web\n"
              "    workspace_paths: [[app, web]]\nrules:\n  - from: { layer: Web }\n    to: { layer: Core }\n"
              "  - from: { layer: Core }\n    to: { layer: Core }\n");
    const RunResult result = run_in(dir, {"validate", "--ci"});
    EXPECT_EQ(result.status, 1) << result.err;
    // Core -> Core is allowed; only the nested module's reach into Web is not.
    EXPECT_TRUE(holds(result.out, "Found 1 rule violations"));
    EXPECT_TRUE(holds(result.out, "- app::core::b → app::web::*"));
}

// A Composer project whose two namespaces use each other.
void write_php_project(const TempDir& dir) {
    dir.write("composer.json", R"({"name": "acme/shop", "autoload": {"psr-4": {"Shop\\": "src/"}}})");
    dir.write("src/Cart/Cart.php", "<?php\nnamespace Shop\\Cart;\n\nuse Shop\\Order\\Order;\n");
    dir.write("src/Order/Order.php",
              "<?php\nnamespace Shop\\Order;\n\nuse Shop\\Cart\\{Cart};\nuse Psr\\Log\\Logger;\n");
}

TEST(PhpCommands, CheckCirclesFindsTheLoopBetweenNamespaces) {
    TempDir dir;
    write_php_project(dir);
    const RunResult result = run_in(dir, {"check-circles"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(holds(result.out, "shop::src::Cart → shop::src::Order → shop::src::Cart (within `shop`)"));
    EXPECT_TRUE(holds(result.out, "src/Order/Order.php:4"));
}

TEST(PythonPhpCommands, BothLanguagesBesideEachOtherInOneRoot) {
    TempDir dir;
    write_python_project(dir);
    write_php_project(dir);
    const RunResult scanned = run_in(dir, {"scan", "--format", "json"});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    const auto json = nlohmann::json::parse(scanned.out);
    ASSERT_EQ(json["roots"].size(), 2U) << scanned.out;
    EXPECT_EQ(json["roots"][0]["name"], "php");
    EXPECT_EQ(json["roots"][0]["children"][0]["name"], "shop");
    EXPECT_EQ(json["roots"][1]["name"], "python");
    EXPECT_EQ(json["roots"][1]["children"][0]["name"], "app");
    const RunResult circles = run_in(dir, {"check-circles"});
    EXPECT_EQ(circles.status, 0) << circles.err;
    EXPECT_TRUE(holds(circles.out, "app::core::a → app::core::b → app::core::a"));
    EXPECT_TRUE(holds(circles.out, "shop::src::Cart → shop::src::Order → shop::src::Cart"));
    const RunResult validated = run_in(dir, {"validate"});
    EXPECT_EQ(validated.status, 0) << validated.err;
    EXPECT_TRUE(holds(validated.out, "Found 2 circular dependencies."));
}

}  // namespace
}  // namespace qm_e2e
