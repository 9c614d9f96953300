#pragma once

// Text from a repository inside the Markdown reports. Names, paths and statements
// come from whoever wrote the repository, and the reports are pasted into pull
// requests and prompts: a package name holding a line break could otherwise begin a
// heading, a list item or an HTML block of its own, and one holding a bidirectional
// override could show in a review as another name than it is. Every such text is
// written with its line breaks, other control characters and bidirectional controls
// made visible, while the reports' own line breaks stay as written.

#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace quillmesh::core {

// One repository text as it may stand inside a line of a report.
inline std::string markdown_text(std::string_view text) { return escape_control_and_bidi_chars(text); }

namespace markdown_detail {

// A text argument made inert; any other argument (a number) passed on as it is.
template <typename T>
decltype(auto) inert(T&& value) {
    if constexpr (std::is_convertible_v<const std::remove_cvref_t<T>&, std::string_view>) {
        return markdown_text(std::string_view(value));
    } else {
        return std::forward<T>(value);
    }
}

template <typename T>
using inert_t = std::remove_cvref_t<decltype(inert(std::declval<T>()))>;

}  // namespace markdown_detail

// fmt::format for the reports: every text argument goes through `markdown_text`, the
// format's own text is kept. A report's pieces are therefore joined into text
// arguments only within one line.
template <typename... Args>
std::string markdown_format(fmt::format_string<markdown_detail::inert_t<Args>...> format, Args&&... args) {
    // The format was checked against the inert arguments' types at compile time.
    return fmt::vformat(static_cast<fmt::string_view>(format),
                        fmt::make_format_args(markdown_detail::inert(std::forward<Args>(args))...));
}

// The same, appended to `out`.
template <typename... Args>
void append_markdown(std::string& out, fmt::format_string<markdown_detail::inert_t<Args>...> format, Args&&... args) {
    fmt::vformat_to(std::back_inserter(out), static_cast<fmt::string_view>(format),
                    fmt::make_format_args(markdown_detail::inert(std::forward<Args>(args))...));
}

}  // namespace quillmesh::core
