/*
 * Turns a validation result into the console report on rules: a count, then either one line saying
 * that all is allowed, or a table of package pairs, an entry for each violation and closing
 * advice. The render functions and format_location return strings, and the two functions that
 * print pass such strings to write_stdout. Text from the repository goes through shown before it
 * is painted or measured, so table widths and caret positions are taken from the escaped text, and
 * the sequences added by paint are not themselves escaped.
 */
#include "apps/cli/validation/violations_pretty_print.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "apps/cli/console.hpp"
#include "apps/cli/validation/style.hpp"

namespace quillmesh::cli::validation {

namespace {

constexpr std::string_view kUnknown = "<unknown>";

std::string_view plural(std::size_t count, std::string_view one, std::string_view many) {
    return count == 1 ? one : many;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string spaces(std::size_t count) { return std::string(count, ' '); }

// The distinct (source, target) package pairs in order of first occurrence, with the
// number of violations of each.
struct PairTable {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::size_t> counts;
};

// The map finds a pair's position, while the vectors keep the order of first occurrence that the
// map would lose by sorting. For a->b, c->d, a->b the positions are 0, 1, 0 and the counts end as
// 2 and 1.
PairTable build_pair_table(const std::vector<core::RuleViolation>& violations) {
    PairTable table;
    std::map<std::pair<std::string, std::string>, std::size_t> index;
    for (const auto& violation : violations) {
        std::pair<std::string, std::string> pair{shown(violation.from.package.value_or(std::string(kUnknown))),
                                                 shown(violation.to.package.value_or(std::string(kUnknown)))};
        // emplace copies the pair and leaves an existing entry alone, so it->second is the first
        // position given and pair can still be moved below.
        const auto [it, added] = index.emplace(pair, table.pairs.size());
        if (added) {
            table.pairs.push_back(std::move(pair));
            table.counts.push_back(0);
        }
        ++table.counts[it->second];
    }
    return table;
}

}  // namespace

std::string render_rules_validation_header() {
    return paint("\U0001F4CB Validating dependency rules...", kBlueBold) + "\n";
}

void print_rules_validation_header() { write_stdout(render_rules_validation_header()); }

// Package, module and item are joined as package::module::item; the file path stands in only when
// none of them was written, and the unknown mark when there is no path either.
std::string format_location(const core::ViolationLocation& end) {
    std::string out;
    bool any = false;
    if (end.package) {
        out += paint(shown(*end.package), kCyan);
        any = true;
    }
    if (end.module && !end.module->empty()) {
        out += paint("::" + shown(*end.module), kWhite);
        any = true;
    }
    if (end.item && !end.item->empty()) {
        out += paint("::" + shown(*end.item), kDimmed);
        any = true;
    }
    if (any) return out;
    if (end.file_path) return paint(shown(*end.file_path), kYellow);
    return paint(kUnknown, kDimmed);
}

std::string render_evidence_diagnostic(const core::SourceLocation& location, const core::RuleViolation& violation) {
    const std::string number = std::to_string(location.line);
    const std::size_t width = std::max<std::size_t>(number.size(), 2);
    const std::string gutter = spaces(3 + width);
    const std::string bar = paint("|", kBlueBold);
    // The carets are placed on the text as shown, so escaping cannot shift them.
    const std::string statement = shown(location.statement);

    std::size_t start = 0;
    std::size_t length = 0;
    bool found = false;
    const auto& to = violation.to;
    if (to.package && !to.package->empty()) {
        std::string needle = shown(*to.package);
        if (to.module && !to.module->empty()) needle += "::" + shown(*to.module);
        // For a target core with module api and the statement "use core::api;", the needle is
        // found at 4 and is 9 long: four spaces, then nine carets. The first match is used.
        const std::size_t at = statement.find(needle);
        if (at != std::string::npos) {
            start = at;
            length = needle.size();
            found = true;
        }
    }
    if (!found) {
        // With no match the statement is underlined without its outer blanks: in "  import x  "
        // first is at 2 and last at 10, so 8 carets follow two spaces.
        const auto first = std::find_if_not(statement.begin(), statement.end(), is_blank);
        const auto last = std::find_if_not(statement.rbegin(), statement.rend(), is_blank).base();
        start = static_cast<std::size_t>(first - statement.begin());
        // For a blank statement the searches cross, first at the end and last at the beginning, so
        // the comparison avoids a negative length; the next line then still gives one caret.
        length = first < last ? static_cast<std::size_t>(last - first) : 0;
        length = std::max<std::size_t>(length, 1);
    }

    std::string out;
    out += fmt::format("{} {} {}:{}\n", gutter, paint("-->", kBlueBold), shown(location.file), number);
    out += fmt::format("{} {}\n", gutter, bar);
    out += fmt::format("   {} {} {}\n", paint(fmt::format("{:>{}}", number, width), kBlueBold), bar, statement);
    out += fmt::format("{} {} {}{}\n", gutter, bar, spaces(start), paint(std::string(length, '^'), kRedBold));
    out += fmt::format("{} {}\n", gutter, bar);
    return out;
}

std::string render_violation_entry(const core::RuleViolation& violation) {
    std::string out = fmt::format("  {} {} -> {}\n", paint("\u2717", kRedBold), format_location(violation.from),
                                  format_location(violation.to));
    if (violation.location) out += render_evidence_diagnostic(*violation.location, violation);
    return out;
}

std::string render_rules_validation_result(const core::ValidationResult& result, std::chrono::nanoseconds elapsed,
                                           std::string_view config_file_name) {
    std::string out = "\n";
    out += paint(fmt::format("   Checked {} cross-package dependencies", result.dependencies_checked), kCyan) + "\n";
    if (result.violations.empty()) {
        out += paint(fmt::format("\u2705 All {} dependencies are allowed by rules ({})", result.dependencies_allowed,
                                 format_duration(elapsed)),
                     kGreenBold) +
               "\n";
        return out;
    }
    out +=
        paint(fmt::format("\u274C Found {} rule violations ({})", result.violations.size(), format_duration(elapsed)),
              kRedBold) +
        "\n\n";

    const PairTable table = build_pair_table(result.violations);
    out += paint(fmt::format("   Disallowed package dependencies ({} unique {}):", table.pairs.size(),
                             plural(table.pairs.size(), "edge", "edges")),
                 kYellow) +
           "\n";
    // Widths come from the names already escaped in the table, and the padding is added outside
    // paint, so escape sequences do not count. With sources a and core, a gets three spaces.
    std::size_t source_width = 0;
    std::size_t target_width = 0;
    for (const auto& [source, target] : table.pairs) {
        source_width = std::max(source_width, source.size());
        target_width = std::max(target_width, target.size());
    }
    for (std::size_t i = 0; i < table.pairs.size(); ++i) {
        const auto& [source, target] = table.pairs[i];
        const std::size_t count = table.counts[i];
        out += fmt::format("     {}{}  {}  {}{}  {}\n", paint(source, kCyan), spaces(source_width - source.size()),
                           paint("\u2192", kDimmed), paint(target, kCyan), spaces(target_width - target.size()),
                           paint(fmt::format("({} {})", count, plural(count, "violation", "violations")), kDimmed));
    }
    out += "\n";

    // Entries follow the order of the result, not the grouping of the table, so a pair appears as
    // often as it was violated.
    for (const auto& violation : result.violations) out += render_violation_entry(violation);
    out += "\n";
    out += paint(fmt::format("\U0001F4A1 Add rules to '{}' to allow these dependencies,", shown(config_file_name)),
                 kYellow) +
           "\n";
    out += paint("   or refactor the code to remove the disallowed dependencies.", kYellow) + "\n";
    return out;
}

void display_rules_validation_result(const core::ValidationResult& result, std::chrono::nanoseconds elapsed,
                                     std::string_view config_file_name) {
    write_stdout(render_rules_validation_result(result, elapsed, config_file_name));
}

}  // namespace quillmesh::cli::validation
