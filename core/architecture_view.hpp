#pragma once

// A compact, serialisable summary of a scanned workspace against its rule set: the
// configured layers and rules in readable form, one summary per package with the
// modules a scope makes visible and the edges between them, and the package edges.
// It is the data behind the architecture command and the context handed to readers
// and language models, so it stays small and its order is fixed.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/validation/rules.hpp"
#include "core/views.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core {

// Orders segment lists segment by segment, each segment byte-wise, a path before its
// extensions. Transparent, so a set of `NodePath`s can be searched with a span of views
// of a path without building the path.
struct SegmentsLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        return std::lexicographical_compare(std::begin(a), std::end(a), std::begin(b), std::end(b),
                                            [](std::string_view x, std::string_view y) { return x < y; });
    }
};

using NodePathSet = std::set<NodePath, SegmentsLess>;

struct LayerView {
    std::string name;
    std::optional<std::string> description;
    std::vector<std::string> packages;  // packages the layer lists by their one-segment path, sorted

    bool operator==(const LayerView&) const = default;
};

// A rule with its selectors as labels: the layer, else the path joined by "::", else "*".
struct RuleView {
    std::string from;
    std::string to;
    std::optional<std::string> description;

    bool operator==(const RuleView&) const = default;
};

struct ModuleView {
    std::string name;  // module path below the package, joined by "::"
    std::optional<std::uint64_t> loc;

    bool operator==(const ModuleView&) const = default;
};

struct ModuleEdge {
    std::string from;
    std::string to;

    bool operator==(const ModuleEdge&) const = default;
};

struct PackageEdge {
    std::string from;
    std::string to;

    bool operator==(const PackageEdge&) const = default;
};

struct PackageSummary {
    std::string name;
    std::optional<std::string> layer;  // the first layer listing the package
    std::optional<std::uint64_t> loc;
    std::vector<ModuleView> modules;       // by module path, a module before its descendants
    std::vector<ModuleEdge> module_edges;  // distinct, by (from, to)

    bool operator==(const PackageSummary&) const = default;
};

// What a summary shows.
struct ViewScope {
    std::vector<NodePath> hidden_nodes;  // full paths, or ["ws:<group>"]; [] hides everything
    NodePathSet expanded_nodes;          // full paths whose children show whatever the depth
    std::uint32_t depth = 0;             // modules down to this level; top-level modules are level 1
    bool cross_packages = true;
    bool local = true;

    // The workspace less the roots and packages a hidden node names: a group through
    // ["ws:<name>"], a package through [name]. Groups left without packages go too.
    static Workspace without_hidden_packages(const Workspace& workspace, const std::vector<NodePath>& hidden_nodes);
};

struct ArchitectureView {
    std::vector<LayerView> layers;
    std::vector<RuleView> rules;
    std::vector<PackageSummary> packages;  // by name
    std::vector<PackageEdge> package_edges;

    bool operator==(const ArchitectureView&) const = default;

    // Every package with its modules down to `depth`, module and package edges. The
    // depth is used as given.
    static ArchitectureView summarize_with_depth(const Workspace& workspace, const RuleConfig& rules,
                                                 std::uint8_t depth);
    // The settings of one graph view: selection, line-count window, hidden and expanded
    // nodes, depth (one less when the workspace has group roots) and edge switches.
    static ArchitectureView summarize_with_view(const Workspace& workspace, const RuleConfig& rules,
                                                const ViewConfig& view);
    static ArchitectureView summarize_scoped(const Workspace& workspace, const RuleConfig& rules,
                                             const ViewScope& scope);

    // "# Architecture" followed by the two section groups below.
    std::string to_markdown() const;
    // Layers and Allowed dependencies; empty without layers and rules.
    std::string config_sections_markdown() const;
    // Packages, Package dependencies and Module dependencies; empty without packages
    // and package edges.
    std::string package_sections_markdown() const;
};

// Distinct (from, to) pairs of packages with a reference from below one into another
// workspace package, by (from, to). The package's own references are not read.
std::vector<PackageEdge> collect_package_edges(const Workspace& workspace);

// Pretty-writer forms: declared order, optional values and the empty module lists
// left out as the command's JSON documents them.
nlohmann::ordered_json to_ordered_json(const LayerView& layer);
nlohmann::ordered_json to_ordered_json(const RuleView& rule);
nlohmann::ordered_json to_ordered_json(const ModuleView& module);
nlohmann::ordered_json to_ordered_json(const ModuleEdge& edge);
nlohmann::ordered_json to_ordered_json(const PackageEdge& edge);
nlohmann::ordered_json to_ordered_json(const PackageSummary& package);
nlohmann::ordered_json to_ordered_json(const ArchitectureView& view);

}  // namespace quillmesh::core
