/*
 * Handles paths in two ways: as text split at '/', which needs no disk access, and as canonical
 * paths whose links the file system has resolved. Folder naming uses both: it first looks for a
 * scope registered under the canonical folder, then falls back to the last component of the path.
 * The scopes sit in one process-wide list under a shared mutex, and an atomic count beside it
 * spares lookups the lock and the path resolution while no scope is alive.
 */
#include "scanner/paths.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <utility>

#include "repository_io/read.hpp"

namespace quillmesh::scanner {

std::vector<std::string> path_components(std::string_view path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    if (!path.empty() && path.front() == '/') {
        out.emplace_back("/");
        while (i < path.size() && path[i] == '/') {
            ++i;
        }
    }
    // After a root, "." is no longer leading: "/./a" gives ["/", "a"], while "./a" keeps its ".".
    bool first = out.empty();
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view name = path.substr(i, end - i);
        if (!name.empty() && (name != "." || first)) {
            out.emplace_back(name);
        }
        if (!name.empty()) {
            first = false;
        }
        // For the last component this steps past the end of the path, which ends the loop.
        i = end + 1;
    }
    return out;
}

std::vector<std::string> path_components(const std::filesystem::path& path) {
    return path_components(std::string_view(path.native()));
}

std::optional<std::string> strip_path_prefix(const std::filesystem::path& path, const std::filesystem::path& prefix) {
    const std::vector<std::string> parts = path_components(path);
    const std::vector<std::string> head = path_components(prefix);
    // Whole components are compared, so "/a/bc" is not below "/a/b". Neither ".." nor links are
    // resolved here.
    if (head.size() > parts.size() || !std::equal(head.begin(), head.end(), parts.begin())) {
        return std::nullopt;
    }
    std::string rest;
    for (std::size_t i = head.size(); i < parts.size(); ++i) {
        // With an empty prefix the first part can be "/" itself; the check on the last character
        // gives "/x" rather than "//x".
        if (!rest.empty() && rest.back() != '/') {
            rest += '/';
        }
        rest += parts[i];
    }
    return rest;
}

std::string path_display(const std::filesystem::path& path) { return core::lossy_utf8(path.native()); }

std::string path_text(std::string_view path) {
    std::string text = core::lossy_utf8(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

std::string path_text(const std::filesystem::path& path) { return path_text(std::string_view(path.native())); }

namespace fs = std::filesystem;

// With directory "/w/pkg" and directory_path "libs/pkg", the file "/w/pkg/src/a.go" becomes
// "libs/pkg/src/a.go".
std::string source_path_below(const fs::path& file, const fs::path& directory, std::string_view directory_path) {
    const std::optional<std::string> below = strip_path_prefix(file, directory);
    if (!below) return path_text(file);
    const std::string relative = path_text(std::string_view(*below));
    // Joining onto an empty place would put a '/' in front and make the text look absolute.
    if (directory_path.empty()) return relative;
    if (relative.empty()) return std::string(directory_path);
    return std::string(directory_path) + "/" + relative;
}

namespace {

struct FolderNames {
    std::shared_mutex mutex;
    // In order of registration, and one folder may appear more than once. An entry without a name
    // is still an answer: the folder has none.
    std::vector<std::pair<std::string, std::optional<std::string>>> named;  // canonical folder, its name
    std::atomic<std::size_t> count{0};  // read without the lock: no scope, no lookup
};

FolderNames& folder_names() {
    static FolderNames instance;
    return instance;
}

// The name a scope gives the folder `directory` resolves to; nothing when none does.
std::optional<std::optional<std::string>> scoped_name(const fs::path& directory) {
    FolderNames& all = folder_names();
    if (all.count.load(std::memory_order_acquire) == 0) return std::nullopt;
    // Resolved before the lock is taken, so no file system call runs while holding it.
    const std::string canonical = canonical_or_normal(directory).native();
    const std::shared_lock lock(all.mutex);
    // The innermost scope of a folder named twice speaks.
    for (auto entry = all.named.rbegin(); entry != all.named.rend(); ++entry)
        if (entry->first == canonical) return entry->second;
    return std::nullopt;
}

}  // namespace

// The folder is resolved once, and the destructor searches for this stored text, so the entry can
// be removed even if the folder has been deleted meanwhile.
FolderNameScope::FolderNameScope(const fs::path& folder, std::optional<std::string> name)
    : canonical_folder_(canonical_or_normal(folder).native()) {
    FolderNames& all = folder_names();
    const std::unique_lock lock(all.mutex);
    all.named.emplace_back(canonical_folder_, std::move(name));
    // Stored under the lock after the list has changed; the release pairs with the acquire load in
    // scoped_name.
    all.count.store(all.named.size(), std::memory_order_release);
}

FolderNameScope::~FolderNameScope() {
    FolderNames& all = folder_names();
    const std::unique_lock lock(all.mutex);
    const auto found = std::find_if(all.named.rbegin(), all.named.rend(),
                                    [&](const auto& entry) { return entry.first == canonical_folder_; });
    // A reverse iterator's base() points one element past it, so stepping on first yields the
    // forward iterator to the entry found.
    if (found != all.named.rend()) all.named.erase(std::next(found).base());
    all.count.store(all.named.size(), std::memory_order_release);
}

std::optional<std::string> directory_own_name(const fs::path& directory) {
    // The outer optional says whether a scope applies. A scope with no name therefore returns
    // nothing here instead of falling through to the path's own component.
    if (auto named = scoped_name(directory)) return std::move(*named);
    const std::vector<std::string> parts = path_components(directory);
    if (!parts.empty() && parts.back() != "." && parts.back() != ".." && parts.back() != "/") return parts.back();
    std::error_code ec;
    const fs::path real = fs::canonical(directory, ec);
    // The root directory resolves but has an empty filename, so it ends up without a name too.
    if (ec || real.filename().empty()) return std::nullopt;
    return real.filename().native();
}

bool path_is_within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        // Iterating "/a/b/" yields an empty last component; without this break "/a/b" would not
        // count as within it.
        if (o->empty() && std::next(o) == outer.end()) break;  // trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

namespace {

// The path with every link resolved. Asking the kernel for the name of an opened
// handle resolves the whole path in one lookup, where resolving it component by
// component costs a lookup per prefix, which adds up on deep module trees.
bool kernel_canonical(const fs::path& path, fs::path& out) {
    // O_PATH needs no read permission on the target itself and does not open it for input or
    // output.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    std::optional<fs::path> real = repository_io::real_path_of_descriptor(fd);
    ::close(fd);
    if (!real) return false;
    out = std::move(*real);
    return true;
}

}  // namespace

// Tries the kernel first, then the standard library, and last a purely textual form: a missing
// "/w/a/../b" gives "/w/b".
fs::path canonical_or_normal(const fs::path& path) {
    fs::path resolved;
    if (kernel_canonical(path, resolved)) return resolved;
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (!ec) return canonical;
    const fs::path absolute = fs::absolute(path, ec);
    // If even the absolute form fails, the path is normalized as given and may stay relative.
    return (ec ? path : absolute).lexically_normal();
}

// Only `path` is resolved, so the root must already be canonical. A path that cannot be resolved,
// such as a dangling link, counts as outside.
bool resolves_inside(const fs::path& path, const fs::path& canonical_root) {
    fs::path canonical;
    if (!kernel_canonical(path, canonical)) {
        std::error_code ec;
        canonical = fs::canonical(path, ec);
        if (ec) return false;
    }
    return path_is_within(canonical, canonical_root);
}

}  // namespace quillmesh::scanner
