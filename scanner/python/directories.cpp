#include "scanner/python/directories.hpp"

#include <algorithm>
#include <system_error>

#include "scanner/contract.hpp"
#include "scanner/paths.hpp"

namespace quillmesh::scanner::python {

namespace fs = std::filesystem;

bool is_python_source_name(const fs::path& path) {
    const std::string& name = path.native();
    const auto ends_with = [&](std::string_view suffix) {
        return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (!ends_with(".py") && !ends_with(".pyi")) return false;
    // "x/.py" has no extension: the dot starts a hidden name.
    const std::string file = path.filename().native();
    return file != ".py" && file != ".pyi";
}

bool PythonDirectories::dir_contains_python(const fs::path& dir) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = contains_python_.find(dir.native()); it != contains_python_.end()) return it->second;
    }
    // Depth first with an explicit stack. Every directory whose walk completes
    // without a find is remembered as false; on a find, the whole branch above it
    // is true. Entries are not sorted: the answer does not depend on the order.
    struct Frame {
        fs::path dir;
        fs::directory_iterator it;
    };
    std::vector<Frame> stack;
    std::vector<std::pair<std::string, bool>> learned;
    bool found = false;
    const auto open = [&](const fs::path& path) {
        std::error_code ec;
        fs::directory_iterator it(path, ec);
        stack.push_back({path, ec ? fs::directory_iterator() : std::move(it)});
    };
    open(dir);
    while (!stack.empty() && !found) {
        Frame& frame = stack.back();
        if (frame.it == fs::directory_iterator()) {
            learned.emplace_back(frame.dir.native(), false);
            stack.pop_back();
            continue;
        }
        const fs::directory_entry entry = *frame.it;
        std::error_code ec;
        frame.it.increment(ec);
        if (ec) frame.it = fs::directory_iterator();
        const fs::path& path = entry.path();
        const std::string name = path.filename().native();
        if (is_valid_utf8(name) && should_exclude_directory(name)) continue;
        if (is_python_source_name(path)) {
            found = true;
            break;
        }
        std::error_code type_ec;
        if (!entry.is_directory(type_ec) || entry.is_symlink(type_ec)) continue;
        {
            std::lock_guard lock(mutex_);
            if (auto it = contains_python_.find(path.native()); it != contains_python_.end()) {
                if (it->second) found = true;
                continue;
            }
        }
        open(path);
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
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        const std::string name = path.filename().native();
        if (!is_valid_utf8(name) || should_exclude_directory(name)) continue;
        std::error_code type_ec;
        if (!it->is_directory(type_ec)) continue;
        if (is_python_package(path)) out.emplace_back(name, path);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace quillmesh::scanner::python
