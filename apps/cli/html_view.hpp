#pragma once

// The self-contained web page of `scan --html` and `changes --html`: the page
// template stored in the executable with its one data slot filled, written into the
// workspace's `.quillmesh` folder or to a chosen path.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quillmesh::cli {

// The placeholder inside the template's `qm-data` script element.
inline constexpr std::string_view kPageDataSlot = "__QM_DATA__";

// The page template built into this executable, or none when it was built without
// the web page (page/dist/index.html missing at configure time).
std::optional<std::string_view> embedded_page_template();

// The data as it goes into the page: compact JSON with every "<" written as "\u003c".
// The text still parses to the same value, and neither "</script" nor "<!--" inside
// a block name can end or disturb the data element. Invalid UTF-8 becomes U+FFFD.
std::string page_data_text(const nlohmann::json& data);

// "file://" and the absolute path, each byte outside the path characters of a URL
// percent-encoded (space, '%', '#', '?', non-ASCII ...), '/' kept.
std::string file_url(const std::filesystem::path& absolute_path);

// Fills the template's first data slot with `data` and writes the page whole (a
// temporary file beside the target, renamed over it). The target is `out` as given
// (relative to the current directory; no folder created), or `file_name` inside
// `.quillmesh` of the workspace, a folder created when missing and given a
// `.gitignore` holding "*\n" when it has none; an existing `.gitignore` is never
// changed. Neither the folder, the `.gitignore` nor the page is written through a
// symbolic link. Returns the page's `file://` URL (its absolute path, made lexically
// from the current directory), or "cannot create {folder}: {reason}", "cannot write
// {target}: {reason}".
Result<std::string> write_page(const nlohmann::json& data, const std::string& workspace_path,
                               const std::optional<std::string>& out, std::string_view file_name,
                               std::string_view page_template);

// The commands' side of the page: when this build has no page, logs "This build has
// no web page; run scripts/setup to build it" at ERROR and returns false.
bool page_available();

}  // namespace quillmesh::cli
