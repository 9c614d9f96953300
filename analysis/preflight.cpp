#include "analysis/preflight.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "scanner/detection.hpp"
#include "scanner/text.hpp"

namespace quillmesh::analysis {

namespace {

bool has_rules(const core::RuleConfig& rules) { return !rules.layers.empty() || !rules.rules.empty(); }

struct Endpoints {
    std::string from;
    std::string to;
    core::EndpointReach reach;  // a file beside the folder of its name stands for its own code
};

// Both ends of a proposed dependency read against one index of the scan, `from` first.
AnalysisResult<Endpoints> resolve_both(const core::Workspace& workspace, const std::filesystem::path& directory,
                                       std::string_view from, std::string_view to,
                                       bool package_may_be_left_out = false) {
    const BlockIndex index(workspace, directory);
    AnalysisResult<std::string> resolved_from = resolve_block_endpoint(workspace, index, from, package_may_be_left_out);
    if (!resolved_from.ok()) return std::move(resolved_from).error();
    AnalysisResult<std::string> resolved_to = resolve_block_endpoint(workspace, index, to, package_may_be_left_out);
    if (!resolved_to.ok()) return std::move(resolved_to).error();
    return Endpoints{std::move(*resolved_from),
                     std::move(*resolved_to),
                     {endpoint_names_own_code(workspace, index, from), endpoint_names_own_code(workspace, index, to)}};
}

// The endpoints of the configuration's own questions (check-dependency, placement).
// They are answered from the configuration alone, as such questions are asked often
// (a hook asks them on every commit) and a scan of a large repository costs seconds:
// a layer name, a qualified name (one with a "::", a scoped npm package's name, or one
// whose first segment begins a workspace path the configuration writes), and a text
// that names no file or folder of the workspace. A path of a file or folder is read
// the way the scanning questions read it, which takes a scan: `crates/api` then names
// the package in crates/api, as it does for `validate`. A folder that no scanner
// recognises holds no block to read a text against; there a text is read as a
// workspace path as written.
struct ConfigEndpoints {
    core::RuleConfig rules;
    std::vector<core::WorkspacePath> paths;  // one per text
    std::vector<std::string> shown;          // as typed, or a path by the block's qualified name
};

enum class Reading : std::uint8_t {
    Configuration,  // answered from the configuration
    Place,          // a file or folder of the workspace: its block, which the scan gives
    MissingPath,    // a path that names nothing: no block can have it
};

// `@scope/name`, as npm names a scoped package.
bool is_scoped_package_name(std::string_view text) {
    const std::size_t slash = text.find('/');
    return text.size() > 1 && text.front() == '@' && slash != std::string_view::npos && slash > 1 &&
           slash + 1 < text.size() && text.find('/', slash + 1) == std::string_view::npos;
}

// How the configuration's questions read `text` (see above).
Reading reading_of(const core::RuleConfig& rules, const std::filesystem::path& directory, std::string_view text) {
    for (const core::Layer& layer : rules.layers)
        if (layer.name == text) return Reading::Configuration;
    const std::vector<std::string> segments = to_segments(text);
    if (segments.empty()) return Reading::Configuration;  // no name at all: the configuration's error says so
    // A '/' is part of a qualified name (a scoped npm package, a Gradle unit) or of a
    // path; a "::" only of a name.
    if (text.find("::") != std::string_view::npos || is_scoped_package_name(text)) return Reading::Configuration;
    const bool slash = text.find('/') != std::string_view::npos;
    const auto begins_with_head = [&](const core::WorkspacePath& path) {
        return !path.empty() && core::same_package_name(path.front(), segments.front());
    };
    if (!slash) {
        for (const core::Layer& layer : rules.layers)
            if (std::any_of(layer.workspace_paths.begin(), layer.workspace_paths.end(), begins_with_head))
                return Reading::Configuration;
        for (const core::DependencyRule& rule : rules.rules)
            for (const core::DependencySelector* selector : {&rule.from, &rule.to})
                if (selector->workspace_path && begins_with_head(*selector->workspace_path))
                    return Reading::Configuration;
    }
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(directory / std::string(text), ec)))
        return Reading::Place;
    return slash ? Reading::MissingPath : Reading::Configuration;
}

AnalysisResult<ConfigEndpoints> config_endpoints(const std::filesystem::path& path, const ScanOptions& options,
                                                 const std::vector<std::string_view>& texts,
                                                 const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanSettings> settings = load_scan_settings(path, options.ignore_paths);
    if (!settings.ok()) return std::move(settings).error();
    ConfigEndpoints out;
    if (settings->config) out.rules = settings->config->merged_rule_config();
    std::optional<ScanContext> scanned;
    std::optional<BlockIndex> index;
    std::optional<bool> scannable;
    for (const std::string_view text : texts) {
        const Reading reading = reading_of(out.rules, path, text);
        if (reading != Reading::Configuration && !scannable) {
            // Asked even with -l: a folder with no sources at all is a question about
            // the configuration alone, whichever language was named.
            const Result<std::vector<core::Language>> detected = scanner::detect_available_languages(path);
            scannable = !detected.ok() || !detected->empty();
        }
        if (reading == Reading::Configuration || !*scannable) {
            AnalysisResult<core::WorkspacePath> segments = resolve_endpoint(out.rules.layers, text);
            if (!segments.ok()) return std::move(segments).error();
            out.paths.push_back(std::move(*segments));
            out.shown.emplace_back(text);
            continue;
        }
        if (reading == Reading::MissingPath) return no_block_at_path(text, std::string());
        if (!index) {
            AnalysisResult<ScanContext> context = scan_with_settings(path, options, *settings, factory);
            if (!context.ok()) return std::move(context).error();
            scanned = std::move(context).value();
            index.emplace(scanned->workspace, path);
        }
        AnalysisResult<std::string> name = resolve_block_endpoint(scanned->workspace, *index, text);
        if (!name.ok()) return std::move(name).error();
        out.paths.push_back(to_segments(*name));
        out.shown.push_back(std::move(*name));
    }
    return out;
}

}  // namespace

// ---- Steps ---------------------------------------------------------------------------

AnalysisResult<core::WorkspacePath> resolve_endpoint(const std::vector<core::Layer>& layers, std::string_view text) {
    for (const core::Layer& layer : layers) {
        if (layer.name != text) continue;
        if (!layer.workspace_paths.empty() && !layer.workspace_paths.front().empty())
            return layer.workspace_paths.front();
        return AnalysisError::plain(fmt::format("Layer `{}` has no workspace paths, so it cannot be resolved.", text));
    }
    std::vector<std::string> segments = to_segments(text);
    if (segments.empty())
        return AnalysisError::plain(
            fmt::format("`{}` is not a valid workspace path (expected something like `apps::web`).", text));
    return segments;
}

AnalysisResult<std::string> resolve_import_endpoint(const core::Workspace& workspace,
                                                    const std::filesystem::path& directory, std::string_view text) {
    return resolve_block_endpoint(workspace, BlockIndex(workspace, directory), text);
}

core::RuleConfig rule_config_for_endpoint(const core::Workspace& workspace,
                                          const std::optional<config_io::ConfigFile>& config,
                                          std::optional<core::Language> language, std::string_view endpoint) {
    if (!config) return core::RuleConfig{};
    const auto groups = workspace.groups();
    if (!groups) return flat_rule_config(*config, language);
    const std::string head(endpoint.substr(0, endpoint.find("::")));
    for (const core::BuildingBlock* group : *groups) {
        const core::Workspace members{group->children};
        if (members.package_names().count(head) != 0) return config->rule_config_for(group->name);
    }
    return core::RuleConfig{};
}

// ---- Services ------------------------------------------------------------------------

AnalysisResult<ImportCheck> check_import(const std::filesystem::path& path, const ScanOptions& options,
                                         std::string_view from, std::string_view to,
                                         const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanContext> scanned = load_and_scan(path, options, factory);
    if (!scanned.ok()) return std::move(scanned).error();
    const core::Workspace& workspace = scanned->workspace;
    AnalysisResult<Endpoints> resolved = resolve_both(workspace, path, from, to);
    if (!resolved.ok()) return std::move(resolved).error();

    ImportCheck check;
    check.resolved_from = std::move(resolved->from);
    check.resolved_to = std::move(resolved->to);
    // The importing side's group decides which rules apply.
    const core::RuleConfig rules =
        rule_config_for_endpoint(workspace, scanned->config, options.language, check.resolved_from);
    if (has_rules(rules))
        check.rule = core::check_dependency(rules, to_segments(check.resolved_from), to_segments(check.resolved_to));
    check.cycle = core::would_create_cycle(workspace, check.resolved_from, check.resolved_to);
    check.allowed = (!check.rule || check.rule->allowed) && !check.cycle.creates_cycle;
    if (scanned->config) {
        RuleCoverage coverage = rule_coverage(workspace, *scanned->config, options.language);
        check.rules_not_applied = coverage.checks_nothing();
        if (check.rules_not_applied) check.rule_sources = std::move(coverage.sources);
    }
    return check;
}

AnalysisResult<DependencyCheck> check_dependency(const std::filesystem::path& path, const ScanOptions& options,
                                                 std::string_view from, std::string_view to,
                                                 const scanner::ScannerFactory& factory) {
    AnalysisResult<ConfigEndpoints> endpoints = config_endpoints(path, options, {from, to}, factory);
    if (!endpoints.ok()) return std::move(endpoints).error();

    DependencyCheck check;
    check.verdict = core::check_dependency(endpoints->rules, endpoints->paths[0], endpoints->paths[1]);
    check.from = std::move(endpoints->shown[0]);
    check.to = std::move(endpoints->shown[1]);
    check.rules_configured = has_rules(endpoints->rules);
    return check;
}

AnalysisResult<PlacementReport> placement(const std::filesystem::path& path, const ScanOptions& options,
                                          std::string_view node, const scanner::ScannerFactory& factory) {
    AnalysisResult<ConfigEndpoints> endpoints = config_endpoints(path, options, {node}, factory);
    if (!endpoints.ok()) return std::move(endpoints).error();

    PlacementReport report;
    report.placement = core::resolve_placement(endpoints->rules, endpoints->paths[0]);
    report.node = std::move(endpoints->shown[0]);
    return report;
}

AnalysisResult<BlockContextReport> block_context(const std::filesystem::path& path, const ScanOptions& options,
                                                 std::string_view node, const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanContext> scanned = load_and_scan(path, options, factory);
    if (!scanned.ok()) return std::move(scanned).error();
    const BlockIndex index(scanned->workspace, path);
    AnalysisResult<std::string> resolved = resolve_block_endpoint(scanned->workspace, index, node);
    if (!resolved.ok()) return std::move(resolved).error();
    const core::RuleConfig rules =
        rule_config_for_endpoint(scanned->workspace, scanned->config, options.language, *resolved);

    BlockContextReport report;
    report.context = core::block_context(scanned->workspace, rules, *resolved,
                                         endpoint_names_own_code(scanned->workspace, index, node));
    return report;
}

AnalysisResult<DependencyExplanation> explain_dependency(const std::filesystem::path& path, const ScanOptions& options,
                                                         std::string_view from, std::string_view to,
                                                         const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanContext> scanned = load_and_scan(path, options, factory);
    if (!scanned.ok()) return std::move(scanned).error();
    // The evidence takes endpoints with their package segment left out, too.
    AnalysisResult<Endpoints> resolved = resolve_both(scanned->workspace, path, from, to, true);
    if (!resolved.ok()) return std::move(resolved).error();

    DependencyExplanation explanation;
    explanation.evidence = core::collect_dependency_evidence(scanned->workspace, to_segments(resolved->from),
                                                             to_segments(resolved->to), resolved->reach);
    restore_whole_statements(explanation.evidence, path);
    return explanation;
}

void restore_whole_statements(core::DependencyEvidence& evidence, const std::filesystem::path& root,
                              std::size_t budget) {
    // Each cut statement once, with the references that carry it.
    struct Cut {
        const core::SourceLocation* first = nullptr;
        std::vector<core::SourceLocation*> locations;
    };
    std::vector<Cut> cuts;
    std::map<std::tuple<std::string_view, std::uint64_t, std::string_view>, std::size_t> index;
    for (core::EvidenceReference& reference : evidence.references) {
        if (!reference.location || !reference.location->statement.ends_with(scanner::kStatementCutMarker)) continue;
        core::SourceLocation& at = *reference.location;
        const auto [found, added] = index.try_emplace({at.file, at.line, at.statement}, cuts.size());
        if (added) cuts.push_back(Cut{&at, {}});
        cuts[found->second].locations.push_back(&at);
    }
    // Only files the scan read below the root, each read once.
    struct File {
        std::string text;
        std::optional<scanner::LineIndex> lines;
    };
    std::map<std::string, std::optional<File>, std::less<>> files;
    const auto file_of = [&](const std::string& name) -> std::optional<File>& {
        auto it = files.find(name);
        if (it != files.end()) return it->second;
        std::optional<File> file;
        const std::filesystem::path relative(name);
        const bool inside =
            !relative.empty() && relative.is_relative() &&
            std::none_of(relative.begin(), relative.end(), [](const auto& part) { return part == ".."; });
        if (inside) {
            auto read = scanner::read_text_file(root / relative);
            if (read) file.emplace(File{std::move(read).value(), std::nullopt});
        }
        return files.emplace(name, std::move(file)).first->second;
    };
    // What the answer may spend: bytes of its files looked at, and bytes its
    // references gain.
    std::size_t left = budget;
    for (Cut& cut : cuts) {
        if (left == 0) break;
        std::optional<File>& file = file_of(cut.first->file);
        if (!file) continue;
        if (!file->lines) file->lines.emplace(file->text);
        std::size_t looked = 0;
        std::optional<std::string> whole = scanner::whole_statement(file->text, file->lines->line(cut.first->line),
                                                                    cut.first->statement, left, &looked);
        left -= std::min(looked, left);
        if (!whole || whole->size() > left / cut.locations.size()) continue;
        left -= whole->size() * cut.locations.size();
        for (core::SourceLocation* location : cut.locations) location->statement = *whole;
    }
}

AnalysisResult<CycleCheck> would_create_cycle(const std::filesystem::path& path, const ScanOptions& options,
                                              std::string_view from, std::string_view to,
                                              const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanContext> scanned = load_and_scan(path, options, factory);
    if (!scanned.ok()) return std::move(scanned).error();
    AnalysisResult<Endpoints> resolved = resolve_both(scanned->workspace, path, from, to);
    if (!resolved.ok()) return std::move(resolved).error();
    CycleCheck check;
    check.verdict = core::would_create_cycle(scanned->workspace, resolved->from, resolved->to);
    check.from = std::move(resolved->from);
    check.to = std::move(resolved->to);
    return check;
}

nlohmann::ordered_json to_ordered_json(const ImportCheck& check) {
    nlohmann::ordered_json rule = nlohmann::ordered_json::object();
    if (check.rule) {
        rule["status"] = "checked";
        rule["verdict"] = core::to_ordered_json(*check.rule);
    } else {
        rule["status"] = "no_rules_configured";
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["allowed"] = check.allowed;
    out["rule"] = std::move(rule);
    out["cycle"] = core::to_ordered_json(check.cycle);
    out["resolved_from"] = check.resolved_from;
    out["resolved_to"] = check.resolved_to;
    return out;
}

}  // namespace quillmesh::analysis
