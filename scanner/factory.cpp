#include "scanner/factory.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/block_walk.hpp"
#include "log/log.hpp"
#include "scanner/languages.hpp"
#include "scanner/paths.hpp"
#include "scanner/scan_roots.hpp"
#include "scanner/unread_sources.hpp"

namespace quillmesh::scanner {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;
using core::Workspace;

namespace {

bool is_absolute_text(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string prefixed(const std::string& path, const std::string& prefix) {
    if (path.empty()) {
        return prefix;
    }
    if (is_absolute_text(path)) {
        return path;
    }
    return prefix + "/" + path;
}

// The directory that holds the root: the root without its last component, or
// the root itself when it has none ("/" or the empty path). "." and "proj" give
// the empty path, so their location files keep their form.
fs::path base_directory(const fs::path& root) {
    std::vector<std::string> parts = path_components(root);
    if (parts.empty() || (parts.size() == 1 && parts.front() == "/")) {
        return root;
    }
    parts.pop_back();
    std::string base;
    for (const std::string& part : parts) {
        if (!base.empty() && base.back() != '/') {
            base += '/';
        }
        base += part;
    }
    return fs::path(base);
}

// A language whose scan failed in a scan of several languages, and why: the scan's
// message, or nothing when it found no root to start at, which the folders its
// scanner reads say better.
struct FailedLanguage {
    Language language;
    std::string cause;
};

// The WARN lines and the failure of scanner/unread_sources.hpp for what was scanned.
// A scan narrowed to some packages reads their sources alone, by request. When unread
// languages fail the scan, a language whose scan failed (`failed`) read nothing.
Status check_sources_read(const fs::path& root, const std::vector<std::pair<Language, Workspace>>& scanned,
                          const std::vector<FailedLanguage>& failed, const ScanConfig& config, bool unread_fail) {
    if (config.packages) {
        return ok_status();
    }
    std::vector<std::pair<Language, const Workspace*>> views;
    for (const auto& [language, workspace] : scanned) {
        views.emplace_back(language, &workspace);
    }
    const Workspace nothing_read;
    if (unread_fail) {
        for (const FailedLanguage& language : failed) {
            views.emplace_back(language.language, &nothing_read);
        }
        std::stable_sort(views.begin(), views.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::vector<SourceFileCount> counts = count_source_files(root, views, config);
    for (SourceFileCount& count : counts) {
        for (const FailedLanguage& language : failed) {
            if (language.language == count.language) count.failure = language.cause;
        }
    }
    return report_unread_sources(root, counts, unread_fail ? UnreadSources::Fail : UnreadSources::Warn);
}

template <typename Fn>
void for_each_block(BuildingBlock& root, Fn&& fn) {
    core::walk_blocks(std::span<BuildingBlock>(&root, 1), std::forward<Fn>(fn));
}

}  // namespace

const ScannerTable& default_scanner_table() {
    static const ScannerTable table = [] {
        ScannerTable scanners{};
        for (const LanguageDescription& description : language_descriptions()) {
            scanners[static_cast<std::size_t>(description.language)] = description.scanner;
        }
        return scanners;
    }();
    return table;
}

const Scanner& ScannerFactory::scanner(Language language) const {
    return *table_.at(static_cast<std::size_t>(language));
}

Result<Workspace> ScannerFactory::scan_workspace(const fs::path& root, const ScanConfig& config) const {
    // Nothing outside the root is listed or read while it is scanned (scanner/scan_roots.hpp).
    const ScanRootScope inside(root);
    Result<std::vector<Language>> detected = detect_available_languages(root);
    if (!detected.ok()) {
        return detected.error();
    }
    const std::vector<Language>& languages = *detected;
    if (languages.empty()) {
        return ScannerFactoryError::unsupported_workspace(path_display(root)).to_error();
    }
    if (languages.size() == 1) {
        return scan_workspace_with_language(root, languages.front(), config);
    }

    std::vector<std::pair<Language, Workspace>> scanned;
    std::vector<FailedLanguage> failed;
    std::optional<Error> first_failure;
    const std::string no_root = ScannerFactoryError::unsupported_workspace(path_display(root)).message();
    for (Language language : languages) {
        Result<Workspace> result = scan_language(root, language, config);
        if (result.ok()) {
            scanned.emplace_back(language, std::move(result).value());
            continue;
        }
        log_warn("Skipping {} in mixed-language scan of {}: {}", core::language_display_name(language),
                 path_display(root), result.message());
        failed.push_back({language, result.message() == no_root ? std::string() : result.message()});
        if (!first_failure) {
            first_failure = result.error();
        }
    }
    if (scanned.empty()) {
        return *first_failure;
    }
    if (Status read = check_sources_read(root, scanned, failed, config, unread_sources_fail_); !read.ok()) {
        return read.error();
    }
    if (scanned.size() == 1) {
        return std::move(scanned.front().second);
    }
    Workspace merged;
    for (auto& [language, workspace] : scanned) {
        BuildingBlock group =
            BuildingBlock::create(std::string(core::language_id(language)), BuildingBlockKind::Workspace, language);
        group.children = std::move(workspace.roots);
        merged.roots.push_back(std::move(group));
    }
    return merged;
}

Result<Workspace> ScannerFactory::scan_workspace_with_language(const fs::path& root, Language language,
                                                               const ScanConfig& config) const {
    // Nothing outside the root is listed or read while it is scanned (scanner/scan_roots.hpp).
    const ScanRootScope inside(root);
    Result<Workspace> result = scan_language(root, language, config);
    if (!result.ok()) {
        return result;
    }
    std::vector<std::pair<Language, Workspace>> scanned;
    scanned.emplace_back(language, std::move(result).value());
    if (Status read = check_sources_read(root, scanned, {}, config, unread_sources_fail_); !read.ok()) {
        return read.error();
    }
    return std::move(scanned.front().second);
}

Result<Workspace> ScannerFactory::scan_language(const fs::path& root, Language language,
                                                const ScanConfig& config) const {
    const auto start = std::chrono::steady_clock::now();
    Result<bool> scannable = has_scannable_root(root, language);
    if (!scannable.ok()) {
        return scannable.error();
    }
    Result<Workspace> result =
        *scannable ? scan_single_root(root, language, config) : scan_nested_workspaces(root, language, config);
    log_info("Workspace scan completed in {} total", format_elapsed(std::chrono::steady_clock::now() - start));
    if (!result.ok()) {
        return result;
    }
    const fs::path base = base_directory(root);
    for (BuildingBlock& block : result->roots) {
        relativize_block(block, base);
    }
    return result;
}

Result<Workspace> ScannerFactory::scan_single_root(const fs::path& root, Language language,
                                                   const ScanConfig& config) const {
    // Scanners report every reference they find; what a scan does not keep is dropped
    // here, after the scan, in one place for every language.
    ScanConfig everything = config;
    everything.keep_external_references = true;
    Result<Workspace> result = scanner(language).scan_workspace(root, everything);
    if (result.ok() && !config.keep_external_references) {
        drop_outside_references(result->roots, describe(language).outside_kept);
    }
    return result;
}

Result<Workspace> ScannerFactory::scan_nested_workspaces(const fs::path& root, Language language,
                                                         const ScanConfig& config) const {
    std::vector<fs::path> nested_roots;
    walk_for_workspace_roots(root, root, language, config.ignore_paths, nested_roots);
    if (nested_roots.empty()) {
        return ScannerFactoryError::unsupported_workspace(path_display(root)).to_error();
    }
    log_info("Found {} nested {} workspaces under {}", nested_roots.size(), core::language_display_name(language),
             path_display(root));

    // A nested root sees only its own packages: references to its siblings must
    // survive its scan, and are pruned against all of them after the merge.
    ScanConfig nested_config = config;
    nested_config.keep_external_references = true;
    // Ignore entries keep naming folders below the scan root in the nested scans.
    nested_config.exclusion_root = exclusion_root_of(config, root);

    // A root that cannot be scanned (a manifest that cannot be read, most often) is
    // skipped with a WARN: it takes only its own sources out of the scan, as a member
    // manifest that cannot be read does inside a root. When none scans, the first
    // failure is the language's, and the others are named.
    const Scanner& language_scanner = scanner(language);
    std::vector<BuildingBlock> blocks;
    std::vector<std::pair<fs::path, Error>> failures;
    bool any_scanned = false;
    for (const fs::path& nested : nested_roots) {
        Result<Workspace> scanned = language_scanner.scan_workspace(nested, nested_config);
        if (!scanned.ok()) {
            failures.emplace_back(nested, std::move(scanned).error());
            continue;
        }
        any_scanned = true;
        const std::optional<std::string> below = strip_path_prefix(nested, root);
        const std::string relative = path_text(below ? std::string_view(*below) : std::string_view(nested.native()));
        for (BuildingBlock& block : scanned->roots) {
            prefix_block_paths(block, relative);
        }
        if (language_scanner.is_workspace_root(nested)) {
            const std::size_t slash = relative.rfind('/');
            BuildingBlock group =
                BuildingBlock::with_path(slash == std::string::npos ? relative : relative.substr(slash + 1), relative,
                                         BuildingBlockKind::Workspace, language);
            std::uint64_t loc = 0;
            for (const BuildingBlock& child : scanned->roots) {
                loc += child.loc.value_or(0);
            }
            group.loc = loc;
            group.children = std::move(scanned->roots);
            blocks.push_back(std::move(group));
        } else {
            for (BuildingBlock& block : scanned->roots) {
                blocks.push_back(std::move(block));
            }
        }
    }
    for (std::size_t i = any_scanned ? 0 : 1; i < failures.size(); ++i) {
        log_warn("Skipping the {} workspace at {}: {}", core::language_display_name(language),
                 path_display(failures[i].first), failures[i].second.message);
    }
    if (!any_scanned) {
        return failures.front().second;
    }
    drop_outside_references(blocks, OutsideReferences::None);
    return Workspace{std::move(blocks)};
}

// Location files get the prefix too: the nested scanner wrote them relative to
// the nested root, and they must resolve from the scan root like the block paths.
void prefix_block_paths(BuildingBlock& block, const std::string& prefix) {
    for_each_block(block, [&](BuildingBlock& b) {
        b.path = prefixed(b.path, prefix);
        if (!b.source_path.empty()) b.source_path = prefixed(b.source_path, prefix);
        for (core::DependencyReference& reference : b.dependencies) {
            if (reference.location) {
                reference.location->file = prefixed(reference.location->file, prefix);
            }
        }
    });
}

void drop_outside_references(std::vector<BuildingBlock>& blocks, OutsideReferences kept) {
    if (kept == OutsideReferences::All) return;
    Workspace view{std::move(blocks)};
    const core::PackageNameSet names = view.package_names();
    blocks = std::move(view.roots);

    // A reference to a declared dependency comes from a manifest: it names the package
    // and has no location. One with a location was read from a source, and so was one
    // without a package name (an import the JVM scanners match to a declared library).
    const auto dropped = [&](const core::DependencyReference& reference, const std::string& package) {
        if (kept == OutsideReferences::Declared && !reference.location && !reference.package.empty()) return false;
        return reference.classify(package, names) == core::ReferenceScope::External;
    };
    // The context handed down is the enclosing package's name (its block's, which the
    // walk leaves in place); none above the packages.
    core::walk_blocks_with(blocks, static_cast<const std::string*>(nullptr),
                           [&](BuildingBlock& block, const std::string* enclosing) -> const std::string* {
                               if (block.kind == BuildingBlockKind::Workspace) {
                                   // A group block sits above the packages: its children start afresh.
                                   return nullptr;
                               }
                               const std::string& package = enclosing ? *enclosing : block.name;
                               std::erase_if(block.dependencies, [&](const core::DependencyReference& reference) {
                                   return dropped(reference, package);
                               });
                               return &package;
                           });
}

void relativize_block(BuildingBlock& block, const fs::path& base) {
    // Below an absolute base only absolute texts can lie; most scanners already
    // write relative ones, and splitting each of them into components only to find
    // that out was a large part of a big scan's sequential tail.
    const bool absolute_base = is_absolute_text(base.native());
    // The references of one module name its one file, thousands of times in a
    // generated file: the text is rewritten once and then copied.
    std::string last_file;
    std::optional<std::string> last_text;
    for_each_block(block, [&](BuildingBlock& b) {
        for (core::DependencyReference& reference : b.dependencies) {
            if (!reference.location) {
                continue;
            }
            std::string& file = reference.location->file;
            if (absolute_base && !is_absolute_text(file)) {
                continue;
            }
            if (file != last_file) {
                last_file = file;
                const std::optional<std::string> below = strip_path_prefix(fs::path(file), base);
                last_text = below ? std::optional<std::string>(path_text(std::string_view(*below))) : std::nullopt;
            }
            if (last_text) {
                file = *last_text;
            }
        }
    });
}

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
    const auto nanos = elapsed.count() < 0 ? 0 : elapsed.count();
    if (nanos >= 1'000'000'000) {
        return fmt::format("{:.2f}s", static_cast<double>(nanos) / 1e9);
    }
    if (nanos >= 1'000'000) {
        return fmt::format("{:.2f}ms", static_cast<double>(nanos) / 1e6);
    }
    if (nanos >= 1'000) {
        return fmt::format("{:.2f}µs", static_cast<double>(nanos) / 1e3);
    }
    return fmt::format("{:.2f}ns", static_cast<double>(nanos));
}

}  // namespace quillmesh::scanner
