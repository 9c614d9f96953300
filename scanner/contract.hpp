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

}  // namespace quillmesh::scanner
