#pragma once

// The readers of repository text the fuzz targets drive, one function per target,
// each taking the whole input as the text of one file.

#include <string_view>

namespace quillmesh::fuzz {

using Reader = void (*)(std::string_view text);

// The reader named as in fuzz/targets.txt; none for an unknown name.
Reader reader_named(std::string_view name);

}  // namespace quillmesh::fuzz
