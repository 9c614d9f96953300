#include "scanner/rust/manifest_walk.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "log/log.hpp"
#include "scanner/parallel.hpp"
#include "scanner/paths.hpp"
#include "scanner/rust/rust_paths.hpp"
#include "scanner/text.hpp"
#include "scanner/toml_text.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::rust {

namespace fs = std::filesystem;

namespace {}  // namespace

namespace {

// No directory deeper than this below the root is entered by the package walk.
constexpr std::size_t kMaxPackageDepth = 15;

// A manifest the walk found, or (empty path) a folder it could not list.
struct WalkItem {
    fs::path manifest;
    std::string warning;
};

// The package walk with directories listed in parallel. It gives the manifests in
// the order of the sequential walk (names in byte order, depth first) as long as
// every directory is met under one name only. A directory link, a manifest link, or
// a real directory met twice (a bind mount) makes the outcome depend on which name
// comes first, so the walk gives up and the caller walks sequentially instead.
class ParallelManifestWalk {
public:
    ParallelManifestWalk(const fs::path& root, const ScanConfig& config)
        : root_(root),
          exclusion_root_(exclusion_root_of(config, root)),
          ignore_paths_(config.ignore_paths),
          root_depth_(component_count(root)) {
        struct stat info {};
        if (::stat(root.c_str(), &info) == 0) {
            seen_.emplace(static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino));
        }
    }

    std::optional<std::vector<WalkItem>> run() {
        std::vector<WalkItem> found = walk(root_);
        if (gave_up_.load()) return std::nullopt;
        return found;
    }

private:
    // Whether the real directory behind a listed directory entry is met first.
    bool first_visit(const DirectoryEntry& entry) {
        std::lock_guard lock(seen_mutex_);
        return seen_.emplace(entry.device, entry.inode).second;
    }

    // The manifests below `dir` in walk order, and the folders that could not be
    // listed where the walk met them. Nesting follows directory depth, which the
    // depth limit bounds.
    std::vector<WalkItem> walk(const fs::path& dir) {
        std::vector<WalkItem> found;
        if (gave_up_.load(std::memory_order_relaxed)) return found;
        std::error_code error;
        std::vector<DirectoryEntry> entries = sorted_entries(dir, error);
        if (error) {
            found.push_back(WalkItem{{}, unlistable_directory_message(dir, error)});
            return found;
        }
        // In entry order: a manifest, or (empty path) the next subdirectory's results.
        std::vector<fs::path> pieces;
        std::vector<fs::path> subdirectories;
        for (DirectoryEntry& entry : entries) {
            if (should_exclude_path(entry.path, exclusion_root_, ignore_paths_)) continue;
            if (entry.is_directory) {
                if (!first_visit(entry) || entry.is_link) {
                    gave_up_.store(true);
                    return found;
                }
                if (component_count(entry.path) - root_depth_ >= kMaxPackageDepth) continue;
                pieces.emplace_back();
                subdirectories.push_back(std::move(entry.path));
            } else if (entry.path.filename() == "Cargo.toml") {
                if (entry.is_link) {
                    gave_up_.store(true);
                    return found;
                }
                pieces.push_back(std::move(entry.path));
            }
        }
        std::vector<std::vector<WalkItem>> below =
            parallel_map(subdirectories, [&](const fs::path& sub) { return walk(sub); });
        std::size_t next = 0;
        for (fs::path& piece : pieces) {
            if (!piece.empty()) {
                found.push_back(WalkItem{std::move(piece), {}});
                continue;
            }
            for (WalkItem& item : below[next]) found.push_back(std::move(item));
            ++next;
        }
        return found;
    }

    const fs::path& root_;
    const fs::path& exclusion_root_;
    const std::optional<std::vector<std::string>>& ignore_paths_;
    const std::size_t root_depth_;
    std::atomic<bool> gave_up_{false};
    std::mutex seen_mutex_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;
};

// The package walk one entry at a time. Directory links are followed once per real
// directory, never out of the root.
std::vector<fs::path> sequential_manifest_walk(const fs::path& root, const ScanConfig& config,
                                               const fs::path& canonical_root, HeldLog& log) {
    const std::size_t root_depth = component_count(root);
    std::vector<fs::path> manifests;
    const auto outside = [&](const DirectoryEntry& e) {
        if (!e.is_link || resolves_inside(e.path, canonical_root)) return false;
        log.debug("Not following {}: it resolves outside the scan root", quoted_path(e.path));
        return true;
    };
    (void)walk_tree(root, exclusion_root_of(config, root), config.ignore_paths, false,
                    [&](const DirectoryEntry& e) -> Result<WalkStep> {
                        if (e.is_directory) {
                            if (component_count(e.path) - root_depth >= kMaxPackageDepth || outside(e))
                                return WalkStep::Skip;
                            return WalkStep::Descend;
                        }
                        if (e.path.filename() == "Cargo.toml" && !outside(e)) manifests.push_back(e.path);
                        return WalkStep::Descend;
                    });
    return manifests;
}

}  // namespace

FoundPackageDirectories find_package_directories_quietly(const fs::path& root, const ScanConfig& config,
                                                         const fs::path& canonical_root) {
    FoundPackageDirectories out;
    // The walk goes no deeper than 15 levels below the root. On a tree without links
    // the directories are listed in parallel: listing and filtering every entry of a
    // large workspace one by one would hold up all threads before the first package.
    std::optional<std::vector<WalkItem>> walked = ParallelManifestWalk(root, config).run();
    if (!walked) {
        walked.emplace();
        for (fs::path& manifest : sequential_manifest_walk(root, config, canonical_root, out.log)) {
            walked->push_back(WalkItem{std::move(manifest), {}});
        }
    }

    // Manifests are read in parallel, then entered in walk order so that of two
    // manifests naming the same package the later one wins on every run; their
    // warnings keep that order too.
    struct Found {
        std::string name;
        fs::path directory;
        std::string warning;
    };
    auto found = parallel_map(*walked, [&](const WalkItem& item) -> Found {
        if (!item.warning.empty()) return Found{{}, {}, item.warning};
        const fs::path& manifest = item.manifest;
        auto text = read_manifest_text(manifest, root);
        if (!text) return Found{{}, {}, fmt::format("Skipping manifest {}: {}", quoted_path(manifest), text.message())};
        Result<toml::table> document = parse_toml_text(text.value(), manifest);
        if (!document) {
            return Found{{}, {}, fmt::format("Skipping manifest {}: {}", quoted_path(manifest), document.message())};
        }
        const auto* name = (*document)["package"]["name"].as_string();
        if (name == nullptr) return Found{};
        return Found{name->get(), manifest.parent_path(), {}};
    });
    for (Found& f : found) {
        if (!f.warning.empty()) out.log.add(LogLevel::Warn, std::move(f.warning));
        if (!f.directory.empty()) out.directories.insert_or_assign(std::move(f.name), std::move(f.directory));
    }
    return out;
}

}  // namespace quillmesh::scanner::rust
