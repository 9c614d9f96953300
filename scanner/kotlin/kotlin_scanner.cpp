/*
 * Scans a repository in two steps: the build units are found from the root by the Kotlin rules,
 * then each unit's sources are listed, parsed and built into a block tree. The second step is
 * driven by scan_build_units, which is handed the listing, the file parser, the import resolver
 * and the block builder as callbacks. Listing and block building share one convention: a flat file
 * list, main sources first and then the test groups in table order, cut by main_count and
 * group_end. A failed step ends the scan with its error.
 */
#include "scanner/kotlin/kotlin_scanner.hpp"

#include <array>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "scanner/class_tree.hpp"
#include "scanner/java/gradle_parser.hpp"
#include "scanner/kotlin/gradle_parser.hpp"
#include "scanner/kotlin/module_scanner.hpp"
#include "scanner/parallel.hpp"
#include "scanner/pipeline.hpp"

namespace quillmesh::scanner::kotlin {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;

namespace {

// The error_code overload keeps a missing or unreadable path from throwing; it counts as no
// directory.
bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The name becomes the group block's name and last path part; both directories are relative to the
// unit and feed the same group.
struct TestGroup {
    const char* name;
    const char* kotlin_dir;
    const char* java_dir;
};
// The order here is that of the files in the list, of the entries in group_end and of the group
// blocks, so one index serves all three.
constexpr std::array<TestGroup, 2> kTestGroups = {
    {{"test", "src/test/kotlin", "src/test/java"}, {"androidTest", "src/androidTest/kotlin", "src/androidTest/java"}}};

// The files of one unit: main sources first, then each test group's.
struct UnitSources {
    UnitFiles files;
    // Per test group, the end (exclusive) of its files in `files.files`.
    std::array<std::size_t, kTestGroups.size()> group_end{};
    HeldLog log;  // written in unit order once every unit is listed
};

// A unit with none of the main directories gets main_count 0, and its test folders are still
// looked up.
Result<UnitSources> list_unit_sources(const BuildUnit& unit, const ScanConfig& config) {
    UnitSources sources;
    std::vector<fs::path>& files = sources.files.files;
    const fs::path& dir = unit.directory;
    const std::optional<fs::path> main = first_directory(dir, {"src/main/kotlin", "src/main/java", "src"});
    if (main) {
        // With sources directly under src, the test folders below it are read as tests only.
        std::vector<fs::path> tests;
        for (const TestGroup& group : kTestGroups) {
            tests.push_back(dir / group.kotlin_dir);
            tests.push_back(dir / group.java_dir);
        }
        // The test folders are excluded even when include_tests is off; otherwise a flat src would
        // count them as main sources.
        Result<std::vector<fs::path>> found =
            collect_source_files(*main, dir, config.ignore_paths, core::Language::Kotlin, sources.log, tests);
        if (!found.ok()) return found.error();
        files = std::move(found).value();
    }
    // Must be taken before test files are appended, as it marks where the main sources end.
    sources.files.main_count = files.size();
    for (std::size_t g = 0; g < kTestGroups.size(); ++g) {
        if (config.include_tests) {
            for (const char* relative : {kTestGroups[g].kotlin_dir, kTestGroups[g].java_dir}) {
                if (!is_dir(dir / relative)) continue;
                Result<std::vector<fs::path>> found =
                    collect_source_files(dir / relative, dir, config.ignore_paths, core::Language::Kotlin, sources.log);
                if (!found.ok()) return found.error();
                files.insert(files.end(), found->begin(), found->end());
            }
        }
        // Set even when the group added nothing, so that its range is empty. With 3 main files, 2
        // under test and none under androidTest, main_count is 3 and group_end is {5, 5}.
        sources.group_end[g] = files.size();
    }
    return sources;
}

// A unit's block: the package tree of its main sources, then one Directory block per
// test group that has files, each with its own package tree.
BuildingBlock unit_block(const BuildUnit& built, const UnitSources& sources, const ListedUnit& listed) {
    // The bounds are positions in the order list_unit_sources gave the files.
    const auto files_between = [&](std::size_t begin, std::size_t end) {
        return listed.file_blocks(begin, end, BuildingBlockKind::File, core::Language::Kotlin);
    };
    BuildingBlock unit = built.block;
    std::vector<BuildingBlock> children =
        build_package_tree(files_between(0, listed.files.main_count), core::Language::Kotlin, unit.path);
    // Each group begins where the one before it ended, the first one at the end of the main
    // sources.
    std::size_t begin = listed.files.main_count;
    for (std::size_t g = 0; g < kTestGroups.size(); ++g) {
        const std::size_t end = sources.group_end[g];
        // A group without files gives no block, rather than an empty one.
        if (end > begin) {
            // A test group's packages carry the same paths as the main packages of
            // the same name; the group block itself sits at {unit}/{group}.
            BuildingBlock group =
                BuildingBlock::with_path(kTestGroups[g].name, join_block_path(unit.path, kTestGroups[g].name),
                                         BuildingBlockKind::Directory, core::Language::Kotlin);
            group.children = build_package_tree(files_between(begin, end), core::Language::Kotlin, unit.path);
            std::uint64_t loc = 0;
            // Adds up the top packages only, whose counts must already include their nested
            // packages.
            for (const BuildingBlock& package : group.children) loc += package.loc.value_or(0);
            group.loc = loc;
            children.push_back(std::move(group));
        }
        begin = end;
    }
    complete_unit(unit, std::move(children));
    return unit;
}

}  // namespace

const BuildUnitRules& kotlin_unit_rules() {
    // Adapts the Groovy reader, which takes the text alone, to the signature that also passes the
    // script's path.
    static constexpr BuildUnitRules::ScriptReader kTextReader = [](std::string_view text, const fs::path&) {
        return java::parse_build_gradle(text);
    };
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const BuildUnitRules rules{core::Language::Kotlin,
                                      {"src/main/kotlin", "src/main/java", "src/main", "src"},
                                      false,
                                      false,
                                      &parse_build_gradle,
                                      kTextReader};
    return rules;
}

Result<std::vector<BuildUnit>> read_kotlin_workspace(const fs::path& root) {
    return find_build_units(root, kotlin_unit_rules());
}

Result<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildUnit> units, const ScanConfig& config) {
    return scan_build_units(
        units, [&](const BuildUnit& unit) { return list_unit_sources(unit, config); }, &parse_file, &import_resolver,
        &unit_block);
}

Result<core::Workspace> scan_kotlin_workspace(const fs::path& root, const ScanConfig& config) {
    Result<std::vector<BuildUnit>> units = read_kotlin_workspace(root);
    if (!units.ok()) return units.error();
    // Selection comes before the scan, so units dropped here have no sources listed or parsed.
    // Without a selection the units stay as found.
    if (config.packages) keep_selected_units(*units, *config.packages);
    Result<std::vector<BuildingBlock>> blocks = scan_workspace_modules(std::move(units).value(), config);
    if (!blocks.ok()) return blocks.error();
    core::Workspace workspace;
    workspace.roots = std::move(blocks).value();
    return workspace;
}

Result<core::Workspace> KotlinScanner::scan_workspace(const fs::path& root, const ScanConfig& config) const {
    return scan_kotlin_workspace(root, config);
}

}  // namespace quillmesh::scanner::kotlin
