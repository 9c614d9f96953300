#include "scanner/unread_sources.hpp"

#include <algorithm>
#include <array>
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
        counts.push_back({language, 0, count_read_source_files(*workspace, language)});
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
            for (SourceFileCount& count : counts) {
                if (is_source_file_of(count.language, name)) ++count.found;
            }
            return WalkStep::Skip;
        },
        &links);
    return counts;
}

Status report_unread_sources(const fs::path& root, const std::vector<SourceFileCount>& counts,
                             UnreadSources unread_sources) {
    // Less than a tenth: a scanner that leaves tests, examples or benchmarks out
    // as its ecosystem does still reads far more than that.
    const auto unread = [](const SourceFileCount& count) { return count.read * 10 < count.found; };
    const bool nothing_read = std::all_of(counts.begin(), counts.end(), [](const auto& c) { return c.read == 0; });
    const bool something_found = std::any_of(counts.begin(), counts.end(), [](const auto& c) { return c.found > 0; });
    if (nothing_read && something_found) {
        std::string parts;
        for (const SourceFileCount& count : counts) {
            if (count.found == 0) continue;
            if (!parts.empty()) parts += "; ";
            const std::string_view name = core::language_display_name(count.language);
            parts += fmt::format("{} {} {} below {}, but the {} scanner reads only {}", count.found, name,
                                 count.found == 1 ? "file lies" : "files lie", path_display(root), name,
                                 rules_of(count.language).folders);
        }
        return Status::failure("No source file was read: " + parts);
    }
    std::string failures;
    for (const SourceFileCount& count : counts) {
        if (!unread(count)) continue;
        const std::string_view name = core::language_display_name(count.language);
        const std::string read = count.read == 0 ? std::string("none") : std::to_string(count.read);
        std::string line = fmt::format("The {} scan read {} of the {} {} file{} below {}: the {} scanner reads only {}",
                                       name, read, count.found, name, count.found == 1 ? "" : "s", path_display(root),
                                       name, rules_of(count.language).folders);
        if (unread_sources == UnreadSources::Warn) {
            log_warn("{}", line);
        } else {
            failures += (failures.empty() ? "" : "; ") + line;
        }
    }
    if (!failures.empty()) return Status::failure(failures);
    return ok_status();
}

}  // namespace quillmesh::scanner
