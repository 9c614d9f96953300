#include "scanner/python/directories.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "scanner/contract.hpp"
#include "scanner/languages.hpp"
#include "scanner/paths.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::python {

namespace fs = std::filesystem;

bool is_python_source_name(const fs::path& path) {
    return is_source_file_of(core::Language::Python, path.filename().native());
}

bool PythonDirectories::dir_contains_python(const fs::path& dir) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = contains_python_.find(dir.native()); it != contains_python_.end()) return it->second;
    }
    // Depth first with an explicit stack. Every directory whose walk completes
    // without a find is remembered as false; on a find, the whole branch above it
    // is true. Entries are not sorted: the answer does not depend on the order. Each
    // folder is listed whole when it is reached, through the shared walk's listing,
    // which checks the folder it opened (one swapped for a link after its parent was
    // listed is not listed).
    struct Listed {
        std::string name;
        bool directory = false;  // a real one: links are not followed
    };
    struct Frame {
        fs::path dir;
        std::vector<Listed> entries;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    std::vector<std::pair<std::string, bool>> learned;
    bool found = false;
    const auto open = [&](const fs::path& path) {
        Frame frame{path, {}, 0};
        std::error_code ec;
        if (DIR* stream = open_listing(path, ec)) {
            const int at = ::dirfd(stream);
            (void)for_each_listed(stream, [&](std::string_view name, unsigned char type) {
                if (type == DT_UNKNOWN) {
                    struct stat info {};
                    if (::fstatat(at, name.data(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
                        type = DT_DIR;
                    }
                }
                frame.entries.push_back({std::string(name), type == DT_DIR});
            });
            ::closedir(stream);
        }
        stack.push_back(std::move(frame));
    };
    open(dir);
    while (!stack.empty() && !found) {
        Frame& frame = stack.back();
        if (frame.next == frame.entries.size()) {
            learned.emplace_back(frame.dir.native(), false);
            stack.pop_back();
            continue;
        }
        const Listed entry = std::move(frame.entries[frame.next++]);
        const fs::path path = frame.dir / entry.name;
        if (is_valid_utf8(entry.name) && should_exclude_directory(entry.name)) continue;
        if (is_python_source_name(path)) {
            found = true;
            break;
        }
        if (!entry.directory) continue;
        {
            std::lock_guard lock(mutex_);
            if (auto it = contains_python_.find(path.native()); it != contains_python_.end()) {
                if (it->second) found = true;
                continue;
            }
        }
        open(path);  // `frame` may dangle after this; it is not used again in this round
    }
    for (const Frame& frame : stack) learned.emplace_back(frame.dir.native(), true);
    std::lock_guard lock(mutex_);
    for (auto& [path, answer] : learned) contains_python_.emplace(std::move(path), answer);
    return found;
}

bool PythonDirectories::is_python_package(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return false;
    return fs::exists(dir / "__init__.py", ec) || dir_contains_python(dir);
}

std::vector<std::pair<std::string, fs::path>> PythonDirectories::sibling_package_dirs(const fs::path& dir) {
    std::vector<std::pair<std::string, fs::path>> out;
    for (const DirectoryEntry& entry : sorted_entries(dir)) {
        const std::string name = entry.path.filename().native();
        if (!is_valid_utf8(name) || should_exclude_directory(name) || !entry.is_directory) continue;
        if (is_python_package(entry.path)) out.emplace_back(name, entry.path);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace quillmesh::scanner::python
