#include "analysis/history.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/git_test_support.hpp"
#include "scanner/languages.hpp"

namespace quillmesh::analysis {
namespace {

using testing_support::commit_all;
using testing_support::init_repo;
using testing_support::TempDir;
using testing_support::write_file;

// Whether a commit that changed `paths` counts as a change of `language`'s sources.
struct ChangeCase {
    std::optional<core::Language> language;
    std::vector<std::string> paths;
    bool touches;
};

template <typename Touches>
void expect_changes(const std::vector<ChangeCase>& cases, Touches touches) {
    for (const auto& c : cases) {
        EXPECT_EQ(touches(c.paths, c.language), c.touches)
            << (c.paths.empty() ? std::string("(none)") : c.paths.front());
    }
}

TEST(HistoryMetrics, SourceChangesByExtension) {
    expect_changes(
        {
            {core::Language::Kotlin, {"src/Main.KT"}, true},
            {core::Language::Kotlin, {"build.gradle.kts"}, true},
            {core::Language::Kotlin, {"src/Main.java"}, false},
            {core::Language::Rust, {"README.md", "src/lib.rs"}, true},
            {core::Language::Rust, {"archive.tar.gz"}, false},
            {core::Language::Go, {"go"}, true},  // no dot: the whole path compares
            {core::Language::Go, {"cmd/go"}, false},
            {std::nullopt, {"ui/App.svelte"}, true},
            {std::nullopt, {"docs/index.md"}, false},
            {core::Language::Rust, {}, false},
            {core::Language::Kotlin, {"src/Main.\xE2\x84\xAAt"}, true},  // Kelvin sign lower-cases to k
            {core::Language::Python, {"pkg/stubs.pyi"}, true},
        },
        [](const auto& paths, auto language) { return touches_source(paths, extensions_for(language)); });
    EXPECT_EQ(extensions_for(std::nullopt).size(), 19u);
    EXPECT_EQ(extensions_for(core::Language::JavaScript).size(), 9u);
    // A change to any file a scanner reads is a change of its language's sources.
    for (const scanner::LanguageDescription& row : scanner::language_descriptions()) {
        for (const std::string_view extension : scanner::listed(row.read_extensions)) {
            const std::vector<std::string> changed{"src/file." + std::string(extension)};
            EXPECT_TRUE(touches_source(changed, extensions_for(row.language))) << changed.front();
        }
    }
}

TEST(HistoryMetrics, ACommitAddingOnlyStubsIsMeasured) {
    testing_support::set_test_git_identity();
    TempDir dir;
    const auto repo = dir.path();
    init_repo(repo);
    write_file(repo / "pyproject.toml", "[project]\nname = \"pkg\"\n");
    write_file(repo / "pkg/__init__.py", "");
    write_file(repo / "pkg/a.py", "from pkg import b\n");
    commit_all(repo, "start");
    write_file(repo / "pkg/b.pyi", "from pkg import a\n\ndef f() -> None: ...\n");
    const std::string stubs = commit_all(repo, "add stubs");
    auto rows = metrics_history(repo, core::Language::Python, std::nullopt, std::nullopt, 100, nullptr);
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[1].sha, stubs);
    ASSERT_TRUE((*rows)[0].measured()) << (*rows)[0].error();
    ASSERT_TRUE((*rows)[1].measured()) << (*rows)[1].error();
    // The scan reads the stub: its lines count.
    EXPECT_GT((*rows)[1].value().loc, (*rows)[0].value().loc);
}

TEST(HistoryMetrics, ManifestChangesByName) {
    expect_changes(
        {
            {core::Language::Rust, {"Cargo.toml"}, true},
            {core::Language::Rust, {"crates/a/Cargo.toml"}, true},
            {core::Language::Rust, {"Cargo.lock", "docs/Cargo.toml.md"}, false},
            {core::Language::Rust, {"package.json"}, false},  // another language's
            {core::Language::JavaScript, {"web/package.json"}, true},
            {core::Language::JavaScript, {"pnpm-workspace.yaml"}, true},
            {core::Language::Python, {"setup.cfg"}, true},
            {core::Language::Python, {"requirements.txt"}, true},
            {core::Language::Java, {"app/build.gradle"}, true},
            {core::Language::Java, {"app/pom.xml"}, true},
            {core::Language::Kotlin, {"settings.gradle"}, true},
            {core::Language::CSharp, {"App.SLN"}, true},  // extensions compare lower-cased
            {core::Language::CSharp, {"src/App/App.csproj"}, true},
            {core::Language::Go, {"go.work"}, true},
            {core::Language::Go, {"go.sum"}, false},
            {core::Language::Dart, {"pubspec.yaml"}, true},
            {core::Language::Dart, {"pubspec.lock"}, false},
            {std::nullopt, {"composer.json"}, true},
            {std::nullopt, {"README.md", "Makefile"}, false},
            {std::nullopt, {}, false},
        },
        [](const auto& paths, auto language) { return touches_manifest(paths, language); });
}

TEST(HistoryMetrics, WorkerCount) {
    EXPECT_EQ(history_worker_count(0, 8), 1u);
    EXPECT_EQ(history_worker_count(3, 8), 3u);
    EXPECT_EQ(history_worker_count(50, 8), 8u);
    EXPECT_EQ(history_worker_count(50, 0), 4u);  // unknown processor count
}

void write_crate(const std::filesystem::path& root, const std::string& name, const std::string& lib) {
    write_file(root / name / "Cargo.toml", "[package]\nname = \"" + name + "\"\nversion = \"0.1.0\"\n");
    write_file(root / name / "src" / "lib.rs", lib);
}

// The crates a and b of a workspace, each using the other when `tangled`.
void write_pair(const std::filesystem::path& root, bool tangled) {
    write_crate(root, "a", tangled ? "use b::g;\npub fn f() {}\n" : "pub fn f() {}\n");
    write_crate(root, "b", tangled ? "use a::f;\npub fn g() {}\n" : "pub fn g() {}\n");
}

TEST(HistoryMetrics, CommitRunsHandOutEveryCommitOnceInRuns) {
    // A lone worker walks every commit in order.
    {
        CommitRuns runs(5, 1);
        std::vector<std::size_t> taken;
        while (auto next = runs.take(0)) taken.push_back(*next);
        EXPECT_EQ(taken, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    }
    // One worker that never comes back leaves its run to the others: a worker that is
    // done takes the later half of the longest run left, and moves forward within it.
    {
        CommitRuns runs(12, 3);
        EXPECT_EQ(runs.take(0), std::optional<std::size_t>(0));
        EXPECT_EQ(runs.take(1), std::optional<std::size_t>(4));
        std::vector<std::size_t> third;
        while (auto next = runs.take(2)) third.push_back(*next);
        // Its own 8..11; then 3 of worker 0's 1..3, 7 of worker 1's 5..7, 2 of 1..2,
        // 6 of 5..6; then the single commits left.
        EXPECT_EQ(third, (std::vector<std::size_t>{8, 9, 10, 11, 3, 7, 2, 6, 1, 5}));
        EXPECT_EQ(runs.take(0), std::nullopt);
        EXPECT_EQ(runs.take(1), std::nullopt);
    }
    // Many workers taking at once: each index exactly once, more workers than commits.
    for (const auto& [commits, workers] : {std::pair<std::size_t, std::size_t>{40, 8}, {3, 8}, {97, 7}}) {
        CommitRuns runs(commits, workers);
        std::mutex mutex;
        std::vector<std::size_t> seen;
        {
            std::vector<std::jthread> threads;
            for (std::size_t w = 0; w < workers; ++w) {
                threads.emplace_back([&, w] {
                    while (auto next = runs.take(w)) {
                        const std::lock_guard lock(mutex);
                        seen.push_back(*next);
                    }
                });
            }
        }
        std::sort(seen.begin(), seen.end());
        std::vector<std::size_t> all(commits);
        for (std::size_t i = 0; i < commits; ++i) all[i] = i;
        EXPECT_EQ(seen, all) << commits << " commits, " << workers << " workers";
    }
}

TEST(HistoryMetrics, MeasuresSourceTouchingCommitsInOrder) {
    testing_support::set_test_git_identity();
    TempDir dir;
    const auto repo = dir.path();
    init_repo(repo);
    write_file(repo / "Cargo.toml", "[workspace]\nmembers = [\"a\", \"b\"]\n");
    write_pair(repo, false);
    const std::string first = commit_all(repo, "start");
    write_file(repo / "README.md", "docs only\n");
    commit_all(repo, "docs");  // touches no .rs file: skipped
    write_pair(repo, true);
    const std::string tangled = commit_all(repo, "tangle a | b");
    write_file(repo / "quillmesh.yaml", "layers: [unclosed\n");  // broken configuration
    write_file(repo / "b" / "src" / "extra.rs", "pub fn h() {}\n");
    const std::string broken_config = commit_all(repo, "broken config");
    write_crate(repo, "b", "pub fn g() {}\n");
    const std::string untangled = commit_all(repo, "untangle");

    std::mutex mutex;
    std::set<std::uint64_t> started;
    std::uint64_t total_seen = 0;
    auto rows = metrics_history(repo, core::Language::Rust, std::nullopt, std::nullopt, 100,
                                [&](std::uint64_t s, std::uint64_t total, const Commit&) {
                                    const std::lock_guard lock(mutex);
                                    started.insert(s);
                                    total_seen = total;
                                });
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->size(), 4u);
    EXPECT_EQ(total_seen, 4u);
    EXPECT_EQ(started, (std::set<std::uint64_t>{1, 2, 3, 4}));
    const std::vector<std::string> shas{(*rows)[0].sha, (*rows)[1].sha, (*rows)[2].sha, (*rows)[3].sha};
    EXPECT_EQ(shas, (std::vector<std::string>{first, tangled, broken_config, untangled}));
    for (const auto& row : *rows) ASSERT_TRUE(row.measured()) << row.error();
    EXPECT_EQ((*rows)[0].value().circular_count, 0u);
    EXPECT_EQ((*rows)[1].value().circular_count, 1u);
    EXPECT_EQ((*rows)[1].subject, "tangle a | b");
    EXPECT_EQ((*rows)[2].value().circular_count, 1u);  // measured without the broken configuration
    EXPECT_EQ((*rows)[3].value().circular_count, 0u);
    EXPECT_GT((*rows)[0].value().loc, 0u);
}

// A broken workspace manifest repaired by a commit that changes nothing else: that
// commit is measured, as every commit that changes what a scan reads.
TEST(HistoryMetrics, ACommitChangingOnlyAManifestIsMeasured) {
    testing_support::set_test_git_identity();
    TempDir dir;
    const auto repo = dir.path();
    init_repo(repo);
    write_file(repo / "Cargo.toml", "[workspace\nmembers = [\"a\", \"b\"]\n");
    write_pair(repo, true);
    commit_all(repo, "start");
    write_file(repo / "Cargo.toml", "[workspace]\nmembers = [\"a\", \"b\"]\n");
    const std::string repaired = commit_all(repo, "repair the manifest");
    auto rows = metrics_history(repo, core::Language::Rust, std::nullopt, std::nullopt, 100, nullptr);
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_FALSE((*rows)[0].measured());
    EXPECT_EQ((*rows)[1].sha, repaired);
    ASSERT_TRUE((*rows)[1].measured()) << (*rows)[1].error();
    EXPECT_EQ((*rows)[1].value().circular_count, 1u);
}

// A `git` first on PATH that counts the checkouts (read-tree calls) in a log file and
// then runs the real git.
class CheckoutCounter {
public:
    CheckoutCounter() {
        const auto git = bin_.path() / "git";
        write_file(git, "#!/bin/sh\ncase \" $* \" in *' read-tree '*) echo x >> '" + log().string() +
                            "';; esac\nexec /usr/bin/git \"$@\"\n");
        std::filesystem::permissions(git, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        path_.emplace("PATH", (bin_.path().string() + ":" + (path ? path : "/usr/bin:/bin")).c_str());
    }
    std::size_t count() const {
        std::ifstream in(log());
        std::size_t lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    }

private:
    std::filesystem::path log() const { return bin_.path() / "checkouts.log"; }
    TempDir bin_;
    std::optional<testing_support::ScopedEnv> path_;
};

TEST(HistoryMetrics, CommitsWithAnEarlierTreeTakeItsFiguresWithoutACheckout) {
    testing_support::set_test_git_identity();
    TempDir dir;
    const auto repo = dir.path();
    init_repo(repo);
    write_file(repo / "Cargo.toml", "[workspace]\nmembers = [\"a\", \"b\"]\n");
    const auto untangle = [&] {
        write_crate(repo, "a", "pub fn f() {}\n");
        write_crate(repo, "b", "pub fn g() {}\n");
    };
    const auto tangle = [&] {
        write_crate(repo, "a", "use b::g;\npub fn f() {}\n");
        write_crate(repo, "b", "use a::f;\npub fn g() {}\npub fn h() {}\n");
    };
    untangle();
    commit_all(repo, "start");
    tangle();
    commit_all(repo, "tangle");
    untangle();
    commit_all(repo, "revert tangle");
    tangle();
    commit_all(repo, "tangle again");

    const CheckoutCounter checkouts;
    std::atomic<int> progress_calls{0};
    auto rows = metrics_history(repo, core::Language::Rust, std::nullopt, std::nullopt, 100,
                                [&](std::uint64_t, std::uint64_t, const Commit&) { ++progress_calls; });
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->size(), 4u);
    EXPECT_EQ(progress_calls.load(), 4);
    EXPECT_EQ(checkouts.count(), 2u);  // two distinct trees, two checkouts
    std::vector<std::string> subjects;
    for (const auto& row : *rows) {
        ASSERT_TRUE(row.measured()) << row.error();
        subjects.push_back(row.subject);
    }
    EXPECT_EQ(subjects, (std::vector<std::string>{"start", "tangle", "revert tangle", "tangle again"}));
    EXPECT_EQ((*rows)[2].value(), (*rows)[0].value());
    EXPECT_EQ((*rows)[3].value(), (*rows)[1].value());
    EXPECT_EQ((*rows)[1].value().circular_count, 1u);
    EXPECT_GT((*rows)[1].value().loc, (*rows)[0].value().loc);
}

// Measures the history of `repo` (`commits` Rust commits) and each commit again in a
// checkout of its own: the rows must agree, and show both a loop and none. A commit is
// measured alone as the history of one commit, HEAD moved there: a run of its own, with
// a new checkout and nothing kept from another commit.
void expect_rows_as_measured_alone(const std::filesystem::path& repo, std::size_t commits) {
    auto rows = metrics_history(repo, core::Language::Rust, std::nullopt, std::nullopt, 1000, {});
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->size(), commits);
    std::set<std::uint64_t> counts;
    for (const auto& row : *rows) {
        ASSERT_TRUE(row.measured()) << row.subject << ": " << row.error();
        testing_support::git_ok(repo, {"checkout", "-q", "--detach", row.sha});
        const auto fresh = metrics_history(repo, core::Language::Rust, std::nullopt, std::nullopt, 1, {});
        ASSERT_TRUE(fresh) << fresh.error().text();
        ASSERT_EQ(fresh->size(), 1u);
        ASSERT_EQ((*fresh)[0].sha, row.sha);
        ASSERT_TRUE((*fresh)[0].measured()) << row.subject << ": " << (*fresh)[0].error();
        EXPECT_EQ(row.value(), (*fresh)[0].value()) << row.subject;
        counts.insert(row.value().circular_count);
    }
    EXPECT_EQ(counts, (std::set<std::uint64_t>{0, 1}));
}

// Workers keep their checkout from one commit to the next; what an earlier commit left
// there (a crate since deleted, a loop since cut) must not reach the later figures. Each
// row is compared with a measurement in a checkout of its own.
TEST(HistoryMetrics, ReusedCheckoutsMeasureLikeFreshOnes) {
    testing_support::set_test_git_identity();
    TempDir dir;
    const auto repo = dir.path();
    init_repo(repo);
    write_file(repo / "Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    write_crate(repo / "crates", "a", "pub fn f() {}\n");
    write_crate(repo / "crates", "b", "pub fn g() {}\n");
    commit_all(repo, "start");
    // Twice as many commits as there can be workers, so every worker measures several.
    const std::size_t commits = 2 * history_worker_count(1000, std::thread::hardware_concurrency());
    for (std::size_t i = 1; i < commits; ++i) {
        const std::string note = "// " + std::to_string(i) + "\n";
        if (i % 3 == 1) {
            write_crate(repo / "crates", "c", note + "use a::f;\npub fn h() {}\npub fn k() {}\n");
            write_crate(repo / "crates", "a", note + "use c::h;\npub fn f() {}\n");
        } else if (i % 3 == 2) {
            std::filesystem::remove_all(repo / "crates" / "c");
            write_crate(repo / "crates", "a", note + "pub fn f() {}\n");
        } else {
            write_crate(repo / "crates", "b", note + "use a::f;\npub fn g() {}\n");
        }
        commit_all(repo, "change " + std::to_string(i));
    }

    expect_rows_as_measured_alone(repo, commits);
}

// A run keeps the files it read, their trees and what was read from them for the next
// commits. Every way a file can keep its text while what it means changes must still
// give the figures of a fresh measurement: rewritten to the same size in the same
// moment, moved to another place, or read under another package's name.
TEST(HistoryMetrics, KeptReadingsMeasureLikeFreshOnes) {
    testing_support::set_test_git_identity();
    TempDir dir;
    const auto repo = dir.path();
    init_repo(repo);
    write_file(repo / "Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    const auto manifest = [&](const std::string& folder, const std::string& name) {
        write_file(repo / "crates" / folder / "Cargo.toml",
                   "[package]\nname = \"" + name + "\"\nversion = \"0.1.0\"\n");
    };
    manifest("a", "a");
    manifest("b", "b");
    manifest("c", "c");
    write_file(repo / "crates" / "b" / "src" / "lib.rs", "use a::f;\npub fn g() {}\n");
    struct State {
        const char* name;
        const char* module;       // the module a's lib.rs declares
        const char* module_text;  // its text
        const char* b_name;       // the package name in crates/b
    };
    const State states[] = {
        {"a uses b: a loop", "m", "use b::g;\n", "b"},
        {"same size, uses c", "m", "use c::g;\n", "b"},
        {"back to b", "m", "use b::g;\n", "b"},
        {"moved to n.rs", "n", "use b::g;\n", "b"},
        {"b renamed: the text names no package", "n", "use b::g;\n", "bee"},
        {"c's text in m.rs", "m", "use c::g;\n", "b"},
    };
    // Three times as many commits as there can be workers, so each checkout moves.
    const std::size_t commits = 3 * history_worker_count(1000, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < commits; ++i) {
        const State& state = states[i % std::size(states)];
        std::filesystem::remove_all(repo / "crates" / "a" / "src");
        write_file(repo / "crates" / "a" / "src" / "lib.rs", "mod " + std::string(state.module) + ";\npub fn f() {}\n");
        write_file(repo / "crates" / "a" / "src" / (std::string(state.module) + ".rs"), state.module_text);
        manifest("b", state.b_name);
        write_file(repo / "crates" / "c" / "src" / "lib.rs", "pub fn g() {}\n// " + std::to_string(i) + "\n");
        commit_all(repo, state.name);
    }

    expect_rows_as_measured_alone(repo, commits);
}

TEST(HistoryMetrics, SubfolderIsFollowedThroughHistory) {
    testing_support::set_test_git_identity();
    TempDir dir;
    const auto repo = dir.path();
    init_repo(repo);
    write_crate(repo / "other", "noise", "pub fn n() {}\npub fn m() {}\n");
    write_crate(repo / "svc", "core", "pub fn c() {}\n");
    commit_all(repo, "one");
    write_crate(repo / "other", "noise", "pub fn n() {}\n");
    commit_all(repo, "a source change outside the folder");
    auto whole = metrics_history(repo, core::Language::Rust, std::nullopt, std::nullopt, 10, {});
    auto sub = metrics_history(repo / "svc", core::Language::Rust, std::nullopt, std::nullopt, 10, {});
    ASSERT_TRUE(whole);
    ASSERT_TRUE(sub);
    EXPECT_EQ(whole->size(), 2u);
    ASSERT_EQ(sub->size(), 1u);
    ASSERT_TRUE((*sub)[0].measured()) << (*sub)[0].error();
    EXPECT_EQ((*sub)[0].value().loc, 1u);
    EXPECT_GT((*whole)[0].value().loc, (*sub)[0].value().loc);
}

TEST(HistoryMetrics, EmptyWindowAndGitFailures) {
    testing_support::set_test_git_identity();
    TempDir dir;
    init_repo(dir.path());
    write_crate(dir.path(), "a", "pub fn f() {}\n");
    commit_all(dir.path(), "one");
    auto none = metrics_history(dir.path(), core::Language::Rust, std::string("2999-01-01"), std::nullopt, 10, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    TempDir plain;
    auto failed = metrics_history(plain.path(), std::nullopt, std::nullopt, std::nullopt, 10, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "Failed to scan workspace: not a git repository");
}

}  // namespace
}  // namespace quillmesh::analysis
