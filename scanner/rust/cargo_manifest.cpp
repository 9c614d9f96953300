/*
 * Turns a Cargo.toml into a package block with its external references, the directories of local
 * crates, and the source files of its targets. read_manifest does the file access and yields a
 * parsed table, which the other functions interpret with purely lexical path joins. Path
 * dependencies declared by the workspace have to be gathered before those of its members, whose
 * inherited entries are looked up in that map by key.
 */
#include "scanner/rust/cargo_manifest.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "scanner/paths.hpp"
#include "scanner/text.hpp"
#include "scanner/toml_text.hpp"

namespace quillmesh::scanner::rust {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::DependencyReference;

namespace {

// The order here decides the order in which references and dependency directories come out.
constexpr const char* kDependencyTables[] = {"dependencies", "dev-dependencies", "build-dependencies"};

// The directory a dependency's `path` names, joined onto the manifest's directory;
// empty when it names none.
fs::path dependency_directory(const fs::path& directory, const toml::table* spec) {
    // get_as gives null for an absent key as well as for a value of another type, so `serde =
    // "1"`, which has no table, and a `path` that is not a string both count as naming no
    // directory.
    const toml::value<std::string>* path = spec != nullptr ? spec->get_as<std::string>("path") : nullptr;
    if (path == nullptr || path->get().empty()) return {};
    fs::path dir = (directory / path->get()).lexically_normal();
    // Normalizing keeps a trailing slash as an empty last component. From `/ws/app`, `../util/`
    // becomes `/ws/util/` and parent_path makes it `/ws/util`, the same result as for `../util`.
    if (!dir.empty() && dir.filename().empty()) dir = dir.parent_path();
    return dir;
}

void append_path_dependencies(const fs::path& directory, const toml::node* section,
                              const WorkspacePathDependencies& inherited, std::vector<fs::path>& out) {
    const toml::table* table = section != nullptr ? section->as_table() : nullptr;
    if (table == nullptr) return;
    std::vector<std::pair<std::string, fs::path>> found;
    for (const auto& [key, value] : *table) {
        const toml::table* spec = value.as_table();
        fs::path dir = dependency_directory(directory, spec);
        // An entry's own path wins; the workspace is asked only when there is none and `workspace`
        // is the boolean true. The inherited directory is already joined onto the workspace root,
        // so it is taken as it stands.
        if (dir.empty() && spec != nullptr && spec->get_as<bool>("workspace") != nullptr &&
            spec->get_as<bool>("workspace")->get()) {
            const auto it = inherited.find(std::string(key.str()));
            if (it != inherited.end()) dir = it->second;
        }
        if (dir.empty()) continue;
        found.emplace_back(std::string(key.str()), std::move(dir));
    }
    // Sorts within this section only; appending to `out` keeps the order of the sections the
    // caller passes.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, dir] : found) out.push_back(std::move(dir));
}

}  // namespace

Result<toml::table> read_manifest(const fs::path& manifest, const fs::path& root) {
    auto text = read_manifest_text(manifest, root);
    if (!text) {
        return Result<toml::table>::failure(
            fmt::format("Failed to read {}: {}", path_display(manifest), text.message()));
    }
    Result<toml::table> document = parse_toml_text(text.value(), manifest);
    if (!document) {
        return Result<toml::table>::failure(
            fmt::format("Failed to parse {}: {}", path_display(manifest), document.message()));
    }
    return document;
}

// A null or non-table section gives an empty list, so callers can pass the result of a lookup
// unchecked. Values are not looked at: a version string and a table are treated alike.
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
    // A `package` that is not a table falls through to the same failure as a missing or non-string
    // name.
    const toml::value<std::string>* name = table != nullptr ? table->get_as<std::string>("name") : nullptr;
    if (name == nullptr) return Result<BuildingBlock>::failure("Package name not found or not a string");
    BuildingBlock block = BuildingBlock::with_path(name->get(), path_display(directory),
                                                   core::BuildingBlockKind::Package, core::Language::Rust);
    // Nothing is merged across tables: a crate under both `dependencies` and `dev-dependencies`
    // gets two references.
    for (const char* section : kDependencyTables) {
        for (DependencyReference& r : parse_dependencies_section(manifest.get(section))) {
            block.dependencies.push_back(std::move(r));
        }
    }
    return block;
}

Result<BuildingBlock> read_package_from_path(const fs::path& directory, const fs::path& root) {
    auto manifest = read_manifest(directory / "Cargo.toml", root);
    if (!manifest) return Result<BuildingBlock>(manifest.error());
    return read_package_from_toml(directory, manifest.value());
}

WorkspacePathDependencies workspace_path_dependencies(const fs::path& root, const toml::table& manifest) {
    WorkspacePathDependencies out;
    const toml::table* table = manifest.at_path("workspace.dependencies").as_table();
    if (table == nullptr) return out;
    for (const auto& [key, value] : *table) {
        // With root `/ws`, `util = { path = "crates/util" }` is stored as `util` with
        // `/ws/crates/util`. Entries without a path are left out, so a member inheriting one finds
        // nothing and adds no directory.
        fs::path dir = dependency_directory(root, value.as_table());
        if (!dir.empty()) out.emplace(std::string(key.str()), std::move(dir));
    }
    return out;
}

std::vector<fs::path> path_dependency_directories(const fs::path& directory, const toml::table& manifest,
                                                  const WorkspacePathDependencies& inherited) {
    std::vector<fs::path> out;
    for (const char* section : kDependencyTables) {
        append_path_dependencies(directory, manifest.get(section), inherited, out);
    }
    // Target-specific tables sit one level deeper, as in `[target.'cfg(unix)'.dependencies]`, so
    // each target's table is searched for the same sections.
    if (const toml::table* targets = manifest.get_as<toml::table>("target")) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : *targets) keys.emplace_back(key.str());
        std::sort(keys.begin(), keys.end());
        for (const std::string& key : keys) {
            const toml::table* target = targets->get_as<toml::table>(key);
            if (target == nullptr) continue;
            for (const char* section : kDependencyTables) {
                append_path_dependencies(directory, target->get(section), inherited, out);
            }
        }
    }
    return out;
}

std::vector<fs::path> target_source_files(const fs::path& directory, const toml::table& manifest) {
    std::vector<fs::path> files;
    const auto add = [&](const toml::node* target) {
        const toml::table* table = target != nullptr ? target->as_table() : nullptr;
        const toml::value<std::string>* path = table != nullptr ? table->get_as<std::string>("path") : nullptr;
        if (path == nullptr || path->get().empty()) return;
        fs::path file = (directory / path->get()).lexically_normal();
        // Comparing normalized paths makes `src/main.rs` and `./src/main.rs` one file, kept at its
        // first position.
        if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(std::move(file));
    };
    add(manifest.get("lib"));
    if (const toml::array* bins = manifest.get_as<toml::array>("bin")) {
        for (const toml::node& bin : *bins) add(&bin);
    }
    return files;
}

}  // namespace quillmesh::scanner::rust
