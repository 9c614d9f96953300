#pragma once

// The operations of the web page's compiled analysis module, as the page calls them:
// JSON texts (and plain numbers and flags) in, JSON text out, or an error whose
// message the page shows. page/wasm/bindings.cpp only forwards to these, so the same
// code is tested natively.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core {

// The largest exact integer of a script number: the page's way of saying "no limit".
inline constexpr double kScriptNoLimit = 9007199254740991.0;

// A count the page passed as a number: that marker, negatives and non-numbers are none.
std::optional<std::uint64_t> script_count(double value);

// The workspace JSON the page hands over; "Invalid workspace JSON: ..." when it
// does not read (the reader's message also goes to the console).
Result<Workspace> read_page_workspace(std::string_view workspace_json);

// {"rule_violations": [...], "circular_dependencies": [...]}, each tangle with its
// "suggested_cuts". `config_json` may be "null".
Result<std::string> validate_workspace_wasm(std::string_view workspace_json, std::string_view config_json);
// The same for a workspace already read (the page keeps the one it shows).
Result<std::string> validate_workspace_wasm(const Workspace& workspace, std::string_view config_json);

// The filtered workspace as scan JSON. `min_loc`/`max_loc` equal to kScriptNoLimit
// (or not a count at all) are absent; a negative depth means no depth limit.
Result<std::string> filter_workspace_wasm(std::string_view workspace_json, std::string_view selected_packages_json,
                                          double min_loc, double max_loc, double depth);
Result<Workspace> filter_page_workspace(const Workspace& workspace, std::string_view selected_packages_json,
                                        double min_loc, double max_loc, double depth);

Result<std::string> block_context_wasm(std::string_view workspace_json, std::string_view config_json,
                                       std::string_view block_path);
Result<std::string> block_context_wasm(const Workspace& workspace, std::string_view config_json,
                                       std::string_view block_path);

Result<std::string> suggest_layers_wasm(std::string_view workspace_json, std::string_view config_json);
Result<std::string> suggest_layers_wasm(const Workspace& workspace, std::string_view config_json);

}  // namespace quillmesh::core
