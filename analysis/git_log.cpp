// Reading git's log: the first-parent line of HEAD, chosen by author date, with the
// paths each commit touched.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/git.hpp"
#include "analysis/git_process.hpp"
#include "core/ascii.hpp"

namespace quillmesh::analysis {

namespace fs = std::filesystem;

std::vector<CommitWithFiles> parse_first_parent_log(std::string_view output) {
    std::vector<CommitWithFiles> commits;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        const std::size_t first = line.find('\x1f');
        const std::size_t second = first == std::string_view::npos ? first : line.find('\x1f', first + 1);
        if (second != std::string_view::npos) {
            CommitWithFiles entry;
            entry.commit.sha = std::string(line.substr(0, first));
            entry.commit.date = std::string(line.substr(first + 1, second - first - 1));
            entry.commit.subject = std::string(line.substr(second + 1));
            commits.push_back(std::move(entry));
        } else if (!line.empty() && !commits.empty()) {
            commits.back().files.emplace_back(line);
        }
    }
    return commits;
}

namespace {

// One commit of the first-parent line as the date selection sees it.
struct ChainEntry {
    std::string sha;
    std::string tree;
    std::int64_t authored = 0;  // author date, seconds since the epoch
};

std::vector<ChainEntry> parse_chain(std::string_view output) {
    std::vector<ChainEntry> chain;
    while (!output.empty()) {
        const std::size_t end = std::min(output.find('\n'), output.size());
        const std::string_view line = core::trim_ascii_space(output.substr(0, end));
        output.remove_prefix(std::min(end + 1, output.size()));
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos) continue;
        ChainEntry entry{std::string(line.substr(0, first)), std::string(line.substr(first + 1, second - first - 1)),
                         0};
        const std::string_view seconds = line.substr(second + 1);
        std::from_chars(seconds.data(), seconds.data() + seconds.size(), entry.authored);
        chain.push_back(std::move(entry));
    }
    return chain;
}

// Turns git date expressions into seconds since the epoch the way `git log` reads them
// ("12 months ago", "2024-05-01", an ISO timestamp): `git rev-parse --since=X` prints
// "--max-age=N", `--until=Y` prints "--min-age=N".
struct DateBounds {
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
};

GitResult<DateBounds> read_date_bounds(const fs::path& repo, const std::optional<std::string>& since,
                                       const std::optional<std::string>& until) {
    DateBounds bounds;
    if (!since && !until) return bounds;
    std::vector<std::string> args{"rev-parse"};
    if (since) args.push_back("--since=" + *since);
    if (until) args.push_back("--until=" + *until);
    auto out = detail::run_git(repo, std::move(args));
    if (!out) return std::move(out).error();
    std::string_view rest = *out;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = core::trim_ascii_space(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const auto read = [&](std::string_view prefix, std::optional<std::int64_t>& into) {
            if (!line.starts_with(prefix)) return;
            std::int64_t value = 0;
            const std::string_view digits = line.substr(prefix.size());
            if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc()) into = value;
        };
        read("--max-age=", bounds.since);
        read("--min-age=", bounds.until);
    }
    if ((since && !bounds.since) || (until && !bounds.until)) {
        return GitError::failed("could not read the date bounds from git rev-parse");
    }
    return bounds;
}

}  // namespace

GitResult<std::vector<CommitWithFiles>> first_parent_commits_with_files(const fs::path& repo, std::uint64_t max_count,
                                                                        const std::optional<std::string>& since,
                                                                        const std::optional<std::string>& until) {
    // git's own --since/--until compare the committer date, while every commit is shown
    // and uploaded with its author date; a rebased commit (written in February, applied
    // in April) would then fall on the wrong side of a bound given as an author date. So
    // the whole first-parent line is listed cheaply (ids, trees and author dates, no
    // diffs), the bounds are applied to the author date here, and only the span of the
    // chosen commits is listed again with the files each touched.
    std::future<GitResult<DateBounds>> bounds_lookup =
        std::async(std::launch::async, [&] { return read_date_bounds(repo, since, until); });
    std::vector<std::string> chain_args{"log", "--first-parent"};
    // Without bounds the newest commits are the chosen ones, so the listing can stop there.
    if (!since && !until) chain_args.push_back("-n" + std::to_string(max_count));
    chain_args.emplace_back("--pretty=format:%H %T %at");
    auto chain_text = detail::run_git(repo, std::move(chain_args));
    auto bounds = bounds_lookup.get();
    if (!chain_text) return std::move(chain_text).error();
    if (!bounds) return std::move(bounds).error();
    const std::vector<ChainEntry> chain = parse_chain(*chain_text);

    std::vector<std::size_t> chosen;  // positions in the chain, newest first
    for (std::size_t i = 0; i < chain.size() && chosen.size() < max_count; ++i) {
        const std::int64_t authored = chain[i].authored;
        if (bounds->since && authored < *bounds->since) continue;
        if (bounds->until && authored > *bounds->until) continue;
        chosen.push_back(i);
    }
    if (chosen.empty()) return std::vector<CommitWithFiles>{};

    // The span from the newest to the oldest chosen commit, counted from the tip that was
    // listed, so a commit made meanwhile shifts nothing.
    const std::size_t first = chosen.front();
    const std::size_t count = chosen.back() - first + 1;
    auto out = detail::run_git(
        repo, {"log", "--first-parent", "--skip=" + std::to_string(first), "-n" + std::to_string(count), "--name-only",
               "--pretty=format:%H%x1f%aI%x1f%s", "--end-of-options", chain.front().sha});
    if (!out) return std::move(out).error();
    std::vector<CommitWithFiles> span = parse_first_parent_log(*out);
    std::vector<CommitWithFiles> commits;
    commits.reserve(chosen.size());
    std::size_t next = 0;
    for (auto& entry : span) {
        if (next == chosen.size()) break;
        if (chain[chosen[next]].sha != entry.commit.sha) continue;  // outside the bounds
        entry.tree = chain[chosen[next]].tree;
        commits.push_back(std::move(entry));
        ++next;
    }
    return commits;
}

GitResult<std::vector<Commit>> first_parent_commits(const fs::path& repo, std::uint64_t max_count,
                                                    const std::optional<std::string>& since) {
    auto listed = first_parent_commits_with_files(repo, max_count, since, std::nullopt);
    if (!listed) return std::move(listed).error();
    std::vector<Commit> commits;
    commits.reserve(listed->size());
    for (auto& entry : *listed) commits.push_back(std::move(entry.commit));
    return commits;
}

}  // namespace quillmesh::analysis
