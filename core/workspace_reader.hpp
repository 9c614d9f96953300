#pragma once

// Reading the workspace model from JSON: the scan JSON back into a `Workspace`, which
// the executable never needs and the web page's compiled module does (the page hands
// it the workspace as text), and the `SourceLocation`s that saved validation runs and
// graph data carry. Keys may come in any order (the page data carries them sorted);
// `name` is required in a block, `package` and `item` in a reference, every key in a
// location, the other keys take their defaults.

#include <string_view>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core {

Status read_value(ReadContext& cx, const TextNode& node, SourceLocation& out);
Status read_value(ReadContext& cx, const TextNode& node, BuildingBlockKind& out);
Status read_value(ReadContext& cx, const TextNode& node, Language& out);
Status read_value(ReadContext& cx, const TextNode& node, DependencyReference& out);
Status read_value(ReadContext& cx, const TextNode& node, BuildingBlock& out);
Status read_value(ReadContext& cx, const TextNode& node, Workspace& out);

Result<Workspace> workspace_from_json(std::string_view text);

}  // namespace quillmesh::core
