#pragma once

// How the architecture evolved over first-parent history: every selected commit is
// checked out into a temporary private checkout, scanned, and measured (tangle count and
// line total). Commits are measured several at a time, each worker in a checkout of its
// own that it moves from commit to commit; rows come back in commit order, oldest first.
// Writes nothing and logs nothing: progress goes to the caller's callback.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/error.hpp"
#include "analysis/git.hpp"
#include "core/language.hpp"

namespace quillmesh::analysis {

struct Metric {
    std::uint64_t loc = 0;
    std::uint64_t circular_count = 0;
    bool operator==(const Metric&) const = default;
};

// One measured (or failed) commit.
struct MetricPoint {
    std::string sha;
    std::string committed_at;
    std::string subject;
    std::variant<Metric, std::string> metric;  // the numbers, or why the commit was not measured

    bool measured() const { return metric.index() == 0; }
    const Metric& value() const { return std::get<0>(metric); }
    const std::string& error() const { return std::get<1>(metric); }
};

// Called as each measurement begins: (measurements begun so far, commits selected, the
// commit). Called from several worker threads at once.
using HistoryProgress = std::function<void(std::uint64_t started, std::uint64_t total, const Commit& commit)>;

// Source extensions of a language (lower case, no dot; scanner/languages.hpp); every
// language's, in code order, without one.
std::vector<std::string_view> extensions_for(std::optional<core::Language> language);

// Whether any changed path ends in one of the extensions (text after the last '.',
// lower-cased; a path without '.' compares whole).
bool touches_source(const std::vector<std::string>& changed_paths, const std::vector<std::string_view>& extensions);

// Whether any changed path is a manifest the language's scanner reads (Cargo.toml,
// package.json, pom.xml, a Gradle script, a solution, go.mod, pubspec.yaml, ...), by
// its file name, or for solutions, projects and Gradle scripts by its extension
// (lower-cased). A manifest describes which sources there are and how they are named:
// a commit that changes only one (a broken Cargo.toml repaired) changes what a scan
// measures. Without a language, the manifests of every language count.
bool touches_manifest(const std::vector<std::string>& changed_paths, std::optional<core::Language> language);

// Worker count for n selected commits with `processors` the process may use (0:
// unknown, 4).
std::size_t history_worker_count(std::size_t selected, unsigned processors);

// Hands the indexes of n commits out to workers: each starts on its own run of
// consecutive commits and, when that is done, takes the later half of the longest run
// left. Safe to call from all workers at once.
class CommitRuns {
public:
    CommitRuns(std::size_t commits, std::size_t workers);
    // The next commit for `worker`, or none when every commit has been handed out.
    std::optional<std::size_t> take(std::size_t worker);

private:
    struct Run {
        std::size_t next = 0;
        std::size_t end = 0;
    };
    std::mutex mutex_;
    std::vector<Run> runs_;
};

// The first-parent commits of `repo` within the bounds, oldest first: the oldest always,
// then every commit that touched a source file or a manifest of the language; each
// measured.
// `repo` may be a folder inside the repository: the same folder is measured in every
// commit. A failing commit is a row with its error; only a failing git log fails the call.
AnalysisResult<std::vector<MetricPoint>> metrics_history(const std::filesystem::path& repo,
                                                         std::optional<core::Language> language,
                                                         const std::optional<std::string>& since,
                                                         const std::optional<std::string>& until, std::uint64_t limit,
                                                         const HistoryProgress& progress);

}  // namespace quillmesh::analysis
