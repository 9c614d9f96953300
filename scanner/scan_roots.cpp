/*
 * Keeps a process-wide list of canonical scan roots and tests opened descriptors against it. A
 * scope adds its root on construction and takes it out on destruction; in between, a check asks
 * for the real path behind the descriptor and accepts it if it falls under a listed root. Scopes
 * take the lock exclusively, while checks share it and so can run side by side.
 */
#include "scanner/scan_roots.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "repository_io/read.hpp"
#include "scanner/paths.hpp"

namespace quillmesh::scanner {

namespace fs = std::filesystem;

namespace {

struct Roots {
    std::shared_mutex mutex;
    std::vector<std::string> canonical;  // one entry per scope; a root may be in effect twice
    std::atomic<std::size_t> count{0};   // read without the lock: no scan, no check
};

Roots& roots() {
    static Roots instance;
    return instance;
}

// Both canonical: `inner` is `root` or lies below it, by whole components.
bool within(std::string_view inner, std::string_view root) {
    // The root "/" already ends in the separator, so the test below would look one character too
    // far: for "/a" it would find 'a'.
    if (root == "/") return true;
    // The character after the prefix must be a separator: "/w/app" contains "/w/app/x" but not
    // "/w/apple".
    return inner.starts_with(root) && (inner.size() == root.size() || inner[root.size()] == '/');
}

class OutsideCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "quillmesh.scan"; }
    std::string message(int) const override { return "it resolves outside the scan root"; }
};

std::atomic<BeforeOpenHook> hook{nullptr};

}  // namespace

ScanRootScope::ScanRootScope(const fs::path& root) : canonical_root_(canonical_or_normal(root)) {
    Roots& all = roots();
    const std::unique_lock lock(all.mutex);
    all.canonical.push_back(canonical_root_.native());
    all.count.store(all.canonical.size(), std::memory_order_release);
}

ScanRootScope::~ScanRootScope() {
    Roots& all = roots();
    const std::unique_lock lock(all.mutex);
    // Searches for the string stored at construction, not a newly resolved one, so the entry is
    // found even if the path now leads elsewhere.
    const auto found = std::find(all.canonical.begin(), all.canonical.end(), canonical_root_.native());
    // Erases a single entry, so another scope on the same root keeps its own.
    if (found != all.canonical.end()) all.canonical.erase(found);
    all.count.store(all.canonical.size(), std::memory_order_release);
}

bool opened_inside_scan_roots(int fd, const fs::path& path) {
    Roots& all = roots();
    if (all.count.load(std::memory_order_acquire) == 0) return true;
    std::optional<fs::path> real = repository_io::real_path_of_descriptor(fd);
    if (!real) {
        // No /proc to ask: the path resolved now, the best there is.
        std::error_code ec;
        fs::path resolved = fs::canonical(path, ec);
        // A path that cannot be resolved counts as outside.
        if (ec) return false;
        real = std::move(resolved);
    }
    const std::shared_lock lock(all.mutex);
    return std::any_of(all.canonical.begin(), all.canonical.end(),
                       [&](const std::string& root) { return within(real->native(), root); });
}

std::error_code outside_scan_root_error() {
    static const OutsideCategory category;
    // The value must not be zero, or the error_code would test as no error.
    return std::error_code(1, category);
}

void set_before_open_hook(BeforeOpenHook next) { hook.store(next, std::memory_order_release); }

void before_open(const fs::path& path) {
    // Loaded once, so a hook reset to null between test and call does no harm.
    if (const BeforeOpenHook call = hook.load(std::memory_order_acquire)) call(path);
}

}  // namespace quillmesh::scanner
