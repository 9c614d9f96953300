#pragma once

// The first step of every analysis service: find and read the workspace's
// configuration, merge the ignore lists, and scan the directory into a Workspace.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/error.hpp"
#include "config_io/types.hpp"
#include "core/ignore_list.hpp"
#include "core/language.hpp"
#include "core/validation/rules.hpp"
#include "core/workspace.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::analysis {

struct ScanContext {
    core::Workspace workspace;
    std::optional<config_io::ConfigFile> config;  // absent: the directory has no configuration file
};

using core::IgnoreList;

// What a scan of a workspace takes from its configuration file.
struct ScanSettings {
    std::optional<config_io::ConfigFile> config;  // absent: the directory has no configuration file
    IgnoreList ignore_paths;                      // the command line's entries, then the file's new ones
};

// Reads the configuration of `path` (none is not an error; an unreadable one is
// `AnalysisError::Config` with the reader's text) and merges the ignore lists. The
// first step of `load_and_scan`, and of the services that scan more than one tree
// with the configuration on disk.
AnalysisResult<ScanSettings> load_scan_settings(const std::filesystem::path& path, const IgnoreList& ignore_paths);

// `load_scan_settings`, then `scan_with_ignores` with the merged list: the one road
// from a workspace directory to its scan and configuration, for every command. The factory is a parameter so that tests
// can scan with scanners of their own.
AnalysisResult<ScanContext> load_and_scan(const std::filesystem::path& path, std::optional<core::Language> language,
                                          IgnoreList ignore_paths,
                                          const scanner::ScannerFactory& factory = scanner::ScannerFactory());

// The scan alone, with the ignore list exactly as given: every package, tests included,
// references to outside packages dropped. A failure is `AnalysisError::Scan`.
AnalysisResult<core::Workspace> scan_with_ignores(const std::filesystem::path& path,
                                                  std::optional<core::Language> language, IgnoreList ignore_paths,
                                                  const scanner::ScannerFactory& factory = scanner::ScannerFactory());

// `scan_with_ignores` of the folder `prefix` (repository-relative, "" or '/'-ended) of a
// temporary checkout that is alive: a failure's message names repository paths and the
// checkout's place (see `relative_to_live_checkouts`), never the checkout's folder.
AnalysisResult<core::Workspace> scan_checkout(const std::filesystem::path& checkout, const std::string& prefix,
                                              std::optional<core::Language> language, IgnoreList ignore_paths,
                                              const scanner::ScannerFactory& factory = scanner::ScannerFactory());

// `scan_checkout` of the working tree's folder `path` (at `prefix`, as `path_in_repo`
// gives it) as a commit of it would hold it, for a comparison with a revision: the
// revision's side holds only what git tracks, so a file git ignores (generated code, a
// local build) would otherwise count as new. Scanned in a copy that is gone again
// when this returns; messages name the working tree's files "at the working tree".
AnalysisResult<core::Workspace> scan_working_tree(const std::filesystem::path& path, const std::string& prefix,
                                                  std::optional<core::Language> language, IgnoreList ignore_paths,
                                                  const scanner::ScannerFactory& factory = scanner::ScannerFactory());

// The rule set of a workspace without language groups: the top level when it has a
// layer or a rule, else the `workspaces` section named by the language's id (the top
// level's layout dropped), else the (empty) top level.
core::RuleConfig flat_rule_config(const config_io::ConfigFile& config, std::optional<core::Language> language);

}  // namespace quillmesh::analysis
