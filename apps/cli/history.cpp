/*
 * Measures the circular-dependency count commit by commit, prints the result as a Markdown table
 * and, on request, sends the points to the server. With an upload, the server and repository are
 * settled first, then the range the server already covers is fetched so that just the commits
 * outside it are scanned. The older and newer groups are joined for the report but kept apart for
 * the upload, since each is thinned against a different starting count. The report is written
 * before the upload, so a failed upload still leaves it on standard output.
 */
#include "apps/cli/history.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "apps/cli/command_line.hpp"
#include "apps/cli/console.hpp"
#include "apps/cli/logger.hpp"
#include "apps/cli/upload/upload.hpp"
#include "core/markdown_text.hpp"
#include "core/utf8.hpp"
#include "log/log.hpp"

namespace quillmesh::cli {

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. The option names here must match the strings that `from_parsed` looks up.
const CommandSpec& HistoryCommand::spec() {
    static const CommandSpec spec{
        "Show how the circular-dependency count evolved over the git history",
        {},
        {
            {"--since", "", OptionKind::Value, false,
             "how far back to look; any date git understands, e.g. \"12 months ago\" or \"2025-01-01\""},
            {"--limit", "", OptionKind::Value, false, "maximum number of commits to consider"},
            {"--all", "", OptionKind::Switch, false,
             "print every scanned commit, not only those where the count changed"},
            {"--upload", "", OptionKind::Switch, false,
             "also send the points to the QuillMesh server as the trend of an already uploaded project (needs "
             "QUILLMESH_API_TOKEN); commits the server already covers are skipped, so rerunning with an earlier "
             "--since or after new commits scans only what's missing"},
            {"--fresh", "", OptionKind::Switch, false,
             "with --upload: ignore what the server already has and rescan the whole range given by --since"},
            {"--repository", "", OptionKind::Value, false,
             "repository in format \"owner/project\" (optional, extracted from Git if not provided)"},
            {"--server", "", OptionKind::Value, false, "server URL, for testing purposes only"},
        },
        {},
    };
    return spec;
}

// Starts from the defaults in the struct and overwrites what was given, so a missing --since or
// --limit keeps its default. A --limit that does not parse as an unsigned 64-bit number ends the
// parse with an error instead of falling back to the default.
ParseResult<HistoryCommand> HistoryCommand::from_parsed(const ParsedArgs& a, std::string_view command_path) {
    HistoryCommand record;
    record.since = text_or(a, "--since", record.since);
    if (auto limit = a.value("--limit")) {
        auto number = parse_unsigned<std::uint64_t>(*limit);
        if (!number) {
            return parse_error(
                fmt::format("Invalid value for --limit: '{}' is not an unsigned number", shown_argument(*limit)),
                command_path);
        }
        record.limit = *number;
    }
    record.all = a.has("--all");
    record.upload = a.has("--upload");
    record.fresh = a.has("--fresh");
    // Both stay empty when the option is absent, which lets the upload code tell "not given" from
    // a given value.
    record.repository = a.value("--repository");
    record.server = a.value("--server");
    return record;
}

// The command line's ignore list plays no part: each commit is scanned with the
// configuration found in that commit.
int HistoryCommand::run(const Cli& cli, IgnoreList, HistoryCommand command) {
    return history::run_history(cli.language, cli, command);
}

}  // namespace quillmesh::cli

namespace quillmesh::cli::history {
namespace {

// After a failed server call: the tip to upload the project first fits only when the
// server refused the request, not when the call never got an answer (a time-out, a
// refused connection, a missing token).
void log_upload_tip(std::string_view failure) {
    if (upload::is_server_refusal(failure)) log_warn("Tip: the project must be uploaded first (`quillmesh upload`)");
}

// A table cell from repository text (a subject, an error naming a path): written as
// every report writes repository text (control characters made visible, so a subject
// cannot recolour or retitle the terminal), and every '|' written as "\|", so it
// cannot end the cell.
std::string table_cell(std::string_view text) {
    const std::string visible = core::markdown_text(text);
    std::string out;
    out.reserve(visible.size());
    for (char c : visible) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

// The lines of a text that hold more than blanks, trimmed at their end.
std::vector<std::string_view> lines_with_text(std::string_view text) {
    // The returned views point into `text`, so the caller must keep that text alive while using
    // them. For "\n  \r\nfatal: x\r\n" the result is the single line "fatal: x"; blanks at the
    // start of a kept line are not removed.
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a further line feed the rest becomes empty, which ends the loop after the last
        // line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.find_first_not_of(" \t") != std::string_view::npos) out.push_back(line);
    }
    return out;
}

// The counts are unsigned, so a plain `last - first` would wrap around when the count fell. The
// smaller is subtracted from the larger and the sign is written by hand: last 3 and first 5 give
// "-2".
std::string signed_difference(std::uint64_t last, std::uint64_t first) {
    if (last >= first) return fmt::format("{}", last - first);
    return fmt::format("-{}", first - last);
}

// While commits are measured, the scanner's own lines would repeat for every commit
// ("Detected languages", timings) and name files inside random temporary checkouts.
// Instead the progress line is the one line per commit, and each warning or error is
// written once per run, naming the file by its place in the repository.
class ScannerLinesDuringHistory {
public:
    // Installs the filtering sink for the lifetime of this object and remembers the one it
    // replaces. When no sink was set, neither constructor nor destructor touches it, so a quiet
    // run stays quiet.
    ScannerLinesDuringHistory() : previous_(quillmesh::log_sink()) {
        if (previous_ == nullptr) return;  // quiet: nothing is written anyway
        {
            // Cleared before the sink is installed, because the set outlives the object and a
            // second run in the same process would otherwise swallow warnings already seen in the
            // first.
            const std::lock_guard lock(state().mutex);
            state().written.clear();
        }
        quillmesh::set_log_sink(&sink);
    }
    ScannerLinesDuringHistory(const ScannerLinesDuringHistory&) = delete;
    ScannerLinesDuringHistory& operator=(const ScannerLinesDuringHistory&) = delete;
    ~ScannerLinesDuringHistory() {
        if (previous_ != nullptr) quillmesh::set_log_sink(previous_);
    }

private:
    struct State {
        std::mutex mutex;
        std::set<std::string> written;
    };
    // The sink is a plain function without an object to reach, so what it shares between calls
    // lives in a function-local static. The mutex guards the set against log calls from several
    // threads.
    static State& state() {
        static State instance;
        return instance;
    }
    static void sink(quillmesh::LogLevel level, std::string_view message) {
        if (level != quillmesh::LogLevel::Warn && level != quillmesh::LogLevel::Error) return;
        // The path is rewritten before the duplicate check. The same warning from two temporary
        // checkouts would otherwise differ by its folder name and be written twice.
        std::string text = analysis::relative_to_live_checkouts(message);
        {
            const std::lock_guard lock(state().mutex);
            if (!state().written.insert(text).second) return;
        }
        // Written after the lock is released, so other threads do not wait for the output.
        log(level == quillmesh::LogLevel::Error ? LogLevel::Error : LogLevel::Warn, text);
    }
    quillmesh::LogSink previous_;
};

// Rows of one group without the commit the server already has at that end.
void drop_commit(std::vector<analysis::MetricPoint>& rows, const std::string& sha) {
    std::erase_if(rows, [&](const analysis::MetricPoint& row) { return row.sha == sha; });
}

}  // namespace

// A first line of exactly `kErrorCellLimit` bytes still fits and one byte more does not.
// `run_history` uses the same answer to decide whether the full text goes to the log, so it must
// agree with the note `error_cell_line` adds.
bool error_exceeds_cell(std::string_view error) {
    const std::vector<std::string_view> lines = lines_with_text(error);
    return lines.size() > 1 || (!lines.empty() && lines.front().size() > kErrorCellLimit);
}

std::string error_cell_line(std::string_view error) {
    const std::vector<std::string_view> lines = lines_with_text(error);
    if (lines.empty()) return "unknown error";
    std::string_view first = lines.front();
    // The limit counts bytes, so the cut moves back to a character boundary: a two-byte character
    // starting at byte 199 is dropped whole, leaving 199 bytes.
    first = first.substr(0, core::utf8_boundary_at_most(first, kErrorCellLimit));
    std::string out(first);
    if (error_exceeds_cell(error)) out += " … (the rest is in the log)";
    return out;
}

// The result is a view into `sha` and must not outlive it.
std::string_view short_id(std::string_view sha) { return sha.substr(0, std::min<std::size_t>(sha.size(), 7)); }

// Compares each row with its direct neighbour, not with the last printed one. Both give the same
// answer, because a row is left out just when its count or failed state equals that of the row
// before. For 3, failed, failed, 3, 3 and a closing 3, rows 1, 2, 4 and 6 are printed.
std::vector<bool> rows_to_print(const std::vector<analysis::MetricPoint>& rows, bool all) {
    std::vector<bool> print(rows.size(), false);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Handling the first row here also keeps `rows[i - 1]` below from reading before the
        // start.
        if (i == 0 || all || i + 1 == rows.size()) {
            print[i] = true;
            continue;
        }
        const auto& previous = rows[i - 1];
        const auto& row = rows[i];
        if (row.measured()) {
            // `measured()` is tested before `value()`, since a failed row holds an error and no
            // count. The first measured row after a failure is shown even when the count is the
            // one from before it.
            print[i] = !previous.measured() || previous.value().circular_count != row.value().circular_count;
        } else {
            print[i] = previous.measured();
        }
    }
    return print;
}

std::string render_history_report(const std::vector<analysis::MetricPoint>& rows, const std::string& since,
                                  bool window_skipped, bool all) {
    std::string out = "# Circular-dependency history\n\n";
    // The window as typed on the command line, which no more than a repository's text
    // may write escape sequences to the terminal.
    out += fmt::format("Since: {}. {} source-touching commits scanned{}; {}.\n\n", core::markdown_text(since),
                       rows.size(), window_skipped ? " (the window the server already has is skipped)" : "",
                       all ? "all listed" : "listing the first, the last and every change");
    out += "| Date | Commit | Circles | LOC | Subject |\n";
    out += "|---|---|---:|---:|---|\n";
    const auto print = rows_to_print(rows, all);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!print[i]) continue;
        const auto& row = rows[i];
        // The first ten characters of the timestamp are its date, "2024-05-06" from
        // "2024-05-06T07:08:09+02:00". No time zone conversion takes place.
        const std::string_view date = std::string_view(row.committed_at).substr(0, 10);
        if (row.measured()) {
            out += fmt::format("| {} | {} | {} | {} | {} |\n", date, short_id(row.sha), row.value().circular_count,
                               row.value().loc, table_cell(row.subject));
        } else {
            out += fmt::format("| {} | {} | - ({}) | - | {} |\n", date, short_id(row.sha),
                               table_cell(error_cell_line(row.error())), table_cell(row.subject));
        }
    }
    // The net change spans the first and last measured rows, so failed rows at either end do not
    // hide it.
    const auto first = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.measured(); });
    const auto last = std::find_if(rows.rbegin(), rows.rend(), [](const auto& row) { return row.measured(); });
    // One iterator runs forward and the other backward, so the elements' addresses are compared.
    // With a single measured row both are the same element and no line is written. If `first` was
    // found, `last` was too, so it can be dereferenced.
    if (first != rows.end() && &*first != &*last) {
        out += fmt::format("\nNet change: {} circles ({} → {}), {} LOC.\n",
                           signed_difference(last->value().circular_count, first->value().circular_count),
                           first->value().circular_count, last->value().circular_count,
                           signed_difference(last->value().loc, first->value().loc));
    }
    return out;
}

// Keeps the rows where the count differs from `previous`, which moves along with each point sent.
// Without a `previous` the first measured row always counts as a change. Counts 3, 3, 5, 5 with
// `keep_last` give rows 1, 3 and 4; without it, rows 1 and 3.
std::vector<upload::UploadPoint> points_to_upload(const std::vector<analysis::MetricPoint>& rows,
                                                  std::optional<std::int64_t> previous, bool keep_last) {
    std::vector<upload::UploadPoint> points;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // A failed last row is skipped here before `keep_last` is looked at, and the flag does not
        // pass to an earlier row.
        if (!row.measured()) continue;
        // Saturated before the comparison, so two different counts that both exceed the 32-bit
        // range are equal here, just as they would be once sent.
        const std::int32_t count = upload::saturate_i32(row.value().circular_count);
        const bool changed = !previous || *previous != count;
        if (changed || (keep_last && i + 1 == rows.size())) {
            previous = count;
            points.push_back(
                upload::UploadPoint{row.sha, row.committed_at, count, upload::saturate_i32(row.value().loc)});
        }
    }
    return points;
}

int run_history(std::optional<core::Language> language, const Cli& cli, const HistoryCommand& command) {
    const std::string workspace = workspace_path(cli);
    std::optional<upload::RepoIdentity> identity;
    std::string base;
    // Server and repository are resolved before any commit is scanned, so a bad option fails at
    // once and not after a long run.
    if (command.upload) {
        auto server = upload::server_base(command.server);
        if (!server) {
            log_error(server.message());
            return 2;
        }
        base = std::move(server).value();
        identity = upload::resolve_repo(workspace, command.repository);
        if (!identity) return 2;
    }

    // Stays empty without --upload and with --fresh; the whole range from --since is then scanned.
    // A failed query ends the command and does not fall back to a full scan.
    std::optional<upload::MetricBounds> window;
    if (command.upload && !command.fresh) {
        auto bounds = upload::fetch_metric_bounds(base, identity->owner, identity->project, identity->repository_link);
        if (!bounds) {
            log_error(fmt::format("Failed to check the uploaded history: {}", bounds.message()));
            log_upload_tip(bounds.message());
            return 2;
        }
        window = std::move(bounds).value();
    }

    const analysis::HistoryProgress progress = [](std::uint64_t started, std::uint64_t total,
                                                  const analysis::Commit& commit) {
        log_info(fmt::format("[{}/{}] scanning {} {}", started, total, short_id(commit.sha), commit.subject));
    };
    // Scans one range with the shared settings and logs its own failure, so callers just return 2
    // on an empty result. The limit is handed to every call, so with a window the older and newer
    // ranges each get the full --limit.
    const auto measure =
        [&](const std::optional<std::string>& since,
            const std::optional<std::string>& until) -> std::optional<std::vector<analysis::MetricPoint>> {
        auto rows = analysis::metrics_history(workspace, language, since, until, command.limit, progress);
        if (!rows) {
            log_error(rows.error().text());
            return std::nullopt;
        }
        return std::move(rows).value();
    };

    std::vector<analysis::MetricPoint> before;
    std::vector<analysis::MetricPoint> after;
    // Never used by name: it must exist before the first `measure` call and restores the previous
    // sink when the function returns.
    const ScannerLinesDuringHistory scanner_lines;
    if (window) {
        log_info(fmt::format(
            "Server already has history from {} ({}) to {} ({}); scanning only outside that window (--fresh to rescan)",
            short_id(window->oldest.sha), window->oldest.committed_at, short_id(window->newest.sha),
            window->newest.committed_at));
        // The ranges are bounded by timestamps, so a scan can return the very commit the server
        // has at that end. It is removed by id, which keeps other commits made at the same time.
        auto older = measure(command.since, window->oldest.committed_at);
        if (!older) return 2;
        before = std::move(*older);
        drop_commit(before, window->oldest.sha);
        auto newer = measure(window->newest.committed_at, std::nullopt);
        if (!newer) return 2;
        after = std::move(*newer);
        drop_commit(after, window->newest.sha);
        // Ends before the report and the upload, because there is neither a row to show nor a
        // point to send.
        if (before.empty() && after.empty()) {
            write_stdout("The uploaded history already covers every source-touching commit in range; nothing to do.\n");
            return 0;
        }
    } else {
        auto rows = measure(command.since, std::nullopt);
        if (!rows) return 2;
        after = std::move(*rows);
    }

    std::vector<analysis::MetricPoint> rows;
    rows.reserve(before.size() + after.size());
    for (auto* group : {&before, &after}) {
        // Copied and not moved, because `before` and `after` are read again when the upload points
        // are chosen.
        for (auto& row : *group) rows.push_back(row);
    }
    // A failed row's cell holds one line of its error (git's output can name every file
    // of a temporary checkout); the whole text goes to the log, once for each text.
    std::set<std::string_view> logged;
    for (const auto& row : rows) {
        // The insert comes last in the condition, so an error is recorded just when its text is
        // about to be logged.
        if (row.measured() || !error_exceeds_cell(row.error()) || !logged.insert(row.error()).second) continue;
        log_warn(fmt::format("Commit {} could not be scanned:", short_id(row.sha)));
        for (std::string_view line : lines_with_text(row.error())) log_warn(fmt::format("  {}", line));
    }
    write_stdout(render_history_report(rows, command.since, window.has_value(), command.all));
    // Rows that all failed are no trend but a failed run (a temporary folder that cannot
    // be written, a workspace no commit can be scanned in): status 2, and nothing is
    // uploaded. The report's failed rows say why each commit failed.
    if (!rows.empty() && std::none_of(rows.begin(), rows.end(), [](const auto& row) { return row.measured(); })) {
        log_error(fmt::format("No commit could be measured: {}", rows.front().error()));
        return 2;
    }
    if (!command.upload) return 0;

    const auto failed = static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [](const auto& row) { return !row.measured(); }));
    if (failed > 0) log_warn(fmt::format("{} commit(s) could not be scanned and are not uploaded", failed));

    upload::MetricsUpload body{identity->owner, identity->project, identity->repository_link, {}};
    // The older group has no earlier count to compare with, so its first measured row is sent. Its
    // last row needs no point of its own, since the server's oldest point follows it.
    body.points = points_to_upload(before, std::nullopt, false);
    std::optional<std::int64_t> newest;
    // The newer group continues from the server's newest count. If that is 7 and the new rows are
    // 7, 8, 8, the first is left out, the second is a change and the third is kept as the end of
    // the trend. Without a window all rows are in `after` and `newest` stays empty, so the first
    // measured row is sent as well.
    if (window) newest = window->newest.circular_count;
    for (auto& point : points_to_upload(after, newest, true)) body.points.push_back(std::move(point));

    log_info(fmt::format("Uploading {} history point(s)...", body.points.size()));
    const Status sent = upload::upload_metrics_to_server(base, body);
    if (!sent) {
        log_error(fmt::format("Failed to upload history: {}", sent.message()));
        log_upload_tip(sent.message());
        return 2;
    }
    log_info("Successfully uploaded history");
    return 0;
}

}  // namespace quillmesh::cli::history
