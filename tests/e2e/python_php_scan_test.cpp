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

}  // namespace
}  // namespace qm_e2e
