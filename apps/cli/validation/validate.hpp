#pragma once

// `validate`: the configured rules and the tangle check over one scan, as Markdown,
// JSON or the coloured console report; with --since, only what is new since a git
// revision.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/since.hpp"
#include "analysis/validation.hpp"
#include "apps/cli/command.hpp"
#include "apps/cli/format.hpp"
#include "core/language.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::cli {

struct ValidateCommand {
    bool ci = false;
    bool pretty = false;
    FormatOption format = "markdown";
    std::optional<std::string> since;  // a git revision

    static constexpr std::string_view kName = "validate";
    static const CommandSpec& spec();
    static ParseResult<ValidateCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, ValidateCommand command);
};

}  // namespace quillmesh::cli

namespace quillmesh::cli::validation {

// Exit status without --since: 1 for violations or tangles under --ci, else 0. With
// --since: 1 when anything was added, 0 (and no output) when nothing was. 2 for a
// failed scan or git step, an unknown format (not with --since), a failed JSON write
// or a lost report; 3 for an unreadable configuration.
// The report of `validate` in Markdown or as its JSON ({"rule_violations": [...],
// "circles": [...]}).
std::string render(const analysis::ValidationReport& report, Format format);

// What is new since `revision`: the whole comparison as JSON, or the new-findings
// Markdown for every other form, naming what each grown tangle gained (`growth` runs
// parallel to the added tangles).
std::string render(const core::ValidationDiff& diff, const std::vector<std::optional<core::TangleGrowth>>& growth,
                   std::string_view revision, Format format);

int run_validation(std::optional<core::Language> language, const Cli& cli, IgnoreList ignore_list,
                   const ValidateCommand& command, const scanner::ScannerFactory& factory = scanner::ScannerFactory());

}  // namespace quillmesh::cli::validation
