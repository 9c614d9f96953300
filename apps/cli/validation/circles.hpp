#pragma once

// `check-circles`: the tangles of a workspace as Markdown, JSON or the coloured
// console report. The console printers are also used by `validate --pretty`.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "analysis/validation.hpp"
#include "apps/cli/command.hpp"
#include "apps/cli/format.hpp"
#include "core/language.hpp"
#include "core/validation/circles.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::cli {

struct CheckCirclesCommand {
    bool ci = false;
    bool pretty = false;
    FormatOption format = "markdown";
    bool evidence = false;

    static constexpr std::string_view kName = "check-circles";
    static const CommandSpec& spec();
    static ParseResult<CheckCirclesCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, CheckCirclesCommand command);
};

}  // namespace quillmesh::cli

namespace quillmesh::cli::validation::circles {

// The report of `check-circles`: Markdown, with the tangle-edge section after it when
// `with_edges` is set, or {"circles": [...]} with every tangle as a JSON value.
std::string render(const analysis::CirclesReport& report, Format format, bool with_edges);

// Exit status: 0, 1 for tangles under --ci, 2 for a failed scan, an unknown format or
// a lost report, 3 for an unreadable configuration.
int run_check_circles(std::optional<core::Language> language, const Cli& cli, IgnoreList ignore_list,
                      const CheckCirclesCommand& command,
                      const scanner::ScannerFactory& factory = scanner::ScannerFactory());

std::string render_circular_dependency_header();
void print_circular_dependency_header();

// The green line when there is no tangle; otherwise the cross-package section, the
// module-level section grouped by package (groups in order of first appearance), and
// the red count.
std::string render_circular_dependency_result(const std::vector<core::CircularDependency>& circles,
                                              std::chrono::nanoseconds elapsed);
void display_circular_dependency_result(const std::vector<core::CircularDependency>& circles,
                                        std::chrono::nanoseconds elapsed);

// A statement of more than 80 bytes cut to its first 77 bytes (never inside a
// character) and "...", then escaped for the terminal.
std::string shortened_statement(std::string_view statement);

}  // namespace quillmesh::cli::validation::circles
