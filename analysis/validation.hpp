#pragma once

// The validation services behind `validate`, `validate-rules` and `check-circles`: the
// configured rules and the tangle finder run over one scan. The reports hold the
// results only; the commands render them in the form the user asked for.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/error.hpp"
#include "analysis/scan.hpp"
#include "config_io/types.hpp"
#include "core/dependency_evidence.hpp"
#include "core/language.hpp"
#include "core/validation/circles.hpp"
#include "core/validation/validator.hpp"
#include "core/workspace.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::analysis {

struct ValidationReport {
    core::ValidationResult validation;
    core::CircleValidationResult circles;
    // A configuration file was found. Without one no rule is checked; the command says so.
    bool config_found = false;
    // The file declares layers or rules, but the rule sets chosen for this scan (per
    // language group, or the flat choice of `flat_rule_config`) had none, so no rule
    // was checked: for instance top-level rules on a workspace of two languages, or
    // rules kept only under `workspaces` while no language was given. The command
    // warns, and fails under --ci, since a clean result would otherwise look like a
    // passing check.
    bool rules_not_applied = false;
    // Then: which rule set each part of the scan read (`RuleCoverage::sources`).
    std::string rule_sources;
};

// The top-level rules alone, without the tangle check.
struct RulesReport {
    core::ValidationResult validation;
    bool config_found = false;
    // The file has no top-level layers or rules but its `workspaces` sections do: they
    // are not consulted here, so nothing was checked.
    bool rules_not_applied = false;
    std::string rule_sources;  // then: which sections hold them
};

// Whether a configuration's layers and rules reach a scan. A file may declare some
// that none of the rule sets chosen for the scan hold: top-level rules on a scan of
// two languages, a section named for a language that was not found. Then nothing is
// checked, and a clean result would pass for a check.
struct RuleCoverage {
    bool declared = false;  // the file has a layer or a rule, at the top level or in a section
    bool applied = false;   // a rule set chosen for the scan has one
    // Which rule set each part of the scan reads, for the message that says why none
    // applied: "Rust reads `workspaces.rust`, which the file does not have; ...".
    std::string sources;

    bool checks_nothing() const { return declared && !applied; }
};

// The rule sets `report` chooses for `workspace`, judged against what `config` declares.
RuleCoverage rule_coverage(const core::Workspace& workspace, const config_io::ConfigFile& config,
                           std::optional<core::Language> language);

struct CirclesReport {
    core::CircleValidationResult circles;
    // The references of the workspace's packages, without locations, when there is
    // a tangle (none otherwise): the ground of the symbol moves.
    std::vector<core::EvidenceReference> evidence;
};

// Validates an already scanned workspace. With language groups each group is checked
// with the `workspaces` section of its name only; without groups with
// `flat_rule_config`. Tangles are looked for over the whole workspace, with or without
// a configuration. Never fails.
ValidationReport report(const core::Workspace& workspace, const std::optional<config_io::ConfigFile>& config,
                        std::optional<core::Language> language);

// The file's top-level `layers` and `rules` over the workspace; the `workspaces`
// sections are not consulted. Without a configuration nothing is checked. Never fails.
RulesReport rules_report(const core::Workspace& workspace, const std::optional<config_io::ConfigFile>& config);

// `load_and_scan`, then `report`.
AnalysisResult<ValidationReport> validate(const std::filesystem::path& path, const ScanOptions& options,
                                          const scanner::ScannerFactory& factory = scanner::ScannerFactory());

// `load_and_scan` (the configuration serves only its ignore list), then the tangles of
// the whole workspace.
AnalysisResult<CirclesReport> check_circles(const std::filesystem::path& path, const ScanOptions& options,
                                            const scanner::ScannerFactory& factory = scanner::ScannerFactory());

}  // namespace quillmesh::analysis
