// `scan` on small Rust workspaces created in temporary folders.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/process.hpp"

namespace qm_e2e {
namespace {

using nlohmann::ordered_json;

// Two crates; `app` uses `core_lib` and has a module that an ignore list can drop.
void write_fixture(const TempDir& dir) {
    // The glob takes in every folder under crates, so both manifests below become workspace
    // members and a plain scan reports 2 packages.
    dir.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    dir.write("crates/core_lib/Cargo.toml", "[package]\nname = \"core_lib\"\nversion = \"0.1.0\"\n");
    dir.write("crates/core_lib/src/lib.rs", "pub mod model;\n");
    dir.write("crates/core_lib/src/model.rs", "pub struct Model;\n");
    dir.write(
        "crates/app/Cargo.toml",
        "[package]\nname = \"app\"\nversion = \"0.1.0\"\n\n[dependencies]\ncore_lib = { path = \"../core_lib\" }\n");
    dir.write("crates/app/src/lib.rs", "pub mod run;\npub mod generated;\n");
    // This import gives module `run` its dependency on package core_lib, which the first test
    // reads back from the JSON.
    dir.write("crates/app/src/run.rs", "use core_lib::model::Model;\n\npub fn run() -> Model { Model }\n");
    dir.write("crates/app/src/generated/mod.rs", "use core_lib::model::Model;\n");
}

// The arguments land after the word "scan", so tests that put -q, -p or -i ahead of it call
// run_quillmesh themselves. NO_COLOR asks for text without colour codes, since callers match
// standard error literally.
RunResult scan_in(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "scan");
    return run_quillmesh(args, RunOptions().in(dir.path()).with_env("NO_COLOR", "1"));
}

// Searches one level only, not the children of a block. The pointer refers into `blocks`, so the
// parsed document must outlive it; it is null when no name matches, and `at` throws for a block
// without a name.
const ordered_json* find_block(const ordered_json& blocks, const std::string& name) {
    for (const auto& block : blocks) {
        if (block.at("name") == name) return &block;
    }
    return nullptr;
}

TEST(Scan, CompactAndPrettyJsonOfTheSameWorkspace) {
    TempDir dir;
    write_fixture(dir);
    const RunResult compact = scan_in(dir, {});
    ASSERT_EQ(compact.status, 0) << compact.err;
    // Only the first line is pinned: the expected text is that line plus whatever followed the
    // first newline in the real output. Without a newline, npos + 1 wraps to 0, the whole text is
    // appended, and the comparison fails.
    EXPECT_EQ(compact.err, " INFO Detected languages: [Rust]\n" + compact.err.substr(compact.err.find('\n') + 1));
    EXPECT_NE(compact.err.find(" INFO Successfully scanned workspace with 2 packages\n"), std::string::npos)
        << compact.err;
    ASSERT_TRUE(compact.out.ends_with("}\n"));
    EXPECT_EQ(compact.out.find('\n'), compact.out.size() - 1) << "compact JSON is one line";

    // ordered_json keeps keys in the order they were read; the key list and the dump comparison
    // below both depend on that.
    const ordered_json workspace = ordered_json::parse(compact.out);
    const auto& roots = workspace.at("roots");
    ASSERT_EQ(roots.size(), 2u);
    const ordered_json* app = find_block(roots, "app");
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->at("kind"), "Package");
    EXPECT_EQ(app->at("language"), "rust");
    EXPECT_EQ(app->at("path"), "crates/app");
    std::vector<std::string> keys;
    for (const auto& item : app->items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "loc", "kind", "language", "dependencies", "children"}));
    const ordered_json* run = find_block(app->at("children"), "run");
    ASSERT_NE(run, nullptr);
    // Must stop the test here, because indexing [0] into a constant empty array is undefined.
    ASSERT_FALSE(run->at("dependencies").empty());
    EXPECT_EQ(run->at("dependencies")[0].at("package"), "core_lib");

    // The pretty form is the same document with a two-space indent; only the exact
    // lower-case word selects it.
    const RunResult pretty = scan_in(dir, {"--format", "json-pretty"});
    EXPECT_EQ(pretty.status, 0);
    EXPECT_EQ(pretty.out, workspace.dump(2) + "\n");
    // An unknown format word is no error: it gives status 0 and the compact text byte for byte.
    for (const char* other : {"yaml", "JSON-PRETTY", "json"}) {
        const RunResult r = scan_in(dir, {"--format", other});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, compact.out) << other;
    }
}

TEST(Scan, QuietPrintsOnlyTheJson) {
    TempDir dir;
    write_fixture(dir);
    const RunResult r = run_quillmesh({"-q", "scan"}, RunOptions().in(dir.path()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ordered_json::accept(r.out)) << r.out;
}

TEST(Scan, IgnoreListsFromCommandLineAndConfiguration) {
    TempDir dir;
    write_fixture(dir);
    // Sorting makes the comparisons independent of the order of the roots. Output that is not JSON
    // makes parse throw, which fails the test.
    auto packages = [](const RunResult& r) {
        std::vector<std::string> names;
        const ordered_json workspace = ordered_json::parse(r.out);
        for (const auto& root : workspace.at("roots")) names.push_back(root.at("name"));
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;
    const std::string path = dir.path().string();
    EXPECT_EQ(packages(run_quillmesh({"-p", path, "scan"})), (Names{"app", "core_lib"}));
    // Spaces around a name are dropped and empty items are skipped, so " core_lib ,," ignores just
    // core_lib and leaves app.
    const RunResult cli = run_quillmesh({"-p", path, "-i", " core_lib ,,", "scan"});
    EXPECT_EQ(cli.status, 0);
    EXPECT_EQ(packages(cli), (Names{"app"}));
    // An -i value of commas only is a present, empty list: nothing is ignored.
    EXPECT_EQ(packages(run_quillmesh({"-p", path, "-i", ",,", "scan"})), (Names{"app", "core_lib"}));

    // Written only now, because the runs above expect app to be present.
    dir.write("quillmesh.yaml", "ignore_paths: [app]\n");
    EXPECT_EQ(packages(run_quillmesh({"-p", path, "scan"})), (Names{"core_lib"}));
    // Both lists apply together.
    EXPECT_EQ(packages(run_quillmesh({"-p", path, "-i", "core_lib", "scan"})), Names{});
}

TEST(Scan, FailuresEndWithStatus2) {
    {
        TempDir empty;
        const RunResult r = scan_in(empty, {});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("ERROR Error scanning workspace: "), std::string::npos) << r.err;
    }
    {
        TempDir dir;
        write_fixture(dir);
        dir.write("quillmesh.json", "{\"layers\": 5}");
        const RunResult r = scan_in(dir, {});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // starts_with, rather than a search, also shows that no INFO line is printed before the
        // configuration error.
        EXPECT_TRUE(r.err.starts_with("ERROR Error loading config: ")) << r.err;
    }
}

TEST(Scan, ClosedStandardOutputEndsQuietly) {
    TempDir dir;
    write_fixture(dir);
    const RunResult r = run_quillmesh({"-q", "scan"}, RunOptions().in(dir.path()).with_stdout(StdoutMode::ClosedPipe));
    // Status 2 means the program ended by itself; death by SIGPIPE would be reported as 128 + 13 =
    // 141.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
}

// A JSON text of megabytes reaches standard output whole, in both forms; a failing
// or closed standard output ends it as a short one does.
TEST(Scan, JsonOfMegabytesReachesStandardOutputWhole) {
    TempDir dir;
    write_fixture(dir);
    std::string uses;
    for (int i = 0; i < 12000; ++i) uses += "use core_lib::model::Model" + std::to_string(i) + ";\n";
    // Replaces the fixture's one-line module, which lib.rs already declares, with 12000
    // differently named imports.
    dir.write("crates/app/src/generated/mod.rs", uses);
    const RunResult compact = scan_in(dir, {});
    ASSERT_EQ(compact.status, 0) << compact.err;
    // 2u << 20 is 2097152 bytes, about 175 per import. That is far more than a pipe holds by
    // default, so the child can finish only while read_all keeps draining it.
    ASSERT_GT(compact.out.size(), 2u << 20);
    const ordered_json workspace = ordered_json::parse(compact.out);
    // Compared whole, not by EXPECT_EQ: its report of megabytes that differ takes minutes.
    EXPECT_TRUE(compact.out == workspace.dump() + "\n");
    const RunResult pretty = scan_in(dir, {"--format", "json-pretty"});
    EXPECT_EQ(pretty.status, 0);
    EXPECT_TRUE(pretty.out == workspace.dump(2) + "\n");

    const RunResult full = run_quillmesh({"-q", "scan"}, RunOptions().in(dir.path()).with_stdout(StdoutMode::DevFull));
    EXPECT_EQ(full.status, 2);
    // With -q this message is all of standard error, so the failed write is reported once, with
    // the system's text for ENOSPC.
    EXPECT_EQ(full.err, "Cannot write to standard output: No space left on device\n");
    const RunResult closed =
        run_quillmesh({"-q", "scan"}, RunOptions().in(dir.path()).with_stdout(StdoutMode::ClosedPipe));
    // A reader that has gone away gives the same status as a full device, but no message.
    EXPECT_EQ(closed.status, 2);
    EXPECT_EQ(closed.err, "");
}

}  // namespace
}  // namespace qm_e2e
