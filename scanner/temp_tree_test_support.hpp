#pragma once

// Test helper: a temporary directory tree, removed when the helper goes out of
// scope. Only for tests.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quillmesh::scanner::testing {

class TempTree {
public:
    TempTree() {
        static std::atomic<int> sequence{0};
        root_ = std::filesystem::temp_directory_path() /
                ("qm-scan-" + std::to_string(::getpid()) + "-" + std::to_string(sequence++));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~TempTree() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(std::string_view relative) const { return root_ / relative; }

    // Writes a file, creating its folders. A relative path ending in '/' makes a folder.
    void write(std::string_view relative, std::string_view content = "") const {
        const std::filesystem::path path = root_ / relative;
        if (!relative.empty() && relative.back() == '/') {
            std::filesystem::create_directories(path);
            return;
        }
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    void symlink(std::string_view target, std::string_view link) const {
        const std::filesystem::path path = root_ / link;
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::create_directory_symlink(target, path);
    }

private:
    std::filesystem::path root_;
};

}  // namespace quillmesh::scanner::testing
