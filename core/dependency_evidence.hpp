#pragma once

// Which lines of code make a dependency exist: every reference whose declaring block
// lies under one endpoint and whose target lies under the other, with its symbol and
// source location. Endpoints are "::" segment prefixes; the package segment may be
// left out.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/workspace.hpp"

namespace quillmesh::core {

struct EvidenceReference {
    std::string source;  // qualified name of the declaring block
    std::string target;  // referenced package (the workspace's spelling) and module path
    std::string item;
    std::optional<SourceLocation> location;

    bool operator==(const EvidenceReference&) const = default;
};

struct DependencyEvidence {
    std::string from;  // endpoint segments joined by "::"
    std::string to;
    std::vector<EvidenceReference> references;  // by (file, line, item, target), no adjacent repeats

    // The evidence page: heading, summary and one line per statement.
    std::string to_markdown() const;
};

// How far an endpoint reaches: everything below its blocks (the default), or only
// their own code (a file beside the folder of its name, asked about by its path).
struct EndpointReach {
    bool from_own_code = false;
    bool to_own_code = false;
};

// An empty endpoint matches everything. References inside a package count, and so do
// references to outside packages the scan kept.
DependencyEvidence collect_dependency_evidence(const Workspace& workspace, const std::vector<std::string>& from,
                                               const std::vector<std::string>& to, EndpointReach reach = {});

// The references written at or below any of the qualified names `sources` (whole
// segments), without locations, in walk order and with repeats: all that the symbol
// moves of tangles read, at a fraction of the cost of the full evidence.
std::vector<EvidenceReference> collect_references_under(const Workspace& workspace,
                                                        const std::vector<std::string>& sources);

// {"source", "target", "item", "location"}; "location" only when present.
nlohmann::ordered_json to_ordered_json(const EvidenceReference& reference);

}  // namespace quillmesh::core
