#pragma once

// The architecture services: the summary of a workspace (optionally scoped to a saved
// or built-in graph view) with the parts of its document, and the layer suggestion.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/error.hpp"
#include "analysis/scan.hpp"
#include "config_io/types.hpp"
#include "core/architecture_view.hpp"
#include "core/hotspots.hpp"
#include "core/language.hpp"
#include "core/layer_inference.hpp"
#include "core/views.hpp"
#include "core/workspace.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::analysis {

// One summarised workspace, or one language group of it, with what its part of the
// document shows besides the summary.
struct ArchitecturePart {
    std::optional<std::string> label;  // the group's heading; absent without groups
    core::ArchitectureView view;
    core::Hotspots hotspots;
    std::size_t tangles = 0;
    std::vector<core::SavedView> saved_views;
    std::vector<core::SavedView> builtin_views;  // those no saved view replaces
};

struct ArchitectureReport {
    core::ArchitectureView view;  // what the JSON form writes
    std::vector<ArchitecturePart> parts;
    std::optional<std::string> view_name;
};

// The whole document: "# Architecture", then each part.
std::string render_markdown(const ArchitectureReport& report);

struct SuggestLayersReport {
    core::LayerSuggestionResult result;
    // With several languages, `validate` reads each language group's layers and rules
    // from the `workspaces` section of its name: the suggestion is then made per group,
    // for that section, here in group order (and `result` is not used).
    std::vector<std::pair<std::string, core::LayerSuggestionResult>> sections;
};

// Depths beyond this show nothing more and are clamped.
inline constexpr std::uint32_t kMaxArchitectureDepth = 4;

// Whether a view's name matches a requested one: equal once ASCII letters are folded
// to lower case.
bool view_name_matches(std::string_view name, std::string_view requested);

// The built-in views whose names no saved view takes: a saved view of the same name
// replaces the built-in one.
std::vector<core::SavedView> builtin_views_besides(std::vector<core::SavedView> builtin,
                                                   const std::vector<core::SavedView>& saved);

// Without a view name: every package down to `depth` (capped, 0 when absent). With one:
// the first matching saved view, else built-in view, with the depth given here (or the
// view's own) capped; an unknown name lists the saved, then the built-in names.
AnalysisResult<core::ArchitectureView> scoped_summary(const core::Workspace& workspace, const core::RuleConfig& rules,
                                                      const std::vector<core::SavedView>& saved,
                                                      const std::vector<core::SavedView>& builtin,
                                                      std::optional<std::uint8_t> depth,
                                                      const std::optional<std::string>& view_name);

// The "Views" section: saved views, then built-in ones, with their tags and the hint.
std::string views_markdown(const std::vector<core::SavedView>& saved, const std::vector<core::SavedView>& builtin,
                           const std::optional<std::string>& view_name);

// The "Circular dependencies" section, or nothing without tangles.
std::string tangles_markdown(std::size_t tangles);

// The report of an already scanned workspace; `config` is the empty configuration when
// the directory has none. Language groups are summarised one by one under
// "# Workspace: ..." headings, each with its own section's rules and views.
AnalysisResult<ArchitectureReport> architecture_report(const core::Workspace& workspace,
                                                       const config_io::ConfigFile& config,
                                                       std::optional<core::Language> language,
                                                       std::optional<std::uint8_t> depth,
                                                       const std::optional<std::string>& view_name);

// `load_and_scan`, then `architecture_report`.
AnalysisResult<ArchitectureReport> architecture_with_view(
    const std::filesystem::path& path, const ScanOptions& options, std::optional<std::uint8_t> depth,
    const std::optional<std::string>& view_name, const scanner::ScannerFactory& factory = scanner::ScannerFactory());

// `load_and_scan`, then layer inference over the whole workspace; only the top-level
// layers of the configuration are looked at, to warn that they would be replaced.
AnalysisResult<SuggestLayersReport> suggest_layers(const std::filesystem::path& path, const ScanOptions& options,
                                                   const scanner::ScannerFactory& factory = scanner::ScannerFactory());

}  // namespace quillmesh::analysis
