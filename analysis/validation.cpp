#include "analysis/validation.hpp"

#include <utility>

#include <tbb/task_group.h>

namespace quillmesh::analysis {

namespace {

bool has_rules(const core::RuleConfig& rules) { return !rules.layers.empty() || !rules.rules.empty(); }

bool declares_rules(const config_io::ConfigFile& config) {
    return !config.layers.empty() || !config.rules.empty() || config.sections_declare_rules();
}

}  // namespace

ValidationReport report(const core::Workspace& workspace, const std::optional<config_io::ConfigFile>& config,
                        std::optional<core::Language> language) {
    ValidationReport out;
    out.config_found = config.has_value();
    if (config) {
        bool applied = false;
        if (const auto groups = workspace.groups()) {
            for (const core::BuildingBlock* group : *groups) {
                core::Workspace part;
                part.roots = group->children;
                const core::RuleConfig rules = config->rule_config_for(group->name);
                applied = applied || has_rules(rules);
                core::ValidationResult found = core::find_rule_violations(part, rules);
                for (auto& violation : found.violations) out.validation.violations.push_back(std::move(violation));
                out.validation.dependencies_checked += found.dependencies_checked;
                out.validation.dependencies_allowed += found.dependencies_allowed;
            }
        } else {
            const core::RuleConfig rules = flat_rule_config(*config, language);
            applied = has_rules(rules);
            out.validation = core::find_rule_violations(workspace, rules);
        }
        out.rules_not_applied = !applied && declares_rules(*config);
    }
    out.circles = core::find_circular_deps(workspace);
    return out;
}

RulesReport rules_report(const core::Workspace& workspace, const std::optional<config_io::ConfigFile>& config) {
    RulesReport out;
    out.config_found = config.has_value();
    if (!config) return out;
    const core::RuleConfig rules = config->rule_config();
    out.rules_not_applied = !has_rules(rules) && config->sections_declare_rules();
    out.validation = core::find_rule_violations(workspace, rules);
    return out;
}

AnalysisResult<ValidationReport> validate(const std::filesystem::path& path, std::optional<core::Language> language,
                                          IgnoreList ignore_paths, const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanContext> context = load_and_scan(path, language, std::move(ignore_paths), factory);
    if (!context.ok()) return std::move(context).error();
    return report(context->workspace, context->config, language);
}

AnalysisResult<CirclesReport> check_circles(const std::filesystem::path& path, std::optional<core::Language> language,
                                            IgnoreList ignore_paths, const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanContext> context = load_and_scan(path, language, std::move(ignore_paths), factory);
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
    collecting.run([&] { references = core::collect_references_under(workspace, packages); });
    out.circles = core::find_circular_deps(workspace);
    collecting.wait();
    if (!out.circles.circular_dependencies.empty()) out.evidence = std::move(references);
    return out;
}

}  // namespace quillmesh::analysis
