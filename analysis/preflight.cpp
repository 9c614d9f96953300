#include "analysis/preflight.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "scanner/text.hpp"

namespace quillmesh::analysis {

namespace {

bool has_rules(const core::RuleConfig& rules) { return !rules.layers.empty() || !rules.rules.empty(); }

// ---- Paths, compared lexically -------------------------------------------------------

// The components of a '/'-separated path after lexical normalisation: empty and "."
// components dropped, ".." taking back the component before it (above the root of an
// absolute path there is nothing to take back). The views point into `text`.
struct LexicalPath {
    bool absolute = false;
    std::vector<std::string_view> components;

    bool operator==(const LexicalPath&) const = default;
};

// Into `out`, whose storage is reused: a search compares thousands of block paths.
void lexical_path(std::string_view text, LexicalPath& out) {
    out.components.clear();
    out.absolute = !text.empty() && text.front() == '/';
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            if (!out.components.empty() && out.components.back() != "..") {
                out.components.pop_back();
            } else if (!out.absolute) {
                out.components.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            out.components.push_back(part);
        }
        start = end + 1;
    }
}

LexicalPath lexical_path(std::string_view text) {
    LexicalPath out;
    lexical_path(text, out);
    return out;
}

// `path` without the leading components of `prefix`, when it starts with all of them.
bool strip_prefix(LexicalPath& path, const LexicalPath& prefix) {
    if (path.absolute != prefix.absolute || prefix.components.size() > path.components.size()) return false;
    for (std::size_t i = 0; i < prefix.components.size(); ++i)
        if (path.components[i] != prefix.components[i]) return false;
    path.components.erase(path.components.begin(),
                          path.components.begin() + static_cast<std::ptrdiff_t>(prefix.components.size()));
    path.absolute = false;
    return true;
}

// The workspace directory as given and as an absolute path, for stripping from texts.
struct DirectoryForms {
    std::string given;
    std::string absolute;
    LexicalPath given_path;
    LexicalPath absolute_path;

    explicit DirectoryForms(const std::filesystem::path& directory)
        : given(directory.string()),
          absolute(std::filesystem::absolute(directory).string()),
          given_path(lexical_path(given)),
          absolute_path(lexical_path(absolute)) {}

    // `text` relative to the workspace directory, when it starts with it, into `path`.
    void relative(std::string_view text, LexicalPath& path) const {
        lexical_path(text, path);
        if (path.absolute) {
            strip_prefix(path, absolute_path);
        } else if (!given_path.components.empty()) {
            strip_prefix(path, given_path);
        }
    }

    LexicalPath relative(std::string_view text) const {
        LexicalPath path;
        relative(text, path);
        return path;
    }
};

// Depth first, each block before its children, on an explicit stack (module trees
// can be deep): the qualified name of the first block whose path is `target`.
std::optional<std::string> find_block_by_path(const core::BuildingBlock& package, const DirectoryForms& directory,
                                              const LexicalPath& target) {
    struct Pending {
        const core::BuildingBlock* block;
        std::size_t depth;  // length of the name trail above the block
    };
    std::vector<std::string_view> trail;
    LexicalPath path;  // one buffer for every block's path
    auto is_target = [&](const std::string& block_path) {
        if (block_path.empty()) return false;
        directory.relative(block_path, path);
        return path == target;
    };
    std::vector<Pending> stack{{&package, 0}};
    while (!stack.empty()) {
        const Pending current = stack.back();
        stack.pop_back();
        trail.resize(current.depth);
        trail.push_back(current.block->name);
        if (is_target(current.block->path)) {
            std::string name;
            for (std::size_t i = 0; i < trail.size(); ++i) {
                if (i > 0) name += "::";
                name += trail[i];
            }
            return name;
        }
        const auto& children = current.block->children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({&*it, trail.size()});
    }
    return std::nullopt;
}

}  // namespace

// ---- Steps ---------------------------------------------------------------------------

std::vector<std::string> to_segments(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string_view piece : core::split_qualified_name(text)) {
        const std::string_view trimmed = core::trim_unicode_space(piece);
        if (!trimmed.empty()) out.emplace_back(trimmed);
    }
    return out;
}

AnalysisResult<core::RuleConfig> load_rule_config(const std::filesystem::path& path) {
    // The same road as every scan takes to the configuration, so a broken file gives the
    // same message and status here; the ignore lists play no part without a scan.
    AnalysisResult<ScanSettings> settings = load_scan_settings(path, std::nullopt);
    if (!settings.ok()) return std::move(settings).error();
    if (!settings->config) return core::RuleConfig{};
    return settings->config->merged_rule_config();
}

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
    const std::vector<const core::BuildingBlock*> packages = workspace.packages();
    // A name the tool itself prints starts with a package's name, and such names may
    // hold a '/' (Gradle units, scoped npm packages): they are taken as names before
    // the text is read as a path.
    const std::string_view head = text.substr(0, text.find("::"));
    for (const core::BuildingBlock* package : packages)
        if (core::same_package_name(package->name, head)) return std::string(text);
    const DirectoryForms forms(directory);
    const LexicalPath target = forms.relative(text);
    for (const core::BuildingBlock* package : packages)
        if (auto name = find_block_by_path(*package, forms, target)) return *name;
    if (text.find('/') != std::string_view::npos)
        return AnalysisError::plain(fmt::format(
            "`{}` looks like a file path, but no scanned building block has that path. Pass a path relative to the "
            "workspace root, or a `pkg::module` name.",
            text));
    return std::string(text);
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

AnalysisResult<ImportCheck> check_import(const std::filesystem::path& path, std::optional<core::Language> language,
                                         IgnoreList ignore_paths, std::string_view from, std::string_view to,
                                         const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanContext> scanned = load_and_scan(path, language, std::move(ignore_paths), factory);
    if (!scanned.ok()) return std::move(scanned).error();
    const core::Workspace& workspace = scanned->workspace;
    AnalysisResult<std::string> resolved_from = resolve_import_endpoint(workspace, path, from);
    if (!resolved_from.ok()) return std::move(resolved_from).error();
    AnalysisResult<std::string> resolved_to = resolve_import_endpoint(workspace, path, to);
    if (!resolved_to.ok()) return std::move(resolved_to).error();

    ImportCheck check;
    check.resolved_from = std::move(*resolved_from);
    check.resolved_to = std::move(*resolved_to);
    // The importing side's group decides which rules apply.
    const core::RuleConfig rules = rule_config_for_endpoint(workspace, scanned->config, language, check.resolved_from);
    if (has_rules(rules))
        check.rule = core::check_dependency(rules, to_segments(check.resolved_from), to_segments(check.resolved_to));
    check.cycle = core::would_create_cycle(workspace, check.resolved_from, check.resolved_to);
    check.allowed = (!check.rule || check.rule->allowed) && !check.cycle.creates_cycle;
    return check;
}

AnalysisResult<DependencyCheck> check_dependency(const std::filesystem::path& path, std::string_view from,
                                                 std::string_view to) {
    AnalysisResult<core::RuleConfig> rules = load_rule_config(path);
    if (!rules.ok()) return std::move(rules).error();
    AnalysisResult<core::WorkspacePath> from_path = resolve_endpoint(rules->layers, from);
    if (!from_path.ok()) return std::move(from_path).error();
    AnalysisResult<core::WorkspacePath> to_path = resolve_endpoint(rules->layers, to);
    if (!to_path.ok()) return std::move(to_path).error();

    DependencyCheck check;
    check.verdict = core::check_dependency(*rules, *from_path, *to_path);
    check.from = std::string(from);
    check.to = std::string(to);
    check.rules_configured = has_rules(*rules);
    return check;
}

AnalysisResult<PlacementReport> placement(const std::filesystem::path& path, std::string_view node) {
    AnalysisResult<core::RuleConfig> rules = load_rule_config(path);
    if (!rules.ok()) return std::move(rules).error();
    AnalysisResult<core::WorkspacePath> segments = resolve_endpoint(rules->layers, node);
    if (!segments.ok()) return std::move(segments).error();

    PlacementReport report;
    report.placement = core::resolve_placement(*rules, *segments);
    report.node = std::string(node);
    return report;
}

AnalysisResult<BlockContextReport> block_context(const std::filesystem::path& path,
                                                 std::optional<core::Language> language, IgnoreList ignore_paths,
                                                 std::string_view node, const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanContext> scanned = load_and_scan(path, language, std::move(ignore_paths), factory);
    if (!scanned.ok()) return std::move(scanned).error();
    AnalysisResult<std::string> resolved = resolve_import_endpoint(scanned->workspace, path, node);
    if (!resolved.ok()) return std::move(resolved).error();
    const core::RuleConfig rules = rule_config_for_endpoint(scanned->workspace, scanned->config, language, *resolved);

    BlockContextReport report;
    report.context = core::block_context(scanned->workspace, rules, *resolved);
    return report;
}

AnalysisResult<DependencyExplanation> explain_dependency(const std::filesystem::path& path,
                                                         std::optional<core::Language> language,
                                                         IgnoreList ignore_paths, std::string_view from,
                                                         std::string_view to, const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanContext> scanned = load_and_scan(path, language, std::move(ignore_paths), factory);
    if (!scanned.ok()) return std::move(scanned).error();
    AnalysisResult<std::string> resolved_from = resolve_import_endpoint(scanned->workspace, path, from);
    if (!resolved_from.ok()) return std::move(resolved_from).error();
    AnalysisResult<std::string> resolved_to = resolve_import_endpoint(scanned->workspace, path, to);
    if (!resolved_to.ok()) return std::move(resolved_to).error();

    DependencyExplanation explanation;
    explanation.evidence =
        core::collect_dependency_evidence(scanned->workspace, to_segments(*resolved_from), to_segments(*resolved_to));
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

AnalysisResult<CycleCheck> would_create_cycle(const std::filesystem::path& path, std::optional<core::Language> language,
                                              IgnoreList ignore_paths, std::string_view from, std::string_view to,
                                              const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanContext> scanned = load_and_scan(path, language, std::move(ignore_paths), factory);
    if (!scanned.ok()) return std::move(scanned).error();
    CycleCheck check;
    check.verdict = core::would_create_cycle(scanned->workspace, from, to);
    check.from = std::string(from);
    check.to = std::string(to);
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
