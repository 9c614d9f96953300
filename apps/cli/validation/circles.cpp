/*
 * Finds the circular dependencies of a workspace and reports them as coloured console text,
 * Markdown or JSON. run_check_circles runs and times the analysis, settles the exit status and
 * picks the kind of output. The console report is built as a string by the render functions and
 * written by the thin print and display functions, so its text can be had without printing. Names,
 * paths and statements taken from the scanned sources pass through `shown` before they enter that
 * text.
 */
#include "apps/cli/validation/circles.hpp"

#include <cstddef>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "analysis/validation.hpp"
#include "apps/cli/command_line.hpp"
#include "apps/cli/console.hpp"
#include "apps/cli/validation/common.hpp"
#include "apps/cli/validation/json_output.hpp"
#include "apps/cli/validation/style.hpp"
#include "core/validation/markdown.hpp"
#include "core/workspace.hpp"

namespace quillmesh::cli {

const CommandSpec& CheckCirclesCommand::spec() {
    static const CommandSpec spec{
        "Check the workspace for circular dependencies",
        {},
        {
            {"--ci", "", OptionKind::Switch, false,
             "exit with error code when circular dependencies are found (for CI/CD pipelines)"},
            {"--pretty", "", OptionKind::Switch, false, kPrettyOverrides},
            {"--format", "", OptionKind::Value, false, kFormatWhenNotPretty},
            {"--evidence", "", OptionKind::Switch, false,
             "markdown only: also list every edge inside each tangle with its import statements (JSON always has "
             "them as `deep_edges`)"},
        },
        {},
    };
    return spec;
}

ParseResult<CheckCirclesCommand> CheckCirclesCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    // Positional, in the order of the struct's fields: three of the four are switches of type
    // bool, so a swap would go unnoticed by the compiler.
    return CheckCirclesCommand{a.has("--ci"), a.has("--pretty"), text_or(a, "--format", "markdown"),
                               a.has("--evidence")};
}

int CheckCirclesCommand::run(const Cli& cli, IgnoreList ignore_list, CheckCirclesCommand command) {
    return validation::circles::run_check_circles(cli.language, cli, std::move(ignore_list), command);
}

}  // namespace quillmesh::cli

namespace quillmesh::cli::validation::circles {

namespace {

// Both count bytes of the statement before escaping. The cut leaves room for the three dots: 77 +
// 3 = 80.
constexpr std::size_t kStatementLimit = 80;
constexpr std::size_t kStatementCut = 77;

// The lines of one tangle below its loop line; `indent` is added in front of each.
void push_evidence(std::string& out, const core::CircularDependency& tangle, std::string_view indent) {
    for (const auto& entry : tangle.evidence) {
        // An edge without import locations prints nothing, not even its own line.
        if (entry.locations.empty()) continue;
        out += fmt::format("{}     {} {} \u2192 {}\n", indent, paint("\u2192", kDimmed),
                           paint(shown(entry.from), kDimmed), paint(shown(entry.to), kCyan));
        for (const auto& location : entry.locations) {
            out += fmt::format("{}       {} {}:{}\n", indent, paint("\U0001F4C4", kDimmed),
                               paint(shown(location.file), kDimmed), paint(std::to_string(location.line), kBlue));
            out +=
                fmt::format("{}          {}\n", indent, paint(shortened_statement(location.statement), kDimmedItalic));
        }
    }
}

std::string loop_line(const core::CircularDependency& tangle, std::string_view indent) {
    return fmt::format("{}{} {}\n", indent, paint("\U0001F504", kRed), paint(shown(core::display(tangle)), kYellow));
}

}  // namespace

std::string shortened_statement(std::string_view statement) {
    // The length is measured on the raw text, so a short statement with many control characters
    // can come out longer than 80 bytes once escaped.
    if (statement.size() <= kStatementLimit) return shown(statement);
    // Cut first, escaped second: the other way round, the cut could fall inside an escape such as
    // `\x1b`.
    return shown(utf8_prefix(statement, kStatementCut)) + "...";
}

std::string render_circular_dependency_header() {
    return paint("\U0001F504 Checking for circular dependencies...", kBlueBold) + "\n";
}

void print_circular_dependency_header() { write_stdout(render_circular_dependency_header()); }

std::string render_circular_dependency_result(const std::vector<core::CircularDependency>& circles,
                                              std::chrono::nanoseconds elapsed) {
    if (circles.empty()) {
        return paint(fmt::format("\u2705 No circular dependencies found! ({})", format_duration(elapsed)), kGreenBold) +
               "\n";
    }

    std::vector<const core::CircularDependency*> cross;
    std::vector<const core::CircularDependency*> within;
    // The presence of a package decides the section: with one the tangle lies within that package,
    // without one it crosses packages. The lists hold pointers into `circles`, which outlives them
    // here.
    for (const auto& tangle : circles) (tangle.package ? within : cross).push_back(&tangle);

    std::string out;
    if (!cross.empty()) {
        out +=
            paint(fmt::format("\U0001F4E6 Cross-package circular dependencies ({}):", cross.size()), kRedBold) + "\n";
        for (const auto* tangle : cross) {
            out += loop_line(*tangle, "  ");
            // No extra indent: push_evidence puts five spaces of its own before the edge, which
            // already sets it below the loop line's two.
            push_evidence(out, *tangle, "");
        }
        out += "\n";
    }
    if (!within.empty()) {
        // Groups in order of first appearance, which is the finder's package order, so
        // equal input gives the same report.
        std::vector<std::pair<std::string, std::vector<const core::CircularDependency*>>> groups;
        // Maps a package to its position in `groups`. The map alone would not do, as iterating it
        // gives the packages in alphabetical order.
        std::map<std::string, std::size_t> group_index;
        for (const auto* tangle : within) {
            // groups.size() is the position a new package is about to get, so the group must be
            // appended right after. For packages p, q, p the map gets p at 0 and q at 1; the third
            // emplace changes nothing and finds 0, so p ends with two tangles.
            const auto [it, added] = group_index.emplace(*tangle->package, groups.size());
            if (added) groups.emplace_back(*tangle->package, std::vector<const core::CircularDependency*>{});
            groups[it->second].second.push_back(tangle);
        }
        out +=
            paint(fmt::format("\U0001F9E9 Module-level circular dependencies ({}):", within.size()), kRedBold) + "\n";
        for (const auto& [package, tangles] : groups) {
            out += fmt::format("  {} {} ({} cycles):\n", paint("\U0001F4C1", kCyan), paint(shown(package), kCyanBold),
                               tangles.size());
            for (const auto* tangle : tangles) {
                out += loop_line(*tangle, "    ");
                // Three spaces plus the five of push_evidence put the edges at column eight, below
                // loop lines indented by four.
                push_evidence(out, *tangle, "   ");
            }
        }
        out += "\n";
    }
    // Counts both sections together: one cross-package and three module-level tangles give 4.
    out += paint(fmt::format("\u274C Found {} circular dependencies ({})", circles.size(), format_duration(elapsed)),
                 kRedBold) +
           "\n";
    return out;
}

void display_circular_dependency_result(const std::vector<core::CircularDependency>& circles,
                                        std::chrono::nanoseconds elapsed) {
    write_stdout(render_circular_dependency_result(circles, elapsed));
}

std::string render(const analysis::CirclesReport& report, Format format, bool with_edges) {
    // `with_edges` has no effect on JSON, which carries the edges in any case.
    if (format == Format::Json) return circles_json_text(report.circles.circular_dependencies);
    std::string out = core::render_circles_markdown(report.circles, report.evidence);
    if (with_edges) out += core::render_tangle_edges_markdown(report.circles);
    return out;
}

int run_check_circles(std::optional<core::Language> language, const Cli& cli, IgnoreList ignore_list,
                      const CheckCirclesCommand& command, const scanner::ScannerFactory& factory) {
    const std::string directory = workspace_path(cli);
    // Started right before the analysis and read right after it, so the time shown leaves out
    // rendering and printing.
    const Stopwatch clock;
    // Under --ci the scan runs with the factory's failing_on_unread_sources() variant, otherwise
    // with the factory as it was passed.
    auto report = analysis::check_circles(directory, {language, std::move(ignore_list)},
                                          command.ci ? factory.failing_on_unread_sources() : factory);
    if (!report.ok()) return report_analysis_failure(report.error());
    const auto elapsed = clock.elapsed();
    // Refers into `report`, which has to stay alive and unchanged until the output is done.
    const auto& tangles = report->circles.circular_dependencies;

    // Tangles alone do not fail a run: without --ci this is 0 however many were found, with --ci
    // it is 1 from the first one.
    const int findings = command.ci && !tangles.empty() ? 1 : 0;
    // Returns before the format is looked at, so --format and --evidence change nothing together
    // with --pretty.
    if (command.pretty) {
        print_circular_dependency_header();
        display_circular_dependency_result(tangles, elapsed);
        return status_after_output(findings);
    }
    // The format is still the text from the command line here; the callback renders for the Format
    // value that print_report hands it.
    return print_report(command.format, "Error serializing circles to JSON", findings,
                        [&](Format format) { return render(*report, format, command.evidence); });
}

}  // namespace quillmesh::cli::validation::circles
