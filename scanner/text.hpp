#pragma once

// Source text cut into lines the same way in every language scanner. Reading the
// text (read_text_file, with its guards) lives in scanner/file_io.hpp, included here
// for the scanners that read and split.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "scanner/file_io.hpp"

namespace quillmesh::scanner {

// A path in quoted debug form: double quotes around it, quotes, backslashes and
// control characters escaped, invalid UTF-8 bytes as \xNN. Used where a log line
// names a file.
std::string quoted_path(const std::filesystem::path& path);

// Lines split at '\n'; a '\r' right before the '\n' belongs to the break. A last
// line without a break counts; the empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// The lines of a text (as split_lines splits them), to cut lines out of a file
// repeatedly without splitting it again.
class LineIndex {
public:
    explicit LineIndex(std::string_view text);
    std::size_t size() const { return lines_.size(); }
    // The line with this 1-based number; empty when there is no such line.
    std::string_view line(std::size_t number) const;
    // Lines first..last (1-based, inclusive) joined with "\n"; empty when first is
    // 0 or last lies beyond the last line.
    std::string join(std::size_t first, std::size_t last) const;

private:
    std::vector<std::string_view> lines_;
};

}  // namespace quillmesh::scanner
