/*
 * Checks a scanned workspace against the configured layers and rules, looks for tangles, and
 * explains the case where a file's rules reach no part of the scan. `validate` and `check_circles`
 * load and scan first and hand any error back; `report` and `rules_report` work on a workspace
 * that is already scanned. `report` chooses a rule set per language group, or one for a flat
 * workspace, and `rule_coverage` repeats that choice to judge it. The two must therefore be
 * changed together, or the warning would describe rule sets that were not used.
 */
#include "analysis/validation.hpp"

#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <tbb/task_group.h>

namespace quillmesh::analysis {

namespace {

// Either part is enough: a rule set with layers but no rules counts as having some.
bool has_rules(const core::RuleConfig& rules) { return !rules.layers.empty() || !rules.rules.empty(); }

// Looks at the whole file, including sections this scan does not read. A file with only
// `workspaces.python` rules declares rules on a Rust scan too, which is how the mismatch is
// noticed.
bool declares_rules(const config_io::ConfigFile& config) {
    return !config.layers.empty() || !config.rules.empty() || config.sections_declare_rules();
}

// ", which the file does not have" or ", which has no layers or rules", or nothing.
std::string section_state(const config_io::ConfigFile& config, const std::string& name) {
    // The texts begin with a comma because they are appended directly to the section's name. The
    // empty string means the section has layers or rules.
    const auto found = config.workspaces.find(name);
    if (found == config.workspaces.end()) return ", which the file does not have";
    if (found->second.layers.empty() && found->second.rules.empty()) return ", which has no layers or rules";
    return std::string();
}

// A group's language as the user knows it ("C#" for csharp); the name itself otherwise.
std::string display_name(std::string_view name) {
    const Result<core::Language> language = core::language_from_str(name);
    return language.ok() ? std::string(core::language_display_name(*language)) : std::string(name);
}

}  // namespace

// `sources` is filled in whether or not a rule set applied, but its flat wording says that the
// file has no top-level rules. It is true only when `checks_nothing()` holds, so callers must test
// that before showing it.
RuleCoverage rule_coverage(const core::Workspace& workspace, const config_io::ConfigFile& config,
                           std::optional<core::Language> language) {
    RuleCoverage out;
    out.declared = declares_rules(config);
    if (const auto groups = workspace.groups()) {
        std::vector<std::string> parts;
        for (const core::BuildingBlock* group : *groups) {
            // One group with rules is enough. With Rust and JavaScript groups and only a
            // `workspaces.rust` section, `applied` is true and there is no warning about
            // JavaScript.
            out.applied = out.applied || has_rules(config.rule_config_for(group->name));
            parts.push_back(fmt::format("{} reads `workspaces.{}`{}", display_name(group->name), group->name,
                                        section_state(config, group->name)));
        }
        out.sources = fmt::format(
            "{}. The top-level layers and rules are read only when one language is scanned (one is found, or -l "
            "names it)",
            fmt::join(parts, "; "));
        return out;
    }
    // The same choice `report` makes for a flat workspace.
    out.applied = has_rules(flat_rule_config(config, language));
    const std::vector<const core::BuildingBlock*> packages = workspace.packages();
    // The given language wins. Otherwise the first package speaks for the whole scan, as a flat
    // workspace holds one language; with no packages the message says "the scan".
    const std::optional<core::Language> scanned = language ? language
                                                  : packages.empty()
                                                      ? std::nullopt
                                                      : std::optional<core::Language>(packages[0]->language);
    const std::string who = scanned ? std::string(core::language_display_name(*scanned)) : std::string("the scan");
    // For `-l rust` and a file with only a Python section this gives "Rust (-l rust) reads the
    // top-level layers and rules, and as the file has none, `workspaces.rust`, which the file does
    // not have".
    if (language) {
        const std::string id(core::language_id(*language));
        out.sources =
            fmt::format("{} (-l {}) reads the top-level layers and rules, and as the file has none, `workspaces.{}`{}",
                        who, id, id, section_state(config, id));
    } else {
        out.sources = fmt::format(
            "{}, the one language found, reads the top-level layers and rules, of which the file has none; a "
            "`workspaces` section is read when several languages are found, or when -l names its language",
            who);
    }
    return out;
}

ValidationReport report(const core::Workspace& workspace, const std::optional<config_io::ConfigFile>& config,
                        std::optional<core::Language> language) {
    ValidationReport out;
    out.config_found = config.has_value();
    if (config) {
        if (const auto groups = workspace.groups()) {
            for (const core::BuildingBlock* group : *groups) {
                // The group's packages become the roots of a workspace of their own, so that
                // layers can name them as in a flat scan, without the language in front. They are
                // copied because the full workspace is still needed for the tangle search below.
                core::Workspace part;
                part.roots = group->children;
                const core::RuleConfig rules = config->rule_config_for(group->name);
                core::ValidationResult found = core::find_rule_violations(part, rules);
                for (auto& violation : found.violations) out.validation.violations.push_back(std::move(violation));
                // Counts add up over the groups: two groups with two references each, one of them
                // allowed, give 4 checked and 2 allowed.
                out.validation.dependencies_checked += found.dependencies_checked;
                out.validation.dependencies_allowed += found.dependencies_allowed;
            }
        } else {
            out.validation = core::find_rule_violations(workspace, flat_rule_config(*config, language));
        }
        RuleCoverage coverage = rule_coverage(workspace, *config, language);
        out.rules_not_applied = coverage.checks_nothing();
        if (out.rules_not_applied) out.rule_sources = std::move(coverage.sources);
    }
    // Outside the configuration branch, so tangles are found without a file too, and over all
    // groups at once.
    out.circles = core::find_circular_deps(workspace);
    return out;
}

RulesReport rules_report(const core::Workspace& workspace, const std::optional<config_io::ConfigFile>& config) {
    RulesReport out;
    out.config_found = config.has_value();
    if (!config) return out;
    const core::RuleConfig rules = config->rule_config();
    // A file with no rules anywhere is not flagged, since there is nothing it could have expected
    // to be checked.
    out.rules_not_applied = !has_rules(rules) && config->sections_declare_rules();
    if (out.rules_not_applied) {
        std::vector<std::string> sections;
        // Sections without layers or rules are left out, so the message points only to places that
        // hold some.
        for (const auto& [name, section] : config->workspaces)
            if (!section.layers.empty() || !section.rules.empty())
                sections.push_back(fmt::format("`workspaces.{}`", name));
        out.rule_sources = fmt::format(
            "validate-rules reads only the top-level layers and rules, and the file has them only in {}, which "
            "`validate` reads",
            fmt::join(sections, ", "));
    }
    out.validation = core::find_rule_violations(workspace, rules);
    return out;
}

AnalysisResult<ValidationReport> validate(const std::filesystem::path& path, const ScanOptions& options,
                                          const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanContext> context = load_and_scan(path, options, factory);
    if (!context.ok()) return std::move(context).error();
    // The language is passed on because it also selects the rule set of a flat workspace.
    return report(context->workspace, context->config, options.language);
}

AnalysisResult<CirclesReport> check_circles(const std::filesystem::path& path, const ScanOptions& options,
                                            const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanContext> context = load_and_scan(path, options, factory);
    if (!context.ok()) return std::move(context).error();
    const core::Workspace& workspace = context->workspace;
    CirclesReport out;
    // The symbol moves of a tangle read the references written under its members;
    // which those are is known only after the search, so every package's are
    // collected beside it on the pool (both only read the tree) and kept only when
    // there is a tangle.
    std::vector<std::string> packages;
    for (const core::BuildingBlock* package : workspace.packages()) packages.push_back(package->name);
    std::vector<core::EvidenceReference> references;
    tbb::task_group collecting;
    // The task holds references to `workspace`, `packages` and `references`, so the names are
    // complete before it starts, and none of the three may be changed or go out of scope before
    // the wait.
    collecting.run([&] { references = core::collect_references_under(workspace, packages); });
    out.circles = core::find_circular_deps(workspace);
    // `references` may be read only after this: until then the task may still be writing it. An
    // exception thrown in the task also surfaces here.
    collecting.wait();
    if (!out.circles.circular_dependencies.empty()) out.evidence = std::move(references);
    return out;
}

}  // namespace quillmesh::analysis
