/*
 * Turns the texts and numbers the page passes into native values, runs the analyses on them and
 * writes the results back as JSON text. The overloads that take workspace text read it and forward
 * to the ones that take a Workspace, so both ways share one implementation; filtering likewise
 * reads first and leaves the work to filter_page_workspace. Bad input comes back as a failed
 * Result with a prefix naming the text at fault. The workspace is read before the configuration,
 * so when both are bad the workspace error is the one reported.
 */
#include "core/page/page_api.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/block_context.hpp"
#include "core/config_file.hpp"
#include "core/layer_inference.hpp"
#include "core/page/log_sink.hpp"
#include "core/validation/circles.hpp"
#include "core/validation/cut_set.hpp"
#include "core/validation/validator.hpp"
#include "core/workspace_filtering.hpp"
#include "core/workspace_reader.hpp"

namespace quillmesh::core {
namespace {

// The rule set of the configuration the page holds ("null": none).
Result<RuleConfig> read_rules(std::string_view text) {
    // The two layers answer different questions: the Result says whether the text could be read,
    // the optional inside it whether it held a configuration.
    Result<std::optional<ConfigFile>> config = read_json<std::optional<ConfigFile>>(text);
    if (!config) {
        log_line("Failed to parse config JSON: " + config.message());
        return Result<RuleConfig>::failure("Invalid config JSON: " + config.message());
    }
    // null leads to a default RuleConfig, so callers go on with the same steps and need no
    // separate path for a missing configuration.
    if (!config->has_value()) return RuleConfig{};
    return (*config)->rule_config();
}

// reference_count is written beside the locations and not taken from their number, as references
// without a location still count: one such reference gives a count of 1 and an empty list.
// loops_broken goes out under the key cycles_broken.
nlohmann::ordered_json cut_json(const CutSuggestion& cut) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["from"] = cut.from;
    out["to"] = cut.to;
    out["cycles_broken"] = cut.loops_broken;
    out["reference_count"] = cut.reference_count;
    nlohmann::ordered_json locations = nlohmann::ordered_json::array();
    for (const SourceLocation& location : cut.locations) locations.push_back(to_ordered_json(location));
    out["locations"] = std::move(locations);
    return out;
}

}  // namespace

// Logs the reader's bare message and returns it with the prefix added. Callers pass the error on
// as it is, so the prefix is put on once.
Result<Workspace> read_page_workspace(std::string_view workspace_json) {
    Result<Workspace> workspace = workspace_from_json(workspace_json);
    if (!workspace) {
        log_line("Failed to parse workspace JSON: " + workspace.message());
        return Result<Workspace>::failure("Invalid workspace JSON: " + workspace.message());
    }
    return workspace;
}

std::optional<std::uint64_t> script_count(double value) {
    // Written as a negated >= because ordered comparisons with NaN are false: a test for value < 0
    // would let NaN through to the cast, which is undefined for it. The upper bound drops infinity
    // too and keeps the cast within 64 bits. So 2.7 gives 2, 0 gives 0, and -0.5 gives no count
    // rather than 0.
    if (!(value >= 0.0) || value >= kScriptNoLimit) return std::nullopt;
    return static_cast<std::uint64_t>(std::floor(value));
}

Result<std::string> validate_workspace_wasm(const Workspace& workspace, std::string_view config_json) {
    Result<RuleConfig> rules = read_rules(config_json);
    if (!rules) return rules.error();
    const ValidationResult validation = find_rule_violations(workspace, *rules);
    // The circle search does not take the rules, so tangles are reported with a null configuration
    // as well.
    const CircleValidationResult circles = find_circular_deps(workspace);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    nlohmann::ordered_json violations = nlohmann::ordered_json::array();
    for (const RuleViolation& violation : validation.violations) violations.push_back(to_ordered_json(violation));
    out["rule_violations"] = std::move(violations);
    nlohmann::ordered_json tangles = nlohmann::ordered_json::array();
    for (const CircularDependency& tangle : circles.circular_dependencies) {
        // The cuts are added to the finished entry, which puts suggested_cuts after the tangle's
        // own keys.
        nlohmann::ordered_json entry = to_ordered_json(tangle);
        nlohmann::ordered_json cuts = nlohmann::ordered_json::array();
        for (const CutSuggestion& cut : suggest_cuts(tangle)) cuts.push_back(cut_json(cut));
        entry["suggested_cuts"] = std::move(cuts);
        tangles.push_back(std::move(entry));
    }
    out["circular_dependencies"] = std::move(tangles);
    return dump_json(out);
}

Result<std::string> validate_workspace_wasm(std::string_view workspace_json, std::string_view config_json) {
    Result<Workspace> workspace = read_page_workspace(workspace_json);
    if (!workspace) return workspace.error();
    return validate_workspace_wasm(*workspace, config_json);
}

Result<std::string> filter_workspace_wasm(std::string_view workspace_json, std::string_view selected_packages_json,
                                          double min_loc, double max_loc, double depth) {
    Result<Workspace> workspace = read_page_workspace(workspace_json);
    if (!workspace) return workspace.error();
    Result<Workspace> filtered = filter_page_workspace(*workspace, selected_packages_json, min_loc, max_loc, depth);
    if (!filtered) return filtered.error();
    return to_json_compact(*filtered);
}

Result<Workspace> filter_page_workspace(const Workspace& workspace, std::string_view selected_packages_json,
                                        double min_loc, double max_loc, double depth) {
    Result<std::vector<std::string>> selected = read_json<std::vector<std::string>>(selected_packages_json);
    // Unlike a bad workspace or configuration this is not logged here; the caller gets the message
    // alone.
    if (!selected) return Result<Workspace>::failure("Invalid selected packages JSON: " + selected.message());
    WorkspaceFilterConfig filter;
    filter.selected_packages = std::move(*selected);
    // An absent limit and a limit of 0 are different: a depth of -1 leaves the tree whole, while 0
    // cuts the children off the roots.
    filter.min_loc = script_count(min_loc);
    filter.max_loc = script_count(max_loc);
    filter.max_depth = script_count(depth);
    return filter_workspace(workspace, filter);
}

Result<std::string> block_context_wasm(const Workspace& workspace, std::string_view config_json,
                                       std::string_view block_path) {
    // A bad configuration fails here, before the block path is looked at.
    Result<RuleConfig> rules = read_rules(config_json);
    if (!rules) return rules.error();
    return dump_json(to_ordered_json(block_context(workspace, *rules, block_path)));
}

Result<std::string> block_context_wasm(std::string_view workspace_json, std::string_view config_json,
                                       std::string_view block_path) {
    Result<Workspace> workspace = read_page_workspace(workspace_json);
    if (!workspace) return workspace.error();
    return block_context_wasm(*workspace, config_json, block_path);
}

Result<std::string> suggest_layers_wasm(const Workspace& workspace, std::string_view config_json) {
    // A null configuration is enough here too: the suggestion then works from the default rules.
    Result<RuleConfig> rules = read_rules(config_json);
    if (!rules) return rules.error();
    return dump_json(to_ordered_json(suggest_layers(workspace, *rules)));
}

Result<std::string> suggest_layers_wasm(std::string_view workspace_json, std::string_view config_json) {
    Result<Workspace> workspace = read_page_workspace(workspace_json);
    if (!workspace) return workspace.error();
    return suggest_layers_wasm(*workspace, config_json);
}

}  // namespace quillmesh::core
