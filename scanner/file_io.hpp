#pragma once

// Reading manifests and sources for the scanners: whole files, regular files only,
// so that a folder, a FIFO or a device where a manifest is expected gives an error
// naming the file instead of an exception or a read that never returns.

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace quillmesh::scanner {

// The file's bytes. Errors read "{path}: {reason}", e.g. "a/package.json: Is a directory".
Result<std::string> read_file(const std::filesystem::path& path);

// Whether the path names a file-system entry of any kind (a dangling link
// included), as manifests are looked for.
bool entry_exists(const std::filesystem::path& path);

}  // namespace quillmesh::scanner
