#pragma once

// Proposes a layering that the workspace already obeys, derived from its observed
// dependencies: layers from top to bottom, allow-rules for exactly the dependencies
// seen, per-node evidence, and the loops that had to share a layer. The layers and
// rules are meant to be copied into the configuration file unchanged.
//
// With exactly one package the nodes are that package's direct children ("module");
// otherwise they are the packages ("package").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/validation/rules.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core {

// One node handed to the inference.
struct GraphNode {
    std::string name;  // package, or package::child
    std::optional<std::uint64_t> loc;
    WorkspacePath workspace_path;
    bool has_local_deps = false;  // the node references itself, which the layering must allow
    // Paths the node references that lie in no node (a module the package does not
    // have, or the package as a whole): no layer holds them, so each needs a rule of
    // its own for the layering to allow what it saw. Sorted, each once.
    std::vector<WorkspacePath> unplaced_targets;

    bool operator==(const GraphNode&) const = default;
};

// Why a node landed where it did.
struct PackageEvidence {
    std::string name;
    std::string layer;
    std::uint64_t level = 0;  // 0 is the bottom
    std::uint64_t fan_in = 0;
    std::uint64_t fan_out = 0;
    std::optional<std::uint64_t> loc;
    bool in_cycle = false;

    bool operator==(const PackageEvidence&) const = default;
};

struct LayerSuggestionResult {
    struct Suggested {
        std::vector<Layer> layers;  // top first
        std::vector<DependencyRule> rules;
        std::vector<PackageEvidence> packages;  // by name
        std::vector<std::vector<std::string>> cycles;
        bool replaces_existing_layers = false;

        bool operator==(const Suggested&) const = default;
    };
    struct InsufficientStructure {
        std::string reason;

        bool operator==(const InsufficientStructure&) const = default;
    };

    std::variant<Suggested, InsufficientStructure> value;

    bool operator==(const LayerSuggestionResult&) const = default;

    const Suggested* suggested() const { return std::get_if<Suggested>(&value); }
    const InsufficientStructure* insufficient() const { return std::get_if<InsufficientStructure>(&value); }

    // The "# Suggested layers" page. With `section` (a language group's name), the page
    // of that `workspaces` section: its heading and its Apply advice name the section.
    std::string to_markdown(std::optional<std::string_view> section = std::nullopt) const;
};

// Only the number of configured layers is read from `rules`, to flag that applying
// the suggestion replaces them.
LayerSuggestionResult suggest_layers(const Workspace& workspace, const RuleConfig& rules);

// The inference over a prepared graph. `edges` join two different nodes, each pair once.
LayerSuggestionResult infer(const std::vector<GraphNode>& nodes,
                            const std::vector<std::pair<std::string, std::string>>& edges, std::string_view unit,
                            bool replaces_existing_layers);

// "Core" for 0, "Apps" for the top level, "Layer {k}" between.
std::string layer_name(std::uint64_t level, std::uint64_t max_level);

// {"status": "suggested", "layers", "rules", "packages", "cycles",
// "replaces_existing_layers"} or {"status": "insufficient_structure", "reason"}.
nlohmann::ordered_json to_ordered_json(const LayerSuggestionResult& result);
// Every key always written; "loc" null when unknown.
nlohmann::ordered_json to_ordered_json(const PackageEvidence& evidence);

}  // namespace quillmesh::core
