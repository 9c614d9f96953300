/*
 * Turns a workspace folder into a tree of building blocks with the build units at its roots. Units
 * are found first and narrowed to the configured packages if there are any; then their sources are
 * listed, parsed and placed in package trees. The shared scan_build_units drives that second half
 * and is handed the Java parts: listing a unit's files, parsing one, resolving imports and
 * assembling the finished block. An error in finding or scanning units is returned in place of a
 * workspace.
 */
#include "scanner/java/java_scanner.hpp"

#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "scanner/class_tree.hpp"
#include "scanner/java/gradle_parser.hpp"
#include "scanner/java/module_scanner.hpp"
#include "scanner/parallel.hpp"
#include "scanner/text.hpp"

namespace quillmesh::scanner::java {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;

namespace {

// The error-code overload makes a path that cannot be examined count as no directory instead of
// throwing; path_exists does the same.
bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The source files of one unit (main sources, then tests when wanted) and the
// source folder its tree's top packages are placed under.
struct UnitSources {
    UnitFiles files;
    std::string label;
    HeldLog log;  // written in unit order once every unit is listed
};

Result<UnitSources> list_unit_sources(const BuildUnit& unit, const ScanConfig& config) {
    UnitSources sources;
    const fs::path& dir = unit.directory;
    const fs::path tests = dir / "src/test/java";
    // A unit with neither folder is no error: its main list stays empty, and tests can still
    // follow.
    if (const std::optional<fs::path> main = first_directory(dir, {"src/main/java", "src"})) {
        // With sources directly under src, the tests below it are read as tests only.
        Result<std::vector<fs::path>> files =
            collect_source_files(*main, dir, config.ignore_paths, core::Language::Java, sources.log, {tests});
        if (!files.ok()) return files.error();
        sources.files.files = std::move(files).value();
    }
    // Must be taken before the tests are appended, since it marks where they begin: with 3 main
    // files and 2 tests it is 3, and the files from index 3 on are tests.
    sources.files.main_count = sources.files.files.size();
    if (config.include_tests && is_dir(tests)) {
        Result<std::vector<fs::path>> files =
            collect_source_files(tests, dir, config.ignore_paths, core::Language::Java, sources.log);
        if (!files.ok()) return files.error();
        sources.files.files.insert(sources.files.files.end(), files->begin(), files->end());
    }
    // Prefers the folders in the same order as the search above; a unit with neither still gets a
    // label to place its packages under.
    sources.label = path_exists(dir / "src/main/java") ? "src/main/java"
                    : path_exists(dir / "src")         ? "src"
                                                       : "src/main/java";
    return sources;
}

}  // namespace

const BuildUnitRules& java_unit_rules() {
    // The path goes unused, because parse_build_gradle works from the text alone.
    static constexpr BuildUnitRules::ScriptReader kTextReader = [](std::string_view text, const fs::path&) {
        return parse_build_gradle(text);
    };
    static const BuildUnitRules rules{
        core::Language::Java, {"src/main/java", "src/main", "src"}, true, true, kTextReader, kTextReader};
    return rules;
}

Result<std::vector<BuildUnit>> read_java_workspace(const fs::path& root) {
    return find_build_units(root, java_unit_rules());
}

Result<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildUnit> units, const ScanConfig& config) {
    return scan_build_units(
        units, [&](const BuildUnit& unit) { return list_unit_sources(unit, config); }, &parse_file, &import_resolver,
        [](const BuildUnit& built, const UnitSources& sources, const ListedUnit& listed) {
            // Every file is one class; main sources and tests share one package tree.
            std::vector<ClassFile> classes =
                listed.file_blocks(0, listed.files.files.size(), BuildingBlockKind::Class, core::Language::Java);
            // `built` is read-only here, so its block is copied and the copy is completed and
            // returned.
            BuildingBlock unit = built.block;
            const std::string top = join_block_path(unit.path, sources.label);
            complete_unit(unit, build_package_tree(std::move(classes), core::Language::Java, top));
            return unit;
        });
}

Result<core::Workspace> scan_java_workspace(const fs::path& root, const ScanConfig& config) {
    Result<std::vector<BuildUnit>> units = read_java_workspace(root);
    if (!units.ok()) return units.error();
    // Done before the scan, so the files of units left out are neither listed nor parsed. Without
    // a selection every unit found is kept.
    if (config.packages) keep_selected_units(*units, *config.packages);
    Result<std::vector<BuildingBlock>> blocks = scan_workspace_modules(std::move(units).value(), config);
    if (!blocks.ok()) return blocks.error();
    core::Workspace workspace;
    workspace.roots = std::move(blocks).value();
    return workspace;
}

Result<core::Workspace> JavaScanner::scan_workspace(const fs::path& root, const ScanConfig& config) const {
    return scan_java_workspace(root, config);
}

}  // namespace quillmesh::scanner::java
