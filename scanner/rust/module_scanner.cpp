#include "scanner/rust/module_scanner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/ascii.hpp"
#include "log/log.hpp"
#include "scanner/languages.hpp"
#include "scanner/parallel.hpp"
#include "scanner/rust/bare_module_resolver.hpp"
#include "scanner/rust/cargo_manifest.hpp"
#include "scanner/rust/mod_refs_resolver.hpp"
#include "scanner/rust/module_naming.hpp"
#include "scanner/rust/rust_paths.hpp"
#include "scanner/rust/source_text.hpp"
#include "scanner/text_memo.hpp"
#include "scanner/treesitter/syntax.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::rust {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;

namespace {

// The module's path as references inside it see it: package::a::b for src/a/b.rs,
// package::a::mod for src/a/mod.rs.
std::string current_module_path(std::string_view package_name, const std::string& relative, bool mod_file) {
    std::string text = relative;
    if (text.size() >= 3 && text.ends_with(".rs")) text.resize(text.size() - 3);
    if (text.ends_with("/mod")) text.resize(text.size() - 4);
    std::string out(package_name);
    out += "::";
    out += replace_all(text, "/", "::");
    if (mod_file) out += "::mod";
    return out;
}

std::optional<std::uint64_t> sum_present_loc(const std::vector<BuildingBlock>& blocks) {
    std::uint64_t sum = 0;
    for (const BuildingBlock& b : blocks) sum += b.loc.value_or(0);
    if (sum == 0) return std::nullopt;
    return sum;
}

struct Frame;

// A declared child module of a frame, found before the frame's children are
// descended into.
struct PlannedChild {
    fs::path file;
    fs::path canonical;
    bool by_path_attribute = false;
    bool circular = false;          // closes a loop: becomes a placeholder
    std::unique_ptr<Frame> opened;  // read and parsed; null when that failed
    std::string failure;            // why it could not be read
};

// One file on the current descent through `mod` declarations.
struct Frame {
    fs::path path;
    fs::path canonical;
    std::string name;
    bool mod_file = false;
    std::uint64_t loc = 0;
    std::vector<core::DependencyReference> references;
    std::vector<ModDeclaration> declared;
    // Loaded through a `#[path]` attribute: its children live beside it, as a
    // mod.rs file's do, whatever its name.
    bool by_path_attribute = false;
    bool planned_ready = false;
    std::vector<PlannedChild> planned;
    std::size_t next = 0;  // the next planned child to descend into
    std::vector<BuildingBlock> children;
    // Lines about the file itself and about its children's plan, written in the
    // order a descent one file at a time would write them.
    HeldLog opened_log;
    HeldLog planned_log;
    bool told = false;  // both handed on
};

// The directory in which a file's declared child modules live.
std::optional<fs::path> child_base_directory(const fs::path& file, const fs::path& source_dir) {
    if (!file.has_parent_path()) return std::nullopt;
    const std::string stem = file.stem().native();
    if (!is_valid_utf8(stem)) return std::nullopt;
    const fs::path parent = file.parent_path();
    const bool parent_is_source = parent == source_dir;
    if (parent_is_source && (stem == "lib" || stem == "main" || stem == "mod")) return source_dir;
    if (!parent_is_source && stem == "mod") return parent;
    return parent / stem;
}

BuildingBlock circular_placeholder(const fs::path& file, const fs::path& source_dir) {
    const fs::path relative = path_is_within(file, source_dir) ? file.lexically_relative(source_dir) : file;
    return BuildingBlock::with_path(path_to_module_name(relative), path_display(relative), BuildingBlockKind::Module,
                                    Language::Rust);
}

BuildingBlock finish_frame(Frame& frame) {
    std::string full_path = path_display(frame.path);
    if (!frame.mod_file && frame.children.empty()) {
        BuildingBlock leaf = BuildingBlock::with_path(std::move(frame.name), std::move(full_path),
                                                      BuildingBlockKind::Module, Language::Rust);
        leaf.loc = frame.loc;
        leaf.dependencies = std::move(frame.references);
        return leaf;
    }
    BuildingBlock self = BuildingBlock::with_path("mod", full_path, BuildingBlockKind::Module, Language::Rust);
    self.loc = frame.loc;
    self.dependencies = std::move(frame.references);
    BuildingBlock container = BuildingBlock::with_path(std::move(frame.name), std::move(full_path),
                                                       BuildingBlockKind::Module, Language::Rust);
    container.children.reserve(frame.children.size() + 1);
    container.children.push_back(std::move(self));
    for (BuildingBlock& child : frame.children) container.children.push_back(std::move(child));
    container.loc = sum_present_loc(container.children);
    return container;
}

// What the module scan needs of one file, read from its text and tree.
ModuleFileReading read_module_file(const fs::path& file, const fs::path& source_dir, std::string_view package_name,
                                   std::string_view source, const ParsedRust& parsed, const ModuleScanData& data) {
    ModuleFileReading facts;
    facts.loc = count_lines_of_code(source);
    // A file the parser gave up on has no tree to hold errors: its WARN, which named
    // the file, said it is read without one.
    facts.syntax_ok = !parsed.syntax_errors;
    facts.read_from_text = parsed.syntax_errors && !parsed.tree;
    facts.current_path =
        current_module_path(package_name, relative_text(file, source_dir), file.filename() == "mod.rs");
    // Candidates need no re-export map: the maps are only read when they are resolved.
    const UseExtractionContext context{
        {}, facts.current_path, package_name, data.package_names, data.dependency_names, data.items, data.modules};
    facts.uses = collect_use_candidates(source, parsed, context);
    facts.declared = extract_mod_declarations(parsed, source);
    return facts;
}

// What the first pass read of a file in the context of this package, if it did:
// the file then exists, and its real path is known.
const ModuleFileFacts* pre_read(const fs::path& file, const fs::path& source_dir, std::string_view package_name,
                                const ModuleScanData& data) {
    if (data.files.empty()) return nullptr;
    const auto it = data.files.find(normal_text(file));
    if (it == data.files.end() || it->second->package_name != package_name || it->second->source_dir != source_dir) {
        return nullptr;
    }
    return it->second.get();
}

// Builds the frame of one file from what the first pass read of it, or reads and
// parses it now. Fails when it cannot be read.
Result<Frame> open_frame(const fs::path& file, fs::path canonical, const fs::path& source_dir,
                         std::string_view package_name, const ModuleScanData& data) {
    const ModuleFileFacts* kept = pre_read(file, source_dir, package_name, data);
    ModuleFileReading fresh;
    if (kept == nullptr) {
        const treesitter::ParsingFile parsing(file);
        auto text = read_text_file(file);
        if (!text) return Result<Frame>(text.error());
        fresh = read_within_passes(text.value(), parse_rust(text.value()), [&](const ParsedRust& parsed) {
            return read_module_file(file, source_dir, package_name, text.value(), parsed, data);
        });
    }
    const ModuleFileReading& facts = kept != nullptr ? *kept->reading : fresh;
    Frame frame;
    frame.path = file;
    frame.canonical = std::move(canonical);
    frame.name = path_to_module_name(relative_text(file, source_dir));
    frame.mod_file = file.filename() == "mod.rs";
    frame.loc = facts.loc;

    if (facts.read_from_text) {
        frame.opened_log.warn(
            "Syntax errors in {} stand before or around its use declarations: it is read from its text",
            quoted_path(file));
    } else if (!facts.syntax_ok) {
        frame.opened_log.warn("Syntax errors in {}: the regions in error are read line by line", quoted_path(file));
    }
    const std::string file_path = path_display(file);
    const UseExtractionContext context{file_path,          facts.current_path,    package_name,
                                       data.package_names, data.dependency_names, data.items,
                                       data.modules};
    frame.references = resolve_use_candidates(facts.uses, context);
    frame.declared = facts.declared;
    return frame;
}

// Where each of a file's declared modules lives, in declaration order: a file to
// open, or a placeholder for a module that would close a loop through the files
// in progress. Files that do not exist, are excluded, or lie outside the scan
// root (warned about) or the source folder (for `#[path]`) are left out here.
void plan_children(Frame& top, const fs::path& source_dir, std::string_view package_name, const ModuleScanData& data,
                   const std::set<fs::path>& root_module_paths, const std::unordered_set<std::string>& in_progress) {
    top.planned_ready = true;
    const std::optional<fs::path> default_base = top.by_path_attribute && top.path.has_parent_path()
                                                     ? std::optional<fs::path>(top.path.parent_path())
                                                     : child_base_directory(top.path, source_dir);
    std::set<std::string> child_files;  // canonical paths taken as children
    for (const ModDeclaration& declared : top.declared) {
        std::optional<fs::path> base = default_base;
        if (!declared.path.empty() && declared.directory.empty()) {
            // A `#[path]` outside inline modules is relative to the folder of the
            // file that holds it, whatever that file's name.
            base = top.path.parent_path();
        }
        if (!base) continue;
        // Inside inline modules the compiler looks one directory further per module.
        if (!declared.directory.empty()) *base /= declared.directory;
        // A file the first pass read exists; its real path is known.
        const ModuleFileFacts* known = nullptr;
        const auto present = [&](const fs::path& file, bool regular) {
            known = pre_read(file, source_dir, package_name, data);
            std::error_code ec;
            return known != nullptr || (regular ? fs::is_regular_file(file, ec) : fs::exists(file, ec));
        };
        fs::path candidate;
        bool outside_source = false;
        if (!declared.path.empty()) {
            // Spelled after the source directory, as the files listed in it are,
            // so that the tests below hold whatever the scan root's spelling.
            const std::optional<fs::path> below = normal_below(*base / declared.path, source_dir);
            outside_source = !below;
            candidate = below ? *below : (*base / declared.path).lexically_normal();
            if (!present(candidate, true)) continue;
        } else {
            candidate = *base / (declared.name + ".rs");
            if (!present(candidate, false)) {
                candidate = *base / declared.name / "mod.rs";
                if (!present(candidate, false)) continue;
            }
        }
        if (root_module_paths.count(candidate) > 0) continue;
        if (!should_include_file(candidate, data.config.include_tests)) continue;

        fs::path child_canonical = known != nullptr ? known->canonical : canonical_or_normal(candidate);
        // Canonical paths are normal forms, so comparing their text is enough.
        if (in_progress.count(child_canonical.native()) > 0) {
            top.planned_log.warn(
                "Circular module reference detected at {}. Returning incomplete module to prevent stack "
                "overflow. This module will have no dependencies or submodules in the output.",
                quoted_path(candidate));
            top.planned.push_back({std::move(candidate), {}, false, true, nullptr, {}});
            continue;
        }
        if (!path_is_within(child_canonical, data.canonical_root)) {
            top.planned_log.warn("Skipping module file {}: it resolves outside the scan root", quoted_path(candidate));
            continue;
        }
        // A module gets its name from its place in the source tree, so a
        // `#[path]` file elsewhere in the repository is left to its own package.
        if (outside_source) {
            top.planned_log.debug("Not following #[path = {}] in {}: the file lies outside the source directory",
                                  quoted_path(declared.path), quoted_path(top.path));
            continue;
        }
        // Alternatives (`#[cfg]`, `#[cfg_attr(.., path)]`) may name one file twice.
        if (!child_files.insert(child_canonical.native()).second) continue;
        top.planned.push_back(
            {std::move(candidate), std::move(child_canonical), !declared.path.empty(), false, nullptr, {}});
    }
}

// Reads and parses the planned child files of a frame in parallel: a large module
// tree is then not read one file after the other. The frames are taken in
// declaration order afterwards, so the result does not depend on timing.
void open_planned_children(Frame& top, const fs::path& source_dir, std::string_view package_name,
                           const ModuleScanData& data) {
    std::vector<std::size_t> to_open;
    for (std::size_t i = 0; i < top.planned.size(); ++i) {
        if (!top.planned[i].circular) to_open.push_back(i);
    }
    auto opened = parallel_map(to_open, [&](std::size_t i) -> Result<std::unique_ptr<Frame>> {
        const PlannedChild& planned = top.planned[i];
        auto child = open_frame(planned.file, planned.canonical, source_dir, package_name, data);
        if (!child) return child.error();
        auto frame = std::make_unique<Frame>(std::move(child).value());
        frame->by_path_attribute = planned.by_path_attribute;
        return frame;
    });
    for (std::size_t k = 0; k < to_open.size(); ++k) {
        PlannedChild& planned = top.planned[to_open[k]];
        if (opened[k].ok()) {
            planned.opened = std::move(opened[k]).value();
        } else {
            planned.failure = opened[k].message();
        }
    }
}

// How many levels below a root module are planned and opened ahead of the
// descent. Without it the descent waits at every file for its children to be read
// and parsed, one file's children at a time, which on a large crate leaves most
// cores idle. The bound keeps the call depth of the look-ahead fixed; deeper
// files are opened as the descent reaches them, as before.
constexpr std::size_t kLookAheadLevels = 24;

// Plans and opens the children of `frame`, then theirs, side by side, down to
// the look-ahead bound. `ancestors` are the canonical paths of the files from the
// root module down to `frame`, which are exactly the files the descent will have
// in progress when it reaches `frame`, so the plans are the ones it would make.
void look_ahead(Frame& frame, std::vector<std::string>& ancestors, const fs::path& source_dir,
                std::string_view package_name, const ModuleScanData& data,
                const std::set<fs::path>& root_module_paths) {
    const std::unordered_set<std::string> in_progress(ancestors.begin(), ancestors.end());
    plan_children(frame, source_dir, package_name, data, root_module_paths, in_progress);
    open_planned_children(frame, source_dir, package_name, data);
    if (ancestors.size() >= kLookAheadLevels) return;
    std::vector<std::size_t> opened;
    for (std::size_t i = 0; i < frame.planned.size(); ++i) {
        if (frame.planned[i].opened) opened.push_back(i);
    }
    (void)parallel_map(opened, [&](std::size_t i) {
        Frame& child = *frame.planned[i].opened;
        std::vector<std::string> path = ancestors;
        path.push_back(child.canonical.native());
        look_ahead(child, path, source_dir, package_name, data, root_module_paths);
        return 0;
    });
}

}  // namespace

bool should_include_file(const fs::path& path, bool include_tests) {
    if (include_tests) return true;
    const std::string raw_name = path.filename().native();
    const std::string name = is_valid_utf8(raw_name) ? core::ascii_lower(raw_name) : std::string();
    const std::string whole = core::ascii_lower(path_display(path));
    if (name.size() >= 5 && name.starts_with("test_")) return false;
    if (name.size() >= 8 && name.ends_with("_test.rs")) return false;
    if (name == "tests.rs") return false;
    if (whole.find("/tests/") != std::string::npos || whole.find("\\tests\\") != std::string::npos) return false;
    return true;
}

Result<BuildingBlock> scan_module_file_with_re_exports(const fs::path& file, const fs::path& source_dir,
                                                       std::string_view package_name, const ModuleScanData& data,
                                                       const std::set<fs::path>& root_module_paths, HeldLog& log) {
    // The descent through `mod` declarations runs on an explicit stack: its depth
    // follows the source tree. The canonical paths on the stack are the files in
    // progress, so a file that declares its own ancestor ends the descent there.
    const ModuleFileFacts* known = pre_read(file, source_dir, package_name, data);
    const fs::path canonical = known != nullptr ? known->canonical : canonical_or_normal(file);
    if (!path_is_within(canonical, data.canonical_root)) {
        return Result<BuildingBlock>::failure(fmt::format("{} resolves outside the scan root", path_display(file)));
    }
    auto first = open_frame(file, canonical, source_dir, package_name, data);
    if (!first) return Result<BuildingBlock>(first.error());
    std::vector<Frame> stack;
    // The files in progress, for a test that costs no walk along the stack: on a
    // deeply nested tree that walk would cost the square of the depth.
    std::unordered_set<std::string> in_progress{canonical.native()};
    stack.push_back(std::move(first).value());
    log.append(std::move(stack.back().opened_log));
    std::vector<std::string> ancestors{canonical.native()};
    look_ahead(stack.back(), ancestors, source_dir, package_name, data, root_module_paths);

    for (;;) {
        Frame& top = stack.back();
        if (!top.planned_ready) {
            plan_children(top, source_dir, package_name, data, root_module_paths, in_progress);
            open_planned_children(top, source_dir, package_name, data);
        }
        if (!top.told) {
            // Planned and opened ahead or just now: the lines come out as if just now.
            top.told = true;
            log.append(std::move(top.planned_log));
            for (PlannedChild& child : top.planned) {
                if (child.opened) log.append(std::move(child.opened->opened_log));
            }
        }
        if (top.next < top.planned.size()) {
            PlannedChild& planned = top.planned[top.next++];
            if (planned.circular) {
                top.children.push_back(circular_placeholder(planned.file, source_dir));
                continue;
            }
            if (!planned.opened) {
                log.warn("Failed to scan submodule at {}: {}", quoted_path(planned.file), planned.failure);
                continue;
            }
            Frame child = std::move(*planned.opened);
            planned.opened.reset();
            in_progress.insert(child.canonical.native());
            stack.push_back(std::move(child));  // `top` is not used past this point
            continue;
        }
        in_progress.erase(top.canonical.native());
        BuildingBlock block = finish_frame(top);
        stack.pop_back();
        if (stack.empty()) return block;
        stack.back().children.push_back(std::move(block));
    }
}

namespace {

void scan_source_directory(BuildingBlock& package, const fs::path& source_dir, const ModuleScanData& data,
                           HeldLog& log);

// A package without a source directory whose manifest names its targets' files
// (`[[bin]] path = "crates/core/main.rs"`): the folder of such a file serves as
// the source directory, as src/ would. A file directly in the package folder is
// scanned alone, so that build scripts and the like beside it stay out.
void scan_target_modules(BuildingBlock& package, const ModuleScanData& data, HeldLog& log) {
    const fs::path directory = fs::path(package.path).lexically_normal();
    auto manifest = read_manifest(directory / "Cargo.toml", data.canonical_root);
    if (!manifest) return;
    std::vector<fs::path> folders;
    std::vector<fs::path> alone;
    for (fs::path& file : target_source_files(directory, manifest.value())) {
        std::error_code ec;
        if (!is_source_file_of(core::Language::Rust, file.filename().native()) || !fs::is_regular_file(file, ec))
            continue;
        fs::path folder = file.parent_path();
        if (folder == directory) {
            alone.push_back(std::move(file));
        } else if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    }
    const std::set<fs::path> root_module_paths(alone.begin(), alone.end());
    for (const fs::path& file : alone) {
        auto block = scan_module_file_with_re_exports(file, directory, package.name, data, root_module_paths, log);
        if (!block) {
            log.warn("Skipping module file {}: {}", quoted_path(file), block.message());
            continue;
        }
        package.children.push_back(std::move(block).value());
    }
    for (const fs::path& folder : folders) scan_source_directory(package, folder, data, log);
    package.loc = sum_present_loc(package.children);
}

}  // namespace

void scan_package_modules_with_workspace_re_exports(BuildingBlock& package, const ModuleScanData& data, HeldLog& log) {
    // The block's own directory, not a lookup by name: two crates of one name each
    // keep their own modules.
    const std::optional<fs::path> source_dir = find_source_directory(fs::path(package.path));
    if (!source_dir) {
        scan_target_modules(package, data, log);
        return;
    }
    scan_source_directory(package, *source_dir, data, log);
    package.loc = sum_present_loc(package.children);
}

namespace {

// Appends the root modules of a source directory, and the modules below them, to
// the package's children.
void scan_source_directory(BuildingBlock& package, const fs::path& source_directory, const ModuleScanData& data,
                           HeldLog& log) {
    const std::optional<fs::path> source_dir = source_directory;

    // The source directory's entries in name order, so the children's order is the
    // same on every file system.
    std::vector<fs::path> entries;
    {
        std::error_code ec;
        std::vector<DirectoryEntry> listed = sorted_entries(*source_dir, ec);
        if (ec) return;
        for (DirectoryEntry& entry : listed) entries.push_back(std::move(entry.path));
    }

    std::vector<std::pair<fs::path, std::string>> root_modules;
    std::set<std::string> covered;
    for (const fs::path& entry : entries) {
        std::error_code ec;
        if (!fs::is_regular_file(entry, ec) || !is_source_file_of(core::Language::Rust, entry.filename().native()))
            continue;
        if (!should_include_file(entry, data.config.include_tests)) continue;
        std::string name = path_to_module_name(entry.lexically_relative(*source_dir));
        if (fs::is_directory(*source_dir / name, ec)) covered.insert(name);
        root_modules.emplace_back(entry, std::move(name));
    }
    for (const fs::path& entry : entries) {
        std::error_code ec;
        if (!fs::is_directory(entry, ec)) continue;
        const std::string raw = entry.filename().native();
        const std::string name = is_valid_utf8(raw) ? raw : std::string();
        if (covered.count(name) > 0) continue;
        fs::path mod_file = entry / "mod.rs";
        if (!fs::exists(mod_file, ec) || !should_include_file(mod_file, data.config.include_tests)) continue;
        root_modules.emplace_back(std::move(mod_file), name);
    }
    std::set<fs::path> root_module_paths;
    for (const auto& [path, name] : root_modules) root_module_paths.insert(path);

    struct Scanned {
        std::optional<BuildingBlock> block;
        HeldLog log;
    };
    // The largest root files first (see largest_files_first): the references of one
    // generated file of hundreds of thousands of names are built where memory grows
    // in large steps.
    using RootModule = std::pair<fs::path, std::string>;
    auto scanned = parallel_map_largest_first(
        root_modules, [](const RootModule& module) -> const fs::path& { return module.first; },
        [&](const RootModule& module) {
            Scanned out;
            auto block = scan_module_file_with_re_exports(module.first, *source_dir, package.name, data,
                                                          root_module_paths, out.log);
            if (block) {
                out.block = std::move(block).value();
            } else {
                out.log.warn("Skipping module file {}: {}", quoted_path(module.first), block.message());
            }
            return out;
        });
    for (Scanned& module : scanned) {
        log.append(std::move(module.log));
        if (module.block) package.children.push_back(std::move(*module.block));
    }
}

// Every name of `wanted` written after the word `mod` in the text (`mod x`, `pub mod
// r#type`), comments and strings included: a superset of the modules the file
// declares, among the names that decide something. A generated file can write
// hundreds of thousands of `mod` names; only those that name a file are kept.
void add_mod_names(std::string_view text, const std::unordered_set<std::string>& wanted,
                   std::vector<std::string>& out) {
    if (wanted.empty()) return;
    std::string name;
    (void)for_each_word(text, "mod", [&](std::size_t word_end, std::size_t next) {
        if (next == word_end) return false;
        if (text.substr(next, 2) == "r#") next += 2;
        std::size_t end = next;
        while (end < text.size() && is_identifier_byte(text[end])) ++end;
        if (end > next) {
            name.assign(text.substr(next, end - next));
            if (wanted.count(name) > 0) out.push_back(name);
        }
        return false;
    });
}

// One package whose source files the first pass reads.
struct PassPackage {
    std::string name;
    fs::path source_dir;
    bool re_exports = false;  // its `pub use` declarations go into the workspace's maps
    bool scanned = false;     // its modules are built: its module files are read ahead
    std::vector<fs::path> files;
    // The names likely_module asks about: the stem of each file below the top of the
    // source directory, and the folder of each `mod.rs` deeper than one level.
    std::unordered_set<std::string> asked_names;
    std::unordered_set<std::string> mod_names;  // those of them any of its files writes after `mod`
    // The source directory's real path when no link lies below it: a file's real
    // path is then this one joined with the file's place below the directory.
    std::optional<fs::path> canonical_source_dir;
};

// Whether a file of a scanned package is likely one of its modules: a file at the
// top of the source directory, or one whose name some file of the package writes
// after `mod`. A file missed here is read when the descent reaches it; one taken
// wrongly costs a parse.
bool likely_module(const fs::path& file, const PassPackage& package) {
    const fs::path parent = file.parent_path();
    if (parent == package.source_dir) return true;
    const std::string stem = file.stem().native();
    if (stem != "mod") return package.mod_names.count(stem) > 0;
    return parent.parent_path() == package.source_dir || package.mod_names.count(parent.filename().native()) > 0;
}

// The real path of a file the walk of the package's source directory met.
fs::path real_path_below(const fs::path& file, const PassPackage& package) {
    const std::string& whole = file.native();
    const std::string& head = package.source_dir.native();
    if (package.canonical_source_dir && whole.size() > head.size() + 1 && whole.starts_with(head) &&
        whole[head.size()] == '/') {
        return *package.canonical_source_dir / std::string_view(whole).substr(head.size() + 1);
    }
    return canonical_or_normal(file);
}

// A set of names as one part of a memo key: sorted, given a short stand-in by the
// memo in effect.
std::string names_key(const std::unordered_set<std::string>& names) {
    std::vector<std::string_view> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    const std::string joined = memo_key(sorted);
    TextMemo* memo = active_text_memo();
    return memo != nullptr ? memo->stand_in(joined) : joined;
}

// The first pass: every .rs file below the source directories is read once and,
// where it may hold a `pub use` or is likely a module file, parsed once, all on one
// flat list for the pool, the largest files first. It fills the re-export maps and
// keeps what the module descent will need of each module file, so the descent
// does not wait on parsing at each level of the module tree, and no tree outlives
// its file's turn.
void read_source_files(const std::vector<BuildingBlock>& packages, const fs::path& root, ModuleScanData& data) {
    const ScanConfig& config = data.config;
    std::vector<PassPackage> pass;
    for (const auto& [name, dir] : data.package_directories) {  // name order: the order entries enter the maps
        if (auto source_dir = find_source_directory(dir)) {
            pass.push_back(PassPackage{name, std::move(*source_dir), true, false, {}, {}, {}, {}});
        }
    }
    for (const BuildingBlock& package : packages) {
        const std::optional<fs::path> source_dir = find_source_directory(fs::path(package.path));
        if (!source_dir) continue;
        const auto same = std::find_if(pass.begin(), pass.end(), [&](const PassPackage& p) {
            return p.name == package.name && p.source_dir == *source_dir;
        });
        if (same != pass.end()) {
            same->scanned = true;
        } else {
            pass.push_back(PassPackage{package.name, *source_dir, false, true, {}, {}, {}, {}});
        }
    }
    // A re-export's source may begin with any crate the workspace knows of.
    std::unordered_set<std::string> crate_names = data.package_names;
    crate_names.insert(data.dependency_names.begin(), data.dependency_names.end());
    for (const auto& [name, dir] : data.package_directories) crate_names.insert(name);
    const fs::path& exclusion_root = exclusion_root_of(config, root);
    auto listed = parallel_map(pass, [&](const PassPackage& p) {
        return package_source_files(p.source_dir, config, exclusion_root, data.canonical_root);
    });
    struct PassFile {
        std::size_t package = 0;
        const fs::path* path = nullptr;
        std::optional<std::string> text;
        bool wants_re_exports = false;
        bool wants_module = false;
    };
    std::vector<PassFile> files;
    for (std::size_t p = 0; p < pass.size(); ++p) {
        pass[p].files = std::move(listed[p].files);
        if (!listed[p].links && pass[p].scanned) pass[p].canonical_source_dir = canonical_or_normal(pass[p].source_dir);
        for (const fs::path& file : pass[p].files) files.push_back(PassFile{p, &file, std::nullopt, false, false});
        if (!pass[p].scanned) continue;
        for (const fs::path& file : pass[p].files) {
            const fs::path parent = file.parent_path();
            if (parent == pass[p].source_dir) continue;
            const std::string stem = file.stem().native();
            if (stem != "mod") {
                pass[p].asked_names.insert(stem);
            } else if (parent.parent_path() != pass[p].source_dir) {
                pass[p].asked_names.insert(parent.filename().native());
            }
        }
    }

    std::vector<std::size_t> indexes(files.size());
    std::iota(indexes.begin(), indexes.end(), std::size_t{0});
    auto names = parallel_map(indexes, [&](std::size_t i) {
        PassFile& f = files[i];
        std::vector<std::string> mod_names;
        auto text = read_text_file(*f.path);
        if (!text) return mod_names;
        if (pass[f.package].scanned) add_mod_names(text.value(), pass[f.package].asked_names, mod_names);
        f.text = std::move(text).value();
        return mod_names;
    });
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::string& name : names[i]) pass[files[i].package].mod_names.insert(std::move(name));
    }

    std::vector<std::size_t> to_parse;
    for (std::size_t i = 0; i < files.size(); ++i) {
        PassFile& f = files[i];
        if (!f.text) continue;
        const PassPackage& p = pass[f.package];
        f.wants_re_exports = p.re_exports && may_hold_pub_use(*f.text);
        f.wants_module = p.scanned && should_include_file(*f.path, config.include_tests) && likely_module(*f.path, p);
        if (f.wants_re_exports || f.wants_module) {
            to_parse.push_back(i);
        } else {
            f.text.reset();  // not kept: should the descent reach it, it reads the file itself
        }
    }
    // The largest files first, so that no large file starts last and leaves the
    // other threads idle at the end.
    std::stable_sort(to_parse.begin(), to_parse.end(),
                     [&](std::size_t a, std::size_t b) { return files[a].text->size() > files[b].text->size(); });
    struct FileRead {
        std::shared_ptr<const FileReExports> exports;
        std::shared_ptr<const ModuleFileFacts> facts;
    };
    // What is read from a file depends on its text, its package and place, and the
    // names the workspace knows; scanning the next commit of a history finds most of it
    // read already (see scanner/text_memo.hpp).
    const bool memo = active_text_memo() != nullptr;
    const std::string crate_names_key = memo ? names_key(crate_names) : std::string();
    const std::string package_names_key = memo ? names_key(data.package_names) : std::string();
    const std::string dependency_names_key = memo ? names_key(data.dependency_names) : std::string();
    auto read = parallel_map(to_parse, [&](std::size_t i) {
        PassFile& f = files[i];
        const PassPackage& p = pass[f.package];
        const treesitter::ParsingFile parsing(*f.path);
        FileRead out;
        std::optional<ParsedRust> parsed;  // only when something is read afresh
        const auto tree = [&]() -> const ParsedRust& {
            if (!parsed) parsed.emplace(parse_rust(*f.text));
            return *parsed;
        };
        const std::string relative = relative_text(*f.path, p.source_dir);
        if (f.wants_re_exports) {
            out.exports = remember<FileReExports>(
                memo_key({"rust re-exports", p.name, relative, crate_names_key}), *f.text,
                [&] {
                    return read_within_passes(*f.text, tree(), [&](const ParsedRust& parsed) {
                        return read_file_re_exports(p.name, p.source_dir, *f.path, *f.text, parsed, crate_names);
                    });
                },
                f.text->size());
        }
        if (f.wants_module) {
            auto facts = std::make_shared<ModuleFileFacts>();
            facts->package_name = p.name;
            facts->source_dir = p.source_dir;
            facts->canonical = real_path_below(*f.path, p);
            facts->reading = remember<ModuleFileReading>(
                memo_key({"rust module file", p.name, relative, package_names_key, dependency_names_key}), *f.text,
                [&] {
                    return read_within_passes(*f.text, tree(), [&](const ParsedRust& parsed) {
                        return read_module_file(*f.path, p.source_dir, p.name, *f.text, parsed, data);
                    });
                },
                2 * f.text->size());
            out.facts = std::move(facts);
        }
        f.text.reset();
        return out;
    });

    // Entries go into the maps in package and walk order, so the maps do not
    // depend on timing: a later entry of one key wins.
    std::vector<FileRead*> by_file(files.size(), nullptr);
    for (std::size_t k = 0; k < to_parse.size(); ++k) by_file[to_parse[k]] = &read[k];
    PackageReExports maps;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (by_file[i] == nullptr) continue;
        if (by_file[i]->exports) by_file[i]->exports->add_to(maps);
        if (by_file[i]->facts) data.files.emplace(normal_text(*files[i].path), std::move(by_file[i]->facts));
    }
    data.items = std::move(maps.items);
    data.modules = std::move(maps.modules);
}

}  // namespace

Result<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> packages, const fs::path& root,
                                                          const ScanConfig& config) {
    return scan_workspace_modules(std::move(packages), root, config,
                                  find_package_directories_quietly(root, config, canonical_or_normal(root)));
}

Result<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> packages, const fs::path& root,
                                                          const ScanConfig& config, FoundPackageDirectories found) {
    found.log.write();
    ModuleScanData data{config, canonical_or_normal(root), {}, {}, {}, {}, {}, {}};
    data.package_directories = std::move(found.directories);
    for (const BuildingBlock& package : packages) {
        // A member the walk did not reach (deeper than its limit) still has its
        // re-exports read.
        data.package_directories.emplace(package.name, fs::path(package.path));
        data.package_names.insert(package.name);
        for (const core::DependencyReference& r : package.dependencies) data.dependency_names.insert(r.package);
    }
    read_source_files(packages, root, data);

    std::vector<std::size_t> indexes(packages.size());
    std::iota(indexes.begin(), indexes.end(), std::size_t{0});
    auto logs = parallel_map(indexes, [&](std::size_t i) {
        HeldLog log;
        scan_package_modules_with_workspace_re_exports(packages[i], data, log);
        return log;
    });
    for (HeldLog& log : logs) log.write();

    resolve_bare_module_imports(packages);
    fix_mod_rs_module_paths(packages);
    return packages;
}

}  // namespace quillmesh::scanner::rust
