#pragma once

// `validate`: the configured rules and the tangle check over one scan, as Markdown,
// JSON or the coloured console report; with --since, only what is new since a git
// revision.

#include <optional>

#include "analysis/scan.hpp"
#include "apps/cli/command_line.hpp"
#include "core/language.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::cli::validation {

// Exit status without --since: 1 for violations or tangles under --ci, else 0. With
// --since: 1 when anything was added, 0 (and no output) when nothing was. 2 for a
// failed scan or git step, an unknown format (not with --since), a failed JSON write
// or a lost report; 3 for an unreadable configuration.
int run_validation(std::optional<core::Language> language, const Cli& cli, analysis::IgnoreList ignore_list,
                   const ValidateCommand& command, const scanner::ScannerFactory& factory = scanner::ScannerFactory());

}  // namespace quillmesh::cli::validation
