#pragma once

// What every language scanner shares: the `Scanner` interface the factory calls,
// the options of one scan, and the two path tests every directory walk goes through.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/workspace.hpp"

namespace quillmesh::scanner {

struct ScanConfig {
    std::optional<std::vector<std::string>> packages;      // keep only these package blocks
    std::optional<std::vector<std::string>> ignore_paths;  // merged ignore list
    bool include_tests = true;
    // Keep the references to packages outside the scan. Scanners do not read it: the
    // factory asks each for every reference and drops after the scan what this leaves
    // out (`drop_outside_references`, scanner/factory.hpp), which is also where an
    // option that leaves references out belongs.
    bool keep_external_references = false;
    // The folder ignore entries and exclusion rules are matched below. Absent, it is
    // the root being scanned; the factory sets it to the outer scan root on the copies
    // it passes for nested roots, so an entry such as crates/gen means the same
    // folder in every walk of one scan.
    std::optional<std::filesystem::path> exclusion_root;
};

// The folder a walk of a scan of `root` tests its paths below.
inline const std::filesystem::path& exclusion_root_of(const ScanConfig& config, const std::filesystem::path& root) {
    return config.exclusion_root ? *config.exclusion_root : root;
}

// A language scanner. Scanner objects hold no state; the factory keeps one of each
// in a table indexed by `Language` code.
class Scanner {
public:
    virtual ~Scanner() = default;
    virtual Result<core::Workspace> scan_workspace(const std::filesystem::path& root,
                                                   const ScanConfig& config) const = 0;
    virtual bool is_workspace_root(const std::filesystem::path& /*dir*/) const { return false; }
};

// Whether a directory or file of this name is never scanned (hidden or a build folder).
bool should_exclude_directory(std::string_view name);
// Whether `path`, met while walking below `root`, is skipped.
bool should_exclude_path(const std::filesystem::path& path, const std::filesystem::path& root,
                         const std::optional<std::vector<std::string>>& ignore_paths);

// should_exclude_path for the entries of one walk below `start`, whose directories
// are entered only when not excluded themselves. Without an ignore list such an
// entry is excluded exactly when `start` is or its own name is an excluded name, so
// it is decided from the name alone instead of splitting every path of a big tree
// into components; with an ignore list each entry takes the full test.
class WalkExclusion {
public:
    WalkExclusion(const std::filesystem::path& start, const std::filesystem::path& root,
                  const std::optional<std::vector<std::string>>& ignore_paths);
    // `entry` lies below `start`, and every directory between them was let through.
    bool excludes(const std::filesystem::path& entry) const;

private:
    std::filesystem::path root_;
    std::optional<std::vector<std::string>> ignore_paths_;
    bool by_name_ = true;
    bool start_excluded_ = false;
};

}  // namespace quillmesh::scanner
