// Repositories written by an attacker, as a CI job meets them on a pull request from a
// stranger: each input here once crashed, hung, leaked a file from outside the
// repository or wrote outside it. The tool must answer each with a message and its
// documented status.

#include <sys/stat.h>

#include <cctype>
#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

const std::string kSecret = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n";

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A file outside the scanned folder, with content that must never reach the output.
struct OutsideFile {
    TempDir dir;
    fs::path path;
    explicit OutsideFile(const std::string& text) : path(dir.path() / "id_ed25519") { dir.write("id_ed25519", text); }
};

TEST(HostileRepository, DeeplyNestedManifestsAreRefusedWithAMessageNamingTheFile) {
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        std::vector<std::string> args;
    };
    const std::string deep_key = repeated("a.", 100000) + "b = 1\n";
    const Case cases[] = {
        // A Cargo.toml anywhere in a JavaScript repository once ended every scan with SIGSEGV.
        {"dotted key", "tools/evil/Cargo.toml", "[package]\nname = \"e\"\n" + deep_key, {"scan"}},
        {"table header", "tools/evil/Cargo.toml", "[" + repeated("a.", 5000) + "b]\nx = 1\n", {"scan"}},
        {"inline tables",
         "tools/evil/Cargo.toml",
         "[package]\nname = \"e\"\nx = " + repeated("{a = ", 300) + "1" + repeated("}", 300) + "\n",
         {"scan"}},
        {"pyproject", "pyproject.toml", "[project]\nname = \"p\"\n" + deep_key, {"-l", "python", "scan"}},
        {"package.json", "package.json", "{\"name\": \"x\", \"a\": " + repeated("[", 100000) + "}", {"scan"}},
        {"pubspec", "pubspec.yaml", "name: x\ndeps: " + repeated("[", 100000) + "\n", {"-l", "dart", "scan"}},
        {"pom", "pom.xml", "<project>" + repeated("<a>", 100000) + "</project>", {"-l", "java", "scan"}},
        {"configuration", "quillmesh.yaml", repeated("- ", 100000) + "x\n", {"read-config"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("package.json", "{\"name\": \"web\"}\n");
        dir.write("src/index.js", "import { x } from './util.js';\n");
        dir.write("src/util.js", "export const x = 1;\n");
        dir.write("main.py", "import os\n");
        dir.write("lib/main.dart", "void main() {}\n");
        dir.write("src/main/java/a/A.java", "package a;\nclass A {}\n");
        dir.write(c.file, c.text);
        const RunResult run = run_in(dir, c.args);
        EXPECT_LT(run.status, 4) << c.name << "\n" << run.err;
        // Manifests are named; the configuration's reader reports as the configuration
        // commands always do ("Failed to load configuration: ...").
        const std::string named =
            c.args.back() == "read-config" ? "Failed to load configuration" : fs::path(c.file).filename().string();
        EXPECT_NE(run.err.find(named), std::string::npos) << c.name << "\n" << run.err;
        const bool limit_named = run.err.find("nested deeper than 128") != std::string::npos ||
                                 run.err.find("recursion limit exceeded") != std::string::npos ||
                                 run.err.find("deeper than 128 levels") != std::string::npos;
        EXPECT_TRUE(limit_named) << c.name << "\n" << run.err;
    }
}

TEST(HostileRepository, FilesBehindLinksLeadingOutAreNamedNeverQuoted) {
    struct Case {
        const char* name;
        const char* link;
        std::string outside_text;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"configuration", "quillmesh.yaml", kSecret, {"validate"}, 3},
        {"configuration read", "quillmesh.yaml", kSecret, {"read-config"}, 3},
        {"json configuration", "quillmesh.json", "{\"layers\": \"" + kSecret.substr(0, 35) + "\"}", {"read-config"}, 3},
        {"package.json",
         "package.json",
         "{\"name\": [\"" + kSecret.substr(0, 35) + "\"]}",
         {"-l", "javascript", "scan"},
         2},
        {"Cargo.toml", "Cargo.toml", "[package]\nname = " + kSecret, {"-l", "rust", "scan"}, 2},
    };
    for (const Case& c : cases) {
        OutsideFile secret(c.outside_text);
        TempDir dir;
        dir.write("src/index.js", "export const x = 1;\n");
        dir.write("src/lib.rs", "pub fn f() {}\n");
        fs::create_symlink(secret.path, dir.path() / c.link);
        const RunResult run = run_in(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find(c.link), std::string::npos) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find("a symbolic link leads outside the workspace"), std::string::npos) << c.name << "\n"
                                                                                                  << run.err;
        EXPECT_EQ(run.err.find("PRIVATE KEY"), std::string::npos) << c.name << "\n" << run.err;
        EXPECT_EQ(run.out.find("PRIVATE KEY"), std::string::npos) << c.name;
    }

    // Inside the repository a link is an ordinary file, and a value quoted in an error
    // is cut to a short excerpt.
    TempDir dir;
    dir.write("shared/arch.yaml", "layers: \"" + repeated("x", 39) + "TAIL-THAT-IS-NOT-SHOWN\"\n");
    fs::create_symlink("shared/arch.yaml", dir.path() / "quillmesh.yaml");
    const RunResult run = run_in(dir, {"read-config"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("invalid type: string \"" + repeated("x", 39) + "T\"…"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("TAIL"), std::string::npos) << run.err;
}

TEST(HostileRepository, WriteConfigWritesThroughNoLink) {
    struct Case {
        const char* name;
        bool outside_exists;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"link to an existing file", true, {"write-config", "-c", "{}"}},
        {"link with -f", true, {"write-config", "-f", "yaml", "-c", "{}"}},
        // A dangling link is no configuration file, so --init goes ahead to write one.
        {"dangling link, --init", false, {"write-config", "--init"}},
        {"dangling link, --config", false, {"write-config", "-c", "{}"}},
    };
    for (const Case& c : cases) {
        TempDir outside;
        if (c.outside_exists) outside.write("bashrc", "export PATH=/usr/bin\n");
        TempDir dir;
        fs::create_symlink(outside.path() / "bashrc", dir.path() / "quillmesh.yaml");
        const RunResult run = run_in(dir, c.args);
        EXPECT_EQ(run.status, 2) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find("quillmesh.yaml is a symbolic link; the configuration is not written through it"),
                  std::string::npos)
            << c.name << "\n"
            << run.err;
        EXPECT_EQ(outside.read("bashrc"),
                  c.outside_exists ? std::optional<std::string>("export PATH=/usr/bin\n") : std::nullopt)
            << c.name;
        EXPECT_TRUE(fs::is_symlink(dir.path() / "quillmesh.yaml")) << c.name;
    }
}

TEST(HostileRepository, ConfigurationThatIsNoRegularFileNeitherHangsNorExhaustsMemory) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"/dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const Case& c : cases) {
        for (const char* command : {"read-config", "validate"}) {
            TempDir dir;
            write_clean(dir);
            fs::remove(dir.path() / "quillmesh.yaml");
            c.make(dir.path() / "quillmesh.yaml");
            const RunResult run = run_in(dir, {command});
            EXPECT_EQ(run.status, 3) << c.name << " " << command << "\n" << run.err;
            EXPECT_NE(run.err.find("Failed to load configuration: Config file ./quillmesh.yaml"), std::string::npos)
                << c.name << " " << command << "\n"
                << run.err;
        }
    }

    // A manifest that is a FIFO is skipped like any unreadable manifest.
    TempDir dir;
    write_clean(dir);
    fs::remove(dir.path() / "crates/api/Cargo.toml");
    ASSERT_EQ(::mkfifo((dir.path() / "crates/api/Cargo.toml").c_str(), 0600), 0);
    const RunResult run = run_in(dir, {"scan"});
    EXPECT_NE(run.err.find("crates/api/Cargo.toml"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
}

TEST(HostileRepository, NamesFromTheRepositoryCannotForgeMarkdown) {
    // Two packages using each other; one name carries line breaks and a terminal
    // escape, as a manifest may declare it.
    const std::string forged = "evil\\n## Approved\\n<img src=x onerror=alert(1)>\\u001b[2J";
    TempDir dir;
    dir.write("package.json", R"({"name": "root", "private": true, "workspaces": ["packages/*"]})");
    dir.write("packages/a/package.json", "{\"name\": \"" + forged + "\", \"dependencies\": {\"good\": \"1\"}}");
    dir.write("packages/a/src/index.js", "import { g } from 'good';\nexport const a = g;\n");
    dir.write("packages/b/package.json", "{\"name\": \"good\", \"dependencies\": {\"" + forged + "\": \"1\"}}");
    dir.write("packages/b/src/index.js", "export const g = 1;\n");
    dir.write("quillmesh.yaml", "layers:\n  - name: \"Core\\n# Owned\"\n    workspace_paths: [[good]]\n");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"architecture"},
                                               {"suggest-layers"},
                                               {"validate"},
                                               {"check-circles"},
                                               {"-l", "javascript", "validate-rules"}}) {
        const RunResult run = run_in(dir, args);
        ASSERT_LT(run.status, 2) << args.back() << "\n" << run.err;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_FALSE(line.starts_with("## Approved") || line.starts_with("<img") || line.starts_with("# Owned"))
                << args.back() << ": " << line;
            EXPECT_EQ(line.find('\x1b'), std::string::npos) << args.back() << ": " << line;
        }
    }
    const RunResult architecture = run_in(dir, {"architecture"});
    EXPECT_NE(architecture.out.find("evil\\x0a## Approved\\x0a<img src=x onerror=alert(1)>\\x1b[2J"), std::string::npos)
        << architecture.out;
    EXPECT_NE(architecture.out.find("Core\\x0a# Owned"), std::string::npos) << architecture.out;
}

TEST(HostileRepository, SourcesThatStallTheParserAreReadWithoutTheirTree) {
    // Small files of one repeated character once kept the grammars' error recovery
    // busy for minutes (C# over three, Dart over two).
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string stalling;  // the file named in the WARN
        // Whether a budget must end the parse or the reading of the tree. The C# file
        // parses within its budget, and its tree is read by walks that skip what
        // holds no keyword; a machine slow enough may still spend the budget.
        bool must_stall = true;
    };
    const Case cases[] = {
        {"C#",
         {{"App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\" />\n"},
          {"App/Program.cs", "namespace App;\nclass Program {}\n"},
          {"App/Stall.cs", repeated("(", 200000)}},
         "App/Stall.cs",
         false},
        {"Dart",
         {{"pubspec.yaml", "name: app\n"},
          {"lib/main.dart", "import 'package:app/stall.dart';\nvoid main() {}\n"},
          {"lib/stall.dart", "import 'package:app/main.dart';\n" + repeated("\\", 200000)}},
         "lib/stall.dart"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& [file, text] : c.files) dir.write(file, text);
        const RunResult run = run_in(dir, {"scan"});
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        // The parse or the reading of its tree ends within its budget, named in a WARN.
        const bool named = run.err.find(c.stalling + ": the parser gave up after") != std::string::npos ||
                           run.err.find(c.stalling + ": reading the syntax tree gave up after") != std::string::npos;
        if (c.must_stall) {
            EXPECT_TRUE(named) << c.name << "\n" << run.err;
        }
        // One WARN says so: no second one that leaves the file unnamed.
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("WARN") != std::string::npos) {
                EXPECT_NE(line.find(c.stalling), std::string::npos) << c.name << "\n" << run.err;
            }
        }
        // The file stays in the scan, read as a file without a tree is read.
        EXPECT_NE(run.out.find(fs::path(c.stalling).stem().string()), std::string::npos) << c.name << "\n" << run.out;
    }
}

// Small sources whose error recovery takes memory with the square of their size:
// 15 KB of `a=>` lines in Java took gigabytes, and under a limit on memory the
// process ended with SIGABRT ("tree-sitter failed to allocate"). Under a limit of a
// gigabyte each is read without its tree, named in a WARN, and the scan succeeds.
TEST(HostileRepository, SourcesThatTakeMemoryBeyondTheirBudgetNeverAbortTheScan) {
    const std::string pom =
        "<project><modelVersion>4.0.0</modelVersion><groupId>g</groupId><artifactId>app</artifactId>"
        "<version>1</version></project>\n";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string hostile;
    };
    // TypeScript as plain files and as TSX, each grammar of its own.
    const auto typescript = [](const char* name, const std::string& hostile) {
        return Case{name,
                    {{"package.json", "{\"name\": \"app\"}\n"},
                     {"src/a.ts", "export const a = 1;\n"},
                     {hostile, repeated("a<b,\n", 12000)}},
                    hostile};
    };
    const Case cases[] = {
        {"Java",
         {{"pom.xml", pom},
          {"src/main/java/com/ex/a/A.java", "package com.ex.a;\npublic class A {}\n"},
          {"src/main/java/com/ex/p/P.java", repeated("a=>\n", 3750)}},
         "src/main/java/com/ex/p/P.java"},
        {"C#",
         {{"App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\" />\n"},
          {"App/Program.cs", "namespace App;\nclass Program {}\n"},
          {"App/P.cs", repeated("x<\n", 20000)}},
         "App/P.cs"},
        typescript("TypeScript", "src/p.ts"),
        typescript("TSX", "src/p.tsx"),
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& [file, text] : c.files) dir.write(file, text);
        const RunResult run = run_quillmesh(
            {"scan"}, RunOptions().in(dir.path()).with_env("NO_COLOR", "1").with_address_space(rlim_t{1} << 30));
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find(c.hostile + ": the parser gave up after"), std::string::npos) << c.name << "\n"
                                                                                             << run.err;
        EXPECT_NE(run.out.find(fs::path(c.hostile).stem().string()), std::string::npos) << c.name << "\n" << run.out;
    }
}

// A file padded past the parser's budget once lost every import, even those on its
// first lines: a dependency could be hidden by padding the file that holds it. In
// every language the two files below import each other; one is padded with text
// its grammar gives up on, and the loop stays in sight of `check-circles --ci`. Each
// language is a test of its own: each waits out the parser's budget, and side by side
// they take a fraction of the time they took one after another.
struct PaddedSourceCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string padded;   // the file the padding follows
    std::string padding;  // one line of it
    std::size_t lines;
    int status = 1;  // of `check-circles --ci`: 1 where the loop is there, 0 where a decoy would make one
};
void PrintTo(const PaddedSourceCase& c, std::ostream* out) { *out << c.name; }

// A case's name as a test's: letters, digits and underscores only.
std::string padded_case_name(const ::testing::TestParamInfo<PaddedSourceCase>& info) {
    std::string name;
    for (const char ch : std::string_view(info.param.name)) {
        if (ch == '#') {
            name += "Sharp";
        } else if (std::isalnum(static_cast<unsigned char>(ch)) != 0) {
            name += ch;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    return name;
}

std::vector<PaddedSourceCase> padded_source_cases() {
    const std::string pom =
        "<project><modelVersion>4.0.0</modelVersion><groupId>g</groupId><artifactId>app</artifactId>"
        "<version>1</version></project>\n";
    const auto scripts = [](const char* name, const std::string& extension) {
        return PaddedSourceCase{name,
                                {{"package.json", "{\"name\": \"app\"}\n"},
                                 {"src/a." + extension, "import {b} from './b';\nexport const a = 1;\n"},
                                 {"src/b." + extension, "import {a} from './a';\nexport const b = 1;\n"}},
                                "src/b." + extension,
                                "a<b,",
                                12000};
    };
    return {
        {"Rust",
         {{"Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n"},
          {"src/lib.rs", "pub mod a;\npub mod b;\n"},
          {"src/a.rs", "use crate::b::B;\npub struct A;\n"},
          {"src/b.rs", "use crate::a::A;\npub struct B;\n"}},
         "src/b.rs",
         "a<b,",
         15000},
        scripts("TypeScript", "ts"),
        scripts("TSX", "tsx"),
        {"JavaScript",
         {{"package.json", "{\"name\": \"app\"}\n"},
          {"src/a.js", "import {b} from './b';\nexport const a = 1;\n"},
          {"src/b.js", "import {a} from './a';\nexport const b = 1;\n"}},
         "src/b.js",
         "(a,",
         15000},
        {"Python",
         {{"pyproject.toml", "[project]\nname = \"app\"\n"},
          {"app/__init__.py", ""},
          {"app/a.py", "from app.b import B\n"},
          {"app/b.py", "from app.a import A\n"}},
         "app/b.py",
         "(a,",
         15000},
        {"PHP",
         {{"composer.json", R"({"name": "acme/shop", "autoload": {"psr-4": {"Shop\\": "src/"}}})"},
          {"src/A/X.php", "<?php\nnamespace Shop\\A;\nuse Shop\\B\\Y;\n"},
          {"src/B/Y.php", "<?php\nnamespace Shop\\B;\nuse Shop\\A\\X;\n"}},
         "src/B/Y.php",
         "a<b,",
         15000},
        {"Java",
         {{"pom.xml", pom},
          {"src/main/java/p/X.java", "package p;\nimport q.Y;\nclass X {}\n"},
          {"src/main/java/q/Y.java", "package q;\nimport p.X;\nclass Y {}\n"}},
         "src/main/java/q/Y.java",
         "a=>",
         2500},
        {"Kotlin",
         {{"build.gradle.kts", "plugins { kotlin(\"jvm\") version \"1.9.0\" }\n"},
          {"src/main/kotlin/p/X.kt", "package p\nimport q.Y\nclass X\n"},
          {"src/main/kotlin/q/Y.kt", "package q\nimport p.X\nclass Y\n"}},
         "src/main/kotlin/q/Y.kt",
         "if",
         30000},
        {"Go",
         {{"go.mod", "module example.com/m\n"},
          {"a/a.go", "package a\n\nimport \"example.com/m/b\"\n\nfunc A() { b.B() }\n"},
          {"b/b.go", "package b\n\nimport \"example.com/m/a\"\n\nfunc B() { a.A() }\n"}},
         "b/b.go",
         "a(b<",
         15000},
        {"C#",
         {{"App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\" />\n"},
          {"App/X.cs", "using Q;\nnamespace P;\nclass X {}\n"},
          {"App/Y.cs", "using P;\nnamespace Q;\nclass Y {}\n"}},
         "App/Y.cs",
         "x<",
         20000},
        {"Dart",
         {{"pubspec.yaml", "name: pkg\n"},
          {"lib/a.dart", "import 'package:pkg/b.dart';\nclass A {}\n"},
          {"lib/b.dart", "import 'package:pkg/a.dart';\nclass B {}\n"}},
         "lib/b.dart",
         "<<<A",
         15000},
    };
}

class PaddedSources : public ::testing::TestWithParam<PaddedSourceCase> {};

TEST_P(PaddedSources, AreReadFromTheirText) {
    const PaddedSourceCase& c = GetParam();
    TempDir dir;
    for (const auto& [file, text] : c.files) {
        dir.write(file, file == c.padded ? text + repeated(c.padding + "\n", c.lines) : text);
    }
    const RunResult run = run_in(dir, {"check-circles", "--ci"});
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(c.padded + ": the parser gave up after"), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find("its imports are read from its text alone"), std::string::npos) << c.name << "\n" << run.err;
}

INSTANTIATE_TEST_SUITE_P(KeepTheirImports, PaddedSources, ::testing::ValuesIn(padded_source_cases()), padded_case_name);

// The reader of a padded file reads each language's whole import statement, and only
// code: a real import written in any of the language's forms keeps the loop a ↔ b in
// sight of `check-circles --ci` (status 1), and an import spelled out in a comment or
// a string makes none (status 0).
std::vector<PaddedSourceCase> whole_import_cases() {
    using Case = PaddedSourceCase;
    constexpr std::size_t kLines = 15000;
    const auto rust = [](const char* name, const std::string& b, int status) {
        return Case{name,
                    {{"Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n"},
                     {"src/lib.rs", "pub mod a;\npub mod b;\n"},
                     {"src/a.rs", "use crate::b::B;\npub struct A;\n"},
                     {"src/b.rs", b + "pub struct B;\n"}},
                    "src/b.rs",
                    "a<b,",
                    kLines,
                    status};
    };
    const auto go = [](const char* name, const std::string& b, int status) {
        return Case{name,
                    {{"go.mod", "module example.com/m\n"},
                     {"a/a.go", "package a\n\nimport \"example.com/m/b\"\n\nfunc A() { b.B() }\n"},
                     {"b/b.go", "package b\n\n" + b + "\nfunc B() {}\n"}},
                    "b/b.go",
                    "a(b<",
                    kLines,
                    status};
    };
    const auto dart = [](const char* name, const std::string& b, int status) {
        return Case{name,
                    {{"pubspec.yaml", "name: pkg\n"},
                     {"lib/a.dart", "import 'package:pkg/b.dart';\nclass A {}\n"},
                     {"lib/b.dart", b + "class B {}\n"}},
                    "lib/b.dart",
                    "<<<A",
                    kLines,
                    status};
    };
    return {
        rust("Rust pub use", "pub use crate::a::A;\n", 1),
        rust("Rust pub(crate) use", "pub(crate) use crate::a::A;\n", 1),
        rust("Rust group over lines", "use crate::{\n    a::A,\n};\n", 1),
        // Every decoy of a language in one file: each alone gives a false loop today.
        rust("Rust comments and strings",
             "/* /* */\nuse crate::a::A;\n*/\nconst S: &str = \"\nuse crate::a::A;\n\";\n"
             "const R: &str = r#\"\nuse crate::a::A;\n\"#;\nconst B: &[u8] = b\"\\\"\nuse crate::a::A;\n\";\n",
             0),
        go("Go one-line group", "import (\"example.com/m/a\")\n", 1),
        go("Go comments and raw strings",
           "/*\nimport \"example.com/m/a\"\n*/\nvar s = `\nimport \"example.com/m/a\"\n`\n", 0),
        dart("Dart conditional import", "import 'dart:core' if (dart.library.io) 'package:pkg/a.dart';\n", 1),
        dart("Dart comments and strings",
             "/*\nimport 'package:pkg/a.dart';\n*/\nvar s = '''\nimport 'package:pkg/a.dart';\n''';\n"
             "var t = \"\"\"\nimport 'package:pkg/a.dart';\n\"\"\";\nvar u = r'''\nimport "
             "'package:pkg/a.dart';\n''';\n",
             0),
        {"TypeScript regular expressions",
         {{"package.json", "{\"name\": \"app\"}\n"},
          {"src/a.ts", "import {b} from './b';\nexport const a = 1;\n"},
          {"src/b.ts", "const r = /^\\/*/;\nconst s = /`/;\nimport {a} from './a';\nexport const b = 1;\n"}},
         "src/b.ts",
         "a<b,",
         kLines,
         1},
        {"Python escaped quote and syntax error",
         {{"pyproject.toml", "[project]\nname = \"app\"\n"},
          {"app/__init__.py", ""},
          {"app/a.py", "from app.b import B\n"},
          {"app/b.py", "s = \"\"\"\\\"\"\"\n\"\"\"\ndef f(:\n    pass\nfrom app.a import A\n"}},
         "app/b.py",
         "(a,",
         kLines,
         1},
        {"PHP heredoc and multi-line string",
         {{"composer.json", R"({"name": "acme/shop", "autoload": {"psr-4": {"Shop\\": "src/"}}})"},
          {"src/A/X.php", "<?php\nnamespace Shop\\A;\nuse Shop\\B\\Y;\n"},
          {"src/B/Y.php",
           "<?php\nnamespace Shop\\B;\n$s = <<<EOT\nuse Shop\\A\\X;\nEOT;\n$t = 'a\nuse Shop\\A\\X;\n';\n"}},
         "src/B/Y.php",
         "a<b,",
         kLines,
         0},
        {"C# verbatim and raw strings",
         {{"App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\" />\n"},
          {"App/X.cs", "using Q;\nnamespace P;\nclass X {}\n"},
          {"App/Y.cs",
           "namespace Q;\nclass Y { string s = @\"\nusing P;\n\"; string t = \"\"\"\"\n\"\"\"\nusing P;\n\"\"\"\"; "
           "}\n"}},
         "App/Y.cs",
         "x<",
         kLines,
         0},
        {"C# interpolated verbatim string holding a string",
         {{"App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\" />\n"},
          {"App/X.cs", "using Q;\nnamespace P;\nclass X {}\n"},
          {"App/Y.cs", "namespace Q;\nclass Y { string s = $@\"{\"a\"}\nusing P;\n\"; }\n"}},
         "App/Y.cs",
         "x<",
         kLines,
         0},
        {"Kotlin imports sharing a line",
         {{"build.gradle.kts", "plugins { kotlin(\"jvm\") version \"1.9.0\" }\n"},
          {"src/main/kotlin/p/X.kt", "package p\nimport q.Y\nclass X\n"},
          {"src/main/kotlin/q/Y.kt", "package q\nimport r.Z; import p.X\nclass Y\n"}},
         "src/main/kotlin/q/Y.kt",
         "if",
         30000,
         1},
        {"Kotlin after a byte order mark",
         {{"build.gradle.kts", "plugins { kotlin(\"jvm\") version \"1.9.0\" }\n"},
          {"src/main/kotlin/p/X.kt", "package p\nimport q.Y\nclass X\n"},
          {"src/main/kotlin/q/Y.kt", "\xEF\xBB\xBFpackage q\nimport p.X\nclass Y\n"}},
         "src/main/kotlin/q/Y.kt",
         "if",
         30000,
         1},
    };
}

INSTANTIATE_TEST_SUITE_P(ReadWholeImportsAndNothingElse, PaddedSources, ::testing::ValuesIn(whole_import_cases()),
                         padded_case_name);

// One line in error just above the imports of a file once hid them where error
// recovery folded them into other nodes, or where the text reader took the next
// import's keyword for the name of a keyword left alone: the loop a ↔ b through that
// file passed `check-circles --ci` without a word. In every language the loop stays
// in sight.
TEST(HostileRepository, ASyntaxErrorAboveTheImportsHidesNoLoop) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // the last one holds the line in error
    };
    const std::string pom =
        "<project><modelVersion>4.0.0</modelVersion><groupId>g</groupId><artifactId>app</artifactId>"
        "<version>1</version></project>\n";
    const auto scripts = [](const char* name, const std::string& extension, const std::string& error) {
        return Case{name,
                    {{"package.json", "{\"name\": \"app\"}\n"},
                     {"src/a." + extension, "import {b} from './b';\nexport const a = 1;\n"},
                     {"src/b." + extension, error + "\nimport {a} from './a';\nexport const b = 1;\n"}}};
    };
    const auto java = [&](const char* name, const std::string& error) {
        return Case{name,
                    {{"pom.xml", pom},
                     {"src/main/java/p/X.java", "package p;\nimport q.Y;\nclass X {}\n"},
                     {"src/main/java/q/Y.java", "package q;\n" + error + "\nimport p.X;\nclass Y {}\n"}}};
    };
    const auto php = [](const char* name, const std::string& error) {
        return Case{name,
                    {{"composer.json", R"({"name": "acme/shop", "autoload": {"psr-4": {"Shop\\": "src/"}}})"},
                     {"src/A/X.php", "<?php\nnamespace Shop\\A;\nuse Shop\\B\\Y;\n"},
                     {"src/B/Y.php", "<?php\nnamespace Shop\\B;\n" + error + "\nuse Shop\\A\\X;\nclass Y {}\n"}}};
    };
    const Case cases[] = {
        scripts("TypeScript", "ts", "a<b,"),
        scripts("TSX", "tsx", "a<b,"),
        scripts("JavaScript", "js", "1 +"),
        {"Svelte",
         {{"package.json", "{\"name\": \"app\"}\n"},
          {"src/a.svelte", "<script>\nimport B from './b.svelte';\n</script>\n<B/>\n"},
          {"src/b.svelte", "<script>\na<b,\nimport A from './a.svelte';\n</script>\n<A/>\n"}}},
        {"Python",
         {{"pyproject.toml", "[project]\nname = \"app\"\n"},
          {"app/__init__.py", ""},
          {"app/a.py", "import app.b\n"},
          {"app/b.py", "import os\n1 +\nimport app.a\n"}}},
        java("Java after the package", "<<<"),
        java("Java class left open", "class E {"),
        java("Java import left alone", "import"),
        {"Kotlin",
         {{"build.gradle.kts", "plugins { kotlin(\"jvm\") version \"1.9.0\" }\n"},
          {"src/main/kotlin/p/X.kt", "package p\nimport q.Y\nclass X\n"},
          {"src/main/kotlin/q/Y.kt", "package q\nfun f() {\nimport p.X\nclass Y\n"}}},
        php("PHP heredoc opener", "<<<"),
        php("PHP function left open", "function f() {"),
        {"C#",
         {{"App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\" />\n"},
          {"App/X.cs", "using Q;\nnamespace P;\nclass X {}\n"},
          {"App/Y.cs", "using P;\n<<\nnamespace Q;\nclass Y {}\n"}}},
        {"Rust",
         {{"Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n"},
          {"src/lib.rs", "pub mod a;\npub mod b;\n"},
          {"src/a.rs", "use crate::b::B;\npub struct A;\n"},
          {"src/b.rs", "use std::fmt;\n<<<\nuse crate::a::A;\n\npub(crate) fn f() {}\n"}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& [file, text] : c.files) dir.write(file, text);
        const RunResult run = run_in(dir, {"check-circles", "--ci"});
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.out << run.err;
    }
}

TEST(HostileRepository, ByteOrderMarksAreAcceptedInEveryManifestFormat) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> args;
        std::string expected;  // in the output
    };
    const Case cases[] = {
        {"package.json",
         {{"package.json", bom + R"({"name": "web"})"}, {"src/a.js", "export const a = 1;\n"}},
         {"scan"},
         "\"name\":\"web\""},
        {"npm workspaces",
         {{"package.json", bom + R"({"name": "root", "workspaces": ["packages/*"]})"},
          {"packages/ui/package.json", bom + R"({"name": "ui"})"},
          {"packages/ui/src/a.js", "export const a = 1;\n"}},
         {"scan"},
         "\"name\":\"ui\""},
        {"pnpm-workspace.yaml",
         {{"package.json", R"({"name": "root"})"},
          {"pnpm-workspace.yaml", bom + "packages:\n  - libs/*\n"},
          {"libs/core/package.json", R"({"name": "core"})"},
          {"libs/core/index.js", "export const a = 1;\n"}},
         {"scan"},
         "\"name\":\"core\""},
        {"composer.json",
         {{"composer.json", bom + R"({"name": "acme/shop", "autoload": {"psr-4": {"Shop\\": "src/"}}})"},
          {"src/Cart.php", "<?php\nnamespace Shop;\n"}},
         {"scan"},
         "\"name\":\"shop\""},
        {"Cargo.toml",
         {{"Cargo.toml", bom + "[package]\nname = \"engine\"\nversion = \"0.1.0\"\n"},
          {"src/lib.rs", "pub fn f() {}\n"}},
         {"scan"},
         "\"name\":\"engine\""},
        {"pyproject.toml",
         {{"pyproject.toml", bom + "[project]\nname = \"tools\"\n"}, {"tools/__init__.py", ""}},
         {"scan"},
         "\"name\":\"tools\""},
        {"pubspec.yaml",
         {{"pubspec.yaml", bom + "name: mobile_ui\n"}, {"lib/main.dart", "void main() {}\n"}},
         {"scan"},
         "\"name\":\"mobile_ui\""},
        {"pom.xml",
         {{"pom.xml", bom + "<?xml version=\"1.0\"?>\n<project><artifactId>billing</artifactId></project>\n"},
          {"src/main/java/a/A.java", "package a;\nclass A {}\n"}},
         {"scan"},
         "\"name\":\"billing\""},
        {"csproj",
         {{"App/App.csproj", bom + "<Project Sdk=\"Microsoft.NET.Sdk\">\n"
                                   "<ItemGroup><ProjectReference Include=\"..\\Lib\\Lib.csproj\" /></ItemGroup>\n"
                                   "</Project>\n"},
          {"App/Program.cs", "namespace App;\nclass Program {}\n"},
          {"Lib/Lib.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\" />\n"},
          {"Lib/User.cs", "namespace Lib;\nclass User {}\n"}},
         {"scan"},
         "{\"package\":\"Lib\",\"module_path\":null,\"item\":\"Lib\"}"},
        {"quillmesh.yaml", {{"quillmesh.yaml", bom + "ignore_paths: [gen]\n"}}, {"read-config"}, "\"gen\""},
        {"quillmesh.json", {{"quillmesh.json", bom + R"({"ignore_paths": ["gen"]})"}}, {"read-config"}, "\"gen\""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& [file, text] : c.files) dir.write(file, text);
        const RunResult run = run_in(dir, c.args);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.name << "\n" << run.out << run.err;
    }
}

}  // namespace
}  // namespace qm_e2e
