#pragma once

// Writing the files of generated workspaces, shared by the benchmarks' generators.

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace quillmesh::bench {

// Writes `text` to `path`, creating its folders; whether the whole text was written.
inline bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace quillmesh::bench
