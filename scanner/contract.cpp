#include "scanner/contract.hpp"

#include <algorithm>

#include "core/ascii.hpp"
#include "scanner/languages.hpp"
#include "scanner/paths.hpp"

namespace quillmesh::scanner {

namespace {

// Components as the tests see them; names that are not valid UTF-8 take no part.
std::vector<std::string> testable_components(std::string_view path) {
    std::vector<std::string> parts = path_components(path);
    std::erase_if(parts, [](const std::string& name) { return !is_valid_utf8(name); });
    return parts;
}

bool contains_run(const std::vector<std::string>& haystack, const std::vector<std::string>& needle) {
    if (needle.empty() || needle.size() > haystack.size()) {
        return false;
    }
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

}  // namespace

bool should_exclude_directory(std::string_view name) {
    if (!name.empty() && name.front() == '.' && name != "." && name != "..") {
        return true;
    }
    // Folders that hold build output, dependencies or caches in one of the languages'
    // ecosystems: scanning them would only find copies or generated code.
    return is_excluded_folder_name(core::ascii_lower(name));
}

// Both tests look only at the components below the root: a checkout that itself
// lives under a hidden or build-named folder (/home/u/.cache/proj, /builds/x), or
// under a folder that happens to share an ignore entry's name, scans normally.
bool should_exclude_path(const std::filesystem::path& path, const std::filesystem::path& root,
                         const std::optional<std::vector<std::string>>& ignore_paths) {
    const std::optional<std::string> below = strip_path_prefix(path, root);
    const std::vector<std::string> parts =
        testable_components(below ? std::string_view(*below) : std::string_view(path.native()));
    for (const std::string& name : parts) {
        if (should_exclude_directory(name)) {
            return true;
        }
    }
    if (!ignore_paths) {
        return false;
    }
    std::optional<std::vector<std::string>> full;  // the whole walked path, for absolute entries
    for (const std::string& entry : *ignore_paths) {
        std::vector<std::string> wanted = testable_components(entry);
        if (wanted.empty()) {
            continue;
        }
        if (wanted.front() == "/") {
            // An absolute entry names a place on disk: compare it with the whole path.
            if (!full) {
                full = testable_components(std::string_view(path.native()));
            }
            if (contains_run(*full, wanted)) {
                return true;
            }
        } else if (wanted.front() == ".") {
            // "./src" means src directly below the root.
            wanted.erase(wanted.begin());
            if (!wanted.empty() && wanted.size() <= parts.size() &&
                std::equal(wanted.begin(), wanted.end(), parts.begin())) {
                return true;
            }
        } else if (contains_run(parts, wanted)) {
            return true;
        }
    }
    return false;
}

WalkExclusion::WalkExclusion(const std::filesystem::path& start, const std::filesystem::path& root,
                             const std::optional<std::vector<std::string>>& ignore_paths)
    : root_(root), ignore_paths_(ignore_paths) {
    by_name_ = !ignore_paths || ignore_paths->empty();
    if (by_name_) start_excluded_ = should_exclude_path(start, root, std::nullopt);
}

bool WalkExclusion::excludes(const std::filesystem::path& entry) const {
    if (!by_name_) return should_exclude_path(entry, root_, ignore_paths_);
    if (start_excluded_) return true;
    const std::string_view path = entry.native();
    const std::string_view name = path.substr(path.rfind('/') + 1);
    return is_valid_utf8(name) && should_exclude_directory(name);
}

}  // namespace quillmesh::scanner
