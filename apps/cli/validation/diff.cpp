/*
 * Compares two saved validation runs and prints what was added, fixed or left unchanged. Control
 * goes from the parsed command to run_diff, which loads base and then head, compares them, and
 * hands the result either to the console renderer or to the JSON printer. The exit status comes
 * from the lists of added findings, not from the summary. The renderer trusts its input: it takes
 * the counts and the status from the summary but the entries from the lists, so whoever builds a
 * diff must keep the two in step.
 */
#include "apps/cli/validation/diff.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "apps/cli/command_line.hpp"
#include "apps/cli/console.hpp"
#include "apps/cli/format.hpp"
#include "apps/cli/validation/common.hpp"
#include "apps/cli/validation/style.hpp"
#include "apps/cli/validation/violations_pretty_print.hpp"
#include "core/validation/circles.hpp"
#include "repository_io/read.hpp"

namespace quillmesh::cli {

// The static local is built on the first call and lives until the program ends, so the returned
// reference stays valid. The order of the positionals here is the order in which from_parsed reads
// them.
const CommandSpec& DiffCommand::spec() {
    static const CommandSpec spec{
        "Compare two validation outputs and show the diff",
        {
            {"base", "path to the base validation output (JSON file)"},
            {"head", "path to the head validation output (JSON file)"},
        },
        {
            {"--pretty", "", OptionKind::Switch, false,
             "print the results in a human-readable format (default is JSON)"},
        },
        {},
    };
    return spec;
}

// Indexes the positionals without a check, so both must be present by the time this runs: base at
// 0, head at 1.
ParseResult<DiffCommand> DiffCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return DiffCommand{a.positionals[0], a.positionals[1], a.has("--pretty")};
}

// The global options play no part: only the two files are read.
int DiffCommand::run(const Cli&, IgnoreList, DiffCommand command) { return validation::run_diff(command); }

}  // namespace quillmesh::cli

namespace quillmesh::cli::validation {

namespace {

// Ending for the stem "dependenc": a count of 1 gives "dependency", while 0 or 2 gives
// "dependencies".
std::string_view plural_y(std::uint64_t count) { return count == 1 ? "y" : "ies"; }

// The views do not own their text. status_line fills them from string literals, which outlive any
// use; a temporary string here would dangle.
struct StatusLine {
    std::string_view marker;
    std::string_view text;
    Style style;
};

StatusLine status_line(core::ChangeStatus status) {
    switch (status) {
        case core::ChangeStatus::Clean: return {"\u2705", "No Issues Found", kGreenBold};
        case core::ChangeStatus::Worsened: return {"\u274C", "New Issues Introduced", kRedBold};
        case core::ChangeStatus::Improved: return {"\U0001F389", "Issues Fixed", kGreenBold};
        case core::ChangeStatus::Unchanged: return {"\u26A0\uFE0F", "Existing Issues Unchanged", kYellowBold};
        case core::ChangeStatus::Mixed: return {"\U0001F504", "Mixed Changes", kYellowBold};
    }
    // Reached only when the status holds a value that is none of the cases above. With no default
    // label in the switch, a compiler can still warn about an enumerator that was added but not
    // handled.
    return {"\u2705", "No Issues Found", kGreenBold};
}

// "  🔄 a → b → a" per tangle, under a heading of new or fixed tangles; a tangle that
// grew (`growth` runs parallel to `tangles`, or is empty) gets a line naming what it gained.
void append_tangles(std::string& out, const std::vector<core::CircularDependency>& tangles, Style marker, Style text,
                    const std::vector<std::optional<core::TangleGrowth>>& growth = {}) {
    for (std::size_t k = 0; k < tangles.size(); ++k) {
        // The names go through shown first and are painted afterwards, so the colour sequences are
        // not part of the text that shown processes.
        out += fmt::format("  {} {}\n", paint("\U0001F504", marker), paint(shown(core::display(tangles[k])), text));
        // The bound check comes first, which lets growth be empty or shorter than the tangles: a
        // tangle without an entry gets just its own line.
        if (k >= growth.size() || !growth[k]) continue;
        // Members are listed by name but edges only counted. Gaining c and d plus one edge gives
        // "grown: 2 new member(s): c, d; 1 new edge(s)"; with edges alone the text starts at the
        // edge count and has no stray separator.
        std::vector<std::string> parts;
        if (!growth[k]->members.empty())
            parts.push_back(fmt::format("{} new member(s): {}", growth[k]->members.size(),
                                        shown(fmt::format("{}", fmt::join(growth[k]->members, ", ")))));
        if (!growth[k]->edges.empty()) parts.push_back(fmt::format("{} new edge(s)", growth[k]->edges.size()));
        out += fmt::format("     {}\n", paint(fmt::format("grown: {}", fmt::join(parts, "; ")), kDimmed));
    }
}

}  // namespace

// Both failures end the same way for the caller, an empty optional, because the message has
// already been printed here; run_diff only has to turn it into status 2.
std::optional<core::ValidationOutput> load_validation_output(std::string_view path) {
    Result<std::string> text = repository_io::read_whole_file(std::filesystem::path(path), kMaxRunReportBytes);
    if (!text) {
        write_stderr(fmt::format("Error reading file '{}': {}\n", shown(path), shown(text.message())));
        return std::nullopt;
    }
    Result<core::ValidationOutput> output = core::read_validation_output(*text);
    if (!output) {
        // The reader's message may quote text from the file.
        write_stderr(fmt::format("Error parsing JSON '{}': {}\n", shown(path), shown(output.message())));
        return std::nullopt;
    }
    // Asks for the value of an expiring result, so that a large parsed run can be moved out
    // instead of copied.
    return std::move(output).value();
}

// Builds the whole report as one string: status line, summary counts, the four detail sections,
// then the unchanged total. Each section brings its own leading blank line, so leaving out an
// empty one leaves no gap.
std::string render_validation_diff(const core::ValidationDiff& diff,
                                   const std::vector<std::optional<core::TangleGrowth>>& growth) {
    const core::DiffSummary& summary = diff.summary;
    const StatusLine status = status_line(summary.status);
    std::string out = "\n";
    out += fmt::format("{} {}\n", status.marker, paint(status.text, status.style));
    out += "\n";
    out += paint("\U0001F4CA Summary:", kBlueBold) + "\n";
    // A zero count prints no line, so a diff without changes shows the summary heading with
    // nothing under it.
    if (summary.rule_violations_added_count > 0) {
        out += fmt::format("  {} {} new rule violation(s)\n", paint("+", kRedBold),
                           paint(std::to_string(summary.rule_violations_added_count), kRed));
    }
    if (summary.rule_violations_removed_count > 0) {
        out += fmt::format("  {} {} rule violation(s) fixed\n", paint("-", kGreenBold),
                           paint(std::to_string(summary.rule_violations_removed_count), kGreen));
    }
    if (summary.circles_added_count > 0) {
        out += fmt::format("  {} {} new circular dependenc{}\n", paint("+", kRedBold),
                           paint(std::to_string(summary.circles_added_count), kRed),
                           plural_y(summary.circles_added_count));
    }
    if (summary.circles_removed_count > 0) {
        out += fmt::format("  {} {} circular dependenc{} fixed\n", paint("-", kGreenBold),
                           paint(std::to_string(summary.circles_removed_count), kGreen),
                           plural_y(summary.circles_removed_count));
    }
    if (!diff.rule_violations_added.empty()) {
        out += "\n" + paint("\u274C New Rule Violations:", kRedBold) + "\n";
        for (const core::RuleViolation& violation : diff.rule_violations_added)
            out += render_violation_entry(violation);
    }
    if (!diff.rule_violations_removed.empty()) {
        out += "\n" + paint("\u2705 Fixed Rule Violations:", kGreenBold) + "\n";
        for (const core::RuleViolation& violation : diff.rule_violations_removed)
            out += render_violation_entry(violation);
    }
    if (!diff.circles_added.empty()) {
        out += "\n" + paint("\u274C New Circular Dependencies:", kRedBold) + "\n";
        // Growth is indexed like the added tangles, so it must go with this list only. The fixed
        // tangles below are printed without it.
        append_tangles(out, diff.circles_added, kRed, kYellow, growth);
    }
    if (!diff.circles_removed.empty()) {
        out += "\n" + paint("\u2705 Fixed Circular Dependencies:", kGreenBold) + "\n";
        append_tangles(out, diff.circles_removed, kGreen, kDimmed);
    }
    // Unchanged findings are not listed, only totalled over both kinds: 2 violations and 1 tangle
    // read as 3 existing issues.
    const std::size_t unchanged = diff.rule_violations_unchanged.size() + diff.circles_unchanged.size();
    if (unchanged > 0) {
        out += "\n" + paint(fmt::format("\u26A0\uFE0F  {} existing issue(s) unchanged", unchanged), kYellow) + "\n";
    }
    out += "\n";
    return out;
}

void display_validation_diff(const core::ValidationDiff& diff,
                             const std::vector<std::optional<core::TangleGrowth>>& growth) {
    write_stdout(render_validation_diff(diff, growth));
}

// Stops at the first file that fails, so when base cannot be loaded head is not opened and only
// one error is printed. Status 2 therefore means that no comparison took place, as opposed to 1
// for a comparison that found something new.
int run_diff(const DiffCommand& command) {
    std::optional<core::ValidationOutput> base = load_validation_output(command.base);
    if (!base) return 2;
    std::optional<core::ValidationOutput> head = load_validation_output(command.head);
    if (!head) return 2;

    const core::ValidationDiff diff = core::ValidationDiff::compare(*base, *head);
    // Fixes do not offset additions: one new violation next to five fixed ones still gives 1,
    // while fixed or unchanged findings alone give 0.
    const int status = diff.rule_violations_added.empty() && diff.circles_added.empty() ? 0 : 1;
    // A report that did not reach standard output is a failure, whatever was found.
    if (command.pretty) {
        // No growth is passed, so this command prints no "grown" lines.
        display_validation_diff(diff);
        return status_after_output(status);
    }
    // The format is fixed to JSON, so the callback ignores its argument. It holds diff by
    // reference and must be called before this function returns.
    return print_rendered(Format::Json, "Error serializing diff to JSON", status,
                          [&](Format) { return core::to_json_text(diff); });
}

}  // namespace quillmesh::cli::validation
