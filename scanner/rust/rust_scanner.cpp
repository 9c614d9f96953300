#include "scanner/rust/rust_scanner.hpp"

#include <algorithm>
#include <numeric>
#include <system_error>
#include <utility>

#include <tbb/task_group.h>

#include "scanner/parallel.hpp"
#include "scanner/paths.hpp"
#include "scanner/pipeline.hpp"
#include "scanner/rust/module_scanner.hpp"
#include "scanner/rust/package_finder.hpp"

namespace quillmesh::scanner {

namespace fs = std::filesystem;

Result<core::Workspace> RustScanner::scan_workspace(const fs::path& root, const ScanConfig& config) const {
    return rust::scan_rust_workspace(root, config);
}

bool RustScanner::is_workspace_root(const fs::path& dir) const {
    // Asked of folders below the scan root, whose own manifest must stay inside them.
    auto manifest = rust::read_manifest(dir / "Cargo.toml", dir);
    return manifest && manifest.value().contains("workspace");
}

namespace rust {

Result<core::Workspace> scan_rust_workspace(const fs::path& root, const ScanConfig& config) {
    // The walk for every manifest below the root needs nothing the members give, so
    // it runs while the members are read; its lines are written after theirs.
    // Without a root manifest the scan fails at once, and no walk is started.
    FoundPackageDirectories found;
    tbb::task_group walk;
    std::error_code ec;
    const bool walking = fs::is_regular_file(root / "Cargo.toml", ec);
    if (walking) walk.run([&] { found = find_package_directories_quietly(root, config, canonical_or_normal(root)); });
    auto packages = read_rust_workspace(root, &config);
    walk.wait();
    if (!packages) return Result<core::Workspace>(packages.error());
    std::vector<core::BuildingBlock> blocks = std::move(packages).value();
    if (config.packages) keep_selected_packages(blocks, *config.packages);
    auto scanned = walking ? scan_workspace_modules(std::move(blocks), root, config, std::move(found))
                           : scan_workspace_modules(std::move(blocks), root, config);
    if (!scanned) return Result<core::Workspace>(scanned.error());
    core::Workspace workspace;
    workspace.roots = std::move(scanned).value();
    // Every block and reference location is rewritten; the packages are
    // independent, so they run side by side.
    std::vector<std::size_t> indexes(workspace.roots.size());
    std::iota(indexes.begin(), indexes.end(), std::size_t{0});
    (void)parallel_map(indexes, [&](std::size_t i) {
        relativize_block_paths(workspace.roots[i], root);
        return 0;
    });
    return workspace;
}

}  // namespace rust
}  // namespace quillmesh::scanner
