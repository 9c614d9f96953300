#pragma once

// The directory predicates of the Python scanner: whether a directory holds Python
// sources anywhere below it, whether it is an importable package, and which of a
// directory's subdirectories are packages. Answers are remembered for every
// directory a walk finishes, so asking about a tree and then about its subtrees
// costs one walk in total rather than one per level.

#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillmesh::scanner::python {

// Whether a file name has the extension py or pyi (these letters exactly).
bool is_python_source_name(const std::filesystem::path& path);

class PythonDirectories {
public:
    // True when a .py or .pyi entry lies anywhere below the directory. Links are
    // not followed, and hidden and build-output directories below it are not
    // entered. The directory's own name is not tested: a checkout that lives in a
    // folder named build is scanned like any other.
    bool dir_contains_python(const std::filesystem::path& dir);
    // A directory with __init__.py or with Python sources below it.
    bool is_python_package(const std::filesystem::path& dir);
    // The package directories directly inside `dir` whose names are valid UTF-8
    // and not excluded, as (name, path) sorted by name.
    std::vector<std::pair<std::string, std::filesystem::path>> sibling_package_dirs(const std::filesystem::path& dir);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, bool> contains_python_;  // by path text
};

}  // namespace quillmesh::scanner::python
