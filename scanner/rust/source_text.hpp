#pragma once

// Text rules of the Rust scanner: white-space trimming and the line count of a
// module file. Reading and line splitting are the scanners' shared ones.

#include <cstdint>
#include <string_view>

#include "scanner/paths.hpp"
#include "scanner/text.hpp"

namespace quillmesh::scanner::rust {

using scanner::LineIndex;
using scanner::quoted_path;
using scanner::read_text_file;
using scanner::split_lines;

// Removes Unicode white space (the White_Space property) at both ends.
std::string_view trim_unicode(std::string_view text);

// The text after a leading visibility (`pub`, `pub(crate)`, `pub(in a::b)`), for
// reading items line by line where the syntax tree cannot be used.
std::string_view after_visibility(std::string_view text);

// Lines of code: every non-blank trimmed line counts 1 unless it starts with "//"
// or "/*". There is no block-comment state.
std::uint64_t count_lines_of_code(std::string_view text);

}  // namespace quillmesh::scanner::rust
