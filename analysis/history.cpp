#include "analysis/history.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <fmt/format.h>

#include "analysis/scan.hpp"
#include "core/validation/circles.hpp"
#include "scanner/file_cache.hpp"
#include "scanner/languages.hpp"
#include "scanner/paths.hpp"
#include "scanner/process_limits.hpp"
#include "scanner/text_memo.hpp"
#include "scanner/treesitter/parse_cache.hpp"

namespace quillmesh::analysis {
namespace {

std::uint64_t package_lines(const core::Workspace& workspace) {
    std::uint64_t total = 0;
    for (const core::BuildingBlock* package : workspace.packages()) total += package->loc.value_or(0);
    return total;
}

}  // namespace

std::vector<std::string_view> extensions_for(std::optional<core::Language> language) {
    std::vector<std::string_view> extensions;
    for (const scanner::LanguageDescription& description : scanner::language_descriptions()) {
        if (language && description.language != *language) continue;
        for (std::string_view extension : scanner::listed(description.extensions)) extensions.push_back(extension);
    }
    return extensions;
}

namespace {

// The text after the last '.' of the whole path (the whole path without one),
// lower-cased.
std::string extension_of(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    return core::lower_case_for_ascii_match(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

}  // namespace

bool touches_source(const std::vector<std::string>& changed_paths, const std::vector<std::string_view>& extensions) {
    for (const std::string& path : changed_paths) {
        const std::string extension = extension_of(path);
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) return true;
    }
    return false;
}

bool touches_manifest(const std::vector<std::string>& changed_paths, std::optional<core::Language> language) {
    // What each scanner reads before its sources (scanner/languages.hpp). A Gradle
    // build, a Maven pom.xml and their scripts serve the Java and the Kotlin scanner alike.
    for (const std::string& path : changed_paths) {
        const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
        const std::string extension = extension_of(path);
        for (const scanner::LanguageDescription& description : scanner::language_descriptions()) {
            if (language && description.language != *language) continue;
            const std::span<const std::string_view> names = scanner::listed(description.build_files);
            const std::span<const std::string_view> extensions = scanner::listed(description.build_file_extensions);
            if (std::find(names.begin(), names.end(), name) != names.end()) return true;
            if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) return true;
        }
    }
    return false;
}

CommitRuns::CommitRuns(std::size_t commits, std::size_t workers) {
    runs_.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) runs_.push_back(Run{commits * w / workers, commits * (w + 1) / workers});
}

std::optional<std::size_t> CommitRuns::take(std::size_t worker) {
    const std::lock_guard lock(mutex_);
    Run& own = runs_[worker];
    if (own.next == own.end) {
        // Half of the longest run left, its later half: the other worker's checkout
        // keeps moving forward from where it is.
        Run* longest = nullptr;
        for (Run& run : runs_) {
            if (longest == nullptr || run.end - run.next > longest->end - longest->next) longest = &run;
        }
        const std::size_t left = longest->end - longest->next;
        if (left == 0) return std::nullopt;
        const std::size_t middle = longest->end - left / 2;
        own = Run{middle, longest->end};
        longest->end = middle;
        if (own.next == own.end) {  // one commit left: it is taken whole
            own = Run{longest->next, longest->end};
            longest->end = longest->next;
        }
    }
    return own.next++;
}

std::size_t history_worker_count(std::size_t selected, unsigned processors) {
    const std::size_t available = processors == 0 ? 4 : processors;
    return std::min(std::max<std::size_t>(selected, 1), available);
}

namespace {

// Measures the folder `subdirectory` of what `checkout` holds, the folder that stands
// for `stands_for` and is named as a scan of it names it (scanner::FolderNameScope):
// every commit is measured alike, whatever worker's checkout holds it.
Outcome<Metric, std::string> measure_in(const PrivateCheckout& checkout, const std::filesystem::path& stands_for,
                                        std::optional<core::Language> language, const std::string& subdirectory) {
    const std::filesystem::path root = subdirectory.empty() ? checkout.path() : checkout.path() / subdirectory;
    const scanner::FolderNameScope named(root, scanner::directory_own_name(stands_for));
    // A failure names the files it met by their place in the repository, not in the
    // temporary checkout, so two runs print the same report.
    const auto failure = [&](const AnalysisError& error) {
        return relative_to_checkout(error.text(), checkout.path());
    };
    // A commit whose configuration file is broken is still measured, without it. What
    // an old commit's configuration gets wrong is not this run's to report: it is read
    // without its notes.
    auto settings = read_scan_settings(root, std::nullopt);
    auto scanned =
        scan_with_ignores(root, ScanOptions{language, settings ? std::move(settings->ignore_paths) : std::nullopt});
    if (!scanned) return failure(scanned.error());
    core::Workspace workspace = std::move(scanned).value();
    Metric metric;
    metric.loc = package_lines(workspace);
    metric.circular_count = core::count_circular_deps(workspace);
    return metric;
}

// Moves the worker's checkout (a private one, reused from commit to commit, made on
// first use) to `commit`. The error text when that fails: a checkout that cannot be
// made fails this commit only; the next one tries again.
std::optional<std::string> check_out_with(std::optional<PrivateCheckout>& checkout, const std::filesystem::path& repo,
                                          const std::string& commit) {
    if (!checkout) {
        auto made = PrivateCheckout::create(repo);
        if (!made) return git_error_text(made.error());
        checkout.emplace(std::move(made).value());
    }
    if (auto failed = checkout->check_out(commit)) return git_error_text(*failed);
    return std::nullopt;
}

Outcome<Metric, std::string> measure_with(std::optional<PrivateCheckout>& checkout, const std::filesystem::path& repo,
                                          const std::string& commit, std::optional<core::Language> language,
                                          const std::string& subdirectory) {
    if (auto failed = check_out_with(checkout, repo, commit)) return *failed;
    return measure_in(*checkout, repo, language, subdirectory);
}

}  // namespace

AnalysisResult<std::vector<MetricPoint>> metrics_history(const std::filesystem::path& repo,
                                                         std::optional<core::Language> language,
                                                         const std::optional<std::string>& since,
                                                         const std::optional<std::string>& until, std::uint64_t limit,
                                                         const HistoryProgress& progress) {
    // The folder's place in the repository is asked for while git lists the commits, the
    // longest of the two and one nothing else overlaps.
    std::future<GitResult<std::string>> prefix_lookup =
        std::async(std::launch::async, [&] { return path_in_repo(repo); });
    auto listed = first_parent_commits_with_files(repo, limit, since, until);
    GitResult<std::string> prefix = prefix_lookup.get();
    if (!listed) return git_scan_error(listed.error());
    // The same folder of the repository is measured in every commit, so `-p sub/dir`
    // follows that folder through history rather than the whole repository.
    std::string subdirectory;
    if (!listed.value().empty()) {
        if (!prefix) return git_scan_error(prefix.error());
        subdirectory = std::move(prefix).value();
        while (!subdirectory.empty() && subdirectory.back() == '/') subdirectory.pop_back();
    }

    std::vector<CommitWithFiles> commits = std::move(listed).value();
    std::reverse(commits.begin(), commits.end());
    const auto extensions = extensions_for(language);
    // Below a subfolder only the changes inside it count: a commit that changed sources
    // elsewhere leaves the measured folder as it was. A changed manifest counts as a
    // change of the sources it describes.
    const auto touches_measured_source = [&](const std::vector<std::string>& files) {
        const auto touches = [&](const std::vector<std::string>& paths) {
            return touches_source(paths, extensions) || touches_manifest(paths, language);
        };
        if (subdirectory.empty()) return touches(files);
        const std::string inside = subdirectory + "/";
        std::vector<std::string> own;
        for (const std::string& file : files) {
            if (file.starts_with(inside)) own.push_back(file);
        }
        return touches(own);
    };
    std::vector<const CommitWithFiles*> selected;
    for (std::size_t i = 0; i < commits.size(); ++i) {
        if (i == 0 || touches_measured_source(commits[i].files)) selected.push_back(&commits[i]);
    }

    // A commit whose tree equals that of an earlier selected commit holds the same files,
    // so its figures are that commit's: it is not checked out and scanned again (a revert
    // of a revert, a merge that changed nothing).
    const std::size_t n = selected.size();
    constexpr std::size_t kMeasure = static_cast<std::size_t>(-1);
    std::vector<std::size_t> same_as(n, kMeasure);
    std::map<std::string, std::size_t> first_with_tree;
    for (std::size_t i = 0; i < n; ++i) {
        if (selected[i]->tree.empty()) continue;
        const auto [seen, inserted] = first_with_tree.emplace(selected[i]->tree, i);
        if (!inserted) same_as[i] = seen->second;
    }

    using CommitOutcome = Outcome<Metric, std::string>;
    // One commit that trips an internal fault must not take the other rows with it: the
    // fault becomes that commit's error text.
    const auto guarded = [](const auto& step) -> CommitOutcome {
        try {
            return step();
        } catch (const std::exception& fault) {
            return fmt::format("internal error: {}", fault.what());
        } catch (...) {
            return std::string("internal error");
        }
    };
    // The caches below take shares of the memory this process may use (an eighth, two
    // sixteenths and a sixty-fourth: 17/64 of it together, at most about 2 GiB), so that
    // under a control group's limit they stay within it rather than the machine's size.
    // Most files keep their content from one commit to the next: each text is parsed
    // once for the whole run, whatever commit and worker meets it first.
    scanner::treesitter::ParseCache parse_cache(scanner::treesitter::ParseCache::default_budget());
    const scanner::treesitter::ParseCacheScope parse_cache_scope(parse_cache);
    // And in a checkout moved to the next commit most files are the ones read before.
    scanner::FileCache file_cache(scanner::FileCache::default_budget());
    const scanner::FileCacheScope file_cache_scope(file_cache);
    // And so are most folders.
    scanner::ListingCache listing_cache(scanner::ListingCache::default_budget());
    const scanner::ListingCacheScope listing_cache_scope(listing_cache);
    // And what the scanners read from a text that kept its place is the same again.
    scanner::TextMemo text_memo(scanner::TextMemo::default_budget());
    const scanner::TextMemoScope text_memo_scope(text_memo);

#if defined(__GLIBC__)
    // Every scan builds and frees a whole workspace on a dozen threads. With the
    // allocator's defaults each thread's heap grows and shrinks again by a few pages at
    // a time, and every step takes the process's memory map lock that all threads' page
    // faults wait for: the heaps grow in larger steps and keep what they freed.
    mallopt(M_TOP_PAD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    std::atomic<std::uint64_t> started{0};
    std::mutex results_mutex;
    std::vector<std::pair<std::size_t, std::optional<CommitOutcome>>> results;
    results.reserve(n);
    const auto record = [&](std::size_t i, std::optional<CommitOutcome> outcome) {
        const std::lock_guard lock(results_mutex);
        results.emplace_back(i, std::move(outcome));
    };
    // Each worker starts on a run of consecutive commits, so its checkout moves by one
    // commit's changes at a time and rewrites only those files. A worker whose run is
    // done takes the later half of the longest run still left, so all of them finish
    // together however the commits' costs differ; its checkout jumps there once.
    // The processors this process may use, not the machine's: under `taskset -c 5` or a
    // container's quota one worker, not one per hardware thread.
    const std::size_t workers = history_worker_count(n, scanner::usable_processors());
    CommitRuns runs(n, workers);
    const auto worker = [&](std::size_t w) {
        std::optional<PrivateCheckout> checkout;
        for (std::optional<std::size_t> next = runs.take(w); next; next = runs.take(w)) {
            const std::size_t i = *next;
            const Commit& commit = selected[i]->commit;
            const std::uint64_t s = started.fetch_add(1) + 1;
            if (same_as[i] != kMeasure) {
                if (!progress) {
                    record(i, std::nullopt);
                    continue;
                }
                CommitOutcome reported = guarded([&]() -> CommitOutcome {
                    progress(s, n, commit);
                    return Metric{};
                });
                record(i, reported.ok() ? std::nullopt : std::optional<CommitOutcome>(std::move(reported)));
                continue;
            }
            record(i, guarded([&]() -> CommitOutcome {
                       if (progress) progress(s, n, commit);
                       if (auto failed = check_out_with(checkout, repo, commit.sha)) return *failed;
                       return measure_in(*checkout, repo, language, subdirectory);
                   }));
        }
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(workers);
        for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(worker, w);
    }

    std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A copy takes the figures of the commit with the same tree. Where that one failed,
    // possibly for a passing reason (a worktree that could not be made), the copy is
    // measured on its own after all.
    std::vector<std::size_t> remeasure;
    for (auto& [index, outcome] : results) {
        if (outcome) continue;
        const auto& original = results[same_as[index]].second;
        if (original && original->ok()) {
            outcome.emplace(*original);
        } else {
            remeasure.push_back(index);
        }
    }
    if (!remeasure.empty()) {
        std::optional<PrivateCheckout> checkout;
        for (const std::size_t index : remeasure) {
            results[index].second.emplace(guarded([&] {
                return CommitOutcome(measure_with(checkout, repo, selected[index]->commit.sha, language, subdirectory));
            }));
        }
    }

    std::vector<MetricPoint> points;
    points.reserve(results.size());
    for (auto& [index, outcome] : results) {
        const Commit& commit = selected[index]->commit;
        MetricPoint point{commit.sha, commit.date, commit.subject, Metric{}};
        if (outcome->ok()) {
            point.metric = outcome->value();
        } else {
            point.metric = std::move(*outcome).error();
        }
        points.push_back(std::move(point));
    }
    return points;
}

}  // namespace quillmesh::analysis
