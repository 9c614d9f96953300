#include "scanner/rust/package_finder.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "log/log.hpp"
#include "scanner/parallel.hpp"
#include "scanner/paths.hpp"
#include "scanner/rust/rust_paths.hpp"
#include "scanner/text.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::rust {

namespace fs = std::filesystem;
using core::BuildingBlock;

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

// The crate of a member directory: a manifest that cannot be read or parsed is
// reported and skipped; one without a package name is skipped quietly, as it may
// be a nested virtual manifest. The path dependencies are kept for the implicit
// members they make.
struct MemberCrate {
    std::optional<BuildingBlock> block;
    std::vector<fs::path> path_dependencies;
    std::string warning;  // to be logged by the caller; empty when none
};

MemberCrate read_member_crate_quietly(const fs::path& directory, const fs::path& root,
                                      const WorkspacePathDependencies& inherited) {
    MemberCrate crate;
    auto manifest = read_manifest(directory / "Cargo.toml", root);
    if (!manifest) {
        crate.warning = fmt::format("Skipping workspace member {}: {}", quoted_path(directory), manifest.message());
        return crate;
    }
    auto block = read_package_from_toml(directory, manifest.value());
    if (block) {
        crate.block = std::move(block).value();
        crate.path_dependencies = path_dependency_directories(directory, manifest.value(), inherited);
    }
    return crate;
}

// The crates one members entry names, with their path dependencies, and the
// warnings met on the way (as crates without a block), in order; nothing is logged.
Result<std::vector<MemberCrate>> member_crates_quietly(const fs::path& root, std::string_view member_text,
                                                       const ScanConfig* config,
                                                       const std::vector<std::string>& exclude,
                                                       const WorkspacePathDependencies& inherited) {
    std::vector<MemberCrate> crates;
    const fs::path member = normalize_member_path(member_text);
    const std::string member_name = member.native();

    if (member_name.find('*') == std::string::npos) {
        const fs::path directory = member.empty() ? root : root / member;
        if (!member_inside_root(directory, root)) {
            crates.push_back(MemberCrate{std::nullopt, {}, outside_message(member_text, directory, root)});
            return crates;
        }
        std::error_code ec;
        if (!fs::exists(directory, ec)) return crates;
        MemberCrate crate = read_member_crate_quietly(directory, root, inherited);
        if (crate.block || !crate.warning.empty()) crates.push_back(std::move(crate));
        return crates;
    }

    // A pattern: its last component is matched against the names in its parent
    // directory; "**" also reaches one level further down.
    const fs::path joined = root / member;
    const fs::path base = joined.has_parent_path() ? joined.parent_path() : root;
    const std::string pattern = joined.filename().native();
    if (!member_inside_root(base, root)) {
        crates.push_back(MemberCrate{std::nullopt, {}, outside_message(member_text, base, root)});
        return crates;
    }
    std::error_code ec;
    if (!fs::exists(base, ec)) return crates;
    const bool any_depth = pattern == "**";
    const fs::path canonical_root = canonical_or_normal(root);

    {
        std::error_code list_ec;
        fs::directory_iterator probe(base, list_ec);
        if (list_ec) {
            return Result<std::vector<MemberCrate>>::failure(
                fmt::format("Failed to list {}: {}", path_display(base), list_ec.message()));
        }
    }
    // Entries are tested below the scan root, as every walk of the scan does, so an
    // ignore entry such as crates/gen matches here too.
    const fs::path& exclusion_root = config != nullptr ? exclusion_root_of(*config, root) : root;
    std::vector<fs::path> candidates;
    for (const DirectoryEntry& entry : sorted_entries(base)) {
        if (!entry.is_directory || should_exclude_path(entry.path, exclusion_root, ignore_list(config))) continue;
        if (any_depth || glob_component_matches(pattern, entry.path.filename().native())) {
            candidates.push_back(entry.path);
        }
        if (!any_depth) continue;
        for (const DirectoryEntry& inner : sorted_entries(entry.path)) {
            if (inner.is_directory && !should_exclude_path(inner.path, exclusion_root, ignore_list(config))) {
                candidates.push_back(inner.path);
            }
        }
    }

    // The candidates' manifests are read and parsed side by side; crates and
    // warnings are then taken in candidate order, so both come out the same on
    // every run.
    std::vector<MemberCrate> found = parallel_map(candidates, [&](const fs::path& entry) {
        std::error_code exists_ec;
        if (!fs::exists(entry / "Cargo.toml", exists_ec)) return MemberCrate{};
        if (!resolves_inside(entry, canonical_root)) {
            return MemberCrate{std::nullopt, {}, outside_message(member_text, entry, root)};
        }
        if (excluded_by_workspace(entry, root, exclude)) return MemberCrate{};
        return read_member_crate_quietly(entry, root, inherited);
    });
    for (MemberCrate& crate : found) {
        if (crate.block || !crate.warning.empty()) crates.push_back(std::move(crate));
    }
    return crates;
}

// Logs the warnings among the crates, in order, and keeps the crates found.
std::vector<MemberCrate> log_and_keep(std::vector<MemberCrate> crates) {
    std::vector<MemberCrate> kept;
    for (MemberCrate& crate : crates) {
        if (!crate.warning.empty()) log_message(LogLevel::Warn, crate.warning);
        crate.warning.clear();
        if (crate.block) kept.push_back(std::move(crate));
    }
    return kept;
}

// The crates one members entry names, its warnings logged.
Result<std::vector<MemberCrate>> member_crates(const fs::path& root, std::string_view member_text,
                                               const ScanConfig* config, const std::vector<std::string>& exclude,
                                               const WorkspacePathDependencies& inherited) {
    auto crates = member_crates_quietly(root, member_text, config, exclude, inherited);
    if (!crates) return crates;
    return log_and_keep(std::move(crates).value());
}

// Collects the workspace's crates once per directory, in the order they are met.
// Two crates of one name in different directories both stay, each with its own
// path, and the clash is reported: references by that name cannot tell them apart.
class MemberList {
public:
    // Adds the crate unless its directory is already a member; answers whether it
    // was added.
    bool add(MemberCrate crate) {
        if (!crate.block) return false;
        const fs::path directory = canonical_or_normal(fs::path(crate.block->path));
        if (!directories_.insert(directory.native()).second) return false;
        const auto [it, fresh] = names_.emplace(crate.block->name, crate.block->path);
        if (!fresh) {
            log_warn(
                "Two workspace members are named \"{}\": {} and {}; each keeps its own modules, but references "
                "by that name cannot tell them apart",
                crate.block->name, quoted_path(fs::path(it->second)), quoted_path(fs::path(crate.block->path)));
        }
        pending_.insert(pending_.end(), crate.path_dependencies.begin(), crate.path_dependencies.end());
        blocks_.push_back(std::move(*crate.block));
        return true;
    }

    // Path dependencies met since the last call, to be followed as implicit members.
    std::vector<fs::path> take_pending() { return std::exchange(pending_, {}); }
    bool holds(const fs::path& directory) const {
        return directories_.count(canonical_or_normal(directory).native()) > 0;
    }
    std::vector<BuildingBlock> take_blocks() { return std::move(blocks_); }

private:
    std::set<std::string> directories_;
    std::map<std::string, std::string> names_;
    std::vector<fs::path> pending_;
    std::vector<BuildingBlock> blocks_;
};

// Path dependencies inside the workspace root are members as well (Cargo's
// implicit members), followed from crate to crate, unless excluded.
void add_implicit_members(MemberList& members, const fs::path& root, const ScanConfig* config,
                          const std::vector<std::string>& exclude, const WorkspacePathDependencies& inherited) {
    const fs::path canonical_root = canonical_or_normal(root);
    const fs::path& exclusion_root = config != nullptr ? exclusion_root_of(*config, root) : root;
    // Each round's manifests are read side by side, then taken in the order they
    // were met, with their warnings, as if read one after the other.
    for (std::vector<fs::path> pending = members.take_pending(); !pending.empty(); pending = members.take_pending()) {
        std::vector<fs::path> round;
        for (fs::path& directory : pending) {
            if (!members.holds(directory)) round.push_back(std::move(directory));
        }
        std::vector<MemberCrate> crates = parallel_map(round, [&](const fs::path& directory) {
            if (!path_is_within(absolute_normal(directory), absolute_normal(root))) return MemberCrate{};
            std::error_code ec;
            if (!fs::exists(directory / "Cargo.toml", ec) || !resolves_inside(directory, canonical_root)) {
                return MemberCrate{};
            }
            if (excluded_by_workspace(directory, root, exclude)) return MemberCrate{};
            if (should_exclude_path(directory, exclusion_root, ignore_list(config))) return MemberCrate{};
            return read_member_crate_quietly(directory, root, inherited);
        });
        for (std::size_t i = 0; i < round.size(); ++i) {
            if (members.holds(round[i])) continue;  // met twice in this round
            if (!crates[i].warning.empty()) log_message(LogLevel::Warn, crates[i].warning);
            crates[i].warning.clear();
            members.add(std::move(crates[i]));
        }
    }
}

}  // namespace

fs::path normalize_member_path(std::string_view member) {
    fs::path path = fs::path(std::string(member)).lexically_normal();
    if (!path.empty() && path.filename().empty()) path = path.parent_path();  // trailing separator
    if (path == ".") return {};
    return path;
}

Result<std::vector<BuildingBlock>> resolve_workspace_member(const fs::path& root, std::string_view member_text,
                                                            const ScanConfig* config,
                                                            const std::vector<std::string>& exclude) {
    auto crates = member_crates(root, member_text, config, exclude, {});
    if (!crates) return Result<std::vector<BuildingBlock>>(crates.error());
    std::vector<BuildingBlock> blocks;
    for (MemberCrate& crate : crates.value()) blocks.push_back(std::move(*crate.block));
    return blocks;
}

Result<std::vector<BuildingBlock>> read_rust_workspace(const fs::path& root, const ScanConfig* config) {
    const fs::path manifest_path = root / "Cargo.toml";
    std::error_code ec;
    if (!fs::exists(manifest_path, ec)) {
        return Result<std::vector<BuildingBlock>>::failure(
            fmt::format("Cargo.toml not found at {}", path_display(manifest_path)));
    }
    auto manifest = read_manifest(manifest_path, root);
    if (!manifest) return Result<std::vector<BuildingBlock>>(manifest.error());
    const toml::table& document = manifest.value();

    if (const toml::node* workspace = document.get("workspace")) {
        const toml::table* table = workspace->as_table();
        std::vector<std::string> exclude;
        if (table != nullptr) {
            if (const toml::array* list = table->get_as<toml::array>("exclude")) {
                for (const toml::node& e : *list) {
                    if (const auto* s = e.as_string()) exclude.push_back(s->get());
                }
            }
        }
        // Members name these with `workspace = true`; their paths are the root's.
        const WorkspacePathDependencies inherited = workspace_path_dependencies(root, document);
        MemberList members;
        // A package beside [workspace] is a member whatever the members list says.
        if (document.contains("package")) {
            auto root_crate = read_package_from_toml(root, document);
            if (root_crate) {
                members.add(MemberCrate{
                    std::move(root_crate).value(), path_dependency_directories(root, document, inherited), {}});
            }
        }
        const fs::path& exclusion_root = config != nullptr ? exclusion_root_of(*config, root) : root;
        const toml::array* list = table != nullptr ? table->get_as<toml::array>("members") : nullptr;
        std::vector<std::string> entries;
        if (list != nullptr) {
            for (const toml::node& element : *list) {
                const auto* member = element.as_string();
                if (member == nullptr) continue;
                const fs::path normal = normalize_member_path(member->get());
                if (!normal.empty() && should_exclude_path(root / normal, exclusion_root, ignore_list(config))) {
                    continue;
                }
                entries.push_back(member->get());
            }
        }
        // The entries' manifests are read side by side, then taken in entry order
        // with their warnings, up to the first entry that fails.
        auto per_entry = parallel_map(entries, [&](const std::string& entry) {
            return member_crates_quietly(root, entry, config, exclude, inherited);
        });
        for (auto& crates : per_entry) {
            if (!crates) return Result<std::vector<BuildingBlock>>(crates.error());
            for (MemberCrate& crate : log_and_keep(std::move(crates).value())) members.add(std::move(crate));
        }
        add_implicit_members(members, root, config, exclude, inherited);
        return members.take_blocks();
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

}  // namespace quillmesh::scanner::rust
