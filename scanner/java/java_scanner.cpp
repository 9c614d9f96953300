#include "scanner/java/java_scanner.hpp"

#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "scanner/class_tree.hpp"
#include "scanner/java/gradle_parser.hpp"
#include "scanner/java/module_scanner.hpp"
#include "scanner/parallel.hpp"
#include "scanner/pipeline.hpp"
#include "scanner/text.hpp"

namespace quillmesh::scanner::java {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;

namespace {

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
    if (const std::optional<fs::path> main = first_directory(dir, {"src/main/java", "src"})) {
        // With sources directly under src, the tests below it are read as tests only.
        Result<std::vector<fs::path>> files =
            collect_source_files(*main, dir, config.ignore_paths, ".java", sources.log, {tests});
        if (!files.ok()) return files.error();
        sources.files.files = std::move(files).value();
    }
    sources.files.main_count = sources.files.files.size();
    if (config.include_tests && is_dir(tests)) {
        Result<std::vector<fs::path>> files =
            collect_source_files(tests, dir, config.ignore_paths, ".java", sources.log);
        if (!files.ok()) return files.error();
        sources.files.files.insert(sources.files.files.end(), files->begin(), files->end());
    }
    sources.label = path_exists(dir / "src/main/java") ? "src/main/java"
                    : path_exists(dir / "src")         ? "src"
                                                       : "src/main/java";
    return sources;
}

}  // namespace

const BuildUnitRules& java_unit_rules() {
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
    Result<std::vector<UnitSources>> listed =
        parallel_try_map(units, [&](const BuildUnit& unit) { return list_unit_sources(unit, config); });
    if (!listed.ok()) return listed.error();
    std::vector<UnitFiles> files;
    for (UnitSources& sources : *listed) {
        sources.log.write();
        files.push_back(std::move(sources.files));
    }

    const std::vector<std::vector<std::optional<SourceSummary>>> summaries = summarise_unit_sources(files, &parse_file);
    const PackageOwners owners = declare_package_owners(units, files, summaries);
    const std::set<std::string> outside = outside_coordinates(units);
    std::vector<std::string> unit_names;
    for (const BuildUnit& unit : units) unit_names.push_back(unit.block.name);
    const ImportResolver resolver = import_resolver(owners, unit_names, outside, config.keep_external_references);

    std::vector<std::size_t> order(units.size());
    for (std::size_t u = 0; u < units.size(); ++u) order[u] = u;
    return parallel_map(order, [&](std::size_t u) {
        std::vector<ClassFile> classes = unit_file_blocks(units[u], files[u], summaries[u], 0, files[u].files.size(),
                                                          BuildingBlockKind::Class, core::Language::Java, resolver);
        BuildingBlock unit = units[u].block;
        const std::string top = join_block_path(unit.path, (*listed)[u].label);
        complete_unit(unit, build_package_tree(std::move(classes), core::Language::Java, top));
        return unit;
    });
}

Result<core::Workspace> scan_java_workspace(const fs::path& root, const ScanConfig& config) {
    Result<std::vector<BuildUnit>> units = read_java_workspace(root);
    if (!units.ok()) return units.error();
    if (config.packages) keep_selected_units(*units, *config.packages);
    if (!config.keep_external_references) {
        std::vector<std::string> names;
        for (const BuildUnit& unit : *units) names.push_back(unit.block.name);
        for (BuildUnit& unit : *units) keep_unit_dependencies(unit.block.dependencies, names);
    }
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
