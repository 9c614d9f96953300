#pragma once

// Single questions asked before code changes: may this import be added, is this
// dependency allowed by the rules, would this edge close a loop, where does this node
// belong, what surrounds this block, which references make up this dependency. Each
// service loads what it needs, resolves the endpoints and returns the structured
// answer; the commands render it.
//
// Every endpoint is read one way (analysis/endpoints.hpp): a qualified block name, a
// block's path, or the source file or folder a block was read from (relative to the
// workspace, or absolute under it). `check_dependency` and `placement` also take layer
// names, which they read from the configuration alone: a question between layers
// needs no scan.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "analysis/endpoints.hpp"
#include "analysis/error.hpp"
#include "analysis/scan.hpp"
#include "analysis/validation.hpp"
#include "config_io/types.hpp"
#include "core/block_context.hpp"
#include "core/dependency_evidence.hpp"
#include "core/language.hpp"
#include "core/validation/circles.hpp"
#include "core/validation/cycle_check.hpp"
#include "core/validation/rules.hpp"
#include "core/validation/validator.hpp"
#include "core/validation/verdict.hpp"
#include "core/workspace.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::analysis {

// The answers carry what their pages show; the commands render them.
struct ImportCheck {
    bool allowed = false;                         // no rule denies it and it closes no loop
    std::optional<core::DependencyVerdict> rule;  // absent: the importing side has no rules
    core::CycleVerdict cycle;
    std::string resolved_from;
    std::string resolved_to;
    // As in `ValidationReport`: the file declares layers or rules, none of which
    // apply to this scan, and which rule set each part of it read.
    bool rules_not_applied = false;
    std::string rule_sources;
};

struct DependencyCheck {
    core::DependencyVerdict verdict;
    std::string from;  // a layer name as typed, a block by its qualified name
    std::string to;
    bool rules_configured = false;  // the configuration has a layer or a rule
};

struct CycleCheck {
    core::CycleVerdict verdict;
    std::string from;  // qualified names
    std::string to;
};

struct PlacementReport {
    core::Placement placement;
    std::string node;  // a layer name as typed, a block by its qualified name
};

struct BlockContextReport {
    core::BlockContext context;
};

struct DependencyExplanation {
    core::DependencyEvidence evidence;
};

AnalysisResult<ImportCheck> check_import(const std::filesystem::path& path, const ScanOptions& options,
                                         std::string_view from, std::string_view to,
                                         const scanner::ScannerFactory& factory = scanner::ScannerFactory());

AnalysisResult<DependencyCheck> check_dependency(const std::filesystem::path& path, const ScanOptions& options,
                                                 std::string_view from, std::string_view to,
                                                 const scanner::ScannerFactory& factory = scanner::ScannerFactory());

AnalysisResult<PlacementReport> placement(const std::filesystem::path& path, const ScanOptions& options,
                                          std::string_view node,
                                          const scanner::ScannerFactory& factory = scanner::ScannerFactory());

AnalysisResult<BlockContextReport> block_context(const std::filesystem::path& path, const ScanOptions& options,
                                                 std::string_view node,
                                                 const scanner::ScannerFactory& factory = scanner::ScannerFactory());

AnalysisResult<DependencyExplanation> explain_dependency(
    const std::filesystem::path& path, const ScanOptions& options, std::string_view from, std::string_view to,
    const scanner::ScannerFactory& factory = scanner::ScannerFactory());

AnalysisResult<CycleCheck> would_create_cycle(const std::filesystem::path& path, const ScanOptions& options,
                                              std::string_view from, std::string_view to,
                                              const scanner::ScannerFactory& factory = scanner::ScannerFactory());

// ---- Steps of the services, exposed for their tests ----------------------------------

// A layer name (exact) gives the layer's first workspace path; anything else is read
// as a workspace path.
AnalysisResult<core::WorkspacePath> resolve_endpoint(const std::vector<core::Layer>& layers, std::string_view text);

// `resolve_block_endpoint` (analysis/endpoints.hpp) with an index of `workspace`.
AnalysisResult<std::string> resolve_import_endpoint(const core::Workspace& workspace,
                                                    const std::filesystem::path& directory, std::string_view text);

// The rule set for an endpoint: with language groups, the section of the group that
// holds the endpoint's package; without groups, `flat_rule_config`.
core::RuleConfig rule_config_for_endpoint(const core::Workspace& workspace,
                                          const std::optional<config_io::ConfigFile>& config,
                                          std::optional<core::Language> language, std::string_view endpoint);

// Where a scan cut a reference's statement text (see scanner/text.hpp), the whole
// statement as its file under `root` writes it, so that the evidence shows what is
// written. Statements are taken in the evidence's order while the bytes of files
// looked at and the bytes the answer's references gain stay within `budget`
// together; a file outside the
// root, or one that no longer holds the text, leaves the text as the scan cut it.
inline constexpr std::size_t kWholeStatementBudget = 64 * 1024 * 1024;
void restore_whole_statements(core::DependencyEvidence& evidence, const std::filesystem::path& root,
                              std::size_t budget = kWholeStatementBudget);

// {"allowed", "rule", "cycle", "resolved_from", "resolved_to"}; "rule" is
// {"status": "checked", "verdict": {...}} or {"status": "no_rules_configured"}.
nlohmann::ordered_json to_ordered_json(const ImportCheck& check);

}  // namespace quillmesh::analysis
