#pragma once

// `validate-rules`: the top-level rules of the configuration over a scan of one given
// language, without the tangle check.

#include <optional>

#include "analysis/scan.hpp"
#include "apps/cli/command_line.hpp"
#include "core/language.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::cli::validation::rules {

// Exit status: 1 for violations under --ci, else 0; 2 without a language, for a failed
// scan, an unknown format, a failed JSON write or a lost report; 3 for an unreadable
// configuration. The failures are final: the front end ends the process with them.
int run_validate_rules(std::optional<core::Language> language, const Cli& cli, analysis::IgnoreList ignore_list,
                       const ValidateRulesCommand& command,
                       const scanner::ScannerFactory& factory = scanner::ScannerFactory());

}  // namespace quillmesh::cli::validation::rules
