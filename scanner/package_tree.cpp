/*
 * Builds the block tree of each source package and derives its line count and its references to
 * other packages. The packages are first walked one after another, which yields directory nodes
 * per package and one list of file jobs shared by all. The files are then read in parallel, and
 * the directories are assembled from the results, bottom-up. Nodes, jobs and results refer to each
 * other by index, so neither the job list nor the results may be reordered or thinned out between
 * these steps.
 */
#include "scanner/package_tree.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/block_walk.hpp"
#include "core/utf8.hpp"
#include "log/log.hpp"
#include "scanner/languages.hpp"
#include "scanner/parallel.hpp"
#include "scanner/paths.hpp"
#include "scanner/source_tree.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/syntax.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner {

namespace fs = std::filesystem;

namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;

// One directory met by the walk.
struct DirNode {
    // Falls back to "root" when the directory has no usable name, so it can differ from the last
    // part of block_path.
    std::string name;
    // Relative to the scan root, or the whole path when the package lies outside it.
    std::string block_path;
    std::string in_package;            // below the package directory, '/'-joined
    std::vector<std::size_t> files;    // indexes into the file jobs, listing order
    std::vector<std::size_t> subdirs;  // indexes into the nodes, path order
};

// All that a worker needs to read one file, copied out of the walk so that it does not touch the
// nodes.
struct FileJob {
    fs::path path;
    // Index into the packages given to build_source_packages.
    std::size_t package = 0;
    // The file name without its last extension.
    std::string name;
    std::string block_path;
    std::string dir_in_package;
    std::string in_package;
    // The same text as block_path, handed to the language's reference rule.
    std::string from_root;
};

// Holds either a block or a failure text. An unreadable file keeps its place in the results, so
// the indexes of the others still fit.
struct FileResult {
    std::optional<BuildingBlock> block;
    std::string failure;  // the warning when the file could not be read
};

struct PackageWalk {
    std::vector<DirNode> nodes;  // nodes[0] is the package directory; children after parents
};

// A path such as "/" or one with a trailing slash has an empty last component and is named "root",
// as is a name that is not valid UTF-8.
std::string last_component_name(const fs::path& dir) {
    const std::string name = dir.filename().native();
    if (name.empty() || !core::is_valid_utf8(name)) return "root";
    return name;
}

// Only the last extension goes: "user.g.dart" becomes "user.g". Files whose names are not valid
// UTF-8 share the name "unknown" and are told apart by path.
std::string stem_name(const fs::path& file) {
    const std::string stem = file.stem().native();
    if (stem.empty() || !core::is_valid_utf8(stem)) return "unknown";
    return stem;
}

// An empty parent adds no slash: "" and "lib" give "lib", while "lib" and "src" give "lib/src".
std::string joined(std::string_view parent, std::string_view name) {
    if (parent.empty()) return std::string(name);
    std::string out(parent);
    out += '/';
    out += name;
    return out;
}

std::string name_text(const fs::path& path, bool slash_paths) {
    return slash_paths ? path_text(path.filename()) : path_display(path.filename());
}

// The package's directories in name order, depth first, and its source files. The
// paths below the root and the package are built up name by name along the walk:
// deriving each from the full path again would split every path into components,
// and on trees of thousands of files that was most of the walk.
PackageWalk walk_package(std::size_t package, const fs::path& dir, const fs::path& root, const ScanConfig& config,
                         const SourceTreeRules& rules, std::vector<FileJob>& jobs) {
    SourceTreeOptions options;
    options.outer = root;
    // The skip rule captures this by reference, so it must live until list_source_tree has
    // returned.
    const WalkExclusion exclusion(dir, root, config.ignore_paths);
    options.skip = [&](const DirectoryEntry& entry, const fs::path&) {
        // Sources are regular files (links followed); the listing already knows which.
        if (!entry.is_directory && !entry.is_regular_file) return true;
        if (exclusion.excludes(entry.path)) return true;
        // The language's rule is optional and sees directories only, by a path that is relative to
        // the package and uses slashes whatever slash_paths says.
        return entry.is_directory && rules.skip_directory &&
               rules.skip_directory(entry.path, relative_text(entry.path, dir, true));
    };
    // The language's own file rule is applied below, where the file's place in the
    // package is known; a directory left without files drops out when assembled.
    options.is_source = [&](const fs::path& file) {
        return is_source_file_of(rules.language, file.filename().native());
    };
    // Local to this call, so nothing met in one package's walk carries over to the next.
    VisitedDirectories visited;
    SourceNode top = list_source_tree(dir, options, visited);

    PackageWalk walk;
    // The node pointer leads into `top`, whose child lists are not resized during the loop. The
    // entry in walk.nodes is kept as an index because that vector grows and may move its elements.
    struct Pending {
        SourceNode* node;
        std::size_t index;
        std::string in_package_slashed;  // `in_package` with '/' for '\\', as the file rule sees it
    };
    // A package directory outside the root keeps whole paths; every other path is
    // its parent's joined with its name.
    const bool below_root = strip_path_prefix(dir, root).has_value();
    walk.nodes.push_back({last_component_name(dir), relative_text(dir, root, rules.slash_paths), "", {}, {}});
    std::vector<Pending> stack{{&top, 0, ""}};
    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();
        // Copied, not referenced: the push_back on walk.nodes below can reallocate the vector and
        // would leave a reference dangling.
        const std::string in_package = walk.nodes[current.index].in_package;
        const std::string parent_path = walk.nodes[current.index].block_path;
        std::vector<Pending> subdirs;
        for (SourceNode& child : current.node->children) {
            const std::string name = name_text(child.path, rules.slash_paths);
            std::string child_in_package = joined(in_package, name);
            std::string child_slashed = rules.slash_paths
                                            ? child_in_package
                                            : joined(current.in_package_slashed, path_text(child.path.filename()));
            std::string block_path =
                below_root ? joined(parent_path, name) : relative_text(child.path, root, rules.slash_paths);
            if (child.is_directory) {
                // The size before the push_back is the index the new node will get. It is noted
                // here and in the parent's subdirs, so both lines must stay ahead of the
                // push_back.
                subdirs.push_back({&child, walk.nodes.size(), std::move(child_slashed)});
                walk.nodes[current.index].subdirs.push_back(walk.nodes.size());
                walk.nodes.push_back(
                    {last_component_name(child.path), std::move(block_path), std::move(child_in_package), {}, {}});
                continue;
            }
            // Asked before a job is created, so a refused file leaves no gap in the indexes.
            if (rules.skip_file && rules.skip_file(child.path, child_slashed)) continue;
            walk.nodes[current.index].files.push_back(jobs.size());
            // The stem and from_root are taken before child.path and block_path are moved into the
            // job.
            std::string stem = stem_name(child.path);
            std::string from_root = block_path;
            jobs.push_back({std::move(child.path), package, std::move(stem), std::move(block_path), in_package,
                            std::move(child_in_package), std::move(from_root)});
        }
        // The stack hands back the last entry first, so pushing in reverse keeps path order: a, b,
        // c go in as c, b, a, and all of a is walked before b.
        for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) stack.push_back(std::move(*it));
    }
    return walk;
}

// Runs on worker threads, so the language's reference rule must bear concurrent calls. A read
// error is returned as text and logged later by the caller.
FileResult scan_file(const FileJob& job, const SourceTreeRules& rules) {
    const treesitter::ParsingFile parsing(job.path);
    Result<std::string> text = read_text_file(job.path);
    if (!text.ok()) {
        return {std::nullopt, fmt::format("Failed to read {}: {}", path_display(job.path), text.message())};
    }
    BuildingBlock block = BuildingBlock::with_path(job.name, job.block_path, BuildingBlockKind::File, rules.language);
    block.loc = count_non_blank_lines(*text);
    const SourceFileContext context{job.package, job.dir_in_package, job.in_package, job.from_root};
    block.dependencies = rules.references(*text, context);
    return {std::move(block), {}};
}

// The directory blocks of one package, bottom-up; returns the package directory's.
BuildingBlock assemble(PackageWalk& walk, std::vector<FileResult>& results, const SourceTreeRules& rules) {
    // Filled from the back; a place stays empty until its directory has been assembled.
    std::vector<std::optional<BuildingBlock>> built(walk.nodes.size());
    // Children have higher indexes than their parents, so counting down finds each subdirectory
    // finished. With 0 the package, 1 "lib" and 2 "lib/src", the order is 2, 1, 0.
    for (std::size_t i = walk.nodes.size(); i-- > 0;) {
        DirNode& node = walk.nodes[i];
        BuildingBlock block =
            BuildingBlock::with_path(node.name, node.block_path, BuildingBlockKind::Module, rules.language);
        std::vector<BuildingBlock> files;
        for (std::size_t job : node.files) {
            // Files that could not be read drop out here. Each job belongs to one node, so no
            // block is moved twice.
            if (results[job].block) files.push_back(std::move(*results[job].block));
        }
        // Names are stems, so a.js and a.ts compare equal; the stable sort leaves them in listing
        // order.
        std::stable_sort(files.begin(), files.end(),
                         [](const BuildingBlock& a, const BuildingBlock& b) { return a.name < b.name; });
        // Only files directly inside make a Module. A directory with nothing but subfolders is a
        // Directory, even if those hold sources.
        if (files.empty()) block.kind = BuildingBlockKind::Directory;
        std::uint64_t total = 0;
        for (const BuildingBlock& file : files) total += file.loc.value_or(0);
        block.children = std::move(files);
        for (std::size_t sub : node.subdirs) {
            BuildingBlock& child = *built[sub];
            // Working bottom-up, this removes whole empty chains: a folder whose subfolders were
            // all dropped has no children itself and is dropped by its parent.
            if (child.children.empty()) continue;  // no source anywhere beneath it
            total += child.loc.value_or(0);
            block.children.push_back(std::move(child));
        }
        block.loc = total;
        built[i] = std::move(block);
    }
    return std::move(*built[0]);
}

}  // namespace

// Comment lines count; only lines that are empty or hold nothing but white space, Unicode spaces
// included, do not. "a", "", " ", "b" give 2.
std::uint64_t count_non_blank_lines(std::string_view text) {
    std::uint64_t count = 0;
    for (std::string_view line : split_lines(text)) {
        if (!core::trim_unicode_space(line).empty()) ++count;
    }
    return count;
}

std::uint64_t loc_recursive(const BuildingBlock& block) {
    std::uint64_t total = 0;
    core::walk_blocks(std::span<const BuildingBlock>(&block, 1), [&](const BuildingBlock& current) {
        // Only blocks without children are added, since a directory's loc already sums what lies
        // beneath it. A module of 30 lines with files of 10 and 20 gives 30, not 60.
        if (current.children.empty()) total += current.loc.value_or(0);
    });
    return total;
}

// Adds one reference for each known package that the blocks refer to, in the order first met. Both
// `seen` and `list` are appended to, not replaced.
void collect_cross_package_deps(const std::vector<BuildingBlock>& blocks, std::string_view own,
                                const std::vector<std::string>& names, std::vector<std::string>& seen,
                                std::vector<core::DependencyReference>& list) {
    if (names.empty()) return;
    const std::unordered_set<std::string> known(names.begin(), names.end());
    // A hashed copy of `seen` for quick lookups; `seen` itself is updated alongside it for the
    // caller.
    std::unordered_set<std::string> taken(seen.begin(), seen.end());
    core::walk_blocks(blocks, [&](const BuildingBlock& block) {
        for (const core::DependencyReference& reference : block.dependencies) {
            const std::string& package = reference.package;
            // References to the package itself, or to a name that is not among `names`, are passed
            // over.
            if (package == own || known.count(package) == 0) continue;
            if (!taken.insert(package).second) continue;
            seen.push_back(package);
            list.push_back(core::DependencyReference::external(package, package));
        }
    });
}

// directories[i] belongs to packages[i], so it needs at least as many entries. Children and loc
// are replaced, while dependencies already present are kept and added to.
void build_source_packages(std::vector<BuildingBlock>& packages, const std::vector<fs::path>& directories,
                           const fs::path& root, const ScanConfig& config, const SourceTreeRules& rules,
                           const std::vector<std::string>& names) {
    std::vector<FileJob> jobs;
    std::vector<PackageWalk> walks;
    walks.reserve(packages.size());
    for (std::size_t i = 0; i < packages.size(); ++i) {
        // Job indexes run on across packages: if the first adds three files, the second starts at
        // 3.
        walks.push_back(walk_package(i, directories[i], root, config, rules, jobs));
    }
    std::vector<FileResult> results = parallel_map_largest_first(
        jobs, [](const FileJob& job) -> const fs::path& { return job.path; },
        [&](const FileJob& job) { return scan_file(job, rules); });
    // Logged after all workers are done and in job order, so the warnings do not depend on thread
    // timing.
    for (const FileResult& result : results) {
        // The text is passed as an argument, so braces in a path are not read as format fields.
        if (!result.failure.empty()) log_warn("{}", result.failure);
    }
    for (std::size_t i = 0; i < packages.size(); ++i) {
        BuildingBlock& package = packages[i];
        BuildingBlock tree = assemble(walks[i], results, rules);
        std::vector<BuildingBlock> files;
        std::vector<BuildingBlock> others;
        for (BuildingBlock& child : tree.children) {
            (child.kind == BuildingBlockKind::File ? files : others).push_back(std::move(child));
        }
        std::vector<BuildingBlock> children;
        // Files lying directly in the package directory are wrapped in a module with the package's
        // own name and path. A package "app" with main.go and a folder util gets the children
        // "app", holding main, and "util".
        if (!files.empty()) {
            BuildingBlock own =
                BuildingBlock::with_path(package.name, package.path, BuildingBlockKind::Module, rules.language);
            std::uint64_t loc = 0;
            for (const BuildingBlock& file : files) loc += file.loc.value_or(0);
            own.loc = loc;
            own.children = std::move(files);
            children.push_back(std::move(own));
        }
        for (BuildingBlock& other : others) children.push_back(std::move(other));
        std::uint64_t loc = 0;
        for (const BuildingBlock& child : children) loc += loc_recursive(child);
        package.loc = loc;
        package.children = std::move(children);
        std::vector<std::string> seen;
        // Starting from the references the package already has keeps a package named there from
        // being added a second time.
        for (const core::DependencyReference& reference : package.dependencies) seen.push_back(reference.package);
        // Must follow the assignment of package.children, which it walks.
        collect_cross_package_deps(package.children, package.name, names, seen, package.dependencies);
    }
}

fs::path package_directory(const fs::path& root, std::string_view package_path) {
    // Appending an empty path would leave a trailing slash, and last_component_name would then
    // find no name and answer "root".
    return package_path.empty() ? root : root / fs::path(std::string(package_path));
}

std::string relative_text(const fs::path& path, const fs::path& base, bool slash_paths) {
    const std::optional<std::string> below = strip_path_prefix(path, base);
    // For /r/a/b.go and the base /r this gives "a/b.go". A path not below the base is returned
    // whole instead.
    if (below) return slash_paths ? path_text(std::string_view(*below)) : core::lossy_utf8(*below);
    return slash_paths ? path_text(path) : path_display(path);
}

}  // namespace quillmesh::scanner
