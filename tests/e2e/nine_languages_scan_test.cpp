// One repository holding all nine languages, each in a folder of its own, scanned
// through the executable: every language's group is present, the checking
// commands run on it, and the output does not depend on the number of threads.

#include <sched.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/scan.hpp"
#include "core/chunked_text.hpp"
#include "core/language.hpp"
#include "core/workspace.hpp"
#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

// Makes `dir` the working directory of this process for its lifetime.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~CurrentDirectory() { fs::current_path(previous_); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    fs::path previous_;
};

void write_nine_languages(const TempDir& dir) {
    dir.write("rust/Cargo.toml", "[package]\nname = \"engine\"\nversion = \"0.1.0\"\n");
    dir.write("rust/src/lib.rs", "pub mod a;\n");
    dir.write("rust/src/a.rs", "pub fn f() {}\n");
    dir.write("web/package.json", "{\"name\": \"web\"}\n");
    dir.write("web/src/index.js", "import { x } from './util.js';\n");
    dir.write("web/src/util.js", "export const x = 1;\n");
    dir.write("php/composer.json", R"({"name": "acme/shop", "autoload": {"psr-4": {"Shop\\": "src/"}}})");
    dir.write("php/src/Cart.php", "<?php\nnamespace Shop;\n\nuse Shop\\Order;\n");
    dir.write("php/src/Order.php", "<?php\nnamespace Shop;\n");
    dir.write("py/pyproject.toml", "[project]\nname = \"tools\"\n");
    dir.write("py/tools/__init__.py", "");
    dir.write("py/tools/run.py", "from tools import helpers\n");
    dir.write("py/tools/helpers.py", "import os\n");
    dir.write("java/pom.xml", "<project><artifactId>billing</artifactId></project>\n");
    dir.write("java/src/main/java/com/acme/billing/Invoice.java", "package com.acme.billing;\nclass Invoice {}\n");
    dir.write("kotlin/settings.gradle.kts", "rootProject.name = \"mobile\"\n");
    dir.write("kotlin/build.gradle.kts", "plugins { kotlin(\"jvm\") }\n");
    dir.write("kotlin/src/main/kotlin/com/acme/mobile/App.kt", "package com.acme.mobile\nclass App\n");
    dir.write("go/go.mod", "module example.org/svc\n");
    dir.write("go/main.go", "package main\n\nimport \"example.org/svc/internal/db\"\n\nfunc main() { db.Open() }\n");
    dir.write("go/internal/db/db.go", "package db\n\nfunc Open() {}\n");
    dir.write("cs/App.sln", "Project(\"{X}\") = \"App\", \"App\\App.csproj\", \"{1}\"\n");
    dir.write("cs/App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\" />\n");
    dir.write("cs/App/Program.cs", "using Acme.App.Models;\nnamespace Acme.App;\nclass Program {}\n");
    dir.write("cs/App/Models/User.cs", "namespace Acme.App.Models;\nclass User {}\n");
    dir.write("dart/pubspec.yaml", "name: mobile_ui\ndependencies:\n  flutter:\n    sdk: flutter\n");
    dir.write("dart/lib/main.dart", "import 'src/home.dart';\nvoid main() {}\n");
    dir.write("dart/lib/src/home.dart", "import 'package:mobile_ui/main.dart';\n");
}

// Runs with the process restricted to the first `cpus` processors (0: all), so the
// data-parallel pool sizes itself to them.
RunResult run_on_cpus(const TempDir& dir, const std::vector<std::string>& args, int cpus) {
    cpu_set_t saved;
    CPU_ZERO(&saved);
    sched_getaffinity(0, sizeof saved, &saved);
    if (cpus > 0) {
        cpu_set_t limited;
        CPU_ZERO(&limited);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
            if (CPU_ISSET(cpu, &saved)) {
                CPU_SET(cpu, &limited);
                ++taken;
            }
        }
        sched_setaffinity(0, sizeof limited, &limited);
    }
    RunResult result = run_in(dir, args);
    sched_setaffinity(0, sizeof saved, &saved);
    return result;
}

TEST(NineLanguages, EveryLanguageScansMixedAndAloneAndTheCommandsRun) {
    TempDir dir;
    write_nine_languages(dir);
    const RunResult one = run_on_cpus(dir, {"-q", "scan", "--format", "json-pretty"}, 1);
    ASSERT_EQ(one.status, 0) << one.err;
    const RunResult eight = run_on_cpus(dir, {"-q", "scan", "--format", "json-pretty"}, 8);
    ASSERT_EQ(eight.status, 0) << eight.err;
    EXPECT_EQ(one.out, eight.out);

    const nlohmann::json scan = nlohmann::json::parse(one.out);
    std::vector<std::string> groups;
    for (const auto& root : scan["roots"]) groups.push_back(root["name"].get<std::string>());
    for (const char* language : {"rust", "javascript", "php", "python", "go", "csharp", "dart"}) {
        EXPECT_NE(std::find(groups.begin(), groups.end(), language), groups.end()) << language << " missing";
    }
    for (const char* language : {"rust", "js", "php", "py", "go", "cs", "dart"}) {
        const RunResult alone = run_in(dir, {"-q", "-l", language, "scan", "--format", "json"});
        EXPECT_EQ(alone.status, 0) << language << ": " << alone.err;
    }
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"-q", "validate"}, std::vector<std::string>{"-q", "check-circles"},
          std::vector<std::string>{"-q", "architecture"}}) {
        const RunResult result = run_in(dir, command);
        EXPECT_EQ(result.status, 0) << command[1] << ": " << result.err;
    }
    // The Dart files import each other: the loop is found inside the package.
    const RunResult circles = run_in(dir, {"-q", "check-circles"});
    EXPECT_NE(circles.out.find("mobile_ui"), std::string::npos) << circles.out;
}

// A source file, or a module's folder, names its block in every language, also where
// a block's path follows its package or namespace (Java, Kotlin, C#) or is its
// package's (Python) rather than the file's; every preflight command reads it so.
TEST(NineLanguages, ASourceFileNamesItsBlockInEveryLanguage) {
    TempDir dir;
    write_nine_languages(dir);
    dir.write("java/src/test/java/com/acme/billing/InvoiceTest.java",
              "package com.acme.billing;\nclass InvoiceTest {}\n");
    dir.write("kotlin/src/test/kotlin/com/acme/mobile/AppTest.kt", "package com.acme.mobile\nclass AppTest\n");
    const std::pair<const char*, const char*> cases[] = {
        {"rust/src/a.rs", "engine::a"},
        {"web/src/util.js", "web::util"},
        {"php/src/Cart.php", "shop::src::Cart"},
        {"py/tools/run.py", "tools::run"},
        {"py/tools", "tools"},
        {"java/src/main/java/com/acme/billing/Invoice.java", "billing::com::acme::billing::Invoice"},
        {"java/src/test/java/com/acme/billing/InvoiceTest.java", "billing::com::acme::billing::InvoiceTest"},
        {"kotlin/src/main/kotlin/com/acme/mobile/App.kt", "kotlin::com::acme::mobile::App"},
        {"kotlin/src/test/kotlin/com/acme/mobile/AppTest.kt", "kotlin::test::com::acme::mobile::AppTest"},
        {"go/internal/db/db.go", "svc::internal::db::db"},
        {"cs/App/Models/User.cs", "App::Acme::App::Models::User"},
        {"dart/lib/src/home.dart", "mobile_ui::lib::src::home"},
    };
    for (const auto& [file, name] : cases) {
        const RunResult context = run_in(dir, {"-q", "context", "--node", file, "--format", "json"});
        ASSERT_EQ(context.status, 0) << file << ": " << context.err;
        EXPECT_EQ(nlohmann::json::parse(context.out)["node"], name) << file;
    }
    // The same reading in the other commands, here with a C# file on both sides.
    const std::string program = "cs/App/Program.cs";
    const std::string user = "cs/App/Models/User.cs";
    const RunResult import = run_in(dir, {"-q", "check-import", "--from", program, "--to", user, "--format", "json"});
    ASSERT_EQ(import.status, 0) << import.err;
    EXPECT_EQ(nlohmann::json::parse(import.out)["resolved_from"], "App::Acme::App::Program");
    EXPECT_EQ(nlohmann::json::parse(import.out)["resolved_to"], "App::Acme::App::Models::User");
    const RunResult explain = run_in(dir, {"-q", "explain-dependency", "--from", program, "--to", user});
    EXPECT_EQ(explain.status, 0) << explain.err;
    EXPECT_NE(explain.out.find("App::Acme::App::Program"), std::string::npos) << explain.out;
    const RunResult cycle = run_in(dir, {"-q", "would-create-cycle", "--from", user, "--to", program});
    EXPECT_TRUE(
        cycle.out.starts_with("## Would create a cycle: App::Acme::App::Models::User \u2192 "
                              "App::Acme::App::Program\n"))
        << cycle.out;
    for (const char* command : {"check-dependency", "placement"}) {
        std::vector<std::string> args{"-q", command};
        if (std::string_view(command) == "placement") {
            args.insert(args.end(), {"--node", program});
        } else {
            args.insert(args.end(), {"--from", program, "--to", user});
        }
        const RunResult r = run_in(dir, args);
        EXPECT_EQ(r.status, 0) << command << ": " << r.err;
        EXPECT_NE(r.out.find("App::Acme::App::Program"), std::string::npos) << command << ": " << r.out;
    }

    // A slip in a file name is refused with the file it probably means.
    const RunResult slip = run_in(dir, {"context", "--node", "kotlin/src/main/kotlin/com/acme/mobile/Ap.kt"});
    EXPECT_EQ(slip.status, 2);
    EXPECT_EQ(log_lines(slip.err, "ERROR"),
              std::vector<std::string>{"`kotlin/src/main/kotlin/com/acme/mobile/Ap.kt` looks like a file path, but no "
                                       "scanned building block has that path. Pass a path relative to the workspace "
                                       "root, or a `pkg::module` name. Did you mean `kotlin::com::acme::mobile::App` "
                                       "(kotlin/src/main/kotlin/com/acme/mobile/App.kt)?"});
}

// Every scanner gives the same scan however the root is spelled: run inside the
// folder with no -p, ".", "./" or ".//", or from outside with "dir", "dir/", "../dir"
// or an absolute path. A Gradle build with subprojects, read by the Java and the
// Kotlin scanner, is the case that once named its units "./app"; Rust modules that
// `#[path]` attributes and a `[lib] path` name are the ones that were once dropped,
// or given their nested root's folder twice, unless the root was absolute.
TEST(NineLanguages, ScanDoesNotDependOnHowTheRootIsSpelled) {
    TempDir dir;
    write_nine_languages(dir);
    dir.write("rust/src/lib.rs", "pub mod a;\npub mod process;\n");
    dir.write("rust/src/process/mod.rs", "#[cfg(unix)]\n#[path = \"unix/mod.rs\"]\nmod imp;\n");
    dir.write("rust/src/process/unix/mod.rs", "mod pipe;\nuse crate::a::f;\n");
    dir.write("rust/src/process/unix/pipe.rs", "use crate::a::f;\n");
    dir.write("nested-rust/crates/ffi/Cargo.toml",
              "[package]\nname = \"ffi\"\nversion = \"0.1.0\"\n\n[lib]\npath = \"common/rust/lib.rs\"\n");
    dir.write("nested-rust/crates/ffi/common/rust/lib.rs", "mod media;\n#[path = \"sys/unix.rs\"]\nmod sys;\n");
    dir.write("nested-rust/crates/ffi/common/rust/media.rs", "use crate::sys::open;\n");
    dir.write("nested-rust/crates/ffi/common/rust/sys/unix.rs", "pub fn open() {}\n");
    dir.write("gradle/settings.gradle.kts", "include(\":app\", \":libs:core\")\n");
    dir.write("gradle/build.gradle.kts", "");
    dir.write("gradle/src/main/java/com/acme/Root.java",
              "package com.acme;\nimport com.acme.core.Util;\nclass Root {}\n");
    dir.write("gradle/src/main/kotlin/com/acme/Root.kt", "package com.acme\nimport com.acme.core.Util\nclass Root\n");
    dir.write("gradle/app/build.gradle.kts", "dependencies { implementation(project(\":libs:core\")) }\n");
    dir.write("gradle/app/src/main/java/com/acme/app/Main.java",
              "package com.acme.app;\nimport com.acme.core.Util;\nclass Main {}\n");
    dir.write("gradle/app/src/main/kotlin/com/acme/app/App.kt",
              "package com.acme.app\nimport com.acme.core.Util\nclass App\n");
    dir.write("gradle/libs/core/build.gradle.kts", "");
    dir.write("gradle/libs/core/src/main/java/com/acme/core/Util.java",
              "package com.acme.core;\npublic class Util {}\n");
    dir.write("gradle/libs/core/src/main/kotlin/com/acme/core/Util.kt", "package com.acme.core\nclass Util\n");

    const auto scan = [](const fs::path& cwd, const std::string& language, const std::optional<std::string>& root) {
        std::vector<std::string> args{"-q", "-l", language};
        if (root) {
            args.push_back("-p");
            args.push_back(*root);
        }
        args.push_back("scan");
        return run_quillmesh(args, RunOptions().in(cwd));
    };
    // The command hands its -p to `load_and_scan` as written, so the spellings are
    // scanned in this process, as the command scans them, and compared with what the
    // command prints without -p: a hundred runs of the executable would take seconds.
    const auto scan_here = [](const fs::path& cwd, const std::string& language, const std::string& root) {
        const CurrentDirectory in(cwd);
        auto context = quillmesh::analysis::load_and_scan(fs::path(root),
                                                          {quillmesh::core::language_from_str(language).value(), {}});
        if (!context.ok()) return std::string("scan failed");
        return quillmesh::core::to_json_text(context->workspace, false).str() + "\n";
    };
    const std::vector<std::pair<std::string, std::string>> folders = {
        {"rust", "rust"}, {"javascript", "web"}, {"php", "php"},       {"python", "py"},
        {"java", "java"}, {"kotlin", "kotlin"},  {"go", "go"},         {"csharp", "cs"},
        {"dart", "dart"}, {"java", "gradle"},    {"kotlin", "gradle"}, {"rust", "nested-rust"}};
    for (const auto& [language, folder] : folders) {
        const fs::path inside = dir.path() / folder;
        const RunResult expected = scan(inside, language, std::nullopt);
        ASSERT_EQ(expected.status, 0) << language << " " << folder << ": " << expected.err;
        const std::vector<std::pair<fs::path, std::string>> spellings = {{inside, "."},
                                                                         {inside, "./"},
                                                                         {inside, ".//"},
                                                                         {dir.path(), folder},
                                                                         {dir.path(), folder + "/"},
                                                                         {dir.path() / "go", "../" + folder},
                                                                         {dir.path(), inside.string()},
                                                                         {"/", inside.string() + "/"}};
        for (const auto& [cwd, root] : spellings) {
            EXPECT_EQ(scan_here(cwd, language, root), expected.out)
                << language << " in " << folder << " with -p " << root;
        }
    }
    // And the command itself, given a spelling with every part that once mattered.
    const RunResult spelled = scan(dir.path() / "go", "kotlin", "../gradle/./");
    EXPECT_EQ(spelled.status, 0) << spelled.err;
    EXPECT_EQ(spelled.out, scan(dir.path() / "gradle", "kotlin", std::nullopt).out);

    // The modules the attributes name are there, each once, below their own folders.
    const auto module_paths = [&](const std::string& folder) {
        std::vector<std::string> paths;
        const nlohmann::json scan_json = nlohmann::json::parse(scan(dir.path() / folder, "rust", std::nullopt).out);
        std::vector<nlohmann::json> stack(scan_json["roots"].begin(), scan_json["roots"].end());
        while (!stack.empty()) {
            const nlohmann::json block = stack.back();
            stack.pop_back();
            if (block["kind"] == "Module" && block["children"].empty()) paths.push_back(block["path"]);
            for (const auto& child : block["children"]) stack.push_back(child);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    EXPECT_EQ(module_paths("rust"), (std::vector<std::string>{"src/a.rs", "src/lib.rs", "src/process/mod.rs",
                                                              "src/process/unix/mod.rs", "src/process/unix/pipe.rs"}));
    EXPECT_EQ(module_paths("nested-rust"),
              (std::vector<std::string>{"crates/ffi/common/rust/lib.rs", "crates/ffi/common/rust/media.rs",
                                        "crates/ffi/common/rust/sys/unix.rs"}));

    // The units keep the names their settings give them, and the root unit is
    // named after its folder; a unit's declared dependency names the unit.
    for (const char* language : {"java", "kotlin"}) {
        const nlohmann::json units = nlohmann::json::parse(scan(dir.path() / "gradle", language, ".").out)["roots"];
        ASSERT_EQ(units.size(), 3u) << language;
        EXPECT_EQ(units[0]["name"], "app");
        EXPECT_EQ(units[0]["path"], "app");
        EXPECT_EQ(units[0]["dependencies"],
                  nlohmann::json::parse(R"([{"package": "libs/core", "module_path": null, "item": "libs/core"}])"));
        EXPECT_EQ(units[1]["name"], "libs/core");
        EXPECT_EQ(units[2]["name"], "gradle");
        EXPECT_EQ(units[2]["path"], "");
    }
}

// Editors on Windows begin files with a byte-order mark. A manifest that has one is
// read as the ecosystem's own tools read it: the scan is the one without the mark (a
// go.mod with one named no module; a solution with one lost its first project).
TEST(NineLanguages, EveryManifestMayBeginWithAByteOrderMark) {
    TempDir dir;
    write_nine_languages(dir);
    dir.write("go/go.work", "go 1.22\n\nuse .\n");
    dir.write("web/pnpm-workspace.yaml", "packages: []\n");
    const RunResult plain = run_in(dir, {"-q", "scan", "--format", "json-pretty"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const char* manifest :
         {"rust/Cargo.toml", "web/package.json", "web/pnpm-workspace.yaml", "php/composer.json", "py/pyproject.toml",
          "java/pom.xml", "kotlin/settings.gradle.kts", "kotlin/build.gradle.kts", "go/go.mod", "go/go.work",
          "cs/App.sln", "cs/App/App.csproj", "dart/pubspec.yaml"}) {
        dir.write(manifest, "\xEF\xBB\xBF" + *dir.read(manifest));
    }
    const RunResult marked = run_in(dir, {"-q", "scan", "--format", "json-pretty"});
    ASSERT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(marked.out, plain.out);
    EXPECT_EQ(marked.err, "");
}

}  // namespace
}  // namespace qm_e2e
