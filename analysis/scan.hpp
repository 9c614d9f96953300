#pragma once

// The first step of every analysis service: find and read the workspace's
// configuration, merge the ignore lists, and scan the directory into a Workspace.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/error.hpp"
#include "config_io/types.hpp"
#include "core/config_check.hpp"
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

// What a command asks of a scan, carried as one record from the command line through
// the services to the scanner factory. An option that changes what a scan gives is a
// field here, read from the command line where the record is made, and applied in
// `scan_with_ignores`, the one place every scan goes through.
struct ScanOptions {
    std::optional<core::Language> language;  // absent: every language detected below the root
    IgnoreList ignore_paths;                 // the command line's; merged with the configuration's before a scan

    // The same options with the ignore list the scan uses (the merged one).
    ScanOptions with_ignore_paths(IgnoreList merged) const {
        ScanOptions options = *this;
        options.ignore_paths = std::move(merged);
        return options;
    }
};

// What a scan of a workspace takes from its configuration file.
struct ScanSettings {
    std::optional<config_io::ConfigFile> config;  // absent: the directory has no configuration file
    IgnoreList ignore_paths;                      // the command line's entries, then the file's new ones
    // The file the configuration was read from, and its text's tree: the notes that
    // need the scan (workspace paths that name no block) take their places from it.
    std::string config_file;
    core::TextDocument document;
    // Mistakes that reading skipped or accepted (core/config_check.hpp).
    std::vector<core::ConfigNote> notes;
};

// Reads the configuration of `path` (none is not an error; an unreadable one is
// `AnalysisError::Config` with the reader's text) and merges the ignore lists. Writes
// nothing: the history reads the configurations of old commits through it.
AnalysisResult<ScanSettings> read_scan_settings(const std::filesystem::path& path, const IgnoreList& ignore_paths);

// `read_scan_settings`, then a WARN per note about the configuration (analysis/notes.hpp).
// The first step of `load_and_scan`, and of the services that scan more than one
// tree, or none, with the configuration on disk.
AnalysisResult<ScanSettings> load_scan_settings(const std::filesystem::path& path, const IgnoreList& ignore_paths);

// `scan_with_ignores` with the settings' merged list, then a WARN for every workspace
// path of the rule sets that apply to this scan (those `validate` takes) that names no
// scanned block.
AnalysisResult<ScanContext> scan_with_settings(const std::filesystem::path& path, const ScanOptions& options,
                                               ScanSettings settings,
                                               const scanner::ScannerFactory& factory = scanner::ScannerFactory());

// A WARN for every workspace path of `settings`' configuration, in the rule sets that
// apply to `workspace` (see `unmatched_path_notes`), that names no block of it.
void warn_unmatched_paths(const ScanSettings& settings, const core::Workspace& workspace,
                          std::optional<core::Language> language, const std::filesystem::path& directory);

// `load_scan_settings`, then `scan_with_settings`: the one road from a workspace
// directory to its scan and configuration, for every command. The factory is a
// parameter so that tests can scan with scanners of their own.
AnalysisResult<ScanContext> load_and_scan(const std::filesystem::path& path, const ScanOptions& options,
                                          const scanner::ScannerFactory& factory = scanner::ScannerFactory());

// The notes about workspace paths of `config` that name no block of `workspace`, for
// the rule sets that apply to it: per language group the section of the group's name;
// without groups the rule set of `flat_rule_config`.
std::vector<core::ConfigNote> unmatched_path_notes(const config_io::ConfigFile& config,
                                                   const core::TextDocument& document, const core::Workspace& workspace,
                                                   std::optional<core::Language> language,
                                                   const std::filesystem::path& directory);

// The scan alone, with the options' ignore list exactly as given: every package, tests
// included, references to outside packages dropped. A failure is `AnalysisError::Scan`.
AnalysisResult<core::Workspace> scan_with_ignores(const std::filesystem::path& path, const ScanOptions& options,
                                                  const scanner::ScannerFactory& factory = scanner::ScannerFactory());

// `scan_with_ignores` of the folder `prefix` (repository-relative, "" or '/'-ended) of a
// temporary checkout that is alive: a failure's message names repository paths and the
// checkout's place (see `relative_to_live_checkouts`), never the checkout's folder.
// That folder stands for `workspace`, and takes its name wherever a scanner names a
// block after its folder (scanner::FolderNameScope): both sides of a comparison then
// name such a block alike, and alike with a scan of `workspace` itself.
AnalysisResult<core::Workspace> scan_checkout(const std::filesystem::path& checkout, const std::string& prefix,
                                              const std::filesystem::path& workspace, const ScanOptions& options,
                                              const scanner::ScannerFactory& factory = scanner::ScannerFactory());

// `scan_checkout` of the working tree's folder `path` (at `prefix`, as `path_in_repo`
// gives it) as a commit of it would hold it, for a comparison with a revision: the
// revision's side holds only what git tracks, so a file git ignores (generated code, a
// local build) would otherwise count as new. Scanned in a copy that is gone again
// when this returns; messages name the working tree's files "at the working tree".
AnalysisResult<core::Workspace> scan_working_tree(const std::filesystem::path& path, const std::string& prefix,
                                                  const ScanOptions& options,
                                                  const scanner::ScannerFactory& factory = scanner::ScannerFactory());

// The rule set of a workspace without language groups: the top level when it has a
// layer or a rule, else the `workspaces` section named by the language's id (the top
// level's layout dropped), else the (empty) top level.
core::RuleConfig flat_rule_config(const config_io::ConfigFile& config, std::optional<core::Language> language);

}  // namespace quillmesh::analysis
