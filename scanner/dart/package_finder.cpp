/*
 * Turns the pubspec.yaml files of a directory tree into package blocks. The workspace reader walks
 * the tree and hands the folder of each manifest it meets to the package reader, which loads the
 * text, has it parsed and builds a block from the name and dependency keys. Below the workspace
 * level, failures travel upward as results, gaining the manifest's path on the way. The workspace
 * reader logs them and goes on, so one bad manifest costs only its own package.
 */
#include "scanner/dart/package_finder.hpp"

#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/json_reader.hpp"
#include "log/log.hpp"
#include "repository_io/yaml_tree.hpp"
#include "scanner/package_tree.hpp"
#include "scanner/paths.hpp"
#include "scanner/text.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::dart {

namespace fs = std::filesystem;

Result<Pubspec> parse_pubspec(std::string_view text) {
    Result<std::optional<core::TextDocument>> document = repository_io::parse_yaml(text);
    if (!document.ok()) return Result<Pubspec>(document.error());
    if (!document->has_value()) return Result<Pubspec>::failure("the file holds no YAML document");
    const core::TextDocument& doc = **document;
    Pubspec pubspec;
    // A null root is no error here: both fields stay unset, and read_dart_package_from_path then
    // rejects the manifest for its missing name.
    if (core::is_null_node(doc.root)) return pubspec;
    core::ReadContext cx(doc);
    // Only the keys of `dependencies` matter; their values take any form.
    const core::FieldReader dependencies{"dependencies", false, [&](const core::TextNode& node) -> Status {
                                             // Returning before the assignment leaves the field
                                             // unset, so a `dependencies` key with a null value
                                             // reads like an absent one.
                                             if (core::is_null_node(node)) return ok_status();
                                             std::set<std::string> keys;
                                             // An empty node skips the map check and ends as an
                                             // empty list, not as an unset field.
                                             if (!core::is_empty_yaml(node)) {
                                                 if (node.kind != core::TextNode::Kind::Object) {
                                                     return cx.invalid_type(node, "a map");
                                                 }
                                                 for (const core::TextMember& member : node.members) {
                                                     // The set sorts the keys: `path` before `args` in
                                                     // the file comes out as `args`, `path`.
                                                     std::string key;
                                                     Status status = core::read_value(cx, member.key, key);
                                                     if (!status) return status;
                                                     keys.insert(std::move(key));
                                                 }
                                             }
                                             pubspec.dependencies = std::vector<std::string>(keys.begin(), keys.end());
                                             return ok_status();
                                         }};
    Status status =
        core::read_record(cx, doc.root, "Pubspec", {core::default_field(cx, "name", pubspec.name), dependencies});
    if (!status) return Result<Pubspec>(status.error());
    return pubspec;
}

Result<core::BuildingBlock> read_dart_package_from_path(const fs::path& dir, const fs::path& root) {
    const fs::path manifest = dir / "pubspec.yaml";
    Result<std::string> text = read_manifest_text(manifest, root);
    if (!text.ok()) {
        return Result<core::BuildingBlock>::failure(
            fmt::format("Failed to read {}: {}", path_display(manifest), text.message()));
    }
    Result<Pubspec> pubspec = parse_pubspec(*text);
    if (!pubspec.ok()) {
        return Result<core::BuildingBlock>::failure(
            fmt::format("Failed to parse {}: {}", path_display(manifest), pubspec.message()));
    }
    // An absent name and an empty one are both refused, as the block below takes its name from
    // here.
    if (!pubspec->name || pubspec->name->empty()) {
        return Result<core::BuildingBlock>::failure(
            fmt::format("pubspec.yaml has no `name` field: {}", path_display(manifest)));
    }
    core::BuildingBlock block = core::BuildingBlock::with_path(*pubspec->name, relative_text(dir, root, true),
                                                               core::BuildingBlockKind::Package, core::Language::Dart);
    if (pubspec->dependencies) {
        for (const std::string& key : *pubspec->dependencies) {
            // Every dependency starts as external, even one naming a package of the same
            // workspace, since this function sees a single manifest.
            block.dependencies.push_back(core::DependencyReference::external(key, key));
        }
    }
    return block;
}

Result<std::vector<core::BuildingBlock>> read_dart_workspace(const fs::path& root) {
    std::vector<core::BuildingBlock> packages;
    const auto consider = [&](const fs::path& dir) {
        std::error_code ec;
        // The status is taken without following links, so a pubspec.yaml that is itself a link is
        // passed over without a warning. With the error code given, a failed query does not throw
        // and counts as no regular file.
        if (!fs::is_regular_file(fs::symlink_status(dir / "pubspec.yaml", ec))) return;
        Result<core::BuildingBlock> package = read_dart_package_from_path(dir, root);
        if (!package.ok()) {
            log_warn("Failed to read Dart package at {}: {}", path_display(dir), package.message());
            return;
        }
        packages.push_back(std::move(package).value());
    };
    // A directory's own pubspec.yaml is met among its entries, in name order.
    const LinkBoundary links = LinkBoundary::scan_root(root);
    (void)walk_tree(
        root, root, std::nullopt, false,
        [&](const DirectoryEntry& entry) -> Result<WalkStep> {
            // The entry is the manifest itself, so its parent is the package folder. The walk
            // descends whether or not a package was found, which lets packages nested inside
            // others be found too.
            if (!entry.is_directory && entry.path.filename() == "pubspec.yaml") consider(entry.path.parent_path());
            return WalkStep::Descend;
        },
        &links);
    // This is also reached when manifests exist but none could be used.
    if (packages.empty()) {
        return Result<std::vector<core::BuildingBlock>>::failure(
            fmt::format("No Dart package (pubspec.yaml) found in: {}", path_display(root)));
    }
    return packages;
}

}  // namespace quillmesh::scanner::dart
