#include "scanner/unread_sources.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "core/block_walk.hpp"
#include "log/log.hpp"
#include "scanner/languages.hpp"
#include "scanner/paths.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;

namespace {

// What each scanner reads: its sources' extensions, the kind of block it makes for
// one file, and where it looks for them, as the warning names it.
struct SourceRules {
    std::span<const std::string_view> extensions;
    BuildingBlockKind file_kind;
    std::string_view folders;
};

SourceRules rules_of(Language language) {
    const LanguageDescription& description = describe(language);
    return {listed(description.read_extensions), description.file_kind, description.read_from};
}

// Whether a block of the language's file kind stands for a file rather than a
// folder (module kinds serve both in some languages) or a placeholder.
bool is_file_block(const BuildingBlock& block, Language language) {
    if (!block.children.empty() || block.kind != rules_of(language).file_kind) return false;
    switch (language) {
        // A module that closes a loop of `mod` declarations has no count.
        case Language::Rust: return block.loc.has_value();
        // A folder of a PSR-4 tree is a module too, and may hold nothing.
        case Language::Php: {
            const std::string_view path = block.path;
            return is_source_file_of(language, path.substr(path.rfind('/') + 1));
        }
        default: return true;
    }
}

// Less than a tenth read: a scanner that leaves tests, examples or benchmarks out as
// its ecosystem does still reads far more than that.
bool unread(const SourceFileCount& count) { return count.read * 10 < count.found; }

// The cause where one is known (the error the language's scan failed with), else the
// folders its scanner reads, which the files lie outside of.
std::string why_unread(const SourceFileCount& count) {
    const std::string_view name = core::language_display_name(count.language);
    if (!count.failure.empty()) return fmt::format("the {} scan failed: {}", name, count.failure);
    return fmt::format("the {} scanner reads only {}", name, rules_of(count.language).folders);
}

// The deepest folder holding both folders: their leading segments in common.
std::string common_folder(std::string_view a, std::string_view b) {
    std::size_t same = 0;
    std::size_t end = 0;
    while (same < a.size() && same < b.size() && a[same] == b[same]) {
        if (a[same] == '/') end = same;
        ++same;
    }
    const auto boundary = [&](std::string_view text) { return same == text.size() || text[same] == '/'; };
    if (boundary(a) && boundary(b)) end = same;
    return std::string(a.substr(0, end));
}

// What the files of a language left unread say to a user who did not mean them to be
// scanned: the language that was read, scanned alone, or the folder holding the others
// ignored. Nothing when no language was read.
std::optional<std::string> unread_tip(const std::vector<SourceFileCount>& counts) {
    const SourceFileCount* main = nullptr;
    std::optional<std::string> folder;
    for (const SourceFileCount& count : counts) {
        if (unread(count)) {
            folder = folder ? common_folder(*folder, count.folder) : count.folder;
        } else if (count.read > 0 && (!main || count.read > main->read)) {
            main = &count;
        }
    }
    if (!main) return std::nullopt;
    std::string tip = fmt::format("Tip: to leave them out, scan {} alone (`-l {}`)",
                                  core::language_display_name(main->language), core::language_id(main->language));
    if (folder && !folder->empty()) tip += fmt::format(" or add {} to `ignore_paths`", *folder);
    return tip;
}

}  // namespace

std::size_t count_read_source_files(const core::Workspace& workspace, Language language) {
    std::size_t read = 0;
    std::vector<const BuildingBlock*> stack;
    for (const BuildingBlock& root : workspace.roots) stack.push_back(&root);
    while (!stack.empty()) {
        const BuildingBlock* block = stack.back();
        stack.pop_back();
        if (block->language == language && is_file_block(*block, language)) ++read;
        for (const BuildingBlock& child : block->children) stack.push_back(&child);
    }
    return read;
}

std::vector<SourceFileCount> count_source_files(const fs::path& root,
                                                const std::vector<std::pair<Language, const core::Workspace*>>& scanned,
                                                const ScanConfig& config) {
    std::vector<SourceFileCount> counts;
    for (const auto& [language, workspace] : scanned) {
        SourceFileCount& count = counts.emplace_back();
        count.language = language;
        count.read = count_read_source_files(*workspace, language);
    }
    if (counts.empty()) return counts;
    // The scanners have warned about links that lead out of the root already.
    HeldLog quiet;
    LinkBoundary links = LinkBoundary::scan_root(root);
    links.hold_warnings_in(&quiet);
    (void)walk_tree(
        root, exclusion_root_of(config, root), config.ignore_paths, false,
        [&](const DirectoryEntry& entry) -> Result<WalkStep> {
            if (entry.is_directory) return WalkStep::Descend;
            if (!entry.is_regular_file) return WalkStep::Skip;
            const std::string name = entry.path.filename().native();
            std::optional<std::string> folder;
            for (SourceFileCount& count : counts) {
                if (!is_source_file_of(count.language, name)) continue;
                if (!folder) folder = strip_path_prefix(entry.path.parent_path(), root).value_or(std::string());
                count.folder = count.found == 0 ? *folder : common_folder(count.folder, *folder);
                ++count.found;
            }
            return WalkStep::Skip;
        },
        &links);
    return counts;
}

Status report_unread_sources(const fs::path& root, const std::vector<SourceFileCount>& counts,
                             UnreadSources unread_sources) {
    const bool nothing_read = std::all_of(counts.begin(), counts.end(), [](const auto& c) { return c.read == 0; });
    const bool something_found = std::any_of(counts.begin(), counts.end(), [](const auto& c) { return c.found > 0; });
    if (nothing_read && something_found) {
        std::string parts;
        for (const SourceFileCount& count : counts) {
            if (count.found == 0) continue;
            if (!parts.empty()) parts += "; ";
            const std::string_view name = core::language_display_name(count.language);
            parts += fmt::format("{} {} {} below {}, but {}", count.found, name,
                                 count.found == 1 ? "file lies" : "files lie", path_display(root), why_unread(count));
        }
        return Status::failure("No source file was read: " + parts);
    }
    // Files of other languages that are few beside everything found are samples, fixtures
    // or tools kept beside the repository's own code: named, not a failure.
    std::size_t all_found = 0;
    std::size_t left_unread = 0;
    for (const SourceFileCount& count : counts) {
        all_found += count.found;
        if (unread(count)) left_unread += count.found - count.read;
    }
    const bool few = left_unread * 10 < all_found;
    std::vector<std::string> lines;
    for (const SourceFileCount& count : counts) {
        if (!unread(count)) continue;
        const std::string_view name = core::language_display_name(count.language);
        const std::string read = count.read == 0 ? std::string("none") : std::to_string(count.read);
        lines.push_back(fmt::format("The {} scan read {} of the {} {} file{} below {}: {}", name, read, count.found,
                                    name, count.found == 1 ? "" : "s", path_display(root), why_unread(count)));
    }
    if (lines.empty()) return ok_status();
    if (unread_sources == UnreadSources::Fail && !few) {
        std::string failures;
        for (const std::string& line : lines) failures += (failures.empty() ? "" : "; ") + line;
        return Status::failure(failures);
    }
    for (const std::string& line : lines) log_warn("{}", line);
    if (few) {
        if (const std::optional<std::string> tip = unread_tip(counts)) log_warn("{}", *tip);
    }
    return ok_status();
}

}  // namespace quillmesh::scanner
