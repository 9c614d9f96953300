/*
 * Turns the root of a JavaScript repository into a list of Package blocks, each with a name, a
 * path below the root and its declared dependencies. The root package.json has to parse first;
 * member patterns then come from pnpm-workspace.yaml or, if that yields no package, from the
 * manifest's workspaces entry, and the root itself is the package of last resort. Patterns have
 * their braces expanded, are resolved one by one to directories on disk, and lose the excluded
 * members only at the end. Bad or outside members are skipped with a warning, whereas an
 * unreadable root manifest or an unlistable directory fails the whole read.
 */
#include "scanner/javascript/package_finder.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "log/log.hpp"
#include "repository_io/yaml_tree.hpp"
#include "scanner/contract.hpp"
#include "scanner/file_io.hpp"
#include "scanner/glob.hpp"
#include "scanner/parallel.hpp"
#include "scanner/paths.hpp"
#include "scanner/text.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::javascript {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::DependencyReference;
using core::TextNode;

namespace {

using IgnoreList = std::optional<std::vector<std::string>>;
using Blocks = std::vector<BuildingBlock>;

// The value of the last member named `key` (JSON readers keep the last of repeated
// keys), or none.
const TextNode* member(const TextNode& object, std::string_view key) {
    // Anything but an object has no members, so callers may pass a manifest of any JSON kind
    // without testing it first.
    if (object.kind != TextNode::Kind::Object) return nullptr;
    // Points into the object's own member list, so the result is usable only as long as that tree
    // lives unchanged.
    const TextNode* found = nullptr;
    for (const core::TextMember& m : object.members) {
        if (m.key.kind == TextNode::Kind::String && m.key.text == key) found = &m.value;
    }
    return found;
}

// A manifest is UTF-8 text; one that is not fails like one that is not JSON.
Result<TextNode> read_manifest(const fs::path& file, const fs::path& root) {
    Result<std::string> text = read_manifest_text(file, root);
    if (!text.ok()) {
        return Result<TextNode>::failure(fmt::format("Failed to read {}: {}", path_display(file), text.message()));
    }
    Result<core::TextDocument> document = core::parse_json(*text);
    if (!document.ok()) {
        return Result<TextNode>::failure(fmt::format("Failed to parse {}: {}", path_display(file), document.message()));
    }
    return std::move(document->root);
}

// Braces do not count, because resolve_patterns expands them beforehand. A segment such as {a,b}
// handed straight to resolve_workspace_member is therefore taken as a literal directory name.
bool has_glob(std::string_view segment) { return segment.find_first_of("*?[") != std::string_view::npos; }

// The '/'-separated segments of a pattern, without empty and "." segments.
std::vector<std::string> pattern_segments(std::string_view pattern) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    // The bound includes the end of the text so that the last segment is taken too. In "a/b" the
    // rounds start at 0 and 2 and the next start, 4, ends the loop; "a/" gets one more round,
    // whose empty segment is dropped. A ".." segment is kept for the callers to judge.
    while (start <= pattern.size()) {
        std::size_t end = pattern.find('/', start);
        if (end == std::string_view::npos) end = pattern.size();
        const std::string_view segment = pattern.substr(start, end - start);
        if (!segment.empty() && segment != ".") segments.emplace_back(segment);
        start = end + 1;
    }
    return segments;
}

// Whether the components of a directory below the root match a pattern's
// segments, "**" standing for any number of components (none included).
bool segments_match(const std::vector<std::string>& pattern, const std::vector<std::string>& path) {
    // reach[j]: the first i pattern segments can match the first j components.
    std::vector<bool> reach(path.size() + 1, false);
    reach[0] = true;
    for (const std::string& segment : pattern) {
        std::vector<bool> next(path.size() + 1, false);
        if (segment == "**") {
            bool any = false;
            for (std::size_t j = 0; j <= path.size(); ++j) {
                // Once one prefix is reachable, so are all longer ones, since "**" may swallow
                // further components. Testing reach[j] before writing next[j] is what lets it also
                // stand for none.
                any = any || reach[j];
                next[j] = any;
            }
        } else {
            // Other segments use up exactly one component, so next[0] stays false and each cell
            // looks back by one.
            for (std::size_t j = 1; j <= path.size(); ++j) {
                next[j] = reach[j - 1] && glob_component_matches(segment, path[j - 1]);
            }
        }
        reach = std::move(next);
    }
    // The whole path has to be used up: packages/a does not match packages/a/b, so excluding a
    // directory leaves the packages below it in place.
    return reach[path.size()];
}

// The absolute, lexically normal form of a path, without touching the disk.
fs::path absolute_normal(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    fs::path normal = (ec ? path : absolute).lexically_normal();
    // A path such as "/repo/." normalizes to "/repo/", which ends in an empty file name. Dropping
    // it makes both spellings of a directory compare alike in the containment check.
    if (!normal.empty() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

void warn_outside(std::string_view pattern, const fs::path& path, const fs::path& root) {
    log_warn("Skipping workspace member \"{}\": {} lies outside the scan root {}", pattern, quoted_path(path),
             quoted_path(root));
}

// A member directory's package, or a warning naming the manifest that could not
// be used; nothing at all when the directory holds no package.json.
struct Member {
    std::optional<BuildingBlock> block;
    // Carried as text instead of being logged at once, since read_member also runs on parallel
    // workers and the messages have to come out in path order.
    std::string warning;
};

Member read_member(const fs::path& directory, const fs::path& root) {
    Member member;
    std::error_code ec;
    // A probe that fails, or a package.json link with no target, counts as no manifest and gives
    // no warning.
    if (!fs::exists(directory / "package.json", ec)) return member;
    Result<BuildingBlock> block = read_package_from_path(directory, root);
    if (block.ok()) {
        member.block = std::move(block).value();
    } else {
        member.warning = fmt::format("Skipping workspace member {}: {}", quoted_path(directory), block.message());
    }
    return member;
}

struct Listed {
    fs::path path;
    std::string name;
    // Keeps "**" from descending through a link, while a one-level glob such as * may still match
    // it.
    bool is_symlink = false;
};

// The subdirectories of a directory (links followed) in name order, leaving out
// node_modules and what the exclusion rules and the ignore list rule out. A
// directory that cannot be listed is an error.
Result<std::vector<Listed>> list_subdirectories(const fs::path& dir, const fs::path& root,
                                                const IgnoreList& ignore_paths) {
    std::vector<Listed> out;
    std::error_code ec;
    std::vector<DirectoryEntry> entries = sorted_entries(dir, ec);
    if (ec) {
        return Result<std::vector<Listed>>::failure(
            fmt::format("Failed to list {}: {}", path_display(dir), ec.message()));
    }
    for (DirectoryEntry& entry : entries) {
        if (!entry.is_directory) continue;
        std::string name = entry.path.filename().native();
        // This exact name test covers only directories found by listing. A literal segment in a
        // pattern is looked up directly and does not pass through here.
        if (name == "node_modules" || should_exclude_path(entry.path, root, ignore_paths)) continue;
        out.push_back({std::move(entry.path), std::move(name), entry.is_link});
    }
    return out;
}

}  // namespace

Result<PnpmWorkspaceConfig> parse_pnpm_workspace(std::string_view text) {
    Result<std::optional<core::TextDocument>> document = repository_io::parse_yaml(text);
    if (!document.ok()) return Result<PnpmWorkspaceConfig>(document.error());
    if (!document->has_value()) return Result<PnpmWorkspaceConfig>::failure("the file holds no YAML document");
    const core::TextDocument& doc = **document;
    PnpmWorkspaceConfig config;
    // A document whose root is null is a valid configuration without packages, unlike a file with
    // no document at all, which has already failed above.
    if (core::is_null_node(doc.root)) return config;
    core::ReadContext cx(doc);
    Status status =
        core::read_record(cx, doc.root, "PnpmWorkspaceConfig", {core::default_field(cx, "packages", config.packages)});
    if (!status) return Result<PnpmWorkspaceConfig>(status.error());
    return config;
}

std::vector<DependencyReference> parse_dependencies_section(const TextNode& section) {
    std::vector<DependencyReference> references;
    if (section.kind != TextNode::Kind::Object) return references;
    // The set gives the references in byte order of their names, whatever order the manifest uses,
    // and merges keys repeated within a section. The version values are not looked at.
    std::set<std::string> keys;
    for (const core::TextMember& m : section.members) {
        if (m.key.kind == TextNode::Kind::String) keys.insert(m.key.text);
    }
    references.reserve(keys.size());
    for (const std::string& key : keys) references.push_back(DependencyReference::external(key, key));
    return references;
}

Result<BuildingBlock> read_package_from_json(const fs::path& directory, const fs::path& root,
                                             const TextNode& manifest) {
    std::string name;
    // A name that is not a string, such as 42, is treated like a missing one and the directory's
    // name is used instead.
    if (const TextNode* given = member(manifest, "name"); given != nullptr && given->kind == TextNode::Kind::String) {
        name = given->text;
    } else {
        // A root given as "." (or "..") is named after the directory it stands for.
        std::string last = directory_own_name(directory).value_or("");
        // Directory names may hold any bytes, while a block name has to be UTF-8 text.
        if (last.empty() || !is_valid_utf8(last)) {
            return Result<BuildingBlock>::failure(fmt::format("Package name not found and directory name unusable: {}",
                                                              path_display(directory / "package.json")));
        }
        name = std::move(last);
    }
    // With root /repo, /repo/packages/a becomes packages/a and the root itself gets an empty path,
    // which scan_workspace_modules reads as the root. A directory that is not below the root keeps
    // its path as given.
    const std::optional<std::string> below = strip_path_prefix(directory, root);
    std::string path = path_text(below ? std::string_view(*below) : std::string_view(directory.native()));
    BuildingBlock block = BuildingBlock::with_path(std::move(name), std::move(path), core::BuildingBlockKind::Package,
                                                   core::Language::JavaScript);
    // Duplicates are merged only within a section, so a package listed under both devDependencies
    // and peerDependencies gives two references.
    for (const char* section : {"dependencies", "devDependencies", "peerDependencies"}) {
        if (const TextNode* value = member(manifest, section)) {
            for (DependencyReference& r : parse_dependencies_section(*value))
                block.dependencies.push_back(std::move(r));
        }
    }
    return block;
}

// A missing manifest is an error here; read_member tests for the file first, so that it can pass
// over such directories silently.
Result<BuildingBlock> read_package_from_path(const fs::path& directory, const fs::path& root) {
    Result<TextNode> manifest = read_manifest(directory / "package.json", root);
    if (!manifest.ok()) return Result<BuildingBlock>(manifest.error());
    return read_package_from_json(directory, root, *manifest);
}

// Splits the pattern into a literal head, checked against the root, and a glob part matched by
// walking the disk. The only failure is a directory that cannot be listed; a head that does not
// exist gives an empty list.
Result<Blocks> resolve_workspace_member(const fs::path& root, std::string_view pattern,
                                        const IgnoreList& ignore_paths) {
    Blocks blocks;
    const std::vector<std::string> segments = pattern_segments(pattern);
    // The literal head of the pattern ("packages" of packages/*), which may climb
    // with "..", and where its first glob segment starts.
    fs::path base = root;
    std::size_t first_glob = 0;
    for (; first_glob < segments.size() && !has_glob(segments[first_glob]); ++first_glob) {
        base /= segments[first_glob];
    }
    for (std::size_t i = first_glob; i < segments.size(); ++i) {
        if (segments[i] == "..") return blocks;  // climbing after a glob names no member directory
    }
    const fs::path canonical_root = canonical_or_normal(root);
    // A check on the text alone, made before base is looked up on disk: a pattern like ../other
    // gets its warning whether or not that directory exists.
    if (!path_is_within(absolute_normal(base), absolute_normal(root))) {
        warn_outside(pattern, base, root);
        return blocks;
    }
    std::error_code ec;
    if (!fs::is_directory(base, ec)) return blocks;
    // The text check cannot see links. Here a base inside the root by name, but linked to
    // somewhere outside, is turned away.
    if (!resolves_inside(base, canonical_root)) {
        warn_outside(pattern, base, root);
        return blocks;
    }

    // A pattern without globs names a single directory. The ignore list is not consulted for it,
    // and "." names the root itself.
    if (first_glob == segments.size()) {
        Member found = read_member(base, root);
        if (!found.warning.empty()) log_message(LogLevel::Warn, found.warning);
        if (found.block) blocks.push_back(std::move(*found.block));
        return blocks;
    }

    // Directories matching the glob part, by a walk over (directory, next segment)
    // states. "**" descends through real directories only, so link cycles end.
    std::vector<fs::path> matched;
    // The segment index is part of the key because the same directory can be reached with
    // different parts of the pattern still to match. Without the set, a pattern with several "**"
    // would walk the same subtrees again and again.
    std::set<std::pair<std::string, std::size_t>> seen;
    std::vector<std::pair<fs::path, std::size_t>> stack{{base, first_glob}};
    while (!stack.empty()) {
        auto [dir, index] = std::move(stack.back());
        stack.pop_back();
        if (!seen.emplace(dir.native(), index).second) continue;
        if (index == segments.size()) {
            matched.push_back(dir);
            continue;
        }
        const std::string& segment = segments[index];
        if (segment == "**") stack.emplace_back(dir, index + 1);
        // A literal segment after a glob is looked up directly, so the exclusion rules that the
        // listing would have applied are applied here.
        if (!has_glob(segment)) {
            if (segment == "..") continue;
            const fs::path next = dir / segment;
            if (fs::is_directory(next, ec) && !should_exclude_path(next, root, ignore_paths)) {
                stack.emplace_back(next, index + 1);
            }
            continue;
        }
        Result<std::vector<Listed>> children = list_subdirectories(dir, root, ignore_paths);
        if (!children.ok()) return Result<Blocks>(children.error());
        for (Listed& child : *children) {
            if (segment == "**") {
                // The index stays the same, so "**" goes on matching at the next level down; each
                // directory reached this way then moves on to the next segment by itself.
                if (!child.is_symlink) stack.emplace_back(child.path, index);
            } else if (glob_component_matches(segment, child.name)) {
                stack.emplace_back(child.path, index + 1);
            }
        }
    }
    // Comparing by components keeps a directory next to its children: packages/a/x sorts before
    // packages/a-b, although "-" comes before "/" as a character. The sort also brings equal paths
    // together, which std::unique needs.
    std::sort(matched.begin(), matched.end(),
              [](const fs::path& a, const fs::path& b) { return path_components(a) < path_components(b); });
    matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
    std::erase_if(matched, [&](const fs::path& dir) {
        const std::optional<std::string> below = strip_path_prefix(dir, root);
        return below && below->empty();  // the root is never its own member
    });

    // The manifests are read side by side; packages and warnings are then taken in
    // path order, so both come out the same on every run.
    std::vector<Member> members = parallel_map(matched, [&](const fs::path& dir) {
        // Each worker has its own error code; sharing the outer ec between threads would be a data
        // race.
        std::error_code exists_ec;
        // Tested before the containment check, so that a link leading out of the root is only
        // warned about when it holds a manifest.
        if (!fs::exists(dir / "package.json", exists_ec)) return Member{};
        // Checking base was not enough, since the walk may have passed through a link further
        // down.
        if (!resolves_inside(dir, canonical_root)) {
            return Member{std::nullopt,
                          fmt::format("Skipping workspace member \"{}\": {} lies outside the scan root {}", pattern,
                                      quoted_path(dir), quoted_path(root))};
        }
        return read_member(dir, root);
    });
    for (Member& found : members) {
        if (!found.warning.empty()) log_message(LogLevel::Warn, found.warning);
        if (found.block) blocks.push_back(std::move(*found.block));
    }
    return blocks;
}

namespace {

// The patterns with their brace alternatives expanded ("packages/{a,b}" stands
// for packages/a and packages/b), a leading "!" kept on each.
std::vector<std::string> expand_pattern_braces(const std::vector<std::string>& patterns) {
    // The limit holds for each written pattern, not for the list as a whole.
    constexpr std::size_t kLimit = 1024;
    std::vector<std::string> out;
    for (const std::string& pattern : patterns) {
        const bool negated = pattern.starts_with('!');
        // The "!" is cut off before expansion and put back on every result: "!packages/{a,b}"
        // gives "!packages/a" and "!packages/b", each of which resolve_patterns can recognize as
        // an exclusion.
        BraceExpansion expansion = expand_braces(std::string_view(pattern).substr(negated ? 1 : 0), kLimit);
        if (!expansion.complete) {
            log_warn("Workspace pattern \"{}\" stands for more than {} patterns; only the first {} are read", pattern,
                     kLimit, kLimit);
        }
        for (std::string& expanded : expansion.patterns) out.push_back(negated ? "!" + expanded : std::move(expanded));
    }
    return out;
}

// Resolves the patterns in order. Patterns beginning with "!" exclude the members
// they match, as the package managers read them; a directory matched by two
// patterns gives one package.
Result<Blocks> resolve_patterns(const fs::path& root, const std::vector<std::string>& written,
                                const IgnoreList& ignore_paths) {
    Blocks out;
    std::set<std::string> seen_paths;
    std::vector<std::vector<std::string>> negated;
    for (const std::string& pattern : expand_pattern_braces(written)) {
        if (pattern.starts_with('!')) {
            negated.push_back(pattern_segments(std::string_view(pattern).substr(1)));
            continue;
        }
        Result<Blocks> members = resolve_workspace_member(root, pattern, ignore_paths);
        if (!members.ok()) return members;
        for (BuildingBlock& block : *members) {
            // The first pattern to find a directory decides its place in the result.
            if (seen_paths.insert(block.path).second) out.push_back(std::move(block));
        }
    }
    if (!negated.empty()) {
        std::erase_if(out, [&](const BuildingBlock& block) {
            // Exclusions are matched against the block's path below the root, not against the
            // disk. The root package has no parts, so among its possible matches is "**".
            const std::vector<std::string> parts = pattern_segments(block.path);
            return std::any_of(negated.begin(), negated.end(),
                               [&](const std::vector<std::string>& pattern) { return segments_match(pattern, parts); });
        });
    }
    return out;
}

std::vector<std::string> string_elements(const TextNode& array) {
    std::vector<std::string> out;
    for (const TextNode& item : array.items) {
        // Elements that are not strings are passed over without an error.
        if (item.kind == TextNode::Kind::String) out.push_back(item.text);
    }
    return out;
}

}  // namespace

Result<Blocks> read_javascript_workspace(const fs::path& root, const IgnoreList& ignore_paths) {
    const fs::path manifest_path = root / "package.json";
    std::error_code ec;
    if (!fs::exists(manifest_path, ec)) {
        return Result<Blocks>::failure(fmt::format("package.json not found at {}", path_display(manifest_path)));
    }
    Result<TextNode> manifest = read_manifest(manifest_path, root);
    if (!manifest.ok()) return Result<Blocks>(manifest.error());

    const fs::path pnpm_path = root / "pnpm-workspace.yaml";
    // The link itself is tested, not its target, so a pnpm-workspace.yaml link that points nowhere
    // goes on to the read below instead of passing as absent.
    if (fs::exists(fs::symlink_status(pnpm_path, ec))) {
        Result<std::string> text = read_manifest_text(pnpm_path, root);
        if (!text.ok()) {
            return Result<Blocks>::failure(
                fmt::format("Failed to read {}: {}", path_display(pnpm_path), text.message()));
        }
        Result<PnpmWorkspaceConfig> config = parse_pnpm_workspace(*text);
        if (!config.ok()) {
            return Result<Blocks>::failure(fmt::format("Failed to parse pnpm-workspace.yaml: {}", config.message()));
        }
        if (config->packages) {
            Result<Blocks> members = resolve_patterns(root, *config->packages, ignore_paths);
            // Errors end the read here, but an empty result does not: patterns that yield no
            // package fall through to the workspaces entry of package.json.
            if (!members.ok() || !members->empty()) return members;
        }
    }

    const TextNode* workspaces = member(*manifest, "workspaces");
    // Without a workspaces entry the repository is one package, built from the manifest already
    // parsed. Unlike in the fallback at the end, a failure is passed on.
    if (workspaces == nullptr) {
        Result<BuildingBlock> single = read_package_from_json(root, root, *manifest);
        if (!single.ok()) return Result<Blocks>(single.error());
        Blocks out;
        out.push_back(std::move(single).value());
        return out;
    }
    std::vector<std::string> patterns;
    // Both forms are accepted: a plain array of patterns, or an object that holds the array under
    // "packages".
    if (workspaces->kind == TextNode::Kind::Array) {
        patterns = string_elements(*workspaces);
    } else if (workspaces->kind == TextNode::Kind::Object) {
        const TextNode* packages = member(*workspaces, "packages");
        if (packages == nullptr || packages->kind != TextNode::Kind::Array) {
            return Result<Blocks>::failure("Invalid workspaces configuration in package.json");
        }
        patterns = string_elements(*packages);
    } else {
        return Result<Blocks>::failure("Invalid workspaces format in package.json");
    }
    Result<Blocks> members = resolve_patterns(root, patterns, ignore_paths);
    if (!members.ok() || !members->empty()) return members;
    Blocks out;
    // Reached when the patterns give no package, as with an empty workspaces array. If the root
    // cannot be read as a package either, the result is an empty list, not a failure.
    if (Result<BuildingBlock> single = read_package_from_path(root, root); single.ok()) {
        out.push_back(std::move(single).value());
    }
    return out;
}

}  // namespace quillmesh::scanner::javascript
