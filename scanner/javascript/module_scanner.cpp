#include "scanner/javascript/module_scanner.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/block_walk.hpp"
#include "log/log.hpp"
#include "scanner/javascript/imports.hpp"
#include "scanner/javascript/script_blocks.hpp"
#include "scanner/languages.hpp"
#include "scanner/parallel.hpp"
#include "scanner/paths.hpp"
#include "scanner/pipeline.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/syntax.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::javascript {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;

namespace {

// What every package of one scan reads; built before the parallel work, then only read.
struct ScanContext {
    const fs::path& root;
    const ScanConfig& config;
    std::set<std::string> workspace_package_names;
    std::set<std::string> outside_packages;
};

// One entry of a listed directory: a source file or a subdirectory, by index.
struct Entry {
    bool directory = false;
    std::size_t index = 0;
};

struct DirectoryNode {
    std::string name;
    std::string relative;        // below the package directory, '/'-joined ("" for the package directory)
    std::vector<Entry> entries;  // in name order
};

struct SourceFile {
    fs::path path;
    std::string relative;  // below the package directory, '/'-joined
    std::size_t package = 0;
};

// The directories of one package as the walk found them. Children always come
// after their parent, so building the blocks from the back finds every child
// already built.
struct PackageListing {
    std::vector<DirectoryNode> directories;
    std::vector<std::size_t> files;  // indexes into the scan's file list, assigned later
    std::vector<SourceFile> own_files;
    HeldLog log;  // written in package order once every package is listed
    std::optional<std::string> error;
    PackageDirectories seen;  // for the index lookups of the imports
};

bool is_index_file_name(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kNames = {"index.ts",  "index.js",     "index.tsx", "index.jsx",
                                                               "index.mjs", "index.svelte", "index.vue"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

std::string join_relative(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "/" + name;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// Lists one package directory tree. Every directory is listed once and sorted
// once. A link that leads out of the package directory is not followed (nothing
// outside the root is read, no file is read into two packages) and is named in a
// WARN; a directory link inside it is not walked either, since its real
// directory is walked under its own name.
PackageListing list_package(const fs::path& package_dir, std::size_t package, const ScanContext& context) {
    PackageListing listing;
    std::error_code ec;
    if (!fs::is_directory(package_dir, ec)) return listing;
    LinkBoundary links = LinkBoundary::inside(package_dir, context.root);
    links.hold_warnings_in(&listing.log);
    if (!links.admits_start()) return listing;

    listing.directories.push_back({"", "", {}});
    std::vector<std::pair<std::size_t, fs::path>> stack{{0, package_dir}};
    while (!stack.empty()) {
        auto [node_index, dir] = std::move(stack.back());
        stack.pop_back();
        struct Listed {
            fs::path path;
            std::string name;
            bool directory = false;
            bool regular = false;
            bool symlink = false;
        };
        std::vector<Listed> listed;
        // Listed through the shared walk's listing, which checks the folder it opened:
        // one swapped for a link after its parent was listed is not listed.
        std::vector<DirectoryEntry> entries = sorted_entries(dir, ec);
        if (ec) {
            if (node_index == 0) {
                listing.error = fmt::format("Failed to list {}: {}", path_display(dir), ec.message());
                return listing;
            }
            listing.log.warn("Skipping directory {}: {}", quoted_path(dir), ec.message());
            continue;
        }
        for (DirectoryEntry& found : entries) {
            Listed entry;
            entry.path = std::move(found.path);
            entry.name = entry.path.filename().native();
            entry.symlink = found.is_link;
            entry.directory = found.is_directory;
            entry.regular = !entry.directory && found.is_regular_file;
            if (is_build_output_name(entry.name)) {
                if (entry.directory) {
                    listing.seen.not_walked.insert(join_relative(listing.directories[node_index].relative, entry.name));
                }
                continue;
            }
            if (entry.regular && (is_config_file(entry.path) || !is_javascript_file(entry.path))) continue;
            if (!entry.regular && !entry.directory) continue;
            listed.push_back(std::move(entry));
        }

        const std::string here = listing.directories[node_index].relative;  // a copy: the list grows below
        listing.seen.walked.insert(here);
        std::vector<std::pair<std::size_t, fs::path>> subdirectories;
        for (Listed& entry : listed) {
            if (entry.symlink && !links.admits_link(entry.path)) {
                if (entry.directory) listing.seen.not_walked.insert(join_relative(here, entry.name));
                continue;
            }
            const std::string relative = join_relative(listing.directories[node_index].relative, entry.name);
            if (entry.regular) {
                if (is_index_file_name(entry.name)) listing.seen.with_index.insert(here);
                listing.directories[node_index].entries.push_back({false, listing.own_files.size()});
                listing.own_files.push_back({std::move(entry.path), relative, package});
                continue;
            }
            if (should_exclude_path(entry.path, context.root, context.config.ignore_paths) ||
                // A directory with its own manifest is another package, not part of this tree.
                fs::is_regular_file(entry.path / "package.json", ec)) {
                listing.seen.not_walked.insert(relative);
                continue;
            }
            if (entry.symlink) {
                listing.seen.not_walked.insert(relative);
                continue;
            }
            const std::size_t child = listing.directories.size();
            listing.directories.push_back({entry.name, relative, {}});
            listing.directories[node_index].entries.push_back({true, child});
            subdirectories.emplace_back(child, std::move(entry.path));
        }
        // Pushed in reverse, so the walk goes on in name order.
        for (auto it_sub = subdirectories.rbegin(); it_sub != subdirectories.rend(); ++it_sub) {
            stack.push_back(std::move(*it_sub));
        }
    }
    return listing;
}

struct ScannedFile {
    std::optional<BuildingBlock> block;
    std::string warning;
};

// Reads one source file into its Module block: line count and references.
ScannedFile scan_module_file(const SourceFile& file, const BuildingBlock& package, const fs::path& package_dir,
                             const PackageDirectories& directories, const ScanContext& context) {
    ScannedFile out;
    const treesitter::ParsingFile parsing(file.path);
    Result<std::string> text = read_text_file(file.path);
    if (!text.ok()) {
        out.warning = fmt::format("Failed to scan module at {}: {}", quoted_path(file.path), text.message());
        return out;
    }
    const std::string_view name = std::string_view(file.relative).substr(file.relative.rfind('/') + 1);
    std::string module_path = file.relative;
    if (const std::size_t dot = module_path.rfind('.'); dot != std::string::npos && dot > module_path.rfind('/') + 1) {
        module_path.resize(dot);
    }
    std::string qualified = package.name + "::";
    for (std::size_t i = 0; i < module_path.size(); ++i) {
        if (module_path[i] == '/') {
            qualified += "::";
        } else {
            qualified += module_path[i];
        }
    }
    BuildingBlock block = BuildingBlock::with_path(std::string(strip_js_extensions(name)), file.relative,
                                                   BuildingBlockKind::Module, Language::JavaScript);
    block.loc = count_lines_of_code(*text);
    const ImportContext imports{
        qualified,   package.name, context.workspace_package_names, context.outside_packages, file.relative,
        package_dir, &directories};
    const std::string_view extension = extension_of(name);
    if (extension == "svelte") {
        block.dependencies = extract_imports_from_svelte(*text, imports);
    } else if (extension == "vue") {
        block.dependencies = extract_imports_from_vue(*text, imports);
    } else {
        const SourceGrammar grammar = extension == "tsx"  ? SourceGrammar::Tsx
                                      : extension == "ts" ? SourceGrammar::TypeScript
                                                          : SourceGrammar::JavaScript;
        block.dependencies = extract_imports_from_js_content(*text, grammar, imports);
    }
    out.block = std::move(block);
    return out;
}

// Builds the package's children from its listing and the scanned files.
std::vector<BuildingBlock> assemble_tree(PackageListing& listing, std::vector<ScannedFile>& files) {
    std::vector<std::optional<BuildingBlock>> built(listing.directories.size());
    for (std::size_t i = listing.directories.size(); i-- > 0;) {
        DirectoryNode& node = listing.directories[i];
        BuildingBlock block =
            BuildingBlock::with_path(node.name, node.relative, BuildingBlockKind::Directory, Language::JavaScript);
        std::uint64_t loc = 0;
        for (const Entry& entry : node.entries) {
            std::optional<BuildingBlock>& child =
                entry.directory ? built[entry.index] : files[listing.files[entry.index]].block;
            if (!child) continue;
            loc += child->loc.value_or(0);
            block.children.push_back(std::move(*child));
            child.reset();
        }
        if (block.children.empty()) continue;
        block.loc = loc;
        built[i] = std::move(block);
    }
    if (!built.empty() && built[0]) return std::move(built[0]->children);
    return {};
}

std::string slash_path(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "::") == 0) {
            out += '/';
            ++i;
        } else {
            out += text[i] == '\\' ? '/' : text[i];
        }
    }
    return out;
}

std::string with_package_prefix(const std::string& path, const std::string& package_path) {
    if (package_path.empty()) return path;
    if (path.empty()) return package_path;
    return package_path + "/" + path;
}

}  // namespace

bool is_javascript_file(const fs::path& path) {
    // The sources the language's row says its scanner reads, by their extension alone: a
    // name in a legacy encoding is still a source, read as every scanner reads one.
    return is_source_file_of(core::Language::JavaScript, path.filename().native());
}

bool is_config_file(const fs::path& path) {
    const std::string name = path.filename().native();
    if (!is_valid_utf8(name)) return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    static constexpr std::array<std::string_view, 6> kExtensions = {"js", "ts", "jsx", "tsx", "mjs", "cjs"};
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (std::find(kExtensions.begin(), kExtensions.end(), extension) == kExtensions.end()) return false;
    return std::string_view(name).substr(0, dot).ends_with(".config");
}

// Whole names, never parts of one: distance.ts and rebuild.js are sources.
bool is_build_output_name(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kNames = {"node_modules", ".git",  "dist", "build",
                                                               "coverage",     ".next", ".nuxt"};
    const std::string lower = lowered(name);
    return std::find(kNames.begin(), kNames.end(), lower) != kNames.end();
}

std::uint64_t count_lines_of_code(std::string_view text) {
    std::uint64_t count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::size_t first = start;
        std::size_t last = end;
        const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
        while (first < last && space(text[first])) ++first;
        while (last > first && space(text[last - 1])) --last;
        if (first < last) {
            const std::string_view line = text.substr(first, last - first);
            if (!line.starts_with("//") && !line.starts_with("/*") && !line.starts_with('*')) ++count;
        }
        start = end + 1;
    }
    return count;
}

void strip_transparent_prefix_from_deps(std::vector<BuildingBlock>& blocks) {
    core::walk_blocks(blocks, [](BuildingBlock& block) {
        for (DependencyReference& reference : block.dependencies) {
            if (!reference.module_path) continue;
            std::string& path = *reference.module_path;
            if (path.starts_with("src::")) {
                path.erase(0, 5);
            } else if (path.starts_with("src/")) {
                path.erase(0, 4);
            }
        }
    });
}

// Only a directory is dissolved: a module named src (from src.ts) keeps its place
// and its references.
void dissolve_src_directory(std::vector<BuildingBlock>& children) {
    std::vector<BuildingBlock> out;
    out.reserve(children.size());
    for (BuildingBlock& child : children) {
        if (child.name == "src" && child.kind == BuildingBlockKind::Directory) {
            for (BuildingBlock& grandchild : child.children) out.push_back(std::move(grandchild));
        } else {
            out.push_back(std::move(child));
        }
    }
    children = std::move(out);
}

void fix_module_paths_recursive(std::vector<BuildingBlock>& blocks, const std::string& package_path) {
    core::walk_blocks(blocks, [&](BuildingBlock& block) {
        block.path = with_package_prefix(slash_path(block.path), package_path);
        for (DependencyReference& reference : block.dependencies) {
            if (!reference.location) continue;
            std::string& file = reference.location->file;
            std::replace(file.begin(), file.end(), '\\', '/');
            file = with_package_prefix(file, package_path);
        }
    });
}

Result<core::Workspace> scan_workspace_modules(std::vector<BuildingBlock> packages, const fs::path& root,
                                               const ScanConfig& config) {
    ScanContext context{root, config, {}, {}};
    for (std::string& name : collect_block_names(packages)) context.workspace_package_names.insert(std::move(name));
    for (const BuildingBlock& package : packages) {
        for (const DependencyReference& reference : package.dependencies) {
            context.outside_packages.insert(reference.package);
        }
    }
    std::vector<fs::path> package_dirs;
    package_dirs.reserve(packages.size());
    for (const BuildingBlock& package : packages) {
        package_dirs.push_back(package.path.empty() ? root : root / package.path);
    }

    // 1. Every package's directories, listed side by side.
    std::vector<std::size_t> indexes(packages.size());
    std::iota(indexes.begin(), indexes.end(), std::size_t{0});
    std::vector<PackageListing> listings =
        parallel_map(indexes, [&](std::size_t i) { return list_package(package_dirs[i], i, context); });
    for (PackageListing& listing : listings) {
        if (listing.error) return Result<core::Workspace>::failure(*listing.error);
    }

    // 2. Every source file of the scan, read and parsed side by side: one flat list
    // balances the work across packages of very different sizes.
    std::vector<SourceFile> files;
    for (PackageListing& listing : listings) {
        for (SourceFile& file : listing.own_files) {
            listing.files.push_back(files.size());
            files.push_back(std::move(file));
        }
        listing.own_files.clear();
    }
    std::vector<ScannedFile> scanned = parallel_map_largest_first(
        files, [](const SourceFile& file) -> const fs::path& { return file.path; },
        [&](const SourceFile& file) {
            return scan_module_file(file, packages[file.package], package_dirs[file.package],
                                    listings[file.package].seen, context);
        });

    // 3. Warnings in a fixed order, then the trees, package by package.
    for (PackageListing& listing : listings) listing.log.write();
    for (const ScannedFile& file : scanned) {
        if (!file.warning.empty()) log_message(LogLevel::Warn, file.warning);
    }
    (void)parallel_map(indexes, [&](std::size_t i) {
        BuildingBlock& package = packages[i];
        std::vector<BuildingBlock> children = assemble_tree(listings[i], scanned);
        strip_transparent_prefix_from_deps(children);
        dissolve_src_directory(children);
        std::uint64_t loc = 0;
        for (const BuildingBlock& child : children) loc += child.loc.value_or(0);
        if (loc > 0) package.loc = loc;
        fix_module_paths_recursive(children, package.path);
        for (BuildingBlock& child : children) package.children.push_back(std::move(child));
        return 0;
    });
    return core::Workspace{std::move(packages)};
}

}  // namespace quillmesh::scanner::javascript
