// `check-circles` on Cargo workspaces created in temporary folders.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

const std::string kShopCircles = R"(# Circular Dependencies

Found 3 circular dependencies.

- Tangle of 3 modules (within `billing`): billing::a, billing::b, billing::c
  - representative loop: billing::a → billing::b → billing::c → billing::a
  - crates/billing/src/a.rs:1
  - crates/billing/src/b.rs:1
  - crates/billing/src/c.rs:1
  - suggested cuts to dissolve the tangle (2 loops):
    - cut billing::b → billing::c — breaks 2 of 2 loops, 1 reference
      - crates/billing/src/b.rs:1 `use crate::c::C;`
  - symbols to move into a module below their importers (the new home must not import back into the tangle):
    - `B` from billing::b, imported by billing::a, billing::c — breaks 2 of 2 loops
    - `C` from billing::c, imported by billing::b — breaks 2 of 2 loops
    - `A` from billing::a, imported by billing::c — breaks 1 of 2 loops
- domain::book → domain::order → domain::book (within `domain`)
  - crates/domain/src/book.rs:1
  - crates/domain/src/order.rs:1
  - symbols to move into a module below their importers (the new home must not import back into the tangle):
    - `Book` from domain::book, imported by domain::order — breaks 1 of 1 loops
    - `Order` from domain::order, imported by domain::book — breaks 1 of 1 loops
- api → storage → api (cross-package)
  - crates/api/src/handlers.rs:1
  - crates/storage/src/repo.rs:2
  - symbols to move into a module below their importers (the new home must not import back into the tangle):
    - `Handler` from api::handlers, imported by storage — breaks 1 of 1 loops
    - `Repo` from storage::repo, imported by api — breaks 1 of 1 loops
)";

const std::string kShopTangleEdges = R"(
## Edges inside each tangle

Numbered in the order listed above.

### Tangle 1 (within `billing`): 4 edges, 4 references
- a → b
  - crates/billing/src/a.rs:1 `use crate::b::B;`
- b → c
  - crates/billing/src/b.rs:1 `use crate::c::C;`
- c → a
  - crates/billing/src/c.rs:1 `use crate::a::A;`
- c → b
  - crates/billing/src/c.rs:2 `use crate::b::B;`

### Tangle 2 (within `domain`): 2 edges, 2 references
- book → order
  - crates/domain/src/book.rs:1 `use crate::order::Order;`
- order → book
  - crates/domain/src/order.rs:1 `use crate::book::Book;`

### Tangle 3 (cross-package): 2 edges, 2 references
- api → storage
  - crates/api/src/handlers.rs:1 `use storage::repo::Repo;`
- storage → api
  - crates/storage/src/repo.rs:2 `use api::handlers::{ Handler, };`
)";

TEST(CheckCircles, MarkdownPageAndTheEvidenceSection) {
    TempDir dir;
    write_shop(dir);
    const RunResult plain = run_in(dir, {"check-circles"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, kShopCircles);
    const RunResult evidence = run_in(dir, {"check-circles", "--evidence"});
    EXPECT_EQ(evidence.status, 0);
    EXPECT_EQ(evidence.out, kShopCircles + kShopTangleEdges);
    EXPECT_EQ(run_in(dir, {"check-circles", "--evidence"}).out, evidence.out);
}

TEST(CheckCircles, JsonTanglesWithSortedKeysAndDeepEdgesAlways) {
    TempDir dir;
    write_shop(dir);
    const RunResult r = run_in(dir, {"check-circles", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::ordered_json value = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(r.out, value.dump(2) + "\n");
    ASSERT_EQ(value.size(), 1u);
    const auto& circles = value.at("circles");
    ASSERT_EQ(circles.size(), 3u);
    std::vector<std::string> keys;
    for (const auto& item : circles[2].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"cycle", "cycles", "deep_edges", "evidence", "members", "package"}));
    EXPECT_TRUE(circles[2].at("package").is_null());
    std::vector<std::string> evidence_keys;
    for (const auto& item : circles[2].at("evidence")[0].items()) evidence_keys.push_back(item.key());
    EXPECT_EQ(evidence_keys, (std::vector<std::string>{"from", "locations", "to"}));
    std::vector<std::string> edge_keys;
    for (const auto& item : circles[0].at("deep_edges")[0].items()) edge_keys.push_back(item.key());
    EXPECT_EQ(edge_keys, (std::vector<std::string>{"locations", "source", "target"}));

    // --evidence changes only the Markdown.
    EXPECT_EQ(run_in(dir, {"check-circles", "--format", "json", "--evidence"}).out, r.out);
}

TEST(CheckCircles, NoTangles) {
    TempDir dir;
    write_clean(dir);
    const RunResult md = run_in(dir, {"check-circles", "--ci", "--evidence"});
    EXPECT_EQ(md.status, 0);
    EXPECT_EQ(md.out, "# Circular Dependencies\n\nNo circular dependencies found.\n");
    const RunResult json = run_in(dir, {"check-circles", "--format", "json", "--ci"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, "{\n  \"circles\": []\n}\n");
    const RunResult pretty = run_in(dir, {"check-circles", "--pretty"});
    EXPECT_EQ(without_times(pretty.out),
              "\U0001F504 Checking for circular dependencies...\n\u2705 No circular dependencies found! (<t>)\n");
}

TEST(CheckCircles, ConsoleReportIsTheSameWithAndWithoutEvidence) {
    TempDir dir;
    write_shop(dir);
    const RunResult r = run_in(dir, {"check-circles", "--pretty", "--ci"});
    EXPECT_EQ(r.status, 1);
    const std::string report = without_times(r.out);
    EXPECT_TRUE(
        report.starts_with("\U0001F504 Checking for circular dependencies...\n"
                           "\U0001F4E6 Cross-package circular dependencies (1):\n"))
        << report;
    EXPECT_TRUE(report.ends_with("\n\n\u274C Found 3 circular dependencies (<t>)\n")) << report;
    EXPECT_EQ(report.find("Validation Summary"), std::string::npos);
    EXPECT_EQ(without_times(run_in(dir, {"check-circles", "--pretty", "--evidence"}).out), report);
}

TEST(CheckCircles, ExitStatuses) {
    struct Case {
        bool shop;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {true, {"check-circles", "--ci"}, 1},
        {true, {"check-circles", "--ci", "--format", "json"}, 1},
        {true, {"check-circles"}, 0},
        {false, {"check-circles", "--ci"}, 0},
        {true, {"check-circles", "--format", "html"}, 2},
        {true, {"check-circles", "--format", "html", "--pretty", "--ci"}, 1},
        {true, {"check-circles", "help"}, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.shop) {
            write_shop(dir);
        } else {
            write_clean(dir);
        }
        const RunResult r = run_in(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << " " << r.err;
    }
}

// A Kotlin multiplatform build keeps its sources in <module>/common/src and
// <module>/jvm/src and declares its projects through a function of its own: the
// scan reads none of them. That is a failure, not a clean pass; beside a language
// whose sources were read, a WARN naming the count and the folders read.
TEST(CheckCircles, SourcesFoundButNoneReadIsNoCleanPass) {
    TempDir dir;
    dir.write("settings.gradle.kts",
              "rootProject.name = \"kt\"\nfun modules(vararg names: String) = names.forEach { include(it) }\n"
              "modules(\"core\", \"client\")\n");
    dir.write("build.gradle.kts", "plugins { kotlin(\"multiplatform\") }\n");
    dir.write("core/common/src/io/kt/core/A.kt", "package io.kt.core\nimport io.kt.client.B\nclass A\n");
    dir.write("client/jvm/src/io/kt/client/B.kt", "package io.kt.client\nimport io.kt.core.A\nclass B\n");
    // Its build logic, an included build of its own, is what shows it to be Kotlin.
    dir.write("build-logic/src/main/kotlin/Conventions.kt", "class Conventions\n");
    const std::string folders =
        "the Kotlin scanner reads only src/main/kotlin, src/main/java or src, with src/test and src/androidTest, of "
        "each Gradle or Maven unit";
    const RunResult alone =
        run_quillmesh({"check-circles", "--ci"}, RunOptions().in(dir.path()).with_env("NO_COLOR", "1"));
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.out, "");
    EXPECT_NE(
        alone.err.find("ERROR Failed to scan workspace: No source file was read: 3 Kotlin files lie below ., but " +
                       folders + "\n"),
        std::string::npos)
        << alone.err;

    dir.write("tools/Cargo.toml", "[package]\nname = \"tools\"\nversion = \"0.1.0\"\n");
    dir.write("tools/src/lib.rs", "pub fn f() {}\n");
    // Beside a language read, Kotlin unread still fails the gate, in one line naming it;
    // without --ci it is a WARN.
    const RunResult gated =
        run_quillmesh({"check-circles", "--ci"}, RunOptions().in(dir.path()).with_env("NO_COLOR", "1"));
    EXPECT_EQ(gated.status, 2) << gated.err;
    EXPECT_EQ(gated.out, "");
    EXPECT_NE(gated.err.find("ERROR Failed to scan workspace: The Kotlin scan read none of the 3 Kotlin files below "
                             ".: " +
                             folders + "\n"),
              std::string::npos)
        << gated.err;
    const RunResult beside = run_quillmesh({"check-circles"}, RunOptions().in(dir.path()).with_env("NO_COLOR", "1"));
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_EQ(beside.out, "# Circular Dependencies\n\nNo circular dependencies found.\n");
    EXPECT_NE(beside.err.find(" WARN The Kotlin scan read none of the 3 Kotlin files below .: " + folders + "\n"),
              std::string::npos)
        << beside.err;
}

// A language the scan left unread: a Kotlin build whose sources lie where the Kotlin
// scanner does not look (1 of 21 files read), beside crates read whole. Every gate
// (--ci) ends with status 2 and one line naming it; without --ci a WARN says so and
// the run goes on.
TEST(UnreadLanguage, FailsEveryGateInOneLineAndIsAWarningOtherwise) {
    TempDir dir;
    write_shop(dir);
    dir.write("mobile/build.gradle.kts", "plugins { kotlin(\"jvm\") }\n");
    dir.write("mobile/src/main/kotlin/com/acme/App.kt", "package com.acme\nclass App\n");
    for (int i = 0; i < 20; ++i)
        dir.write("mobile/common/src/com/acme/C" + std::to_string(i) + ".kt", "package com.acme\nclass C\n");
    const std::string line = "The Kotlin scan read 1 of the 21 Kotlin files below .: the Kotlin scanner reads only ";
    const std::vector<std::vector<std::string>> gates = {
        {"check-circles", "--ci"},
        {"validate", "--ci"},
        {"-l", "kotlin", "validate-rules", "--ci"},
        {"check-import", "--from", "api::handlers", "--to", "domain::book", "--ci"},
        {"would-create-cycle", "--from", "api::handlers", "--to", "domain::book", "--ci"},
    };
    for (const auto& args : gates) {
        const RunResult gated = run_in(dir, args);
        EXPECT_EQ(gated.status, 2) << args[0] << gated.err;
        EXPECT_EQ(gated.out, "") << args[0];
        std::size_t errors = 0;
        for (std::size_t at = gated.err.find("ERROR "); at != std::string::npos; at = gated.err.find("ERROR ", at + 1))
            ++errors;
        EXPECT_EQ(errors, 1u) << args[0] << gated.err;
        EXPECT_NE(gated.err.find(line), std::string::npos) << args[0] << gated.err;
    }
    const RunResult warned = run_in(dir, {"check-circles"});
    EXPECT_EQ(warned.status, 0);
    EXPECT_NE(warned.err.find(" WARN " + line), std::string::npos) << warned.err;
    EXPECT_NE(warned.out.find("Found 3 circular dependencies."), std::string::npos);
    // The rules' question reads the configuration alone: asked by path, where a scan
    // names the blocks, it is answered as when asked by name, which scans nothing.
    const RunResult by_name = run_in(dir, {"check-dependency", "--from", "api", "--to", "domain", "--ci"});
    const RunResult by_path =
        run_in(dir, {"check-dependency", "--from", "crates/api", "--to", "crates/domain", "--ci"});
    EXPECT_EQ(by_path.status, by_name.status) << by_path.err;
    EXPECT_EQ(by_path.out, by_name.out);
    EXPECT_NE(by_path.err.find(" WARN " + line), std::string::npos) << by_path.err;
}

// Samples of other languages kept beside a repository's own code, as a highlighter's
// test data keeps them: two Go samples, each a main.go beside its go.mod (one go.mod
// written full of terminal escapes), and a C# file whose project lies in another
// folder. The go.mod that cannot be read takes out its own module alone, and the few
// files left unread are named with a Tip, not a failure of any gate: each run ends
// as it does with the samples' folder ignored, as the Tip says.
TEST(UnreadLanguage, AFewSampleFilesOfOtherLanguagesAreAWarningWithATip) {
    TempDir dir;
    write_shop(dir);
    dir.write("tests/syntax/highlighted/Go/go.mod", "\x1b[38;2;249;38;114mmodule\x1b[0m hugeparam\n");
    dir.write("tests/syntax/highlighted/Go/main.go", "package main\n");
    dir.write("tests/syntax/source/Go/go.mod", "module hugeparam\n\ngo 1.25.1\n");
    dir.write("tests/syntax/source/Go/main.go", "package main\n\nimport \"fmt\"\n");
    dir.write("tests/syntax/source/C-Sharp/Stack.cs", "namespace Samples { class Stack {} }\n");
    dir.write("tests/syntax/source/XML/console.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n");
    const std::vector<std::string> warnings = {
        " WARN Failed to read Go module at ./tests/syntax/highlighted/Go: Could not extract module path from "
        "./tests/syntax/highlighted/Go/go.mod\n",
        " WARN The C# scan read none of the 1 C# file below .: the C# scanner reads only the folder of each .csproj "
        "project\n",
        " WARN Tip: to leave them out, scan Rust alone (`-l rust`) or add tests/syntax/source/C-Sharp to "
        "`ignore_paths`\n",
    };
    const std::vector<std::vector<std::string>> gates = {
        {"check-circles", "--ci"},
        {"validate", "--ci"},
        {"check-import", "--from", "api::handlers", "--to", "domain::book", "--ci"},
        {"would-create-cycle", "--from", "api::handlers", "--to", "domain::book", "--ci"},
        {"check-dependency", "--from", "api", "--to", "domain", "--ci"},
        {"check-dependency", "--from", "crates/api/src/lib.rs", "--to", "crates/domain/src/lib.rs", "--ci"},
    };
    for (const auto& args : gates) {
        const RunResult gated = run_in(dir, args);
        std::vector<std::string> ignored = {"-i", "tests/syntax/source/C-Sharp"};
        ignored.insert(ignored.end(), args.begin(), args.end());
        const RunResult without = run_in(dir, ignored);
        EXPECT_NE(gated.status, 2) << args[0] << gated.err;
        EXPECT_EQ(gated.status, without.status) << args[0] << gated.err;
        EXPECT_EQ(gated.out, without.out) << args[0];
        if (args.size() > 2 && args[2] == "api") continue;  // asked by name: nothing is scanned
        for (const std::string& warning : warnings)
            EXPECT_NE(gated.err.find(warning), std::string::npos) << args[0] << gated.err;
    }
    // The Go module that could be read is scanned.
    const RunResult scanned = run_in(dir, {"scan"});
    EXPECT_EQ(scanned.status, 0) << scanned.err;
    EXPECT_NE(scanned.out.find("\"path\":\"tests/syntax/source/Go\""), std::string::npos) << scanned.out;
}

}  // namespace
}  // namespace qm_e2e
