#include "scanner/rust/package_finder.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "scanner/log.hpp"
#include "scanner/parallel.hpp"
#include "scanner/walk.hpp"
#include "scanner/rust/rust_paths.hpp"
#include "scanner/rust/source_text.hpp"

namespace quillmesh::scanner::rust {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::DependencyReference;

namespace {

const std::optional<std::vector<std::string>> kNoIgnoreList;

const std::optional<std::vector<std::string>>& ignore_list(const ScanConfig* config) {
    return config != nullptr ? config->ignore_paths : kNoIgnoreList;
}

// The absolute, lexically normal form of a path, for tests that must not touch the
// file system (a member that does not exist can still name a place outside).
fs::path absolute_normal(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    fs::path normal = (ec ? path : absolute).lexically_normal();
    if (!normal.empty() && normal.filename().empty()) normal = normal.parent_path();  // trailing separator
    return normal;
}

// Whether a member path stays inside the root, both as written and with links
// resolved. Nothing outside the root is ever read.
bool member_inside_root(const fs::path& path, const fs::path& root) {
    if (!path_is_within(absolute_normal(path), absolute_normal(root))) return false;
    std::error_code ec;
    if (!fs::exists(path, ec)) return true;  // nothing there to read anyway
    return resolves_inside(path, canonical_or_normal(root));
}

std::string outside_message(std::string_view member, const fs::path& path, const fs::path& root) {
    return fmt::format("Skipping workspace member \"{}\": {} lies outside the scan root {}", member, quoted_path(path),
                       quoted_path(root));
}

void warn_outside(std::string_view member, const fs::path& path, const fs::path& root) {
    log_message(LogLevel::Warn, outside_message(member, path, root));
}

// A crate found through a pattern is left out when it lies at or below an entry of
// the workspace's "exclude" list.
bool excluded_by_workspace(const fs::path& crate_dir, const fs::path& root, const std::vector<std::string>& exclude) {
    const fs::path crate = absolute_normal(crate_dir);
    for (const std::string& entry : exclude) {
        if (entry.empty()) continue;
        if (path_is_within(crate, absolute_normal(root / entry))) return true;
    }
    return false;
}

// Reads the crate of a member directory: a manifest that cannot be read or parsed
// is reported and skipped; one without a package name is skipped quietly, as it
// may be a nested virtual manifest.
struct MemberCrate {
    std::optional<BuildingBlock> block;
    std::string warning;  // to be logged by the caller; empty when none
};

MemberCrate read_member_crate_quietly(const fs::path& directory) {
    MemberCrate crate;
    auto manifest = read_manifest(directory / "Cargo.toml");
    if (!manifest) {
        crate.warning = fmt::format("Skipping workspace member {}: {}", quoted_path(directory), manifest.message());
        return crate;
    }
    auto block = read_package_from_toml(directory, manifest.value());
    if (block) crate.block = std::move(block).value();
    return crate;
}

std::optional<BuildingBlock> read_member_crate(const fs::path& directory) {
    MemberCrate crate = read_member_crate_quietly(directory);
    if (!crate.warning.empty()) log_message(LogLevel::Warn, crate.warning);
    return std::move(crate.block);
}

}  // namespace

Result<toml::table> read_manifest(const fs::path& manifest) {
    auto text = read_text_file(manifest);
    if (!text) {
        return Result<toml::table>::failure(fmt::format("Failed to read {}: {}", path_display(manifest), text.message()));
    }
    try {
        return toml::parse(text.value(), std::string_view(manifest.native()));
    } catch (const toml::parse_error& error) {
        const auto& where = error.source().begin;
        return Result<toml::table>::failure(fmt::format("Failed to parse {}: TOML parse error at line {}, column {}: {}",
                                                        path_display(manifest), where.line, where.column,
                                                        error.description()));
    }
}

std::vector<DependencyReference> parse_dependencies_section(const toml::node* section) {
    std::vector<DependencyReference> references;
    if (section == nullptr || !section->is_table()) return references;
    std::vector<std::string> keys;
    for (const auto& [key, value] : *section->as_table()) keys.emplace_back(key.str());
    std::sort(keys.begin(), keys.end());
    for (std::string& key : keys) references.push_back(DependencyReference::external(key, key));
    return references;
}

Result<BuildingBlock> read_package_from_toml(const fs::path& directory, const toml::table& manifest) {
    const toml::node* package = manifest.get("package");
    if (package == nullptr) return Result<BuildingBlock>::failure("No [package] section found in Cargo.toml");
    const toml::table* table = package->as_table();
    const toml::value<std::string>* name = table != nullptr ? table->get_as<std::string>("name") : nullptr;
    if (name == nullptr) return Result<BuildingBlock>::failure("Package name not found or not a string");
    BuildingBlock block = BuildingBlock::with_path(name->get(), path_display(directory), core::BuildingBlockKind::Package,
                                                   core::Language::Rust);
    for (const char* section : {"dependencies", "dev-dependencies", "build-dependencies"}) {
        for (DependencyReference& r : parse_dependencies_section(manifest.get(section))) {
            block.dependencies.push_back(std::move(r));
        }
    }
    return block;
}

Result<BuildingBlock> read_package_from_path(const fs::path& directory) {
    auto manifest = read_manifest(directory / "Cargo.toml");
    if (!manifest) return Result<BuildingBlock>(manifest.error());
    return read_package_from_toml(directory, manifest.value());
}

Result<std::vector<BuildingBlock>> resolve_workspace_member(const fs::path& root, std::string_view member_text,
                                                            const ScanConfig* config,
                                                            const std::vector<std::string>& exclude) {
    std::vector<BuildingBlock> blocks;
    std::string member(member_text);
    while (member.size() > 1 && member.ends_with('/')) member.pop_back();

    if (member.find('*') == std::string::npos) {
        const fs::path directory = root / member;
        if (!member_inside_root(directory, root)) {
            warn_outside(member_text, directory, root);
            return blocks;
        }
        std::error_code ec;
        if (!fs::exists(directory, ec)) return blocks;
        if (auto block = read_member_crate(directory)) blocks.push_back(std::move(*block));
        return blocks;
    }

    // A pattern: its last component is matched against the names in its parent
    // directory; "**" also reaches one level further down.
    const fs::path joined = root / member;
    const fs::path base = joined.has_parent_path() ? joined.parent_path() : root;
    const std::string pattern = joined.filename().native();
    if (!member_inside_root(base, root)) {
        warn_outside(member_text, base, root);
        return blocks;
    }
    std::error_code ec;
    if (!fs::exists(base, ec)) return blocks;
    const bool any_depth = pattern == "**";
    const fs::path canonical_root = canonical_or_normal(root);

    // The base's entries in name order; for "**" also those one level further down.
    {
        std::error_code list_ec;
        fs::directory_iterator probe(base, list_ec);
        if (list_ec) {
            return Result<std::vector<BuildingBlock>>::failure(
                fmt::format("Failed to list {}: {}", path_display(base), list_ec.message()));
        }
    }
    std::vector<fs::path> candidates;
    for (const DirectoryEntry& entry : sorted_entries(base)) {
        if (!entry.is_directory || should_exclude_path(entry.path, base, ignore_list(config))) continue;
        if (any_depth || glob_component_matches(pattern, entry.path.filename().native())) {
            candidates.push_back(entry.path);
        }
        if (!any_depth) continue;
        for (const DirectoryEntry& inner : sorted_entries(entry.path)) {
            if (inner.is_directory && !should_exclude_path(inner.path, base, ignore_list(config))) {
                candidates.push_back(inner.path);
            }
        }
    }

    // The candidates' manifests are read and parsed side by side; crates and
    // warnings are then taken in candidate order, so both come out the same on
    // every run.
    std::vector<MemberCrate> crates = parallel_map(candidates, [&](const fs::path& entry) {
        std::error_code exists_ec;
        if (!fs::exists(entry / "Cargo.toml", exists_ec)) return MemberCrate{};
        if (!resolves_inside(entry, canonical_root)) {
            return MemberCrate{std::nullopt, outside_message(member_text, entry, root)};
        }
        if (excluded_by_workspace(entry, root, exclude)) return MemberCrate{};
        return read_member_crate_quietly(entry);
    });
    for (MemberCrate& crate : crates) {
        if (!crate.warning.empty()) log_message(LogLevel::Warn, crate.warning);
        if (crate.block) blocks.push_back(std::move(*crate.block));
    }
    return blocks;
}

Result<std::vector<BuildingBlock>> read_rust_workspace(const fs::path& root, const ScanConfig* config) {
    const fs::path manifest_path = root / "Cargo.toml";
    std::error_code ec;
    if (!fs::exists(manifest_path, ec)) {
        return Result<std::vector<BuildingBlock>>::failure(
            fmt::format("Cargo.toml not found at {}", path_display(manifest_path)));
    }
    auto manifest = read_manifest(manifest_path);
    if (!manifest) return Result<std::vector<BuildingBlock>>(manifest.error());
    const toml::table& document = manifest.value();

    if (const toml::node* workspace = document.get("workspace")) {
        std::vector<BuildingBlock> result;
        std::set<std::string> seen;
        const toml::table* table = workspace->as_table();
        std::vector<std::string> exclude;
        if (table != nullptr) {
            if (const toml::array* list = table->get_as<toml::array>("exclude")) {
                for (const toml::node& e : *list) {
                    if (const auto* s = e.as_string()) exclude.push_back(s->get());
                }
            }
        }
        const toml::array* members = table != nullptr ? table->get_as<toml::array>("members") : nullptr;
        if (members != nullptr) {
            for (const toml::node& element : *members) {
                const auto* member = element.as_string();
                if (member == nullptr) continue;
                if (should_exclude_path(root / member->get(), root, ignore_list(config))) continue;
                auto blocks = resolve_workspace_member(root, member->get(), config, exclude);
                if (!blocks) return blocks;
                for (BuildingBlock& block : blocks.value()) {
                    if (seen.insert(block.name).second) result.push_back(std::move(block));
                }
            }
        }
        if (result.empty()) {
            auto root_crate = read_package_from_toml(root, document);
            if (root_crate) result.push_back(std::move(root_crate).value());
        }
        return result;
    }
    if (document.contains("package")) {
        auto block = read_package_from_toml(root, document);
        if (!block) return Result<std::vector<BuildingBlock>>(block.error());
        std::vector<BuildingBlock> result;
        result.push_back(std::move(block).value());
        return result;
    }
    return Result<std::vector<BuildingBlock>>::failure("Invalid Cargo.toml: no [workspace] or [package] section found");
}

namespace {

// Whether `root` (a path as text) can be matched against a path text by plain
// prefix comparison: neither empty, nor with doubled or trailing separators, so
// that its text and its components describe the same prefix.
bool plain_root_text(std::string_view root) {
    return !root.empty() && root.back() != '/' && root.find("//") == std::string_view::npos;
}

// The part of `text` (a path as text) below `root`, compared component by
// component, or none when it does not lie below it. `plain_root` is the root's
// text when plain_root_text holds for it, else empty.
std::optional<std::string> remainder_below(const std::string& text, const fs::path& root,
                                           std::string_view plain_root) {
    // Nearly every path of a scan is the root's text, '/', and a remainder without
    // empty components, which the component walk below would give back unchanged.
    // Taking it directly saves parsing the path into components for every block and
    // every reference location.
    if (!plain_root.empty() && text.size() > plain_root.size() + 1 && text.starts_with(plain_root) &&
        text[plain_root.size()] == '/') {
        const std::string_view rest = std::string_view(text).substr(plain_root.size() + 1);
        if (rest.front() != '/' && rest.back() != '/' && rest.find("//") == std::string_view::npos) {
            return std::string(rest);
        }
    }
    const fs::path path(text);
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r) {
        if (r->empty() && std::next(r) == root.end()) break;  // trailing separator
        if (p == path.end() || *p != *r) return std::nullopt;
        ++p;
    }
    fs::path rest;
    for (; p != path.end(); ++p) {
        if (!p->empty()) rest /= *p;
    }
    return rest.native();
}

}  // namespace

void relativize_block_paths(BuildingBlock& block, const fs::path& root) {
    const fs::path root_text(path_display(root));
    const std::string_view plain_root = plain_root_text(root_text.native()) ? root_text.native() : std::string_view();
    std::vector<BuildingBlock*> stack{&block};
    while (!stack.empty()) {
        BuildingBlock* b = stack.back();
        stack.pop_back();
        if (auto rest = remainder_below(b->path, root_text, plain_root)) b->path = std::move(*rest);
        for (DependencyReference& r : b->dependencies) {
            if (!r.location) continue;
            if (auto rest = remainder_below(r.location->file, root_text, plain_root)) {
                r.location->file = std::move(*rest);
            }
        }
        for (BuildingBlock& child : b->children) stack.push_back(&child);
    }
}

}  // namespace quillmesh::scanner::rust
