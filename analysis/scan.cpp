/*
 * Turns a workspace directory into a tree of scanned blocks plus the configuration that applies to
 * it. Settings are read first because the scan needs the merged ignore list, and notes about
 * workspace paths come last because they need the scanned blocks. Each step returns at its first
 * failure, so a configuration that can't be loaded ends the run before a scanner starts. The scans
 * of a checkout and of a working-tree copy read no configuration: they take their options as given
 * and end in the same factory call as the plain scan.
 */
#include "analysis/scan.hpp"

#include <utility>

#include <fmt/format.h>

#include "analysis/endpoints.hpp"
#include "analysis/git.hpp"
#include "analysis/notes.hpp"
#include "config_io/read.hpp"
#include "scanner/paths.hpp"

namespace quillmesh::analysis {

AnalysisResult<ScanSettings> read_scan_settings(const std::filesystem::path& path, const IgnoreList& ignore_paths) {
    Result<std::optional<config_io::LoadedConfig>> loaded = config_io::load_checked_config(path);
    // Two outcomes are kept apart here: a result that is not ok is a failed load, while an ok
    // result with an empty optional means there was no file, and the settings keep their defaults.
    if (!loaded.ok()) return AnalysisError::config(loaded.message());
    ScanSettings settings;
    if (loaded->has_value()) {
        // The first star opens the result, the second the optional. The reference lets the parts
        // be moved out, so `loaded` must not be read after this block.
        config_io::LoadedConfig& found = **loaded;
        settings.config = std::move(found.checked.config);
        settings.config_file = found.file.string();
        settings.document = std::move(found.checked.document);
        settings.notes = std::move(found.checked.notes);
    }
    // Stays outside the branch so that the command line's entries survive when there is no file,
    // and after it because the merge reads `settings.config`.
    settings.ignore_paths = config_io::merge_ignore_paths(ignore_paths, settings.config);
    return settings;
}

AnalysisResult<ScanSettings> load_scan_settings(const std::filesystem::path& path, const IgnoreList& ignore_paths) {
    AnalysisResult<ScanSettings> settings = read_scan_settings(path, ignore_paths);
    // Warnings go out before any scan, so they appear even when the scan then fails.
    // `scan_with_settings` does not print these notes, so a caller that starts from
    // `read_scan_settings` gets none of them.
    if (settings.ok())
        for (const core::ConfigNote& note : settings->notes) warn(note.located(settings->config_file));
    return settings;
}

AnalysisResult<ScanContext> scan_with_settings(const std::filesystem::path& path, const ScanOptions& options,
                                               ScanSettings settings, const scanner::ScannerFactory& factory) {
    // Only the ignore list is moved out of `settings`; the configuration, its file name and its
    // document are still needed below. The list replaces the one in `options`, so it must already
    // be the merged one.
    AnalysisResult<core::Workspace> scanned =
        scan_with_ignores(path, options.with_ignore_paths(std::move(settings.ignore_paths)), factory);
    if (!scanned.ok()) return std::move(scanned).error();
    // Has to run before the next line moves the configuration away. A moved-from optional still
    // counts as filled, so the check in `warn_unmatched_paths` would not stop it from reading an
    // emptied configuration.
    warn_unmatched_paths(settings, *scanned, options.language, path);
    return ScanContext{std::move(scanned).value(), std::move(settings.config)};
}

void warn_unmatched_paths(const ScanSettings& settings, const core::Workspace& workspace,
                          std::optional<core::Language> language, const std::filesystem::path& directory) {
    if (!settings.config) return;
    for (const core::ConfigNote& note :
         unmatched_path_notes(*settings.config, settings.document, workspace, language, directory))
        warn(note.located(settings.config_file));
}

AnalysisResult<ScanContext> load_and_scan(const std::filesystem::path& path, const ScanOptions& options,
                                          const scanner::ScannerFactory& factory) {
    // The command line's list goes in unmerged and comes back merged inside the settings, so the
    // merge happens once.
    AnalysisResult<ScanSettings> settings = load_scan_settings(path, options.ignore_paths);
    if (!settings.ok()) return std::move(settings).error();
    return scan_with_settings(path, options, std::move(settings).value(), factory);
}

namespace {

// The notes about one rule set's workspace paths against the blocks of `workspace`.
void note_unmatched_paths(const core::RuleScope& scope, const core::TextDocument& document,
                          const core::Workspace& workspace, const std::filesystem::path& directory,
                          std::vector<core::ConfigNote>& notes) {
    // Every path is looked up along its segments; the whole index is built only to
    // name what a path that matches nothing probably means.
    std::optional<BlockIndex> index;
    for (const core::WrittenPath& path : core::written_paths(scope, document)) {
        if (path.path->empty() || names_a_block(workspace, *path.path)) continue;
        if (!index) index.emplace(workspace, directory);
        const std::string text = core::join_qualified_name(*path.path);
        // A slash is taken as a sign that the path was written as folders: `src/app` gets the
        // extra hint, `app::main` does not.
        const bool folders = text.find('/') != std::string::npos;
        notes.push_back(core::ConfigNote{
            path.line, path.column,
            fmt::format("workspace path `{}` of {} names no scanned building block{}{}", text, path.owner,
                        folders ? " (paths name blocks by qualified name, such as `pkg::module`, not by folder)" : "",
                        did_you_mean(index->probable(text), true)),
            false});
    }
}

}  // namespace

std::vector<core::ConfigNote> unmatched_path_notes(const config_io::ConfigFile& config,
                                                   const core::TextDocument& document, const core::Workspace& workspace,
                                                   std::optional<core::Language> language,
                                                   const std::filesystem::path& directory) {
    std::vector<core::ConfigNote> notes;
    const std::vector<core::RuleScope> scopes = core::rule_scopes(config);
    // Gives a pointer into `scopes`, valid as long as that vector lives, or null when no section
    // has the name. Scopes without a section name are passed over.
    const auto section = [&](std::string_view name) -> const core::RuleScope* {
        for (const core::RuleScope& scope : scopes)
            if (scope.section && *scope.section == name) return &scope;
        return nullptr;
    };
    if (const auto groups = workspace.groups()) {
        // Each group is checked as a workspace of its own children, so a path in its section
        // starts below the group: `app`, not `rust::app`. A group without a section gets no notes,
        // and the top level is not consulted.
        for (const core::BuildingBlock* group : *groups) {
            if (const core::RuleScope* scope = section(group->name))
                note_unmatched_paths(*scope, document, core::Workspace{group->children}, directory, notes);
        }
        return notes;
    }
    // Reads the first scope as the top level, so `rule_scopes` must return at least one scope and
    // put that one first.
    const core::RuleScope& top = scopes.front();
    // Makes the same choice as `flat_rule_config`. Change both together, or the warnings will be
    // about other rules than the ones that function returns.
    if (!top.layers->empty() || !top.rules->empty()) {
        note_unmatched_paths(top, document, workspace, directory, notes);
    } else if (language) {
        if (const core::RuleScope* scope = section(core::language_id(*language)))
            note_unmatched_paths(*scope, document, workspace, directory, notes);
    }
    return notes;
}

AnalysisResult<core::Workspace> scan_with_ignores(const std::filesystem::path& path, const ScanOptions& options,
                                                  const scanner::ScannerFactory& factory) {
    scanner::ScanConfig config;
    config.packages = std::nullopt;
    config.ignore_paths = options.ignore_paths;
    config.include_tests = true;
    config.keep_external_references = false;
    Result<core::Workspace> scanned = options.language
                                          ? factory.scan_workspace_with_language(path, *options.language, config)
                                          : factory.scan_workspace(path, config);
    if (!scanned.ok()) return AnalysisError::scan(scanned.message());
    return std::move(scanned).value();
}

AnalysisResult<core::Workspace> scan_checkout(const std::filesystem::path& checkout, const std::string& prefix,
                                              const std::filesystem::path& workspace, const ScanOptions& options,
                                              const scanner::ScannerFactory& factory) {
    const std::filesystem::path folder = checkout / prefix;
    // Never read again, but it must live until the scan below has finished, since the folder
    // stands under the workspace's name only during its lifetime.
    const scanner::FolderNameScope named(folder, scanner::directory_own_name(workspace));
    AnalysisResult<core::Workspace> scanned = scan_with_ignores(folder, options, factory);
    if (scanned.ok()) return scanned;
    AnalysisError failure = std::move(scanned).error();
    // Only the message is rewritten; the error keeps its kind, and with it the way it is reported.
    failure.message = relative_to_live_checkouts(failure.message);
    return failure;
}

AnalysisResult<core::Workspace> scan_working_tree(const std::filesystem::path& path, const std::string& prefix,
                                                  const ScanOptions& options, const scanner::ScannerFactory& factory) {
    GitResult<PrivateCheckout> copy = PrivateCheckout::create(path, "the working tree");
    if (!copy.ok()) return git_scan_error(copy.error());
    // A value here is the failure; an empty result means the copy succeeded.
    if (auto failed = copy->copy_working_tree(path, prefix)) return git_scan_error(*failed);
    // `copy` is destroyed only after this call has produced its result, so the checkout still
    // exists while it is scanned and while a failure's message is rewritten.
    return scan_checkout(copy->path(), prefix, path, options, factory);
}

core::RuleConfig flat_rule_config(const config_io::ConfigFile& config, std::optional<core::Language> language) {
    core::RuleConfig top = config.rule_config();
    // One layer or one rule is enough for the top level to win whole, layout included; nothing is
    // merged with the language's section.
    if (!top.layers.empty() || !top.rules.empty()) return top;
    if (language) return config.rule_config_for(core::language_id(*language));
    return top;
}

}  // namespace quillmesh::analysis
