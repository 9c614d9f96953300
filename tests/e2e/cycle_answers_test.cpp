// One notion of a cycle for every command that answers about one: the preflight verdict
// on an import is what `check-circles` finds once the import is written, blocks that
// share a name keep all their references, and `context` says a block takes part in a
// loop exactly as `check-circles` shows it. Fixture repositories of several languages.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

// Crates a (modules z, w) and b (module y uses a::z::Z).
void write_two_crates(const TempDir& dir) {
    dir.write("Cargo.toml", "[workspace]\nmembers = [\"a\", \"b\"]\n");
    dir.write("a/Cargo.toml", "[package]\nname = \"a\"\nversion = \"0.1.0\"\n");
    dir.write("b/Cargo.toml", "[package]\nname = \"b\"\nversion = \"0.1.0\"\n");
    dir.write("a/src/lib.rs", "pub mod w;\npub mod z;\n");
    dir.write("a/src/w.rs", "pub fn w() {}\n");
    dir.write("a/src/z.rs", "pub struct Z;\n");
    dir.write("b/src/lib.rs", "pub mod y;\n");
    dir.write("b/src/y.rs", "use a::z::Z;\npub struct Y;\n");
}

// Go packages a, a/x and a/y, where a/y imports its parent a.
void write_go_packages(const TempDir& dir) {
    dir.write("go.mod", "module example.com/m\n\ngo 1.21\n");
    dir.write("a/a.go", "package a\n\nfunc A() {}\n");
    dir.write("a/x/x.go", "package x\n\nfunc X() {}\n");
    dir.write("a/y/y.go", "package y\n\nimport \"example.com/m/a\"\n\nfunc Y() { a.A() }\n");
}

// lib/a.dart beside the folder lib/a/, whose inner.dart lib/b.dart imports.
void write_dart_file_beside_folder(const TempDir& dir) {
    dir.write("pubspec.yaml", "name: pkg\n");
    dir.write("lib/a.dart", "class A {}\n");
    dir.write("lib/a/inner.dart", "class Inner {}\n");
    dir.write("lib/b.dart", "import 'package:pkg/a/inner.dart';\n");
}

// x.svelte beside an empty x.ts; y.ts imports x.svelte.
void write_svelte_beside_ts(const TempDir& dir) {
    dir.write("package.json", "{\"name\": \"app\", \"version\": \"1.0.0\"}\n");
    dir.write("src/x.svelte", "<script lang=\"ts\">\nexport let n = 1;\n</script>\n<p>{n}</p>\n");
    dir.write("src/x.ts", "");
    dir.write("src/y.ts", "import X from \"./x.svelte\";\nexport const y = 1;\nexport { X };\n");
}

TEST(CycleAnswers, TheVerdictOnAnImportIsWhatCheckCirclesFindsOnceItIsWritten) {
    struct Case {
        const char* label;
        std::function<void(const TempDir&)> write;
        std::string from;  // as check-import takes it: a file path or a qualified name
        std::string to;
        std::string file;  // the file that gains the import, and its new text
        std::string text;
        bool closes;
        std::vector<std::string> closing_path;
    };
    const std::vector<Case> cases = {
        // Today's search follows exact paths only and calls this safe.
        {"rust: a::w -> b::y closes a -> b -> a",
         write_two_crates,
         "a/src/w.rs",
         "b/src/y.rs",
         "a/src/w.rs",
         "use b::y::Y;\npub fn w() {}\n",
         true,
         {"b", "a"}},
        // Today's search refuses it because a/y imports the folder that holds a/x.
        {"go: a sibling that imports the parent",
         write_go_packages,
         "a/x/x.go",
         "m::a::y",
         "a/x/x.go",
         "package x\n\nimport \"example.com/m/a/y\"\n\nfunc X() { y.Y() }\n",
         false,
         {}},
        {"dart: a file beside the folder of its stem",
         write_dart_file_beside_folder,
         "lib/a.dart",
         "lib/b.dart",
         "lib/a.dart",
         "import 'package:pkg/b.dart';\nclass A {}\n",
         true,
         {"pkg::lib::b", "pkg::lib::a"}},
        {"svelte: a component beside a script of its stem",
         write_svelte_beside_ts,
         "src/x.svelte",
         "src/y.ts",
         "src/x.svelte",
         "<script lang=\"ts\">\nimport { y } from \"./y\";\n</script>\n<p>{y}</p>\n",
         true,
         {"app::y", "app::x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        c.write(dir);
        ASSERT_EQ(run_in(dir, {"check-circles", "--ci"}).status, 0);

        const RunResult import = run_in(dir, {"check-import", "--from", c.from, "--to", c.to, "--format", "json"});
        ASSERT_EQ(import.status, 0) << import.err;
        const auto check = nlohmann::json::parse(import.out);
        EXPECT_EQ(check["cycle"]["creates_cycle"], c.closes);
        EXPECT_EQ(check["allowed"], !c.closes);
        EXPECT_EQ(check["cycle"].value("closing_path", std::vector<std::string>{}), c.closing_path);
        const std::string from = check["resolved_from"];
        const std::string to = check["resolved_to"];
        const RunResult verdict = run_in(dir, {"would-create-cycle", "--from", from, "--to", to, "--ci"});
        EXPECT_EQ(verdict.status, c.closes ? 1 : 0) << verdict.out;

        dir.write(c.file, c.text);
        const RunResult after = run_in(dir, {"check-circles", "--ci", "--format", "json"});
        EXPECT_EQ(after.status, c.closes ? 1 : 0) << after.out;
    }
}

TEST(CycleAnswers, BlocksThatShareANameKeepAllTheirReferences) {
    // x.svelte imports ./y and y.ts imports ./x.svelte: a loop, though an empty x.ts
    // gives a second block of the name app::x.
    TempDir svelte;
    write_svelte_beside_ts(svelte);
    svelte.write("src/x.svelte", "<script lang=\"ts\">\nimport { y } from \"./y\";\n</script>\n<p>{y}</p>\n");
    // lib/a.dart imports b.dart, which imports lib/a/inner.dart.
    TempDir dart;
    write_dart_file_beside_folder(dart);
    dart.write("lib/a.dart", "import 'package:pkg/b.dart';\nclass A {}\n");
    const std::vector<std::pair<const TempDir*, std::vector<std::string>>> cases = {
        {&svelte, {"app::x", "app::y", "app::x"}},
        {&dart, {"pkg::lib::a", "pkg::lib::b", "pkg::lib::a"}},
    };
    for (const auto& [dir, cycle] : cases) {
        const RunResult r = run_in(*dir, {"check-circles", "--format", "json"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto circles = nlohmann::json::parse(r.out)["circles"];
        ASSERT_EQ(circles.size(), 1u) << r.out;
        EXPECT_EQ(circles[0]["cycle"], cycle);
        // The preflight answers see the same loop.
        const RunResult context = run_in(*dir, {"context", "--node", cycle[0], "--format", "json"});
        EXPECT_EQ(nlohmann::json::parse(context.out)["in_cycle"], true) << context.out;
    }
}

TEST(CycleAnswers, ContextTakesPartExactlyWhereCheckCirclesShowsIt) {
    TempDir dir;
    write_shop(dir);
    const auto circles = nlohmann::json::parse(run_in(dir, {"check-circles", "--format", "json"}).out)["circles"];
    ASSERT_EQ(circles.size(), 3u);
    auto in_cycle = [&](const std::string& node) {
        return nlohmann::json::parse(run_in(dir, {"context", "--node", node, "--format", "json"}).out)["in_cycle"];
    };
    for (const auto& tangle : circles)
        for (const std::string member : tangle["members"]) EXPECT_EQ(in_cycle(member), true) << member;
    // domain holds its whole tangle (book and order) inside itself; no tangle passes
    // through billing's crate root.
    EXPECT_EQ(in_cycle("domain"), false);
    EXPECT_EQ(in_cycle("billing"), false);
}

// A Python package whose app/a.py and app/b.py import each other; app/y/c.py imports
// app.x.a, and app/y/b.py imports nothing.
void write_python_loops(const TempDir& dir) {
    dir.write("pyproject.toml", "[project]\nname = \"pkg\"\n");
    dir.write("app/__init__.py", "");
    dir.write("app/a.py", "import app.b\n");
    dir.write("app/b.py", "import app.a\n");
    dir.write("app/x/__init__.py", "");
    dir.write("app/x/a.py", "");
    dir.write("app/y/__init__.py", "");
    dir.write("app/y/b.py", "");
    dir.write("app/y/c.py", "import app.x.a\n");
}

// What a hook sees once an import is written: it lies inside a tangle check-circles
// reports, so the guards say so (exit 1 under --ci), asked by qualified names or by
// files alike; and a loop printed as the reason is a chain of real references at the
// depth it is printed.
TEST(CycleAnswers, AnImportAlreadyInsideALoopIsALoop) {
    TempDir dir;
    write_python_loops(dir);
    EXPECT_EQ(run_in(dir, {"check-circles", "--ci"}).status, 1);
    struct Case {
        std::string from;  // qualified name, then file
        std::string to;
        std::string from_file;
        std::string to_file;
        std::string markdown;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"pkg::app::a", "pkg::app::b", "app/a.py", "app/b.py",
         "## Would create a cycle: pkg::app::a \u2192 pkg::app::b\n\n"
         "This edge lies inside the existing tangle `pkg::app::a \u2192 pkg::app::b \u2192 pkg::app::a`, on the "
         "loop:\n"
         "pkg::app::a \u2192 pkg::app::b \u2192 pkg::app::a\n",
         R"({"creates_cycle":true,"closing_path":["pkg::app::b","pkg::app::a"]})"},
        // Not written yet: y::b imports nothing, so the loop goes through app::y.
        {"pkg::app::x::a", "pkg::app::y::b", "app/x/a.py", "app/y/b.py",
         "## Would create a cycle: pkg::app::x::a \u2192 pkg::app::y::b\n\n"
         "Adding this edge closes a new loop:\n"
         "pkg::app::x::a \u2192 pkg::app::y \u2192 pkg::app::x\n",
         R"({"creates_cycle":true,"closing_path":["pkg::app::y","pkg::app::x"]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        for (const auto& [from, to] : {std::pair{c.from, c.to}, std::pair{c.from_file, c.to_file}}) {
            const RunResult md = run_in(dir, {"would-create-cycle", "--from", from, "--to", to, "--ci"});
            EXPECT_EQ(md.status, 1) << md.err;
            EXPECT_EQ(md.out, c.markdown);
            const RunResult json = run_in(dir, {"would-create-cycle", "--from", from, "--to", to, "--format", "json"});
            EXPECT_EQ(nlohmann::ordered_json::parse(json.out).dump(), c.json);
            const RunResult import = run_in(dir, {"check-import", "--from", from, "--to", to, "--ci"});
            EXPECT_EQ(import.status, 1) << import.out;
            EXPECT_NE(import.out.find(c.markdown), std::string::npos) << import.out;
        }
    }
    // The folder's module takes part with its own code only (app/__init__.py is a block
    // of its own), and nothing leads back to it: check-circles would list no loop.
    const RunResult inside = run_in(dir, {"would-create-cycle", "--from", "pkg::app", "--to", "pkg::app::a", "--ci"});
    EXPECT_EQ(inside.status, 0);
    EXPECT_EQ(inside.out,
              "## No cycle: pkg::app \u2192 pkg::app::a is safe to add\n\n"
              "`pkg::app::a` lies inside `pkg::app`, and loops are found between the blocks inside `pkg::app` and its "
              "own code: nothing leads from `pkg::app::a` back to `pkg::app`'s own code, so this dependency would not "
              "close a loop.\n");
}

// A Rust module file beside the folder of its submodules: tool::assets::build_assets
// is both, and its own code (what build_assets.rs declares) is build_assets::mod.
void write_rust_file_beside_folder(const TempDir& dir) {
    dir.write("Cargo.toml", "[package]\nname = \"tool\"\nversion = \"0.1.0\"\n");
    dir.write("src/main.rs", "mod assets;\nfn main() {}\n");
    dir.write("src/assets.rs", "pub mod build_assets;\n");
    dir.write("src/assets/build_assets.rs",
              "mod acknowledgements;\nuse acknowledgements::build_acknowledgements;\npub fn build() {}\n");
    dir.write("src/assets/build_assets/acknowledgements.rs", "pub fn build_acknowledgements() {}\n");
}

// A file names the block whose own file it is, in every command that takes one, so a
// path and that block's name get one answer.
TEST(CycleAnswers, AFileBesideTheFolderOfItsNameIsItsOwnBlock) {
    TempDir dir;
    write_rust_file_beside_folder(dir);
    const std::string file = "src/assets/build_assets.rs";
    const std::string own = "tool::assets::build_assets::mod";
    const std::string inner_file = "src/assets/build_assets/acknowledgements.rs";
    const std::string inner = "tool::assets::build_assets::acknowledgements";
    const RunResult by_name = run_in(dir, {"would-create-cycle", "--from", inner, "--to", own, "--ci"});
    EXPECT_EQ(by_name.status, 1) << by_name.out << by_name.err;
    const RunResult by_file = run_in(dir, {"would-create-cycle", "--from", inner_file, "--to", file, "--ci"});
    EXPECT_EQ(by_file.status, 1) << by_file.out;
    EXPECT_EQ(by_file.out, by_name.out);
    EXPECT_EQ(run_in(dir, {"check-import", "--from", inner_file, "--to", file, "--format", "json"}).out,
              run_in(dir, {"check-import", "--from", inner, "--to", own, "--format", "json"}).out);
    EXPECT_EQ(run_in(dir, {"context", "--node", file, "--format", "json"}).out,
              run_in(dir, {"context", "--node", own, "--format", "json"}).out);
    EXPECT_EQ(run_in(dir, {"explain-dependency", "--from", file, "--to", inner_file}).out,
              run_in(dir, {"explain-dependency", "--from", own, "--to", inner}).out);
    for (const char* command : {"placement", "check-dependency"}) {
        const std::vector<std::string> args =
            std::string(command) == "placement" ? std::vector<std::string>{command, "--node", file}
                                                : std::vector<std::string>{command, "--from", file, "--to", inner_file};
        const RunResult answer = run_in(dir, args);
        EXPECT_EQ(answer.status, 0) << answer.err;
        EXPECT_NE(answer.out.find(own), std::string::npos) << answer.out;
    }
    // Asked by the module's name, the module is the folder, whose own code is nothing:
    // its file is a block of its own (build_assets::mod), so no loop runs through it.
    const RunResult whole = run_in(dir, {"would-create-cycle", "--from", inner, "--to", "tool::assets::build_assets"});
    EXPECT_EQ(whole.status, 0);
    EXPECT_NE(whole.out.find("## No cycle: "), std::string::npos) << whole.out;
    EXPECT_NE(run_in(dir, {"check-circles", "--ci"}).status, 1);
}

// Go: cfg/caddyfile/adapter.go imports its parent package cfg; cfg/http imports cfg and
// cfg/caddyfile; cfg's own file imports neither.
void write_go_ancestor_import(const TempDir& dir) {
    dir.write("go.mod", "module example.com/m\n\ngo 1.21\n");
    dir.write("cfg/load.go", "package cfg\n\nfunc Load() {}\n");
    dir.write("cfg/caddyfile/adapter.go",
              "package caddyfile\n\nimport \"example.com/m/cfg\"\n\nfunc A() { cfg.Load() }\n");
    dir.write("cfg/caddyfile/parse.go", "package caddyfile\n\nfunc Parse() {}\n");
    dir.write("cfg/http/types.go",
              "package http\n\nimport (\n\t\"example.com/m/cfg\"\n\t\"example.com/m/cfg/caddyfile\"\n)\n\n"
              "func T() { cfg.Load(); caddyfile.Parse() }\n");
}

// Python: demo/sub/__init__.py imports demo.sub.a, which imports demo.sub.b.
void write_python_package_importing_its_module(const TempDir& dir) {
    dir.write("pyproject.toml", "[project]\nname = \"demo\"\n");
    dir.write("demo/__init__.py", "");
    dir.write("demo/sub/__init__.py", "from demo.sub.a import *\n");
    dir.write("demo/sub/a.py", "import demo.sub.b\n");
    dir.write("demo/sub/b.py", "");
}

// Dart: lib/src/dio.dart imports dio/native.dart, which imports ../dio.dart back: the
// file and the folder of its name share one block.
void write_dart_file_importing_its_folder(const TempDir& dir) {
    dir.write("pubspec.yaml", "name: dio\n");
    dir.write("lib/src/dio.dart", "import 'dio/native.dart';\nclass Dio {}\n");
    dir.write("lib/src/dio/native.dart", "import '../dio.dart';\nclass Native extends Dio {}\n");
}

// TypeScript: src/links.ts beside src/links/, importing each other.
void write_ts_file_importing_its_folder(const TempDir& dir) {
    dir.write("package.json", "{\"name\": \"app\", \"version\": \"1.0.0\"}\n");
    dir.write("src/links.ts", "import { a } from \"./links/a\";\nexport const links = a;\n");
    dir.write("src/links/a.ts", "import { links } from \"../links\";\nexport const a = 1;\nexport const b = links;\n");
}

// Imports already written where one end holds the other: every guard gives what
// check-circles lists, asked by file or by name, with the sentence that says why.
TEST(CycleAnswers, ImportsBetweenABlockAndWhatItHoldsAnswerAsCheckCircles) {
    struct Case {
        const char* label;
        std::function<void(const TempDir&)> write;
        std::string from_file, to_file, from, to;
        bool in_tangle;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"go: a file importing its ancestor package", write_go_ancestor_import, "cfg/caddyfile/adapter.go", "cfg",
         "m::cfg::caddyfile::adapter", "m::cfg", false,
         "`m::cfg::caddyfile::adapter` lies inside `m::cfg`, and loops are found between the blocks inside `m::cfg` "
         "and its own code: nothing leads from `m::cfg`'s own code back to `m::cfg::caddyfile::adapter`, so this "
         "dependency would not close a loop.\n"},
        {"python: a package's own module importing its child", write_python_package_importing_its_module,
         "demo/sub/__init__.py", "demo/sub/a.py", "demo::sub::__init__", "demo::sub::a", false,
         "`demo::sub::__init__` is not reachable from `demo::sub::a`"},
        {"python: the package asked by name", write_python_package_importing_its_module, "demo/sub", "demo/sub/a.py",
         "demo::sub", "demo::sub::a", false, "`demo::sub::a` lies inside `demo::sub`"},
        {"dart: a file importing the folder of its name", write_dart_file_importing_its_folder, "lib/src/dio.dart",
         "lib/src/dio/native.dart", "dio::lib::src::dio", "dio::lib::src::dio::native", true,
         "This edge lies inside the existing tangle `dio::lib::src::dio \u2192 dio::lib::src::dio::native \u2192 "
         "dio::lib::src::dio`, on the loop:\n"},
        {"dart: the folder's file importing the file", write_dart_file_importing_its_folder, "lib/src/dio/native.dart",
         "lib/src/dio.dart", "dio::lib::src::dio::native", "dio::lib::src::dio", true,
         "This edge lies inside the existing tangle `dio::lib::src::dio \u2192 dio::lib::src::dio::native \u2192 "
         "dio::lib::src::dio`, on the loop:\n"},
        {"typescript: a file importing the folder of its name", write_ts_file_importing_its_folder, "src/links/a.ts",
         "src/links.ts", "app::links::a", "app::links", true,
         "This edge lies inside the existing tangle `app::links \u2192 app::links::a \u2192 app::links`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        c.write(dir);
        EXPECT_EQ(run_in(dir, {"check-circles", "--ci"}).status, c.in_tangle ? 1 : 0);
        for (const auto& [from, to] : {std::pair{c.from_file, c.to_file}, std::pair{c.from, c.to}}) {
            const RunResult verdict = run_in(dir, {"would-create-cycle", "--from", from, "--to", to, "--ci"});
            EXPECT_EQ(verdict.status, c.in_tangle ? 1 : 0) << verdict.out << verdict.err;
            EXPECT_NE(verdict.out.find(c.sentence), std::string::npos) << verdict.out;
            const RunResult import = run_in(dir, {"check-import", "--from", from, "--to", to, "--format", "json"});
            ASSERT_EQ(import.status, 0) << import.err;
            const auto check = nlohmann::json::parse(import.out);
            EXPECT_EQ(check["allowed"], !c.in_tangle);
            EXPECT_EQ(check["resolved_from"], c.from);
            EXPECT_EQ(check["resolved_to"], c.to);
            if (c.in_tangle) {
                // The loop printed starts and ends at the block that gains the import.
                const std::vector<std::string> path = check["cycle"]["closing_path"];
                ASSERT_FALSE(path.empty());
                EXPECT_EQ(path.back(), c.from);
            }
            const RunResult context = run_in(dir, {"context", "--node", from, "--format", "json"});
            EXPECT_EQ(nlohmann::json::parse(context.out)["in_cycle"], c.in_tangle) << context.out;
        }
    }
}

// A file beside the folder of its name, asked about by its path, is its own code: the
// edges to the folder's files cross its border, and each edge counts the references
// the file itself holds, as the cut line of the finer view does.
TEST(CycleAnswers, AFileBesideTheFolderOfItsNameCountsItsOwnReferences) {
    TempDir dir;
    dir.write("pubspec.yaml", "name: dio\n");
    dir.write("lib/src/dio.dart", "import 'dio/native.dart';\nimport 'mixin.dart';\nclass Dio {}\n");
    dir.write("lib/src/dio/native.dart", "import '../dio.dart';\nimport '../mixin.dart';\nclass Native {}\n");
    dir.write("lib/src/mixin.dart", "import 'dio.dart';\nclass Mixin {}\n");
    const RunResult circles = run_in(dir, {"check-circles"});
    EXPECT_NE(circles.out.find(
                  "cut dio::lib::src::dio \u2192 dio::lib::src::mixin \u2014 breaks 1 of 3 loops, 1 reference\n"),
              std::string::npos)
        << circles.out;
    const RunResult explained =
        run_in(dir, {"explain-dependency", "--from", "lib/src/dio.dart", "--to", "lib/src/mixin.dart"});
    EXPECT_NE(explained.out.find("\n1 reference(s) from 1 file(s).\n"), std::string::npos) << explained.out;
    const auto context =
        nlohmann::json::parse(run_in(dir, {"context", "--node", "lib/src/dio.dart", "--format", "json"}).out);
    const auto one = [](const char* counterpart) {
        return nlohmann::json{{"counterpart", counterpart}, {"reference_count", 1}};
    };
    const nlohmann::json both = {one("dio::lib::src::dio::native"), one("dio::lib::src::mixin")};
    EXPECT_EQ(context["outgoing"], both);
    EXPECT_EQ(context["incoming"], both);
    EXPECT_EQ(context["in_cycle"], true);
    // By name (and by the folder's path) the block is the file and the folder together.
    const auto whole =
        nlohmann::json::parse(run_in(dir, {"context", "--node", "dio::lib::src::dio", "--format", "json"}).out);
    EXPECT_EQ(whole["outgoing"],
              nlohmann::json::array({{{"counterpart", "dio::lib::src::mixin"}, {"reference_count", 2}}}));
    EXPECT_EQ(run_in(dir, {"context", "--node", "lib/src/dio", "--format", "json"}).out,
              run_in(dir, {"context", "--node", "dio::lib::src::dio", "--format", "json"}).out);
}

// An import written twice is two references in every command that counts them, also
// where the scan records no place for them (Python).
TEST(CycleAnswers, OneCountPerEdge) {
    TempDir dir;
    dir.write("pyproject.toml", "[project]\nname = \"pkg\"\n");
    dir.write("pkg/__init__.py", "");
    dir.write("pkg/x.py", "import pkg.y\n\n\ndef f():\n    import pkg.y\n");
    dir.write("pkg/y.py", "import pkg.x\nimport pkg.z\n");
    dir.write("pkg/z.py", "import pkg.x\n");
    const RunResult circles = run_in(dir, {"check-circles"});
    EXPECT_NE(circles.out.find("cut pkg::x \u2192 pkg::y \u2014 breaks 2 of 2 loops, 2 references"), std::string::npos)
        << circles.out;
    const RunResult explained = run_in(dir, {"explain-dependency", "--from", "pkg::x", "--to", "pkg::y"});
    EXPECT_NE(explained.out.find("2 reference(s)"), std::string::npos) << explained.out;
    const auto evidence = nlohmann::json::parse(
        run_in(dir, {"explain-dependency", "--from", "pkg::x", "--to", "pkg::y", "--format", "json"}).out);
    EXPECT_EQ(evidence["references"].size(), 2u);
    const auto context = nlohmann::json::parse(run_in(dir, {"context", "--node", "pkg::x", "--format", "json"}).out);
    ASSERT_EQ(context["outgoing"].size(), 1u);
    EXPECT_EQ(context["outgoing"][0]["reference_count"], 2);
}

}  // namespace
}  // namespace qm_e2e
