#include "analysis/structural_diff.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "analysis/git.hpp"
#include "analysis/scan.hpp"

namespace quillmesh::analysis {

namespace {

// The workspace's subdirectory of one revision, scanned in a worktree that is gone
// again when this returns, whatever the outcome.
AnalysisResult<core::Workspace> scan_revision(const std::filesystem::path& path, std::string_view revision,
                                              const std::string& place, const std::string& prefix,
                                              const ScanOptions& options, const scanner::ScannerFactory& factory) {
    GitResult<Worktree> worktree = Worktree::create(path, revision, place);
    if (!worktree.ok()) return git_scan_error(worktree.error());
    return scan_checkout(worktree->path(), prefix, path, options, factory);
}

// A scan of one language holds its packages at the top; a scan of several holds one
// group per language, named by its id, as the scanner factory merges them. When one
// side of a comparison has several languages and the other one (a change that adds or
// removes a language), the one-language side is compared as that language's group, so
// that its packages meet themselves in the other side's group: only the language
// added or removed is a change, not every package of the languages both sides share.
void group_like(core::Workspace& single, const core::Workspace& grouped) {
    if (single.roots.empty() || single.groups() || !grouped.groups()) return;
    const core::Language language = single.roots.front().language;
    core::BuildingBlock group = core::BuildingBlock::create(std::string(core::language_id(language)),
                                                            core::BuildingBlockKind::Workspace, language);
    group.children = std::move(single.roots);
    single.roots.clear();
    single.roots.push_back(std::move(group));
}

}  // namespace

AnalysisResult<core::WorkspaceDiff> structural_diff(const std::filesystem::path& path, std::string_view base,
                                                    std::optional<std::string_view> head, const ScanOptions& options,
                                                    const scanner::ScannerFactory& factory) {
    // The configuration serves only for its ignore list, the one on disk for both sides.
    AnalysisResult<ScanSettings> settings = load_scan_settings(path, options.ignore_paths);
    if (!settings.ok()) return std::move(settings).error();
    const ScanOptions merged = options.with_ignore_paths(settings->ignore_paths);

    // A revision that could be read as an option never reaches git.
    if (auto refused = check_user_revision(base)) return git_scan_error(*refused);
    if (head)
        if (auto refused = check_user_revision(*head)) return git_scan_error(*refused);

    GitResult<std::string> prefix = path_in_repo(path);
    if (!prefix.ok()) return git_scan_error(prefix.error());

    GitResult<std::optional<std::string>> common = merge_base(path, base, head.value_or("HEAD"));
    if (!common.ok()) return git_scan_error(common.error());
    const std::string base_commit = common->value_or(std::string(base));
    // Messages name the revision the user typed; a merge base, which nobody typed, is
    // named by its short id and where it comes from.
    const std::string base_place =
        *common ? fmt::format("{}, the merge base of {} and {}", base_commit.substr(0, 12), base, head.value_or("HEAD"))
                : fmt::format("revision {}", base);

    AnalysisResult<core::Workspace> base_scan = scan_revision(path, base_commit, base_place, *prefix, merged, factory);
    if (!base_scan.ok()) return std::move(base_scan).error();

    // The base worktree is already gone: at most one exists at a time.
    AnalysisResult<core::Workspace> head_scan =
        head ? scan_revision(path, *head, fmt::format("revision {}", *head), *prefix, merged, factory)
             : scan_working_tree(path, *prefix, merged, factory);
    if (!head_scan.ok()) return std::move(head_scan).error();

    group_like(*base_scan, *head_scan);
    group_like(*head_scan, *base_scan);
    return core::WorkspaceDiff::compare(*base_scan, *head_scan);
}

}  // namespace quillmesh::analysis
