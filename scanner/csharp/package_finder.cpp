/*
 * Finds the C# projects of a tree and turns their project files into blocks with declared
 * dependencies. A solution at the root is tried first: regular expressions pull project paths out
 * of its text, and those that pass the checks go through read_csproj_project. If there is no
 * solution, or it yields no readable project, a walk of limited depth looks for project files
 * instead. Both routes share one step that logs and skips an unreadable project, whereas an
 * unreadable solution or an empty final list fails the call.
 */
#include "scanner/csharp/package_finder.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "log/log.hpp"
#include "scanner/class_tree.hpp"
#include "scanner/detection.hpp"
#include "scanner/package_tree.hpp"
#include "scanner/paths.hpp"
#include "scanner/rust/rust_paths.hpp"
#include "scanner/text.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::csharp {

namespace fs = std::filesystem;

namespace {

// Deepest level below the root at which the walk still looks for project files.
constexpr std::size_t kMaxProjectDepth = 5;

// FindAndConsume moves `input` past the match it found, which is what ends the loop. Backslashes
// become '/' so that std::filesystem splits the paths on platforms where only '/' separates.
std::vector<std::string> all_group_one(std::string_view text, const RE2& pattern) {
    std::vector<std::string> out;
    re2::StringPiece input(text.data(), text.size());
    std::string match;
    while (RE2::FindAndConsume(&input, pattern, &match)) {
        std::replace(match.begin(), match.end(), '\\', '/');
        out.push_back(match);
    }
    return out;
}

const RE2& slnx_pattern() {
    static const RE2 pattern(R"re(<Project\s+Path\s*=\s*"([^"]+\.csproj)")re");
    return pattern;
}
// (?m) lets ^ match at line starts, so an entry counts only when Project( begins its line. Entries
// whose path does not end in .csproj, such as solution folders, do not match.
const RE2& sln_pattern() {
    static const RE2 pattern(R"re((?m)^Project\("\{[^}]*\}"\)\s*=\s*"[^"]*",\s*"([^"]+\.csproj)")re");
    return pattern;
}
const RE2& project_reference_pattern() {
    static const RE2 pattern(R"re(<ProjectReference\s+Include\s*=\s*"([^"]+)")re");
    return pattern;
}
const RE2& package_reference_pattern() {
    static const RE2 pattern(R"re(<PackageReference\s+Include\s*=\s*"([^"]+)")re");
    return pattern;
}

bool has_extension(const fs::path& path, std::string_view wanted) {
    const std::optional<std::string> extension = file_extension(path.filename());
    return extension && *extension == wanted;
}

}  // namespace

std::optional<fs::path> find_solution_file(const fs::path& root) {
    std::optional<fs::path> first_slnx;
    for (const DirectoryEntry& entry : sorted_entries(root)) {
        if (entry.is_directory) continue;
        if (has_extension(entry.path, "sln")) return entry.path;
        if (!first_slnx && has_extension(entry.path, "slnx")) first_slnx = entry.path;
    }
    return first_slnx;
}

std::vector<std::string> parse_slnx_projects(std::string_view text) { return all_group_one(text, slnx_pattern()); }

std::vector<std::string> parse_solution_projects(std::string_view text) { return all_group_one(text, sln_pattern()); }

Result<core::BuildingBlock> read_csproj_project(const fs::path& project_file, const fs::path& root) {
    Result<std::string> text = read_manifest_text(project_file, root);
    if (!text.ok()) return text.error();
    const fs::path directory = project_file.has_parent_path() ? project_file.parent_path() : project_file;
    core::BuildingBlock block =
        core::BuildingBlock::with_path(class_block_name(project_file), relative_text(directory, root, true),
                                       core::BuildingBlockKind::Module, core::Language::CSharp);
    // Shared by both kinds of reference, so a name declared as project and as package gives one
    // dependency, placed among the project references because they are read first.
    std::set<std::string> taken;
    const auto add = [&](std::string name) {
        if (name.empty() || !taken.insert(name).second) return;
        block.dependencies.push_back(core::DependencyReference::external(name, name));
    };
    // A project reference is known by its file stem: ..\Core\Core.Api.csproj becomes
    // ../Core/Core.Api.csproj and then Core.Api.
    for (const std::string& reference : all_group_one(*text, project_reference_pattern())) {
        const std::string stem = fs::path(reference).stem().native();
        if (stem.empty() || !is_valid_utf8(stem)) continue;
        add(stem);
    }
    // Package names are not paths, so they bypass all_group_one and its backslash replacement and
    // are trimmed instead.
    re2::StringPiece input(text->data(), text->size());
    std::string match;
    while (RE2::FindAndConsume(&input, package_reference_pattern(), &match)) {
        add(std::string(core::trim_unicode_space(match)));
    }
    return block;
}

Result<std::vector<CSharpProject>> read_csharp_workspace(const fs::path& root) {
    std::vector<CSharpProject> projects;
    // Keyed by the resolved path, so A/A.csproj and ./A/A.csproj count as one project. The entry
    // is made before the file is read, so a repeated listing of an unreadable project warns once.
    std::set<fs::path> taken;
    const fs::path canonical_root = rust::canonical_or_normal(root);
    const auto add = [&](const fs::path& file) {
        Result<core::BuildingBlock> block = read_csproj_project(file, root);
        if (!block.ok()) {
            log_warn("Skipping project {}: {}", path_display(file), block.message());
            return;
        }
        projects.push_back({std::move(block).value(), file.has_parent_path() ? file.parent_path() : file});
    };
    if (const std::optional<fs::path> solution = find_solution_file(root)) {
        Result<std::string> text = read_manifest_text(*solution, root);
        if (!text.ok()) {
            return Result<std::vector<CSharpProject>>::failure(
                fmt::format("Failed to read {}: {}", path_display(*solution), text.message()));
        }
        const std::vector<std::string> listed =
            has_extension(*solution, "slnx") ? parse_slnx_projects(*text) : parse_solution_projects(*text);
        const fs::path base = solution->has_parent_path() ? solution->parent_path() : root;
        for (const std::string& entry : listed) {
            // An absolute entry replaces `base`, and one with ".." can climb out of it, so the
            // check below must look at the joined path and not at the listed text.
            const fs::path file = base / entry;
            if (!path_exists(file)) continue;
            // Nothing outside the scanned tree is read.
            if (!rust::resolves_inside(file, canonical_root)) {
                log_warn("Project listed by {} lies outside the scan root, skipping: {}", path_display(*solution),
                         path_display(file));
                continue;
            }
            if (!taken.insert(rust::canonical_or_normal(file)).second) continue;
            add(file);
        }
        // Only a non-empty list ends the search here; a solution whose entries were all skipped
        // falls through to the walk.
        if (!projects.empty()) return projects;
    }
    // The result of the walk is discarded, so projects found before a walk error are still
    // returned, and the walk's own error is not reported.
    const LinkBoundary links = LinkBoundary::scan_root(root);
    (void)walk_tree(
        root, root, std::nullopt, false,
        [&](const DirectoryEntry& entry) -> Result<WalkStep> {
            const std::optional<std::string> below = strip_path_prefix(entry.path, root);
            const std::size_t depth = below ? path_components(std::string_view(*below)).size() : 0;
            // A directory at level 5 is not entered, but files at that level are seen:
            // a/b/c/d/X.csproj has five components and is found, a/b/c/d/e/X.csproj is not.
            if (entry.is_directory) return depth >= kMaxProjectDepth ? WalkStep::Skip : WalkStep::Descend;
            if (has_extension(entry.path, "csproj")) add(entry.path);
            return WalkStep::Descend;
        },
        &links);
    if (projects.empty()) {
        return Result<std::vector<CSharpProject>>::failure(
            fmt::format("No .sln or .csproj found at {}", path_display(root)));
    }
    return projects;
}

}  // namespace quillmesh::scanner::csharp
