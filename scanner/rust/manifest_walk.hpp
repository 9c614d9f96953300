#pragma once

// The walk for Cargo manifests below a scan root: every package name a Cargo.toml
// declares, with the directory holding it. It feeds the re-export maps, which
// cover every package of the tree, members or not.

#include <filesystem>
#include <map>
#include <string>

#include "log/log.hpp"
#include "scanner/contract.hpp"

namespace quillmesh::scanner::rust {

// Package name -> directory holding its Cargo.toml. Ordered, so that every pass
// over it runs in the same order on every machine.
using PackageDirectoryMap = std::map<std::string, std::filesystem::path>;

// Every Cargo.toml below the root (depth 15 at most, exclusion rules applied) that
// names a package. Manifests that cannot be read or parsed are skipped with a WARN,
// held back (in walk order) instead of written, so the walk can run beside other work
// and its lines still come out in a fixed place.
struct FoundPackageDirectories {
    PackageDirectoryMap directories;
    HeldLog log;
};
FoundPackageDirectories find_package_directories_quietly(const std::filesystem::path& root, const ScanConfig& config,
                                                         const std::filesystem::path& canonical_root);

}  // namespace quillmesh::scanner::rust
