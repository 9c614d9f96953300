// `changes` in git repositories created in temporary folders: a branch that adds a
// package, removes a dependency and adds a module, reported as Markdown and as JSON.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <nlohmann/json.hpp>

#include "tests/e2e/html_page.hpp"
#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

// main: api::handlers uses domain::book. The branch "feature" adds the crate web (which
// uses api), drops api's use of domain and adds the module domain::order.
class Changes : public ::testing::Test {
protected:
    void SetUp() override {
        write_clean(repo_);
        git(repo_, "init -q -b main");
        git(repo_, "add -A");
        git(repo_, "commit -q -m base");
        git(repo_, "checkout -q -b feature");
        write_crate(repo_, "web");
        repo_.write("crates/web/src/lib.rs", "pub mod page;\n");
        repo_.write("crates/web/src/page.rs", "use api::handlers::Handler;\n");
        repo_.write("crates/api/src/handlers.rs", "pub struct Handler;\n");
        repo_.write("crates/domain/src/lib.rs", "pub mod book;\npub mod order;\n");
        repo_.write("crates/domain/src/order.rs", "use crate::book::Book;\n");
        git(repo_, "add -A");
        git(repo_, "commit -q -m feature");
        git(repo_, "checkout -q main");
    }

    RunResult changes(const std::vector<std::string>& args, const fs::path& cwd = {}) {
        std::vector<std::string> full{"changes"};
        full.insert(full.end(), args.begin(), args.end());
        return run_quillmesh(full, RunOptions()
                                       .in(cwd.empty() ? repo_.path() : cwd)
                                       .with_env("NO_COLOR", "1")
                                       .with_env("TMPDIR", tmp_.path().string()));
    }

    // No worktree outlives a run: nothing in the TMPDIR the runs got, none registered.
    void expect_no_worktree_left() {
        EXPECT_TRUE(fs::is_empty(tmp_.path()));
        const std::string command = "test $(git -C '" + repo_.path().string() + "' worktree list | wc -l) -eq 1";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    TempDir repo_;
    TempDir tmp_;
};

constexpr const char* kFeatureReport =
    "# Structural changes: main \u2192 feature\n"
    "\n## Dependencies between packages\n"
    "- web \u2192 api (new)\n"
    "- api \u2192 domain (removed)\n"
    "\n## Components\n"
    "- domain::order (new)\n"
    "- web (new)\n"
    // order.rs uses crate::book: a change inside domain, counted but not listed.
    "\nDependencies inside packages are not listed: 1 added, 0 removed.\n";

TEST_F(Changes, BranchAsMarkdown) {
    const RunResult r = changes({"--base", "main", "--head", "feature"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kFeatureReport);
    expect_no_worktree_left();
}

// A change that only adds a language, as one package.json beside the crates, reports
// what it adds: the crates, now grouped as Rust beside JavaScript, are the same ones.
// Taking the language away again reports only its removal.
TEST_F(Changes, AddingALanguageReportsOnlyWhatItAdds) {
    repo_.write("ui/package.json", "{\"name\": \"ui\"}\n");
    repo_.write("ui/src/index.js", "import { x } from './util.js';\n");
    repo_.write("ui/src/util.js", "export const x = 1;\n");
    const RunResult added = changes({"--base", "main"});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "# Structural changes: main \u2192 working tree\n\n## Components\n- ui (new)\n");

    git(repo_, "add -A");
    git(repo_, "commit -q -m ui");
    fs::remove_all(repo_.path() / "ui");
    const RunResult removed = changes({"--base", "HEAD"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "# Structural changes: HEAD \u2192 working tree\n\n## Components\n- ui (removed)\n");
    expect_no_worktree_left();
}

TEST_F(Changes, BranchAsJson) {
    const RunResult r = changes({"--base", "main", "--head", "feature", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // compact: one line
    const auto diff = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : diff.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"union", "node_status", "edge_status"}));
    EXPECT_EQ(diff["node_status"]["web"], "added");
    EXPECT_EQ(diff["node_status"]["web::page"], "added");
    EXPECT_EQ(diff["node_status"]["domain::order"], "added");
    EXPECT_EQ(diff["node_status"]["domain::book"], "unchanged");
    EXPECT_EQ(diff["edge_status"]["api::handlers=>domain::book"], "removed");
    EXPECT_EQ(diff["edge_status"]["web::page=>api::handlers"], "added");
    // The whole comparison, not only the changed packages; both maps in key order.
    EXPECT_EQ(diff["union"]["roots"].size(), 3u);
    for (const char* map : {"node_status", "edge_status"}) {
        std::vector<std::string> names;
        for (const auto& [key, value] : diff[map].items()) names.push_back(key);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << map;
    }
    expect_no_worktree_left();
}

TEST_F(Changes, WorkingTreeAgainstTheMergeBase) {
    git(repo_, "checkout -q feature");
    // Uncommitted and untracked files are the head side; the label names the working tree.
    repo_.write("crates/web/src/page.rs", "use api::handlers::Handler;\nuse domain::book::Book;\n");
    repo_.write("crates/web/src/extra.rs", "pub struct Extra;\n");
    repo_.write("crates/web/src/lib.rs", "pub mod page;\npub mod extra;\n");
    const RunResult r = changes({"--base", "main"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "# Structural changes: main \u2192 working tree\n"
              "\n## Dependencies between packages\n"
              "- web \u2192 api (new)\n"
              "- web \u2192 domain (new)\n"
              "- api \u2192 domain (removed)\n"
              "\n## Components\n"
              "- domain::order (new)\n"
              "- web (new)\n"
              "\nDependencies inside packages are not listed: 1 added, 0 removed.\n");

    // The default base is HEAD: only the uncommitted edits show.
    const RunResult head = changes({});
    EXPECT_EQ(head.status, 0) << head.err;
    EXPECT_EQ(head.out,
              "# Structural changes: HEAD \u2192 working tree\n"
              "\n## Dependencies between packages\n"
              "- web \u2192 domain (new)\n"
              "\n## Components\n"
              "- web::extra (new)\n");
    expect_no_worktree_left();
}

TEST_F(Changes, NothingChanged) {
    const RunResult r = changes({"--base", "main", "--head", "main"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "No structural changes: main \u2192 main.\n");
}

TEST_F(Changes, Failures) {
    TempDir outside;
    write_clean(outside);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        fs::path cwd;
        int status;
        std::string err;  // a line standard error holds
    };
    const std::vector<Case> cases = {
        {"outside a repository", {}, outside.path(), 2, "ERROR Failed to scan workspace: not a git repository\n"},
        {"unknown revision",
         {"--base", "no-such-rev"},
         {},
         2,
         "ERROR Failed to scan workspace: git error: fatal: Not a valid object name no-such-rev\n"},
        {"revision read as an option",
         {"--base", "--output=x"},
         {},
         2,
         "ERROR Failed to scan workspace: git error: invalid revision '--output=x': a revision must not begin with "
         "'-'\n"},
        {"unknown format", {"--format", "md"}, {}, 2, "Unknown format: 'md'. Expected 'markdown' or 'json'.\n"},
    };
    for (const Case& c : cases) {
        // Outside any repository git must not find one above the temporary folder.
        const RunResult r = run_quillmesh(
            [&] {
                std::vector<std::string> full{"changes"};
                full.insert(full.end(), c.args.begin(), c.args.end());
                return full;
            }(),
            RunOptions()
                .in(c.cwd.empty() ? repo_.path() : c.cwd)
                .with_env("NO_COLOR", "1")
                .with_env("TMPDIR", tmp_.path().string())
                .with_env("GIT_CEILING_DIRECTORIES", outside.path().parent_path().string()));
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
        expect_no_worktree_left();
    }
    // The unknown format is reported only once the comparison has run: a failing
    // comparison is reported instead.
    const RunResult both = changes({"--base", "no-such-rev", "--format", "md"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err.find("Unknown format"), std::string::npos) << both.err;
    // And a broken configuration is a configuration failure.
    repo_.write("quillmesh.yaml", "layers: [\n");
    const RunResult broken = changes({"--base", "main"});
    EXPECT_EQ(broken.status, 3) << broken.err;
    EXPECT_NE(broken.err.find("ERROR Failed to load configuration: "), std::string::npos) << broken.err;
}

TEST_F(Changes, ASubdirectoryIsComparedAtTheSameSubdirectory) {
    // Had either side been scanned at the repository's top, api and domain would show
    // as added or removed.
    git(repo_, "checkout -q feature");
    repo_.write("crates/web/src/lib.rs", "pub mod page;\npub mod extra;\n");
    repo_.write("crates/web/src/extra.rs", "pub struct Extra;\n");
    const RunResult r =
        run_quillmesh({"-p", "crates/web", "changes"},
                      RunOptions().in(repo_.path()).with_env("NO_COLOR", "1").with_env("TMPDIR", tmp_.path().string()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "# Structural changes: HEAD \u2192 working tree\n"
              "\n## Components\n"
              "- web::extra (new)\n");
    expect_no_worktree_left();
}

TEST_F(Changes, MessagesNameTheRevisionAndTheRepositoryPathNeverTheCheckout) {
    // crates/web exists on feature only, so the merge base has no such folder.
    git(repo_, "checkout -q feature");
    auto in_web = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"-p", "crates/web", "changes"});
        return run_quillmesh(
            args, RunOptions().in(repo_.path()).with_env("NO_COLOR", "1").with_env("TMPDIR", tmp_.path().string()));
    };
    for (const auto& [args, merged_with] :
         {std::pair<std::vector<std::string>, std::string>{{"--base", "main"}, "HEAD"},
          {{"--base", "main", "--head", "feature"}, "feature"}}) {
        const RunResult r = in_web(args);
        EXPECT_EQ(r.status, 2) << r.err;
        const std::string start =
            "ERROR Failed to scan workspace: No supported language detected in workspace: "
            "crates/web/ (at ";
        const std::string end = ", the merge base of main and " + merged_with + ")\n";
        EXPECT_TRUE(r.err.starts_with(start) && r.err.ends_with(end)) << r.err;
        EXPECT_EQ(r.err.size(), start.size() + 12 + end.size()) << r.err;  // the merge base's short id between
        EXPECT_EQ(r.err.find(tmp_.path().string()), std::string::npos) << r.err;
        expect_no_worktree_left();
    }

    // A warning about a file of a revision scanned in a checkout.
    git(repo_, "checkout -q main");
    repo_.write("crates/domain/src/bad.rs", std::string("pub struct \xff\0;\n", 15));
    git(repo_, "add -A");
    git(repo_, "commit -q -m bad");
    const RunResult warned = changes({"--base", "feature", "--head", "main"});
    EXPECT_EQ(warned.status, 0) << warned.err;
    EXPECT_NE(warned.err.find(" WARN Skipping module file \"crates/domain/src/bad.rs\": stream did not contain valid "
                              "UTF-8 (at revision main)\n"),
              std::string::npos)
        << warned.err;
    EXPECT_EQ(warned.err.find(tmp_.path().string()), std::string::npos) << warned.err;
    expect_no_worktree_left();
}

TEST_F(Changes, HtmlPageAfterTheMarkdownReport) {
    if (!kPageEmbedded) GTEST_SKIP() << "this build has no web page";
    const RunResult r = changes({"--base", "main", "--head", "feature", "--html", "-o", "review.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    // One blank line between the report and the notice.
    EXPECT_EQ(r.out, std::string(kFeatureReport) + "\nHTML view: file://" + repo_.path().string() + "/review.html\n");
    const nlohmann::json data = read_page_data(repo_.path() / "review.html");
    EXPECT_EQ(data.at("label"), "main \u2192 feature");
    EXPECT_EQ(data.at("config").at("layers").size(), 2u);
    EXPECT_EQ(data.at("diff").at("node_status").at("web"), "added");
    EXPECT_EQ(data.at("diff").at("edge_status").at("api::handlers=>domain::book"), "removed");
    EXPECT_FALSE(fs::exists(repo_.path() / ".quillmesh"));
    expect_no_worktree_left();
}

TEST_F(Changes, HtmlPageAfterJsonHoldsTheFocusedComparison) {
    if (!kPageEmbedded) GTEST_SKIP() << "this build has no web page";
    // Only web changes; api is its neighbour, domain is neither.
    git(repo_, "checkout -q feature");
    repo_.write("crates/web/src/lib.rs", "pub mod page;\npub mod extra;\n");
    repo_.write("crates/web/src/extra.rs", "pub struct Extra;\n");
    const RunResult r = changes({"--base", "feature", "--html", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Standard output stays one JSON document; the notice goes to standard error.
    const nlohmann::json whole = nlohmann::json::parse(r.out);
    const std::string notice = "HTML view: file://" + repo_.path().string() + "/.quillmesh/changes.html\n";
    EXPECT_NE(r.err.find(notice), std::string::npos) << r.err;
    EXPECT_EQ(repo_.read(".quillmesh/.gitignore"), "*\n");

    const nlohmann::json data = read_page_data(repo_.path() / ".quillmesh/changes.html");
    EXPECT_EQ(data.at("label"), "feature \u2192 working tree");
    std::vector<std::string> roots;
    for (const auto& root : data.at("diff").at("union").at("roots")) roots.push_back(root.at("name"));
    EXPECT_EQ(roots, (std::vector<std::string>{"api", "web"}));
    EXPECT_EQ(whole.at("union").at("roots").size(), 3u);
    EXPECT_EQ(data.at("diff").at("node_status"), whole.at("node_status"));
    EXPECT_EQ(data.at("diff").at("edge_status"), whole.at("edge_status"));
    expect_no_worktree_left();
}

TEST_F(Changes, HtmlFailures) {
    if (kPageEmbedded) {
        // An unknown format ends the run before any page is written.
        const RunResult format = changes({"--base", "main", "--html", "--format", "md"});
        EXPECT_EQ(format.status, 2);
        EXPECT_FALSE(fs::exists(repo_.path() / ".quillmesh"));
        // The report is printed before the page fails.
        const RunResult r = changes({"--base", "main", "--head", "feature", "--html", "-o", "no/x.html"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, kFeatureReport);
        EXPECT_TRUE(
            r.err.ends_with("\nCannot write the HTML view: cannot write no/x.html: No such file or directory\n"))
            << r.err;
    } else {
        const RunResult r = changes({"--base", "main", "--html"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, kNoPageLine);
        EXPECT_FALSE(fs::exists(repo_.path() / ".quillmesh"));
    }
    expect_no_worktree_left();
}

// `changes` of the working tree of `repo`, committed as it stands, first clean and then
// after `write` (a new file of one module): nothing, then only `added` is new (the
// references it brings inside its package counted), and the temporary folder `tmp` is
// left empty.
void expect_only_the_new_module(const TempDir& repo, const TempDir& tmp, const std::function<void()>& write,
                                const std::string& added) {
    git(repo, "add -A");
    git(repo, "commit -q -m base");
    const auto changes = [&] {
        return run_quillmesh({"-q", "changes"}, RunOptions().in(repo.path()).with_env("TMPDIR", tmp.path().string()));
    };
    const RunResult clean = changes();
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.out, "No structural changes: HEAD \u2192 working tree.\n");

    write();
    const RunResult changed = changes();
    EXPECT_EQ(changed.status, 0) << changed.err;
    const std::string listed =
        "# Structural changes: HEAD \u2192 working tree\n\n## Components\n- " + added + " (new)\n";
    ASSERT_TRUE(changed.out.starts_with(listed)) << changed.out;
    // In some languages the new module comes with a reference inside its package (a
    // declaration or an import of its parent): counted, not listed.
    const std::string rest = changed.out.substr(listed.size());
    EXPECT_TRUE(rest.empty() || (rest.starts_with("\nDependencies inside packages are not listed: ") &&
                                 rest.ends_with(" added, 0 removed.\n")))
        << changed.out;
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The working tree is compared as a commit of it would hold it: a file git ignores
// is no change in any language, an untracked one that git does not ignore is. One
// ignored place per language, where such files live (generated code, a local
// build), in a clean tree.
TEST(ChangesWorkingTree, IgnoredFilesAreNoChangeInAnyLanguage) {
    TempDir repo;
    TempDir tmp;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"rust/Cargo.toml", "[package]\nname = \"engine\"\nversion = \"0.1.0\"\n"},
        {"rust/src/lib.rs", "pub mod a;\nmod generated;\n"},
        {"rust/src/a.rs", "pub fn f() {}\n"},
        {"rust/src/generated.rs", "use crate::a::f;\n"},
        {"web/package.json", "{\"name\": \"web\"}\n"},
        {"web/src/index.ts", "import { x } from './util';\n"},
        {"web/src/util.ts", "export const x = 1;\n"},
        {"web/src/gen/g.ts", "import { x } from '../util';\n"},
        {"php/composer.json", R"({"name": "acme/shop", "autoload": {"psr-4": {"Shop\\": "src/"}}})"},
        {"php/src/Cart.php", "<?php\nnamespace Shop;\n"},
        {"php/src/Generated/Proxy.php", "<?php\nnamespace Shop\\Generated;\nuse Shop\\Cart;\n"},
        {"py/pyproject.toml", "[project]\nname = \"tools\"\n"},
        {"py/tools/__init__.py", ""},
        {"py/tools/run.py", "import os\n"},
        {"py/tools/_version.py", "from tools import run\n"},
        {"java/pom.xml", "<project><artifactId>billing</artifactId></project>\n"},
        {"java/src/main/java/com/acme/billing/Invoice.java", "package com.acme.billing;\nclass Invoice {}\n"},
        {"java/src/main/java/com/acme/billing/gen/G.java",
         "package com.acme.billing.gen;\nimport com.acme.billing.Invoice;\nclass G {}\n"},
        {"kotlin/settings.gradle.kts", "rootProject.name = \"mobile\"\n"},
        {"kotlin/build.gradle.kts", "plugins { kotlin(\"jvm\") }\n"},
        {"kotlin/src/main/kotlin/com/acme/mobile/App.kt", "package com.acme.mobile\nclass App\n"},
        {"kotlin/src/main/kotlin/com/acme/mobile/gen/G.kt",
         "package com.acme.mobile.gen\nimport com.acme.mobile.App\nclass G\n"},
        {"go/go.mod", "module example.org/svc\n"},
        {"go/main.go", "package main\n\nfunc main() {}\n"},
        {"go/gen/g.go", "package gen\n"},
        {"cs/App.sln", "Project(\"{X}\") = \"App\", \"App\\App.csproj\", \"{1}\"\n"},
        {"cs/App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\" />\n"},
        {"cs/App/Program.cs", "namespace Acme.App;\nclass Program {}\n"},
        {"cs/App/Generated/G.cs", "using Acme.App;\nnamespace Acme.App.Generated;\nclass G {}\n"},
        {"dart/pubspec.yaml", "name: mobile_ui\n"},
        {"dart/lib/main.dart", "import 'src/a.dart';\nvoid main() {}\n"},
        {"dart/lib/src/a.dart", "\n"},
        {"dart/lib/src/a.g.dart", "import 'a.dart';\n"},
        {".gitignore",
         "rust/src/generated.rs\nweb/src/gen/\nphp/src/Generated/\npy/tools/_version.py\n"
         "java/**/gen/\nkotlin/**/gen/\ngo/gen/\ncs/App/Generated/\n*.g.dart\n"},
    };
    for (const auto& [path, text] : files) repo.write(path, text);
    git(repo, "init -q -b main");
    expect_only_the_new_module(
        repo, tmp, [&] { repo.write("web/src/extra.ts", "import { x } from './util';\n"); }, "web::extra");
}

// A populated submodule is part of both sides: the revision's side holds the commit it
// records, the working tree's side what the submodule's own working tree holds. Nothing
// changed is then no change, and a file new in the submodule is a new module.
TEST(ChangesWorkingTree, APopulatedSubmoduleIsOnBothSides) {
    TempDir lib;
    lib.write("package.json", "{\"name\": \"sub\"}\n");
    lib.write("src/a.ts", "export const a = 1;\n");
    lib.write("src/b.ts", "import { a } from './a';\nexport const b = a;\n");
    git(lib, "init -q -b main");
    git(lib, "add -A");
    git(lib, "commit -q -m lib");

    TempDir repo;
    TempDir tmp;
    repo.write("package.json", "{\"name\": \"top\", \"workspaces\": [\"app\", \"lib/sub\"]}\n");
    repo.write("app/package.json", "{\"name\": \"app\"}\n");
    repo.write("app/x.ts", "export const x = 1;\n");
    git(repo, "init -q -b main");
    git(repo, "-c protocol.file.allow=always submodule add -q '" + lib.path().string() + "' lib/sub");
    expect_only_the_new_module(
        repo, tmp, [&] { repo.write("lib/sub/src/c.ts", "import { b } from './b';\n"); }, "sub::c");
}

}  // namespace
}  // namespace qm_e2e
