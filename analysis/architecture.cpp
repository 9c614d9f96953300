/*
 * Summarises a workspace's architecture, renders that summary as Markdown and suggests layers for
 * it. architecture_with_view scans a directory and passes the result to architecture_report, which
 * either lets grouped_report summarise the language groups one at a time or builds a single
 * unlabelled part. Both routes first drop the built-in views that a saved view replaces, then pick
 * the view in scoped_summary and bundle the outcome with part_of. render_markdown works from the
 * parts and the view name, not from the report's own view.
 */
#include "analysis/architecture.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/markdown_text.hpp"
#include "core/validation/circles.hpp"

namespace quillmesh::analysis {
namespace {

// How many entries each hotspot list of the document holds.
constexpr std::size_t kHotspotLimit = 5;

// Bytes outside A to Z pass through unchanged, whatever the locale, so the bytes of a multi-byte
// UTF-8 letter are never altered.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The result points into `views` and is good only while that vector lives unchanged. With
// duplicate names the first one wins, and null means no match.
const core::SavedView* find_view(const std::vector<core::SavedView>& views, std::string_view name) {
    for (const core::SavedView& view : views) {
        if (view_name_matches(view.name, name)) return &view;
    }
    return nullptr;
}

// One group root among the roots is enough; a workspace without roots has none.
bool has_group_root(const core::Workspace& workspace) {
    return std::any_of(workspace.roots.begin(), workspace.roots.end(),
                       [](const core::BuildingBlock& root) { return root.kind == core::BuildingBlockKind::Workspace; });
}

// The capped depth of a summary without a view. The depth is a byte on the command
// line, so every comparison here is made in a wider type.
std::uint8_t capped_depth(std::optional<std::uint8_t> depth) {
    // The cap of 4 fits a byte, so narrowing after the comparison loses nothing: 255 gives 4, and
    // an absent depth gives 0.
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(depth.value_or(0), kMaxArchitectureDepth));
}

// A group named by a language id gets that language's display name ("csharp" becomes "C#"); a name
// that is no language, such as "tools", stays as it is.
std::string group_label(const std::string& name) {
    Result<core::Language> language = core::language_from_str(name);
    return language.ok() ? std::string(core::language_display_name(language.value())) : name;
}

// Hotspots and tangles are worked out from `workspace`, not from `view`, so scoping to a view
// leaves them unchanged. `saved` is copied, as it still belongs to the configuration.
ArchitecturePart part_of(std::optional<std::string> label, const core::Workspace& workspace,
                         core::ArchitectureView view, const std::vector<core::SavedView>& saved,
                         std::vector<core::SavedView> builtin) {
    return ArchitecturePart{std::move(label),
                            std::move(view),
                            core::hotspots(workspace, kHotspotLimit),
                            core::count_circular_deps(workspace),
                            saved,
                            std::move(builtin)};
}

// Makes one part per group, in group order. A requested view that some groups lack just leaves
// those groups out; the call fails with an unknown view only when no group has it.
AnalysisResult<ArchitectureReport> grouped_report(const core::Workspace& workspace,
                                                  const std::vector<const core::BuildingBlock*>& groups,
                                                  const config_io::ConfigFile& config,
                                                  std::optional<std::uint8_t> depth,
                                                  const std::optional<std::string>& view_name) {
    ArchitectureReport report;
    report.view_name = view_name;
    std::vector<std::string> available;
    for (const core::BuildingBlock* group : groups) {
        // The group's children become the roots of a workspace of their own, so built-in views,
        // hotspots and tangles cover this group alone.
        const core::Workspace members{group->children};
        const std::vector<core::SavedView>& saved = config.views_for(group->name);
        std::vector<core::SavedView> builtin = builtin_views_besides(core::builtin_views(members), saved);
        const core::RuleConfig rules = config.rule_config_for(group->name);
        AnalysisResult<core::ArchitectureView> view = scoped_summary(members, rules, saved, builtin, depth, view_name);
        if (!view.ok()) {
            const AnalysisError& error = view.error();
            // Only an unknown view is tolerated here; an error of another kind ends the whole
            // report.
            if (error.kind != AnalysisError::Kind::ViewNotFound) return error;
            // A view may be defined for one group only; the others are left out.
            available.insert(available.end(), error.available.begin(), error.available.end());
            continue;
        }
        report.parts.push_back(
            part_of(group_label(group->name), members, std::move(view).value(), saved, std::move(builtin)));
    }

    if (view_name) {
        // With no part at all, the names gathered from the groups become the error's list. They
        // are sorted first because std::unique drops only neighbouring duplicates: "b" from two
        // groups and the built-in names that recur in each are then listed once.
        if (report.parts.empty()) {
            std::sort(available.begin(), available.end());
            available.erase(std::unique(available.begin(), available.end()), available.end());
            return AnalysisError::view_not_found(*view_name, std::move(available));
        }
        // Copies rather than moves, since the parts still need their own views for the document.
        auto append = [](auto& to, const auto& from) { to.insert(to.end(), from.begin(), from.end()); };
        for (const ArchitecturePart& part : report.parts) {
            append(report.view.layers, part.view.layers);
            append(report.view.rules, part.view.rules);
            append(report.view.packages, part.view.packages);
            append(report.view.package_edges, part.view.package_edges);
        }
    } else {
        // The per-group summaries serve the document; the data covers the whole
        // workspace with every section's rules.
        report.view =
            core::ArchitectureView::summarize_with_depth(workspace, config.merged_rule_config(), capped_depth(depth));
    }
    return report;
}

}  // namespace

// Folding maps one byte to one byte, so names of different length can't match, and the length test
// also keeps the index valid for both.
bool view_name_matches(std::string_view name, std::string_view requested) {
    if (name.size() != requested.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (ascii_lower(name[i]) != ascii_lower(requested[i])) return false;
    }
    return true;
}

// Works on its own copy of the list and keeps the order of what remains. A saved "within packages"
// removes the built-in "Within packages" and leaves "Between packages".
std::vector<core::SavedView> builtin_views_besides(std::vector<core::SavedView> builtin,
                                                   const std::vector<core::SavedView>& saved) {
    builtin.erase(std::remove_if(builtin.begin(), builtin.end(),
                                 [&](const core::SavedView& view) { return find_view(saved, view.name) != nullptr; }),
                  builtin.end());
    return builtin;
}

AnalysisResult<core::ArchitectureView> scoped_summary(const core::Workspace& workspace, const core::RuleConfig& rules,
                                                      const std::vector<core::SavedView>& saved,
                                                      const std::vector<core::SavedView>& builtin,
                                                      std::optional<std::uint8_t> depth,
                                                      const std::optional<std::string>& view_name) {
    // Without a name neither view list is consulted, and no group level is added to the depth.
    if (!view_name) return core::ArchitectureView::summarize_with_depth(workspace, rules, capped_depth(depth));

    // Saved views are searched first, so one wins over a built-in view of the same name even if
    // the caller didn't filter the built-in list.
    const core::SavedView* view = find_view(saved, *view_name);
    if (view == nullptr) view = find_view(builtin, *view_name);
    if (view == nullptr) {
        std::vector<std::string> available;
        for (const core::SavedView& v : saved) available.push_back(v.name);
        for (const core::SavedView& v : builtin) available.push_back(v.name);
        return AnalysisError::view_not_found(*view_name, std::move(available));
    }

    // Group roots add one level to a view's depth, which the summary takes off again;
    // the cap keeps the effective depth at the maximum either way. Worked out in 32
    // bits: a byte-sized depth of 255 plus that level must not wrap to 0.
    core::ViewConfig config = view->config;
    // Tells whether this workspace still has its group level; a group's children passed in by
    // grouped_report are a workspace without the enclosing group.
    const std::uint32_t group_level = has_group_root(workspace) ? 1 : 0;
    const std::uint32_t cap = kMaxArchitectureDepth + group_level;
    // A given depth counts from the packages and so gains the group level; the view's own depth is
    // taken as stored. With groups the cap is 5: a given 255 becomes 256, then 5, and a given 3
    // becomes 4, while a stored 3 stays 3 and shows one level less.
    config.depth = depth ? std::min<std::uint32_t>(cap, std::uint32_t{*depth} + group_level)
                         : std::min<std::uint32_t>(cap, view->config.depth);
    return core::ArchitectureView::summarize_with_view(workspace, rules, config);
}

std::string views_markdown(const std::vector<core::SavedView>& saved, const std::vector<core::SavedView>& builtin,
                           const std::optional<std::string>& view_name) {
    std::string out = "\n## Views\n";
    // Tags keep a fixed order, so a selected built-in view reads "(built-in, shown)". "shown" is
    // decided by the same case-folding match as the lookup, so the request needn't be spelled like
    // the view's name.
    auto line = [&](const core::SavedView& view, bool is_builtin) {
        std::vector<std::string_view> tags;
        if (is_builtin) tags.push_back("built-in");
        if (view_name && view_name_matches(view.name, *view_name)) tags.push_back("shown");
        // View names come from the configuration in the repository.
        if (tags.empty()) {
            core::append_markdown(out, "- {}\n", view.name);
        } else {
            core::append_markdown(out, "- {} ({})\n", view.name, fmt::format("{}", fmt::join(tags, ", ")));
        }
    };
    // Saved views come before built-in ones, the order in which scoped_summary searches them.
    for (const core::SavedView& view : saved) line(view, false);
    for (const core::SavedView& view : builtin) line(view, true);
    out += "\nPass a view name to scope this summary to one view (`--view \"<name>\"`).\n";
    return out;
}

// An empty string for zero lets render_markdown append the result without a check of its own.
std::string tangles_markdown(std::size_t tangles) {
    if (tangles == 0) return {};
    return fmt::format(
        "\n## Circular dependencies\n{} found. `check-circles --evidence` lists the cuts, the symbols to move and "
        "every edge inside each tangle.\n",
        tangles);
}

std::string render_markdown(const ArchitectureReport& report) {
    std::string out;
    // The closing sections are the same for both layouts below; only what comes before them
    // differs.
    auto tail = [&](const ArchitecturePart& part) {
        out += part.hotspots.to_markdown();
        out += tangles_markdown(part.tangles);
        out += views_markdown(part.saved_views, part.builtin_views, report.view_name);
    };
    // A lone part without a label takes its title from the summary's own Markdown. A single
    // language group does have a label, so it goes through the loop below and keeps its workspace
    // heading.
    if (report.parts.size() == 1 && !report.parts.front().label) {
        const ArchitecturePart& part = report.parts.front();
        out += part.view.to_markdown();
        tail(part);
        return out;
    }
    out += "# Architecture\n";
    for (const ArchitecturePart& part : report.parts) {
        core::append_markdown(out, "\n# Workspace: {}\n", part.label.value_or(""));
        // Only the sections are written here, because the document title and the workspace heading
        // are already in place.
        out += part.view.config_sections_markdown();
        out += part.view.package_sections_markdown();
        tail(part);
    }
    return out;
}

AnalysisResult<ArchitectureReport> architecture_report(const core::Workspace& workspace,
                                                       const config_io::ConfigFile& config,
                                                       std::optional<core::Language> language,
                                                       std::optional<std::uint8_t> depth,
                                                       const std::optional<std::string>& view_name) {
    // With groups, `language` plays no part: each group is looked up in the configuration by its
    // own name.
    if (std::optional<std::vector<const core::BuildingBlock*>> groups = workspace.groups()) {
        return grouped_report(workspace, *groups, config, depth, view_name);
    }
    const core::RuleConfig rules = flat_rule_config(config, language);
    // The language's section supplies the views only when the top level has none. The two lists
    // are not merged, so a single top-level view hides all views of the section.
    const std::vector<core::SavedView>& saved =
        language && config.views.empty() ? config.views_for(core::language_id(*language)) : config.views;
    std::vector<core::SavedView> builtin = builtin_views_besides(core::builtin_views(workspace), saved);
    AnalysisResult<core::ArchitectureView> view = scoped_summary(workspace, rules, saved, builtin, depth, view_name);
    if (!view.ok()) return view.error();
    ArchitectureReport report;
    // The copy has to come before the next statement, which moves the same view into the part.
    report.view = view.value();
    report.parts.push_back(part_of(std::nullopt, workspace, std::move(view).value(), saved, std::move(builtin)));
    report.view_name = view_name;
    return report;
}

AnalysisResult<ArchitectureReport> architecture_with_view(const std::filesystem::path& path, const ScanOptions& options,
                                                          std::optional<std::uint8_t> depth,
                                                          const std::optional<std::string>& view_name,
                                                          const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanContext> context = load_and_scan(path, options, factory);
    // Failures to load or scan are handed on as they are, so callers can still tell their kinds
    // apart.
    if (!context.ok()) return std::move(context).error();
    // A directory without a configuration is treated as one with an empty configuration.
    const config_io::ConfigFile config = context->config.value_or(config_io::ConfigFile{});
    return architecture_report(context->workspace, config, options.language, depth, view_name);
}

AnalysisResult<SuggestLayersReport> suggest_layers(const std::filesystem::path& path, const ScanOptions& options,
                                                   const scanner::ScannerFactory& factory) {
    AnalysisResult<ScanContext> context = load_and_scan(path, options, factory);
    if (!context.ok()) return std::move(context).error();
    const config_io::ConfigFile config = context->config.value_or(config_io::ConfigFile{});
    if (const auto groups = context->workspace.groups()) {
        // `result` needs some value, so it holds the "insufficient structure" alternative while
        // the suggestions go into `sections`.
        SuggestLayersReport report{{core::LayerSuggestionResult::InsufficientStructure{}}, {}};
        for (const core::BuildingBlock* group : *groups) {
            // The group's name is both the key of the entry and the section its rules are read
            // from, so the suggestion is judged against the layers that section already has.
            report.sections.emplace_back(group->name, core::suggest_layers(core::Workspace{group->children},
                                                                           config.rule_config_for(group->name)));
        }
        return report;
    }
    // Uses the top-level rules alone: layers that stand only in a language section don't mark the
    // suggestion as replacing existing ones.
    return SuggestLayersReport{core::suggest_layers(context->workspace, config.rule_config()), {}};
}

}  // namespace quillmesh::analysis
