#pragma once

// `validate-rules`: the top-level rules of the configuration over a scan of one given
// language, without the tangle check.

#include <optional>
#include <string>
#include <string_view>

#include "analysis/validation.hpp"
#include "apps/cli/command.hpp"
#include "apps/cli/format.hpp"
#include "core/language.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::cli {

struct ValidateRulesCommand {
    bool ci = false;
    bool pretty = false;
    FormatOption format = "markdown";

    static constexpr std::string_view kName = "validate-rules";
    static const CommandSpec& spec();
    static ParseResult<ValidateRulesCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, ValidateRulesCommand command);
};

}  // namespace quillmesh::cli

namespace quillmesh::cli::validation::rules {

// The rules report in Markdown, or as {"rule_violations": [...], "circles": []}.
std::string render(const analysis::RulesReport& report, Format format);

// Exit status: 1 for violations under --ci, else 0; 2 without a language, for a failed
// scan, an unknown format, a failed JSON write or a lost report; 3 for an unreadable
// configuration. The failures are final: the front end ends the process with them.
int run_validate_rules(std::optional<core::Language> language, const Cli& cli, IgnoreList ignore_list,
                       const ValidateRulesCommand& command,
                       const scanner::ScannerFactory& factory = scanner::ScannerFactory());

}  // namespace quillmesh::cli::validation::rules
