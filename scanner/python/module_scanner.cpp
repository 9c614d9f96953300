/*
 * Turns the files of each package into a tree of module blocks. Package names are first mapped to
 * directories, with the workspace's names and root modules gathered beside them; only then are the
 * packages scanned in parallel, since each scan reads these shared tables. A scan chooses the tree
 * root, lists its sources as a skeleton, reads the files in parallel and puts the results back
 * into the skeleton's shape. Line totals and paths are set last, once the whole tree hangs below
 * the package.
 */
#include "scanner/python/module_scanner.hpp"

#include <algorithm>
#include <numeric>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/block_walk.hpp"
#include "core/utf8.hpp"
#include "log/log.hpp"
#include "scanner/file_io.hpp"
#include "scanner/package_tree.hpp"
#include "scanner/parallel.hpp"
#include "scanner/paths.hpp"
#include "scanner/pipeline.hpp"
#include "scanner/python/package_finder.hpp"
#include "scanner/source_tree.hpp"
#include "scanner/text.hpp"
#include "scanner/toml_text.hpp"
#include "scanner/treesitter/syntax.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::python {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;

namespace {

// Folders at this depth are still examined for a manifest, but not entered.
constexpr std::size_t kManifestDepth = 4;

// The error_code overload makes a path that can't be examined count as no directory instead of
// throwing.
bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// What one package's files share while they are read in parallel.
struct PackageContext {
    fs::path scan_root;  // the places of the modules' files are taken below it
    fs::path tree_root;
    // True when the tree root is the package's own directory. Module paths then start below that
    // directory, so its name has to be mapped to the package name in the imports.
    bool renaming = false;
    std::string own_directory_name;  // with `renaming`: the name imports use for the package
    ClassifyContext classify;
};

// Takes a bare name, extension included. A directory called tests doesn't match, while one called
// test_data does.
bool is_test_name(std::string_view name) {
    return (name.size() >= 5 && name.substr(0, 5) == "test_") ||
           (name.size() >= 8 && name.substr(name.size() - 8) == "_test.py") || name == "tests.py";
}

// The block name of a file or directory: its own name, a file's ".py" removed. A
// nested module is named by its own segment only, so that its qualified name
// (the names from the package down, joined with "::") equals the dotted module
// path that imports of it resolve to.
std::string module_name_of(const fs::path& path) {
    std::string name = core::lossy_utf8(path.filename().native());
    // Only a final ".py" goes, so types.py becomes types while types.pyi keeps its full name and
    // the two blocks stay distinct. A file called just ".py" is left whole rather than given an
    // empty name.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".py") == 0) name.resize(name.size() - 3);
    return name;
}

Result<BuildingBlock> scan_module_file(const fs::path& file, const PackageContext& context) {
    // Held in a named variable so that it lives until the function returns and spans both reading
    // and parsing.
    const treesitter::ParsingFile parsing(file);
    auto text = read_text_file(file);
    if (!text) return text.error();
    BuildingBlock block = BuildingBlock::create(module_name_of(file), BuildingBlockKind::Module, Language::Python);
    block.source_path = source_path_below(file, context.scan_root, "");
    block.loc = count_python_lines(*text);
    const ImportContext where{file.has_parent_path() ? file.parent_path() : context.tree_root, context.tree_root,
                              context.classify.package_name};
    std::vector<std::string> imports = read_import_texts(*text, where);
    // Has to come before classification, which compares the top name with the package name:
    // my_lib.util must already read my-lib.util to be recognised as the package's own.
    if (context.renaming) rename_imports(imports, context.own_directory_name, context.classify.package_name);
    block.dependencies.reserve(imports.size());
    for (const std::string& text_of_import : imports) {
        block.dependencies.push_back(classify_dependency(text_of_import, context.classify));
    }
    return block;
}

// The modules below the tree root, from its listed skeleton and the scanned files
// (in the skeleton's pre-order). A directory appears when it holds a module; its
// line count is that of the files directly inside it.
std::vector<BuildingBlock> assemble_tree(const SourceNode& top, std::vector<std::optional<BuildingBlock>>& files,
                                         const fs::path& scan_root) {
    // One directory under construction. The explicit stack takes the place of recursion, so deep
    // folders don't use up the call stack. The node pointer refers into the skeleton, which must
    // outlive the assembly.
    struct Frame {
        const SourceNode* node;
        BuildingBlock block;
        std::size_t next = 0;
        std::uint64_t loc = 0;
    };
    // Counts the file nodes met so far. It matches the index in files only because both follow the
    // same pre-order.
    std::size_t next_file = 0;
    std::vector<Frame> stack;
    // A nameless block for the tree root itself; it only collects children and is dropped at the
    // end.
    stack.push_back({&top, BuildingBlock::create("", BuildingBlockKind::Module, Language::Python)});
    while (true) {
        // Fetched anew in each round, because a push_back on the stack may move the frames and
        // leave an older reference dangling.
        Frame& frame = stack.back();
        if (frame.next < frame.node->children.size()) {
            const SourceNode& child = frame.node->children[frame.next++];
            if (!child.is_directory) {
                // The index advances even when the slot is empty; otherwise each later file would
                // receive its neighbour's block.
                std::optional<BuildingBlock>& scanned = files[next_file++];
                if (!scanned) continue;
                frame.loc += scanned->loc.value_or(0);
                frame.block.children.push_back(std::move(*scanned));
                continue;
            }
            stack.push_back({&child, BuildingBlock::create(module_name_of(child.path), BuildingBlockKind::Module,
                                                           Language::Python)});
            stack.back().block.source_path = source_path_below(child.path, scan_root, "");
            continue;
        }
        // Moved out first, since pop_back destroys the frame that the reference points to.
        Frame done = std::move(frame);
        stack.pop_back();
        done.block.loc = done.loc;
        if (stack.empty()) return std::move(done.block.children);
        // A directory is judged after all its children are finished, so a chain of folders without
        // any module disappears from the bottom up.
        if (!done.block.children.empty()) stack.back().block.children.push_back(std::move(done.block));
    }
}

// Every nested block gets the package's path; where a module itself lies is told by its
// source_path.
void set_paths(std::vector<BuildingBlock>& blocks, const std::string& path) {
    core::walk_blocks(blocks, [&](BuildingBlock& block) { block.path = path; });
}

// Changes nothing but the package it is given, which lets several run side by side. A package
// without a mapped directory, or without Python in the places tried, returns early and gets no
// modules.
void scan_package(BuildingBlock& package, const LocalPackageMap& local_packages, const fs::path& root,
                  const ScanConfig& config, const std::vector<std::string>& workspace_names,
                  const std::set<std::string, std::less<>>& root_modules, PythonDirectories& directories) {
    const auto mapped = local_packages.find(package.name);
    if (mapped == local_packages.end()) return;
    const fs::path& package_dir = mapped->second;
    std::string normalised = package.name;
    // Distribution names may hold hyphens, which Python identifiers can't: my-lib is looked for as
    // my_lib.
    std::replace(normalised.begin(), normalised.end(), '-', '_');

    std::optional<fs::path> source_root;
    // The order decides: src wins over lib, and the package directory itself is tried last. A src
    // folder without Python is passed over.
    for (const fs::path& candidate : {package_dir / "src", package_dir / "lib", package_dir}) {
        if (is_dir(candidate) && directories.dir_contains_python(candidate)) {
            source_root = candidate;
            break;
        }
    }
    if (!source_root) return;

    PackageContext context;
    context.scan_root = root;
    context.classify.package_name = package.name;
    context.classify.workspace_package_names = workspace_names;
    context.classify.root_module_names = root_modules;
    // The package's own directory: the normalised name, or the one directory whose
    // name differs from it only in letter case (the project "Flask" in flask/), as
    // installers compare distribution names without regard to case.
    const auto siblings = directories.sibling_package_dirs(*source_root);
    std::string own_name = normalised;
    if (!directories.is_python_package(*source_root / own_name)) {
        for (const auto& sibling : siblings) {
            if (core::equal_ignoring_ascii_case(sibling.first, normalised)) own_name = sibling.first;
        }
    }
    // With src/acme alone, src/acme becomes the tree root; with src/tools beside it, src does, so
    // that tools isn't lost. An empty list of siblings also gives true, which is why the next
    // condition asks for the directory as well.
    const bool only_own =
        std::all_of(siblings.begin(), siblings.end(), [&](const auto& sibling) { return sibling.first == own_name; });
    if (directories.is_python_package(*source_root / own_name) && only_own) {
        context.tree_root = *source_root / own_name;
        context.renaming = true;
        context.own_directory_name = own_name;
        // The package's modules sit in this folder, not in the package's own: the
        // folder stands for the package.
        package.source_path = source_path_below(context.tree_root, root, "");
    } else {
        context.tree_root = *source_root;
        // The package's own directory sits beside tests or tools: its imports of
        // itself lead into that top-level module rather than to the package top.
        const bool own_is_module = std::any_of(siblings.begin(), siblings.end(),
                                               [&](const auto& sibling) { return sibling.first == own_name; });
        // With acme beside tools, "import acme.x" then leads to acme::x instead of x.
        if (own_is_module) context.classify.own_module_name = own_name;
    }

    SourceTreeOptions options;
    options.outer = root;
    // Ignored paths are matched below the scan root, not below this package's tree root.
    options.skip = [&](const DirectoryEntry& entry, const fs::path&) {
        if (should_exclude_path(entry.path, root, config.ignore_paths)) return true;
        if (config.include_tests) return false;
        const std::string name = entry.path.filename().native();
        // A name that isn't valid UTF-8 is never taken for a test, so it is kept here.
        return is_valid_utf8(name) && is_test_name(name);
    };
    options.is_source = [](const fs::path& file) { return is_python_source_name(file); };
    // Made afresh for each package, so one package's listing doesn't affect another's, nor is it
    // shared between threads.
    VisitedDirectories visited;
    // Must stay alive until the tree is assembled, because the file list below holds pointers into
    // it.
    const SourceNode skeleton = list_source_tree(context.tree_root, options, visited);
    const std::vector<const SourceNode*> files = source_files(skeleton);
    // Keeps one slot per listed file, in the same order; a file without a result leaves its slot
    // empty, and assemble_tree skips it.
    std::vector<std::optional<BuildingBlock>> scanned = read_or_named(
        parallel_map(files, [&](const SourceNode* file) { return scan_module_file(file->path, context); }), files,
        [](const SourceNode* file) -> const fs::path& { return file->path; });
    std::vector<BuildingBlock> modules = assemble_tree(skeleton, scanned, root);
    for (auto& module : modules) package.children.push_back(std::move(module));
    std::uint64_t total = 0;
    // A directory's own count covers only its direct files, so the sum has to go down recursively.
    // Children of 3 and 4 lines give 7; a sum of zero leaves the package without a count.
    for (const BuildingBlock& child : package.children) total += loc_recursive(child);
    package.loc = total == 0 ? std::nullopt : std::optional<std::uint64_t>(total);
    set_paths(package.children, package.path);
}

}  // namespace

// Goes line by line without parsing, so docstring lines count as code, and so does a statement
// with a trailing comment.
std::uint64_t count_python_lines(std::string_view text) {
    std::uint64_t count = 0;
    for (std::string_view line : trimmed_lines(text)) {
        if (!line.empty() && line.front() != '#') ++count;
    }
    return count;
}

Result<std::optional<std::string>> extract_package_name_from_manifest(const fs::path& directory, const fs::path& root) {
    using Name = std::optional<std::string>;
    if (entry_exists(directory / "pyproject.toml")) {
        const fs::path path = directory / "pyproject.toml";
        auto text = read_manifest_text(path, root);
        // An existing file that can't be read ends the search at once: setup.py isn't tried, as
        // its name might differ from the one that couldn't be seen.
        if (!text)
            return Result<Name>::failure(fmt::format("Failed to read {}: {}", path_display(path), text.message()));
        // A pyproject.toml that does not parse names nothing; setup.py may.
        if (const Result<toml::table> document = parse_toml_text(*text, path); document.ok()) {
            // A document that parses but yields no name also falls through to setup.py.
            if (auto name = pyproject_name(*document)) return Name(std::move(name));
        }
    }
    if (entry_exists(directory / "setup.py")) {
        const fs::path path = directory / "setup.py";
        auto text = read_manifest_text(path, root);
        if (!text)
            return Result<Name>::failure(fmt::format("Failed to read {}: {}", path_display(path), text.message()));
        return Name(extract_name_from_setup_py(*text));
    }
    return Name();
}

Result<LocalPackageMap> build_local_package_map(const std::vector<BuildingBlock>& packages, const fs::path& root) {
    LocalPackageMap map;
    // Entered before the walk because emplace never replaces an entry: a manifest found later with
    // the same name can't take over the directory.
    for (const BuildingBlock& package : packages) map.emplace(package.name, fs::path(package.path));
    // The root's own manifests were read by discovery; only the folders below it
    // are walked here.
    const LinkBoundary links = LinkBoundary::scan_root(root);
    Status walked = walk_tree(
        root, root, std::nullopt, true,
        [&](const DirectoryEntry& entry) -> Result<WalkStep> {
            const auto below = strip_path_prefix(entry.path, root);
            // Depth is the number of path components below the root, so a/b has depth 2. A path
            // that isn't below the root gets the limit and is therefore not entered.
            const std::size_t depth = below ? path_components(std::string_view(*below)).size() : kManifestDepth;
            if (entry_exists(entry.path / "pyproject.toml") || entry_exists(entry.path / "setup.py")) {
                auto name = extract_package_name_from_manifest(entry.path, root);
                if (!name) {
                    // Only this manifest is passed over; the folders below it are still walked.
                    log_warn("Skipping {}", name.message());
                } else if (*name) {
                    map.emplace(std::move(**name), entry.path);
                }
            }
            return depth < kManifestDepth ? WalkStep::Descend : WalkStep::Skip;
        },
        &links, UnlistableFolder::Fail);
    if (!walked.ok()) return walked.error();
    return map;
}

// Directories must pass the exclusion list and count as Python packages; files need only a Python
// source name. The set merges utils.py and utils.pyi into one entry.
std::set<std::string, std::less<>> root_module_names(const fs::path& root, PythonDirectories& directories) {
    std::set<std::string, std::less<>> names;
    for (const DirectoryEntry& entry : sorted_entries(root)) {
        const std::string name = entry.path.filename().native();
        if (!is_valid_utf8(name)) continue;
        if (entry.is_directory) {
            if (!should_exclude_directory(name) && directories.is_python_package(entry.path)) names.insert(name);
        } else if (is_python_source_name(entry.path)) {
            names.insert(entry.path.stem().native());
        }
    }
    return names;
}

Result<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> packages, const fs::path& root,
                                                          const ScanConfig& config, PythonDirectories& directories) {
    Result<LocalPackageMap> found = build_local_package_map(packages, root);
    if (!found.ok()) return found.error();
    LocalPackageMap local_packages = std::move(found).value();
    if (local_packages.empty()) {
        const std::string root_name = get_directory_name(root);
        const auto siblings = entry_exists(root / "__init__.py") ? decltype(directories.sibling_package_dirs(root)){}
                                                                 : directories.sibling_package_dirs(root);
        if (siblings.size() >= 2) {
            for (const auto& [name, path] : siblings) local_packages.emplace(name, path);
        } else if (directories.dir_contains_python(root)) {
            local_packages.emplace(root_name, root);
        }
    }
    // Collected before the parallel part, while no task is changing the packages yet.
    const std::vector<std::string> workspace_names = collect_block_names(packages);
    const auto root_modules = root_module_names(root, directories);
    std::vector<std::size_t> indexes(packages.size());
    std::iota(indexes.begin(), indexes.end(), std::size_t{0});
    (void)parallel_map(indexes, [&](std::size_t i) {
        // Each task writes only to its own element, and the vector isn't resized meanwhile, so the
        // references stay valid and the order is kept. The result is the change in place; the
        // returned 0 means nothing.
        scan_package(packages[i], local_packages, root, config, workspace_names, root_modules, directories);
        return 0;
    });
    return packages;
}

}  // namespace quillmesh::scanner::python
