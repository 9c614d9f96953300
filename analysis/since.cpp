/*
 * Scans one workspace twice, from a temporary checkout of a git revision and from the disk, and
 * returns how the two sets of findings differ. The settings are loaded once and feed both scans
 * and both reports, so a change in the rules alone does not show up as a difference. Each step
 * returns its error at once, so a later step can rely on the results of the earlier ones.
 */
#include "analysis/since.hpp"

#include <utility>

#include <fmt/format.h>

#include "analysis/git.hpp"
#include "analysis/validation.hpp"

namespace quillmesh::analysis {

namespace {

// Takes the report by value so that both lists can be moved out; its flags and rule sources do not
// survive the call.
core::ValidationOutput output_of(ValidationReport report) {
    return core::ValidationOutput{std::move(report.validation.violations),
                                  std::move(report.circles.circular_dependencies)};
}

}  // namespace

AnalysisResult<SinceComparison> validate_since(const std::filesystem::path& path, std::string_view revision,
                                               const ScanOptions& options, const scanner::ScannerFactory& factory) {
    // The configuration on disk judges both sides: the revision's own file is never read.
    AnalysisResult<ScanSettings> settings = load_scan_settings(path, options.ignore_paths);
    if (!settings.ok()) return std::move(settings).error();
    const std::optional<config_io::ConfigFile>& config = settings->config;
    const ScanOptions merged = options.with_ignore_paths(settings->ignore_paths);

    GitResult<std::string> prefix = path_in_repo(path);
    if (!prefix.ok()) return git_scan_error(prefix.error());

    GitResult<Worktree> worktree = Worktree::create(path, revision, fmt::format("revision {}", revision));
    if (!worktree.ok()) return git_scan_error(worktree.error());

    // The same subdirectory of the repository on both sides.
    AnalysisResult<core::Workspace> base = scan_checkout(worktree->path(), *prefix, path, merged, factory);
    if (!base.ok()) return std::move(base).error();
    AnalysisResult<core::Workspace> head = scan_working_tree(path, *prefix, merged, factory);
    if (!head.ok()) return std::move(head).error();
    warn_unmatched_paths(*settings, *head, options.language, path);

    ValidationReport base_report = report(*base, config, options.language);
    ValidationReport head_report = report(*head, config, options.language);
    SinceComparison out;
    // Copy these before the comparison below: it moves head_report away, after which rule_sources
    // would hold an unspecified value.
    out.config_found = head_report.config_found;
    out.rules_not_applied = head_report.rules_not_applied;
    out.rule_sources = head_report.rule_sources;
    core::ContentDiff compared =
        core::compare_by_content(output_of(std::move(base_report)), output_of(std::move(head_report)));
    out.diff = std::move(compared.diff);
    out.growth = std::move(compared.growth);
    return out;
}

}  // namespace quillmesh::analysis
