#pragma once

// `history`: how the circular-dependency count evolved over the repository's
// first-parent history.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/history.hpp"
#include "apps/cli/command.hpp"
#include "apps/cli/upload/client.hpp"
#include "core/language.hpp"

namespace quillmesh::cli {

struct HistoryCommand {
    std::string since = "12 months ago";
    std::uint64_t limit = 5000;
    bool all = false;
    bool upload = false;
    bool fresh = false;
    std::optional<std::string> repository;
    std::optional<std::string> server;

    static constexpr std::string_view kName = "history";
    static const CommandSpec& spec();
    static ParseResult<HistoryCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, HistoryCommand command);
};

}  // namespace quillmesh::cli

namespace quillmesh::cli::history {

// The first 7 characters of a commit id (the whole id when shorter).
std::string_view short_id(std::string_view sha);

// Which rows the table shows: the first, the last, every change of count or of
// measured/failed state; every row with `all`.
std::vector<bool> rows_to_print(const std::vector<analysis::MetricPoint>& rows, bool all);

// A failed row's error as the one line its table cell holds: the first line that says
// something, at most `kErrorCellLimit` bytes, with a note when more was left for the log.
inline constexpr std::size_t kErrorCellLimit = 200;
std::string error_cell_line(std::string_view error);

// Whether `error_cell_line` leaves out part of `error`.
bool error_exceeds_cell(std::string_view error);

// The Markdown report; `window_skipped` when the server's window was left out.
std::string render_history_report(const std::vector<analysis::MetricPoint>& rows, const std::string& since,
                                  bool window_skipped, bool all);

// The measured rows worth sending: each change of count after `previous`, and the
// group's last row when `keep_last`. Failed rows are dropped.
std::vector<upload::UploadPoint> points_to_upload(const std::vector<analysis::MetricPoint>& rows,
                                                  std::optional<std::int64_t> previous, bool keep_last);

// Runs the command; the exit status (0, 2 or 3).
int run_history(std::optional<core::Language> language, const Cli& cli, const HistoryCommand& command);

}  // namespace quillmesh::cli::history
