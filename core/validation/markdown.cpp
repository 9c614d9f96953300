/*
 * Turns validation results, diffs and verdicts into Markdown text. The render_ functions each
 * build one string from top to bottom, passing it to the push_ helpers, which append whole lines
 * through line and linef. Rule reports share push_rules_body, and circle reports share
 * push_circles_body, which links each tangle to earlier, coarser ones so that moves already
 * suggested there are not repeated. Tangle numbers are positions in the list plus one, so reports
 * that refer to each other by number must be given the same list in the same order.
 */
#include "core/validation/markdown.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/markdown_text.hpp"
#include "core/validation/cut_set.hpp"

namespace quillmesh::core {

namespace {

constexpr std::string_view kArrow = " → ";

// One line of a report. Names and statements from the repository are made inert
// (core/markdown_text.hpp); the line break is the report's own.
void line(std::string& out, std::string_view text) {
    out.append(markdown_text(text));
    out.push_back('\n');
}

// The format string is checked against the inert_t forms of the arguments, not against their own
// types. The line break is added here, so formats leave it out.
template <typename... Args>
void linef(std::string& out, fmt::format_string<markdown_detail::inert_t<Args>...> format, Args&&... args) {
    append_markdown(out, format, std::forward<Args>(args)...);
    out.push_back('\n');
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

// Zero takes the plural form. The result is a view of one of the arguments, so these must outlive
// its use, as string literals do.
std::string_view plural(std::size_t count, std::string_view one, std::string_view many) {
    return count == 1 ? one : many;
}

// dependencies_checked is read only when there are no violations; a caller that fills in
// violations alone can leave it unset.
void push_rules_body(std::string& out, const ValidationResult& result) {
    if (result.violations.empty()) {
        linef(out, "All {} cross-package dependencies are allowed by the rules.", result.dependencies_checked);
        return;
    }
    // Distinct (source package, target package) pairs in order of first appearance.
    std::vector<std::pair<std::pair<std::string, std::string>, std::size_t>> pairs;
    // Maps a pair to its position in `pairs`, which keeps the order of first appearance that a map
    // alone would lose. Violations a→b, c→d, a→b give counts 2 and 1 and the line "Found 3 rule
    // violations across 2 disallowed edges."
    std::map<std::pair<std::string, std::string>, std::size_t> index;
    for (const auto& violation : result.violations) {
        auto key =
            std::make_pair(violation.from.package.value_or("<unknown>"), violation.to.package.value_or("<unknown>"));
        // emplace copies the key, so it can still be moved into `pairs` afterwards.
        auto [it, inserted] = index.emplace(key, pairs.size());
        if (inserted) pairs.emplace_back(std::move(key), 0);
        ++pairs[it->second].second;
    }
    linef(out, "Found {} rule violations across {} disallowed {}.", result.violations.size(), pairs.size(),
          plural(pairs.size(), "edge", "edges"));
    line(out, "");
    line(out, "### Disallowed edges");
    for (const auto& [pair, count] : pairs) {
        linef(out, "- {}{}{} ({} {})", pair.first, kArrow, pair.second, count,
              plural(count, "violation", "violations"));
    }
    line(out, "");
    line(out, "### Violations");
    for (const auto& violation : result.violations) {
        linef(out, "- {}{}{}", format_location(violation.from), kArrow, format_location(violation.to));
        if (violation.location) linef(out, "  - {}:{}", violation.location->file, violation.location->line);
    }
}

// Writes each (file, line) pair once, in the order met.
class LocationLines {
public:
    // The statement is not part of the key: of two locations on the same file and line, the first
    // one met is the one written.
    bool first_time(const SourceLocation& location) { return seen_.emplace(location.file, location.line).second; }

private:
    std::set<std::pair<std::string, std::uint64_t>> seen_;
};

void push_statement_line(std::string& out, std::string_view indent, const SourceLocation& location) {
    const std::string statement = location.statement_one_line();
    // Without this case a location that has no statement text would end in a pair of empty
    // backticks.
    if (statement.empty()) {
        linef(out, "{}- {}:{}", indent, location.file, location.line);
    } else {
        linef(out, "{}- {}:{} `{}`", indent, location.file, location.line, statement);
    }
}

using SymbolKey = std::pair<std::string, std::string>;  // (home module, symbol)

// Writes the moves for one tangle, leaving out symbols already written for the coarser tangles it
// refines. `coarser` holds positions in `shown`, so calls must follow the list order, and each
// call appends exactly one set, even an empty one, to keep position k belonging to tangle k.
void push_move_suggestions(std::string& out, const CircularDependency& tangle, const ReferenceIndex& references,
                           const std::vector<std::size_t>& coarser, std::vector<std::set<SymbolKey>>& shown) {
    std::set<SymbolKey> already;
    for (std::size_t j : coarser) already.insert(shown[j].begin(), shown[j].end());
    std::vector<SymbolMove> moves;
    for (auto& move : suggest_moves(tangle, references)) {
        // Filtering comes before the limit of ten, so known symbols do not use up places in the
        // list.
        if (!already.count({move.home_module, move.symbol})) moves.push_back(std::move(move));
    }
    std::set<SymbolKey> written;
    if (!moves.empty()) {
        line(out,
             "  - symbols to move into a module below their importers (the new home must not import back into "
             "the tangle):");
        // With 14 moves, ten are written and the closing line says "and 4 more".
        const std::size_t limit = std::min<std::size_t>(moves.size(), 10);
        for (std::size_t i = 0; i < limit; ++i) {
            const auto& move = moves[i];
            std::string breaks;
            // A count of zero leaves the clause out of the line altogether.
            if (move.loops_broken != 0)
                breaks = fmt::format(" — breaks {} of {} loops", move.loops_broken, tangle.cycles.size());
            linef(out, "    - `{}` from {}, imported by {}{}", move.symbol, move.home_module,
                  join(move.importers, ", "), breaks);
            // Only symbols really written are remembered; one hidden behind "and N more" can still
            // be listed under a finer tangle.
            written.emplace(move.home_module, move.symbol);
        }
        if (moves.size() > 10) linef(out, "    - and {} more", moves.size() - 10);
    }
    shown.push_back(std::move(written));
}

// "  - grown: new members a, b; new edges x → y, …" for a tangle that grew out of
// earlier ones.
void push_growth_line(std::string& out, const TangleGrowth& growth) {
    constexpr std::size_t kShownEdges = 10;
    std::vector<std::string> parts;
    if (!growth.members.empty()) parts.push_back("new members " + join(growth.members, ", "));
    if (!growth.edges.empty()) {
        std::vector<std::string> edges;
        // With 12 new edges, ten are spelled out and the last entry reads "and 2 more". New
        // members are not capped.
        for (std::size_t i = 0; i < growth.edges.size() && i < kShownEdges; ++i)
            edges.push_back(growth.edges[i].first + std::string(kArrow) + growth.edges[i].second);
        if (growth.edges.size() > kShownEdges)
            edges.push_back(fmt::format("and {} more", growth.edges.size() - kShownEdges));
        parts.push_back("new edges " + join(edges, ", "));
    }
    linef(out, "  - grown: {}", join(parts, "; "));
}

// `growth`, when given, runs parallel to `tangles`.
void push_circles_body(std::string& out, const std::vector<CircularDependency>& tangles, bool detailed,
                       const std::vector<EvidenceReference>& references,
                       const std::vector<std::optional<TangleGrowth>>* growth = nullptr) {
    if (tangles.empty()) {
        line(out, "No circular dependencies found.");
        return;
    }
    linef(out, "Found {} circular {}.", tangles.size(), plural(tangles.size(), "dependency", "dependencies"));
    // Worked out for the whole list first, because the introduction depends on whether any link
    // exists.
    const auto coarser = coarser_tangles(tangles);
    bool any_link = false;
    for (const auto& links : coarser) any_link = any_link || !links.empty();
    if (any_link) {
        line(out,
             "Numbered in the order listed. A finer view shows an earlier tangle one level deeper; symbols "
             "already suggested there are left out.");
    }
    line(out, "");
    // Indexed once per page: the moves of every tangle look only below its members.
    const ReferenceIndex index(references);
    // Entry k receives the symbols written for tangle k; later tangles read it through their
    // links.
    std::vector<std::set<SymbolKey>> shown;
    shown.reserve(tangles.size());
    for (std::size_t k = 0; k < tangles.size(); ++k) {
        const auto& tangle = tangles[k];
        // Links are ascending, so back() is the closest earlier tangle, and adding one turns the
        // position into the printed number: links {0, 2} give "finer view of tangle 3".
        const std::string link =
            coarser[k].empty() ? std::string() : fmt::format(", finer view of tangle {}", coarser[k].back() + 1);
        const std::string scope = tangle.package ? fmt::format(" (within `{}`{})", *tangle.package, link)
                                                 : fmt::format(" (cross-package{})", link);
        const std::string loop = join(tangle.cycle, kArrow);
        // With one or two members the loop already names them all, so a separate member list is
        // written only from three upwards.
        if (tangle.members.size() > 2) {
            linef(out, "- Tangle of {} modules{}: {}", tangle.members.size(), scope, join(tangle.members, ", "));
            linef(out, "  - representative loop: {}", loop);
        } else {
            linef(out, "- {}{}", loop, scope);
        }
        // The size check lets `growth` be shorter than `tangles`; a tangle past its end, or with
        // an empty entry, gets no growth line.
        if (growth != nullptr && k < growth->size() && (*growth)[k]) push_growth_line(out, *(*growth)[k]);
        // Created anew for each tangle, so a source line shared by two tangles is listed under
        // both.
        LocationLines source_lines;
        for (const auto& evidence : tangle.evidence) {
            for (const auto& location : evidence.locations) {
                if (source_lines.first_time(location)) linef(out, "  - {}:{}", location.file, location.line);
            }
        }
        // Cuts are suggested only from three members upwards, whereas the move suggestions further
        // down run for smaller tangles too.
        if (tangle.members.size() >= 3) {
            const auto cuts = suggest_cuts(tangle);
            if (!cuts.empty()) {
                linef(out, "  - suggested cuts to dissolve the tangle ({} loops{}):", tangle.cycles.size(),
                      tangle.cycles_truncated ? " (ranked over the first enumerated loops only)" : "");
                for (const auto& cut : cuts) {
                    const std::string refs = cut.reference_count == 1
                                                 ? std::string("1 reference")
                                                 : fmt::format("{} references", cut.reference_count);
                    // The brief form names the cut and its effect but skips the statements, so the
                    // rest of the loop body is left out.
                    if (!detailed) {
                        linef(out,
                              "    - cut {}{}{} — breaks {} of {} loops, {} (run check-circles for the exact "
                              "statements)",
                              cut.from, kArrow, cut.to, cut.loops_broken, tangle.cycles.size(), refs);
                        continue;
                    }
                    linef(out, "    - cut {}{}{} — breaks {} of {} loops, {}", cut.from, kArrow, cut.to,
                          cut.loops_broken, tangle.cycles.size(), refs);
                    // Separate for each cut, so a line that appeared in the evidence above or
                    // under another cut is written here again, with its statement.
                    LocationLines cut_lines;
                    for (const auto& location : cut.locations) {
                        if (cut_lines.first_time(location)) push_statement_line(out, "      ", location);
                    }
                }
            }
        }
        // Must run for each tangle, whatever its size, because it also adds the entry to `shown`
        // that later tangles look up by position.
        push_move_suggestions(out, tangle, index, coarser[k], shown);
    }
}

}  // namespace

// Joins the parts that are present with "::", so package core, module a::b and item f give
// core::a::b::f. The file path is used only when package, module and item are all missing, and
// "<unknown>" when there is no path either.
std::string format_location(const ViolationLocation& end) {
    std::string label;
    bool any = false;
    if (end.package) {
        label += *end.package;
        any = true;
    }
    if (end.module && !end.module->empty()) {
        label += "::" + *end.module;
        any = true;
    }
    if (end.item && !end.item->empty()) {
        label += "::" + *end.item;
        any = true;
    }
    if (any) return label;
    return end.file_path.value_or("<unknown>");
}

// Finds, for each tangle, the earlier ones it shows in finer detail: same package setting, each
// member under some member of the earlier tangle, and at least two of those members touched. The
// lists hold positions in ascending order, and the renderers count on back() being the nearest
// one.
std::vector<std::vector<std::size_t>> coarser_tangles(const std::vector<CircularDependency>& tangles) {
    // One owner lookup per tangle, built once: every later tangle is tested against it.
    std::vector<OwnerLookup> owners;
    owners.reserve(tangles.size());
    for (const auto& tangle : tangles) owners.emplace_back(tangle.members);
    std::vector<std::vector<std::size_t>> links(tangles.size());
    for (std::size_t i = 0; i < tangles.size(); ++i) {
        const auto& finer = tangles[i];
        if (finer.members.empty()) continue;
        // Only earlier tangles are considered, so the input order decides which of two tangles can
        // count as the coarser one. A link never points forward, which lets a renderer read
        // results it has already stored.
        for (std::size_t j = 0; j < i; ++j) {
            const auto& coarse = tangles[j];
            if (coarse.package != finer.package || coarse.members.empty()) continue;
            std::set<std::size_t> landed;
            bool all_under = true;
            for (const auto& member : finer.members) {
                const auto owner = owners[j].owner(member);
                if (!owner) {
                    all_under = false;
                    break;
                }
                landed.insert(*owner);
            }
            // If a coarse tangle has members a and b, then a::x and b::y landing on both make a
            // link. a::x and a::y landing on a alone do not, since that loop runs inside one
            // member and does not refine the one between a and b.
            if (all_under && landed.size() >= 2) links[i].push_back(j);
        }
    }
    return links;
}

std::string render_rules_markdown(const ValidationResult& rules) {
    std::string out;
    line(out, "# Rule Validation");
    line(out, "");
    push_rules_body(out, rules);
    return out;
}

// The detailed form: cuts come with their statements, and `references` feeds the index from which
// moves are suggested.
std::string render_circles_markdown(const CircleValidationResult& circles,
                                    const std::vector<EvidenceReference>& references) {
    std::string out;
    line(out, "# Circular Dependencies");
    line(out, "");
    push_circles_body(out, circles.circular_dependencies, true, references);
    return out;
}

// Uses the brief form of the circles section and passes no references, so the index for move
// suggestions is built from an empty list.
std::string render_validation_markdown(const ValidationResult& rules, const CircleValidationResult& circles) {
    std::string out;
    line(out, "# Validation");
    line(out, "");
    line(out, "## Rules");
    line(out, "");
    push_rules_body(out, rules);
    line(out, "");
    line(out, "## Circular dependencies");
    line(out, "");
    push_circles_body(out, circles.circular_dependencies, false, {});
    return out;
}

// Written to follow a circles report: it opens with a blank line, uses second-level headings and
// refers to the numbering "above". That numbering agrees only if both reports receive the same
// tangles. An empty list gives an empty string, so appending the result adds nothing.
std::string render_tangle_edges_markdown(const CircleValidationResult& circles) {
    const auto& tangles = circles.circular_dependencies;
    if (tangles.empty()) return {};
    std::string out;
    line(out, "");
    line(out, "## Edges inside each tangle");
    line(out, "");
    line(out, "Numbered in the order listed above.");
    const auto coarser = coarser_tangles(tangles);
    for (std::size_t k = 0; k < tangles.size(); ++k) {
        const auto& tangle = tangles[k];
        // Holds the deep edges already printed under coarser tangles. The views point into
        // `circles`, which stays unchanged for the whole call.
        std::set<std::pair<std::string_view, std::string_view>> shown;
        for (std::size_t j : coarser[k]) {
            for (const auto& edge : tangles[j].deep_edges) shown.emplace(edge.source, edge.target);
        }
        OwnerLookup owners(tangle.members);
        // Replaces an edge's end by the tangle member that owns it, or keeps the end itself when
        // there is no owner, then drops the package prefix. In package app, app::net becomes net,
        // while plain app and app2::x keep their text because the prefix compared includes the
        // "::".
        auto label = [&](std::string_view end) -> std::string {
            const auto owner = owners.owner(end);
            std::string_view text = owner ? std::string_view(owners.name(*owner)) : end;
            if (tangle.package) {
                const std::string prefix = *tangle.package + "::";
                if (text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0)
                    text.remove_prefix(prefix.size());
            }
            return std::string(text);
        };
        // Several deep edges can get the same pair of labels and are merged into one entry. The
        // ordered map also fixes the order in which entries are printed.
        std::map<std::pair<std::string, std::string>, std::vector<SourceLocation>> entries;
        // References without a location (Python, Java, Kotlin, C#) count as well.
        std::size_t reference_count = 0;
        for (const auto& edge : tangle.deep_edges) {
            // Compares the deep ends, not the labels: another deep edge between the same two
            // members still counts as new.
            if (shown.count({edge.source, edge.target})) continue;
            // Creates the entry even when the edge has no locations, so the edge is still counted
            // and printed, just without statement lines.
            auto& locations = entries[{label(edge.source), label(edge.target)}];
            locations.insert(locations.end(), edge.locations.begin(), edge.locations.end());
            reference_count += edge.unlocated;
        }
        for (auto& [key, locations] : entries) {
            // std::unique removes only adjacent duplicates, hence the sort. Stability keeps the
            // location gathered first among those on the same line, and its statement is the one
            // printed.
            std::stable_sort(locations.begin(), locations.end(), [](const SourceLocation& a, const SourceLocation& b) {
                return a.file != b.file ? a.file < b.file : a.line < b.line;
            });
            auto last = std::unique(
                locations.begin(), locations.end(),
                [](const SourceLocation& a, const SourceLocation& b) { return a.file == b.file && a.line == b.line; });
            locations.erase(last, locations.end());
            // Counted after duplicates are gone. Locations a:4, a:9 and a:4 plus two unlocated
            // references give 2 + 2 = 4.
            reference_count += locations.size();
        }
        const std::string scope =
            tangle.package ? fmt::format("within `{}`", *tangle.package) : std::string("cross-package");
        line(out, "");
        // A finer tangle says "more edges" because those of its coarser tangles were left out
        // above.
        if (coarser[k].empty()) {
            linef(out, "### Tangle {} ({}): {} edges, {} references", k + 1, scope, entries.size(), reference_count);
        } else {
            linef(out, "### Tangle {} ({}, finer view of tangle {}): {} more edges, {} references", k + 1, scope,
                  coarser[k].back() + 1, entries.size(), reference_count);
        }
        for (const auto& [key, locations] : entries) {
            linef(out, "- {}{}{}", key.first, kArrow, key.second);
            for (const auto& location : locations) push_statement_line(out, "  ", location);
        }
    }
    return out;
}

// Sections without findings are left out, so a diff without additions yields the heading alone.
// `growth` is matched by position with diff.circles_added, and tangle numbers count within that
// added list only.
std::string render_new_findings_markdown(const ValidationDiff& diff, std::string_view revision,
                                         const std::vector<std::optional<TangleGrowth>>& growth) {
    std::string out;
    linef(out, "# New architecture issues since `{}`", revision);
    if (!diff.rule_violations_added.empty()) {
        line(out, "");
        line(out, "## Rules");
        line(out, "");
        // Only the violations are filled in. This is enough because the list is not empty here, so
        // push_rules_body does not reach the sentence that uses dependencies_checked.
        ValidationResult added;
        added.violations = diff.rule_violations_added;
        push_rules_body(out, added);
    }
    if (!diff.circles_added.empty()) {
        line(out, "");
        line(out, "## Circular dependencies");
        line(out, "");
        push_circles_body(out, diff.circles_added, false, {}, &growth);
    }
    return out;
}

void push_placement_lines(std::string& out, const Placement& placement) {
    if (placement.layer) {
        linef(out, "- Layer: {}", *placement.layer);
    } else {
        line(out, "- Layer: none (not in any declared layer)");
    }
    // Both directions share this form: an empty list is stated as "nothing" on the same line, and
    // otherwise each block gets a nested line with the reason it is allowed.
    auto edges = [&](std::string_view label, const std::vector<AllowedEdge>& list) {
        if (list.empty()) {
            linef(out, "- {}: nothing", label);
            return;
        }
        linef(out, "- {}:", label);
        for (const auto& edge : list) linef(out, "  - {} ({})", edge.node, edge.reason);
    };
    edges("May depend on", placement.allowed_dependencies);
    edges("May be depended on by", placement.allowed_dependents);
}

std::string render_placement_markdown(const Placement& placement, std::string_view path) {
    std::string out;
    linef(out, "## Placement: {}", path);
    line(out, "");
    push_placement_lines(out, placement);
    return out;
}

// Words a verdict on adding the edge from → to. When a cycle arises, the loop is spelled out and
// the function returns early; otherwise the reason selects the explanation. `block` is read only
// for ExistingTangle and InsideOneBlock.
std::string render_cycle_verdict_markdown(const CycleVerdict& verdict, std::string_view from, std::string_view to) {
    std::string out;
    if (verdict.creates_cycle) {
        linef(out, "## Would create a cycle: {}{}{}", from, kArrow, to);
        line(out, "");
        if (verdict.reason == CycleReason::ExistingTangle) {
            linef(out, "This edge lies inside the existing tangle `{}`, on the loop:", verdict.block);
        } else {
            line(out, "Adding this edge closes a new loop:");
        }
        // The loop text begins with `from`, and closing_path supplies the rest: from a with path
        // [b, a] prints a → b → a.
        std::string loop(from);
        for (const auto& node : verdict.closing_path) {
            loop.append(kArrow);
            loop.append(node);
        }
        line(out, loop);
        return out;
    }
    linef(out, "## No cycle: {}{}{} is safe to add", from, kArrow, to);
    line(out, "");
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when CycleReason gains a value.
    switch (verdict.reason) {
        case CycleReason::InsideOneBlock:
            linef(out,
                  "`{}` and `{}` both lie inside `{}`, so this dependency stays inside one block and would not "
                  "close a loop.",
                  from, to, verdict.block);
            break;
        // Loops are found between a block's own code and the blocks beside and inside it,
        // so where one end holds the other only the outer end's own code can close one.
        case CycleReason::TargetHoldsSource:
        case CycleReason::SourceHoldsTarget: {
            // Both containment cases share one sentence once the ends are sorted into outer and
            // inner. For a::x → a the outer end is a, and the way back reads "`a`'s own code back
            // to `a::x`"; for a → a::x it reads "`a::x` back to `a`'s own code".
            const bool target_outer = verdict.reason == CycleReason::TargetHoldsSource;
            const std::string_view outer = target_outer ? to : from;
            const std::string_view inner = target_outer ? from : to;
            const std::string own = fmt::format("`{}`'s own code", outer);
            const std::string way_back =
                target_outer ? fmt::format("{} back to `{}`", own, inner) : fmt::format("`{}` back to {}", inner, own);
            linef(out,
                  "`{}` lies inside `{}`, and loops are found between the blocks inside `{}` and its own code: "
                  "nothing leads from {}, so this dependency would not close a loop.",
                  inner, outer, outer, way_back);
            break;
        }
        case CycleReason::TargetNotInWorkspace:
            linef(out, "`{}` names no module of the scanned workspace, so this dependency would not close a loop.", to);
            break;
        case CycleReason::SourceNotInWorkspace:
            linef(out, "`{}` lies in no package of the scanned workspace, so this dependency would not close a loop.",
                  from);
            break;
        case CycleReason::NewLoop:
        case CycleReason::ExistingTangle:
        case CycleReason::Unreachable:
            // The names are swapped on purpose: a new edge from → to closes a loop only if `to`
            // already leads back to `from`, so that is the direction the sentence denies.
            linef(out, "`{}` is not reachable from `{}`, so this dependency would not close a loop.", from, to);
            break;
    }
    return out;
}

std::string render_dependency_verdict_markdown(const DependencyVerdict& verdict, std::string_view from,
                                               std::string_view to) {
    std::string out;
    linef(out, "## {}: {}{}{}", verdict.allowed ? "Allowed" : "Denied", from, kArrow, to);
    line(out, "");
    // The explanation is taken from the verdict as it stands; only the heading is worded here.
    line(out, verdict.reason);
    return out;
}

}  // namespace quillmesh::core
