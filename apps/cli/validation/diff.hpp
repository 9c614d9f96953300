#pragma once

// The `diff` command: compares two saved validation runs (the JSON that `validate
// --format json` writes) and prints what changed, as pretty JSON or, with --pretty,
// as a coloured console report. It fails (status 1) whenever the later run has a
// finding the earlier one lacks. It reads only the two files: no scan, no
// configuration, and the global options play no part.
//
// `display_validation_diff` is also the console form of `validate --since --pretty`.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/command.hpp"
#include "core/validation/diff.hpp"
#include "core/validation/violation.hpp"

namespace quillmesh::cli {

struct DiffCommand {
    std::string base;  // path of the base validation output
    std::string head;  // path of the head validation output
    bool pretty = false;

    static constexpr std::string_view kName = "diff";
    static const CommandSpec& spec();
    static ParseResult<DiffCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, DiffCommand command);
};

}  // namespace quillmesh::cli

namespace quillmesh::cli::validation {

// Exit status: 2 when a file cannot be read or parsed, 1 when the head run adds a
// violation or a tangle, else 0.
int run_diff(const DiffCommand& command);

// Most bytes a saved run may hold: far beyond what validation writes for the largest
// repositories (a few MB), while a device or an endless pipe named by mistake ends
// with an error instead of taking the machine's memory.
inline constexpr std::size_t kMaxRunReportBytes = std::size_t{256} << 20;

// The saved run in the file (a regular file or a pipe, at most `kMaxRunReportBytes`),
// or nothing after printing why on standard error ("Error reading file '{}': {}" or
// "Error parsing JSON '{}': {}"). The path is used exactly as given, relative to the
// current directory.
std::optional<core::ValidationOutput> load_validation_output(std::string_view path);

// The console report of a comparison: `render_validation_diff` gives the text that
// `display_validation_diff` writes to standard output. `growth` (parallel to the added
// tangles, or empty) names what each grown tangle gained.
std::string render_validation_diff(const core::ValidationDiff& diff,
                                   const std::vector<std::optional<core::TangleGrowth>>& growth = {});
void display_validation_diff(const core::ValidationDiff& diff,
                             const std::vector<std::optional<core::TangleGrowth>>& growth = {});

// One violation entry of the console reports: the endpoints and, when the violation
// knows where it is declared, the source excerpt.
void display_violation_detail(const core::RuleViolation& violation);

}  // namespace quillmesh::cli::validation
