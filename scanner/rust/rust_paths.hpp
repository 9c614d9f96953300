#pragma once

// Helpers for "::"-separated module path texts and for keeping the scan inside its
// root.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/paths.hpp"

namespace quillmesh::scanner::rust {

// Splits at "::"; empty segments are kept, so the empty text gives one empty part.
std::vector<std::string_view> split_path(std::string_view text);
std::string join_path(const std::vector<std::string_view>& parts);
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);
// Whether the text starts with a letter that is lower case in Unicode.
bool starts_with_lowercase(std::string_view text);

// Number of non-empty components (a trailing separator adds none).
std::size_t component_count(const std::filesystem::path& path);
// The text of `path.lexically_normal()` and of `file.lexically_relative(dir)`.
// A file path has as many components as its folder is deep, and the library's
// forms split every component into a path of its own; these take the text
// directly where the path is plain (no ".", "..", doubled or trailing '/').
std::string normal_text(const std::filesystem::path& path);
std::string relative_text(const std::filesystem::path& file, const std::filesystem::path& dir);
// `path` in normal form, spelled after `dir` as `dir` is written ("./src" gives
// "./src/unix/mod.rs" for "./src/process/../unix/mod.rs"), when that normal form
// lies at or below the normal form of `dir`; nothing when it lies elsewhere. A path
// a module file names then compares equal to the paths listed below its source
// directory, however the scan root was spelled.
std::optional<std::filesystem::path> normal_below(const std::filesystem::path& path, const std::filesystem::path& dir);

// Shared with the other scanners (scanner/paths.hpp).
using scanner::canonical_or_normal;
using scanner::path_is_within;
using scanner::resolves_inside;

}  // namespace quillmesh::scanner::rust
