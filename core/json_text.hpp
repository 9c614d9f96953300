#pragma once

// JSON text of any value: the one writer every record's text goes through. Kept apart
// from the workspace model, so that what writes configuration or reports does not
// depend on it.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quillmesh::core {

// JSON text of any value, compact (indent < 0) or pretty, non-ASCII written as
// UTF-8; invalid UTF-8 is replaced rather than thrown on.
std::string dump_json(const nlohmann::ordered_json& value, int indent = -1);
std::string dump_json(const nlohmann::json& value, int indent = -1);

}  // namespace quillmesh::core
