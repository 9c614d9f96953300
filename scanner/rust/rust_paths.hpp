#pragma once

// Helpers for "::"-separated module path texts and for keeping the scan inside its
// root.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmesh::scanner::rust {

// Splits at "::"; empty segments are kept, so the empty text gives one empty part.
std::vector<std::string_view> split_path(std::string_view text);
std::string join_path(const std::vector<std::string_view>& parts);
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);
// Whether the text starts with a letter that is lower case in Unicode.
bool starts_with_lowercase(std::string_view text);

// Number of non-empty components (a trailing separator adds none).
std::size_t component_count(const std::filesystem::path& path);
// Whether `inner` equals `outer` or lies below it, compared component by component.
bool path_is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);
// The canonical form of a path; the path made absolute and lexically normal when
// it cannot be resolved (it does not exist, say).
std::filesystem::path canonical_or_normal(const std::filesystem::path& path);
// Whether the path, with every link resolved, stays inside the canonical root.
bool resolves_inside(const std::filesystem::path& path, const std::filesystem::path& canonical_root);

}  // namespace quillmesh::scanner::rust
