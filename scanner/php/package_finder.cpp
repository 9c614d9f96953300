/*
 * Reads the root composer.json into the project's package, then follows its path repositories to
 * further packages inside the root. A failure on the root manifest ends the read with an error,
 * while a repository that cannot be used is skipped, so the other packages still come through. The
 * project goes first, because its name and canonical directory count as taken before the first
 * repository is looked at. The manifest helpers work on borrowed nodes of the parsed document,
 * which has to stay alive while they are in use.
 */
#include "scanner/php/package_finder.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "log/log.hpp"
#include "scanner/file_io.hpp"
#include "scanner/paths.hpp"
#include "scanner/source_tree.hpp"
#include "scanner/text.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::php {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;
using core::TextNode;

namespace {

// Read and parse failures both come back with the path in their message, so a caller can return or
// log it unchanged.
Result<core::TextDocument> read_manifest(const fs::path& path, const fs::path& root) {
    auto text = read_manifest_text(path, root);
    if (!text)
        return Result<core::TextDocument>::failure(
            fmt::format("Failed to read {}: {}", path_display(path), text.message()));
    auto document = core::parse_json(*text);
    if (!document) {
        return Result<core::TextDocument>::failure(
            fmt::format("Failed to parse {}: {}", path_display(path), document.message()));
    }
    return document;
}

// Asks only whether the key is there, not what it holds: an empty psr-4 object passes and gives a
// package without mappings. An autoload that is a list fails, because member finds nothing in a
// node that is no object.
bool has_psr4(const TextNode& manifest) {
    const TextNode* autoload = member(manifest, "autoload");
    return autoload != nullptr && member(*autoload, "psr-4") != nullptr;
}

// The directories a path repository's url names, relative to the root: literal
// segments, or segments with wildcards matched against the entries in name order.
std::vector<fs::path> expand_repository_url(const fs::path& root, std::string_view url) {
    std::vector<fs::path> current{root};
    for (const std::string& segment : path_components(url)) {
        std::vector<fs::path> next;
        for (const fs::path& base : current) {
            // A literal segment is appended without asking the disk, so a missing directory can be
            // returned; the caller drops it when it takes the canonical path.
            if (segment.find_first_of("*?[") == std::string::npos) {
                next.push_back(segment == "." ? base : base / segment);
                continue;
            }
            for (const fs::path& dir : sorted_subdirectories(base)) {
                // With FNM_PERIOD a leading dot has to be written in the pattern, so * does not
                // match a hidden directory.
                if (::fnmatch(segment.c_str(), dir.filename().c_str(), FNM_PERIOD) == 0) next.push_back(dir);
            }
        }
        current = std::move(next);
    }
    return current;
}

std::vector<PhpPackage> read_path_repositories(const fs::path& root, const TextNode& manifest,
                                               const std::string& root_name) {
    std::vector<PhpPackage> packages;
    const TextNode* repositories = member(manifest, "repositories");
    if (repositories == nullptr) return packages;
    // Repositories may be a list or an object keyed by name. Only the values matter, and they are
    // held as pointers into the manifest.
    std::vector<const TextNode*> entries;
    if (repositories->kind == TextNode::Kind::Array) {
        for (const TextNode& item : repositories->items) entries.push_back(&item);
    } else if (repositories->kind == TextNode::Kind::Object) {
        for (const auto& item : repositories->members) entries.push_back(&item.value);
    }
    const fs::path canonical_root = canonical_or_normal(root);
    // Starting with the root keeps a url such as "." from adding the project a second time.
    std::set<std::string> seen_directories{canonical_root.native()};
    std::set<std::string> seen_names{root_name};
    for (const TextNode* entry : entries) {
        const TextNode* type = member(*entry, "type");
        const TextNode* url = member(*entry, "url");
        if (type == nullptr || type->kind != TextNode::Kind::String || type->text != "path" || url == nullptr ||
            url->kind != TextNode::Kind::String) {
            continue;
        }
        for (const fs::path& directory : expand_repository_url(root, url->text)) {
            std::error_code ec;
            const fs::path real = fs::canonical(directory, ec);
            // The canonical path fails for a missing directory, and a plain file is turned away
            // here too; neither is worth a warning.
            if (ec || !fs::is_directory(real, ec)) continue;
            // Both sides are canonical, so a link inside the root that leads out of it is caught
            // as well as a url with "..".
            if (!strip_path_prefix(real, canonical_root)) {
                log_warn("Skipping path repository {}: it lies outside the scan root", quoted_path(directory));
                continue;
            }
            if (!seen_directories.insert(real.native()).second || !entry_exists(directory / "composer.json")) continue;
            auto document = read_manifest(directory / "composer.json", root);
            if (!document) {
                log_warn("Skipping path repository: {}", document.message());
                continue;
            }
            PhpPackage package;
            std::string name = package_name_from(document->root);
            // The first package of a name wins, and the project's own name is already taken.
            // Nameless manifests all read as "unknown", so only one of them can stay.
            if (!seen_names.insert(name).second) continue;
            // The block's path comes from the real directory, not from the url's spelling:
            // ./libs/ok/ gives libs/ok.
            const auto below = strip_path_prefix(real, canonical_root);
            package.block = BuildingBlock::with_path(std::move(name), path_text(std::string_view(*below)),
                                                     BuildingBlockKind::Package, Language::Php);
            package.directory = root / *below;
            package.mappings = read_psr4_mappings(document->root);
            packages.push_back(std::move(package));
        }
    }
    return packages;
}

}  // namespace

const TextNode* member(const TextNode& node, std::string_view key) {
    if (node.kind != TextNode::Kind::Object) return nullptr;
    const TextNode* found = nullptr;
    // The loop runs to the end instead of stopping at a match, since the last of several equal
    // keys counts.
    for (const auto& m : node.members) {
        if (m.key.text == key) found = &m.value;
    }
    return found;
}

// "acme/tools" gives "tools", "tools" stays as it is, and "acme/" gives an empty name rather than
// "unknown".
std::string package_name_from(const TextNode& manifest) {
    const TextNode* name = member(manifest, "name");
    if (name == nullptr || name->kind != TextNode::Kind::String) return "unknown";
    const std::size_t slash = name->text.rfind('/');
    return slash == std::string::npos ? name->text : name->text.substr(slash + 1);
}

std::vector<Psr4Mapping> read_psr4_mappings(const TextNode& manifest) {
    std::map<std::string, std::vector<std::string>> by_prefix;
    const TextNode* autoload = member(manifest, "autoload");
    const TextNode* psr4 = autoload != nullptr ? member(*autoload, "psr-4") : nullptr;
    if (psr4 == nullptr || psr4->kind != TextNode::Kind::Object) return {};
    std::vector<const core::TextMember*> entries;
    for (const auto& m : psr4->members) entries.push_back(&m);
    // Sorting by the untrimmed key settles which spelling wins: "App" comes before "App\", so the
    // latter replaces it whatever their order in the manifest. Equal keys keep the manifest's
    // order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const core::TextMember* a, const core::TextMember* b) { return a->key.text < b->key.text; });
    for (const core::TextMember* entry : entries) {
        std::vector<std::string> directories;
        if (entry->value.kind == TextNode::Kind::String) {
            directories.push_back(entry->value.text);
        } else if (entry->value.kind == TextNode::Kind::Array) {
            for (const TextNode& item : entry->value.items) {
                if (item.kind == TextNode::Kind::String) directories.push_back(item.text);
            }
        }
        // A value without any directory, such as 7 or an empty list, adds no mapping and leaves
        // one already stored under the same trimmed prefix alone.
        if (directories.empty()) continue;
        std::string prefix = entry->key.text;
        while (!prefix.empty() && prefix.back() == '\\') prefix.pop_back();
        by_prefix[prefix] = std::move(directories);
    }
    std::vector<Psr4Mapping> mappings;
    for (auto& [prefix, directories] : by_prefix) mappings.push_back({prefix, std::move(directories)});
    return mappings;
}

Result<std::vector<PhpPackage>> read_php_workspace(const fs::path& root) {
    const fs::path manifest_path = root / "composer.json";
    if (!entry_exists(manifest_path)) {
        return Result<std::vector<PhpPackage>>::failure(
            fmt::format("composer.json not found at {}", path_display(manifest_path)));
    }
    auto document = read_manifest(manifest_path, root);
    if (!document) return Result<std::vector<PhpPackage>>(document.error());
    // Only the root manifest must have the section; a path repository without it is kept with no
    // mappings.
    if (!has_psr4(document->root)) {
        return Result<std::vector<PhpPackage>>::failure("No PSR-4 autoload mappings found in composer.json");
    }
    std::vector<PhpPackage> packages;
    PhpPackage project;
    project.block =
        BuildingBlock::with_path(package_name_from(document->root), "", BuildingBlockKind::Package, Language::Php);
    project.directory = root;
    project.mappings = read_psr4_mappings(document->root);
    packages.push_back(std::move(project));
    // The project's name is read out of packages before the loop pushes to it, as a push may move
    // the elements.
    for (PhpPackage& member_package : read_path_repositories(root, document->root, packages.front().block.name)) {
        packages.push_back(std::move(member_package));
    }
    return packages;
}

}  // namespace quillmesh::scanner::php
