#include "analysis/scan.hpp"

#include <utility>

#include "analysis/git.hpp"
#include "config_io/read.hpp"

namespace quillmesh::analysis {

AnalysisResult<ScanSettings> load_scan_settings(const std::filesystem::path& path, const IgnoreList& ignore_paths) {
    Result<std::optional<config_io::ConfigFile>> loaded = config_io::load_config(path);
    if (!loaded.ok()) return AnalysisError::config(loaded.message());
    ScanSettings settings;
    settings.config = std::move(loaded).value();
    settings.ignore_paths = config_io::merge_ignore_paths(ignore_paths, settings.config);
    return settings;
}

AnalysisResult<ScanContext> load_and_scan(const std::filesystem::path& path, std::optional<core::Language> language,
                                          IgnoreList ignore_paths, const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanSettings> settings = load_scan_settings(path, ignore_paths);
    if (!settings.ok()) return std::move(settings).error();
    AnalysisResult<core::Workspace> scanned =
        scan_with_ignores(path, language, std::move(settings->ignore_paths), factory);
    if (!scanned.ok()) return std::move(scanned).error();
    return ScanContext{std::move(scanned).value(), std::move(settings->config)};
}

AnalysisResult<core::Workspace> scan_with_ignores(const std::filesystem::path& path,
                                                  std::optional<core::Language> language, IgnoreList ignore_paths,
                                                  const scanner::ScannerFactory& factory) {
    scanner::ScanConfig config;
    config.packages = std::nullopt;
    config.ignore_paths = std::move(ignore_paths);
    config.include_tests = true;
    config.keep_external_references = false;
    Result<core::Workspace> scanned =
        language ? factory.scan_workspace_with_language(path, *language, config) : factory.scan_workspace(path, config);
    if (!scanned.ok()) return AnalysisError::scan(scanned.message());
    return std::move(scanned).value();
}

AnalysisResult<core::Workspace> scan_checkout(const std::filesystem::path& checkout, const std::string& prefix,
                                              std::optional<core::Language> language, IgnoreList ignore_paths,
                                              const scanner::ScannerFactory& factory) {
    AnalysisResult<core::Workspace> scanned =
        scan_with_ignores(checkout / prefix, language, std::move(ignore_paths), factory);
    if (scanned.ok()) return scanned;
    AnalysisError failure = std::move(scanned).error();
    failure.message = relative_to_live_checkouts(failure.message);
    return failure;
}

AnalysisResult<core::Workspace> scan_working_tree(const std::filesystem::path& path, const std::string& prefix,
                                                  std::optional<core::Language> language, IgnoreList ignore_paths,
                                                  const scanner::ScannerFactory& factory) {
    GitResult<PrivateCheckout> copy = PrivateCheckout::create(path, "the working tree");
    if (!copy.ok()) return AnalysisError::scan(git_error_text(copy.error()));
    if (auto failed = copy->copy_working_tree(path, prefix)) return AnalysisError::scan(git_error_text(*failed));
    return scan_checkout(copy->path(), prefix, language, std::move(ignore_paths), factory);
}

core::RuleConfig flat_rule_config(const config_io::ConfigFile& config, std::optional<core::Language> language) {
    core::RuleConfig top = config.rule_config();
    if (!top.layers.empty() || !top.rules.empty()) return top;
    if (language) return config.rule_config_for(core::language_id(*language));
    return top;
}

}  // namespace quillmesh::analysis
