#pragma once

// Detection of one directory's own markers, without the nested pass that
// detect_available_languages adds. The tests of markers met through links check this
// alone: the nested pass walks into a linked folder and would find its language there
// too, hiding a probe that failed to look through the link. Test-only; the library
// never includes this.

#include <filesystem>
#include <vector>

#include "core/language.hpp"
#include "core/result.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner {

namespace detail {
// Defined in scanner/detection.cpp: the languages whose markers are in `dir`, in code
// order; a marker behind a link counts only where `links` admits it.
Result<std::vector<core::Language>> detect_languages_in(const std::filesystem::path& dir, const LinkBoundary& links);
}  // namespace detail

// The languages whose markers are in this one directory, in code order, links followed
// as far as they stay inside it.
inline Result<std::vector<core::Language>> detect_root_languages(const std::filesystem::path& dir) {
    return detail::detect_languages_in(dir, LinkBoundary::scan_root(dir));
}

}  // namespace quillmesh::scanner
