#include "core/validation/validator.hpp"

#include <algorithm>
#include <functional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

namespace quillmesh::core {

namespace {

char normal_char(char c) { return c == '-' ? '_' : c; }

bool same_normalized(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (normal_char(a[i]) != normal_char(b[i])) return false;
    }
    return true;
}

std::string normalized(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = normal_char(c);
    return out;
}

// Splits into views of `text`, with the same rule as `workspace_path_to_segments`.
void split_views(std::string_view text, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = text.find("::", start);
        if (pos == std::string_view::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, pos - start));
        start = pos + 2;
    }
}

std::string join(const WorkspacePath& segments, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) out += separator;
        out += segments[i];
    }
    return out;
}

// The texts of all qualified block paths, normalised, without storing them: a deep
// chain of blocks would otherwise hold texts whose total length grows with the square
// of its depth. Each block is a node (its name and its parent); the index hashes the
// normalised text incrementally and confirms every hash hit against the node chain,
// so a lookup answers exactly as a set of the joined texts would.
class BlockPathIndex {
public:
    static constexpr std::uint64_t kEmpty = 14695981039346656037ull;  // FNV-1a offset basis

    static std::uint64_t extend(std::uint64_t hash, std::string_view text) {
        for (char c : text) hash = (hash ^ static_cast<unsigned char>(normal_char(c))) * 1099511628211ull;
        return hash;
    }

    // Adds a package (no parent) or a block below `parent`; returns the new node and
    // its hash through `hash`.
    std::uint32_t insert(std::optional<std::uint32_t> parent, std::uint64_t parent_hash, const std::string& name,
                         std::uint64_t& hash) {
        hash = parent ? extend(extend(parent_hash, "::"), name) : extend(kEmpty, name);
        const auto id = static_cast<std::uint32_t>(nodes_.size());
        auto [head, fresh] = heads_.try_emplace(hash, id);
        nodes_.push_back(Node{parent ? *parent : kNone, &name, fresh ? kNone : head->second});
        head->second = id;
        return id;
    }

    // `text` is normalised and `hash` is `extend(kEmpty, text)`.
    bool contains(std::string_view text, std::uint64_t hash) const {
        auto head = heads_.find(hash);
        if (head == heads_.end()) return false;
        for (std::uint32_t id = head->second; id != kNone; id = nodes_[id].next_same_hash) {
            if (spells(id, text)) return true;
        }
        return false;
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Node {
        std::uint32_t parent;
        const std::string* name;
        std::uint32_t next_same_hash;
    };

    // Whether the node's qualified path, normalised, is exactly `text`; reads the
    // chain from the block up, and stops as soon as the text runs out.
    bool spells(std::uint32_t id, std::string_view text) const {
        for (;;) {
            const Node& node = nodes_[id];
            const std::string& name = *node.name;
            if (text.size() < name.size() || !same_normalized(text.substr(text.size() - name.size()), name))
                return false;
            text.remove_suffix(name.size());
            if (node.parent == kNone) return text.empty();
            if (text.size() < 2 || text.substr(text.size() - 2) != "::") return false;
            text.remove_suffix(2);
            id = node.parent;
        }
    }

    std::vector<Node> nodes_;
    std::unordered_map<std::uint64_t, std::uint32_t> heads_;
};

// ---- The compiled rule set of one validation ----------------------------------------
//
// Every prefix a selector can match is normalised once here, so that matching a path
// is a plain byte comparison of segments that were normalised once per block or
// reference.

using NormalPrefix = std::vector<std::string>;
using PathView = std::span<const std::string_view>;

struct CompiledSelector {
    // The selector matches a path when any of these is a prefix of it; none matches
    // nothing (unknown layer, layer without paths, selector with neither field).
    std::vector<NormalPrefix> prefixes;

    bool matches(PathView path) const {
        for (const NormalPrefix& prefix : prefixes) {
            if (prefix.size() > path.size()) continue;
            if (std::equal(prefix.begin(), prefix.end(), path.begin())) return true;
        }
        return false;
    }
};

NormalPrefix normal_prefix(const WorkspacePath& path) {
    NormalPrefix out;
    out.reserve(path.size());
    for (const std::string& segment : path) out.push_back(normalized(segment));
    return out;
}

struct CompiledRules {
    std::vector<CompiledSelector> from;
    std::vector<CompiledSelector> to;
    std::size_t longest_from_prefix = 0;  // a source path's later segments never matter

    explicit CompiledRules(const RuleConfig& config) {
        // The first layer of a name decides; later layers of that name are never seen.
        std::unordered_map<std::string_view, const Layer*> first_layer;
        for (const Layer& layer : config.layers) first_layer.emplace(layer.name, &layer);
        auto compile = [&](const DependencySelector& selector) {
            CompiledSelector out;
            if (selector.layer) {
                auto found = first_layer.find(*selector.layer);
                if (found != first_layer.end()) {
                    for (const WorkspacePath& path : found->second->workspace_paths)
                        out.prefixes.push_back(normal_prefix(path));
                }
            } else if (selector.workspace_path) {
                out.prefixes.push_back(normal_prefix(*selector.workspace_path));
            }
            return out;
        };
        for (const DependencyRule& rule : config.rules) {
            from.push_back(compile(rule.from));
            to.push_back(compile(rule.to));
            for (const NormalPrefix& prefix : from.back().prefixes)
                longest_from_prefix = std::max(longest_from_prefix, prefix.size());
        }
    }
};

// Where a reference's target was found in the tree.
struct Resolution {
    std::size_t prefix_length = 0;        // > 0: the first n segments of the full path name a block
    std::optional<std::string> fallback;  // otherwise the second segment found by fallback, as written
};

class Validator {
public:
    Validator(const Workspace& workspace, const RuleConfig& config)
        : workspace_(workspace), rules_(config), package_names_(workspace.package_names()) {}

    ValidationResult run() {
        const std::vector<const BuildingBlock*> packages = workspace_.packages();
        build_index(packages);
        for (const BuildingBlock* package : packages) validate_package(*package);
        restore_top_level_names();
        return std::move(result_);
    }

private:
    void build_index(const std::vector<const BuildingBlock*>& packages) {
        struct Pending {
            const BuildingBlock* block;
            std::uint32_t parent;
            std::uint64_t parent_hash;
        };
        std::vector<Pending> stack;
        for (const BuildingBlock* package : packages) {
            std::uint64_t hash = 0;
            const std::uint32_t id = index_.insert(std::nullopt, 0, package->name, hash);
            for (const BuildingBlock& child : package->children) stack.push_back({&child, id, hash});
            while (!stack.empty()) {
                const Pending pending = stack.back();
                stack.pop_back();
                const std::uint32_t child_id =
                    index_.insert(pending.parent, pending.parent_hash, pending.block->name, hash);
                for (const BuildingBlock& child : pending.block->children) stack.push_back({&child, child_id, hash});
            }
        }
    }

    // Pre-order over the blocks below the package: a block's references, then its
    // children's, siblings in order. The package's own references are not checked.
    // One path buffer is shared, cut back to the parent's path before each child.
    void validate_package(const BuildingBlock& package) {
        struct Frame {
            const BuildingBlock* parent;
            std::size_t next_child;
            std::size_t path_length;
        };
        path_ = package.name;
        std::vector<Frame> stack{{&package, 0, path_.size()}};
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next_child == top.parent->children.size()) {
                stack.pop_back();
                continue;
            }
            const BuildingBlock& child = top.parent->children[top.next_child++];
            path_.resize(top.path_length);
            path_ += "::";
            path_ += child.name;
            validate_block(package, child);
            stack.push_back({&child, 0, path_.size()});
        }
    }

    // The first segments of the current path, normalised; enough for every `from`
    // prefix of the rules.
    void load_source_segments() {
        std::size_t end = 0;
        std::size_t start = 0;
        std::size_t count = 0;
        while (count < rules_.longest_from_prefix) {
            ++count;
            const std::size_t pos = path_.find("::", start);
            if (pos == std::string::npos) {
                end = path_.size();
                break;
            }
            end = pos;
            start = pos + 2;
        }
        source_text_ = normalized(std::string_view(path_).substr(0, end));
        source_.clear();
        if (count > 0) split_views(source_text_, source_);
    }

    void validate_block(const BuildingBlock& package, const BuildingBlock& block) {
        if (block.dependencies.empty()) return;
        // The rules whose `from` matches this block, found once for all its references.
        load_source_segments();
        from_rules_.clear();
        for (std::size_t i = 0; i < rules_.from.size(); ++i) {
            if (rules_.from[i].matches(source_)) from_rules_.push_back(i);
        }
        for (const DependencyReference& reference : block.dependencies) {
            if (reference.classify(package.name, package_names_) == ReferenceScope::External) continue;
            ++result_.dependencies_checked;
            check_reference(package, block, reference);
        }
    }

    bool any_rule_allows(PathView target) const {
        for (std::size_t i : from_rules_) {
            if (rules_.to[i].matches(target)) return true;
        }
        return false;
    }

    void check_reference(const BuildingBlock& package, const BuildingBlock& block,
                         const DependencyReference& reference) {
        target_text_ = reference.package;
        if (reference.module_path) {
            target_text_ += "::";
            target_text_ += *reference.module_path;
        }
        split_views(target_text_, target_);
        normal_target_text_ = normalized(target_text_);
        split_views(normal_target_text_, normal_target_);
        const Resolution resolution = resolve();

        bool allowed = any_rule_allows(normal_target_);
        if (!allowed && !from_rules_.empty()) {
            if (resolution.prefix_length > 0) {
                if (resolution.prefix_length < target_.size())
                    allowed = any_rule_allows(PathView(normal_target_).first(resolution.prefix_length));
            } else {
                const bool differs = resolution.fallback ? target_.size() != 2 || target_[1] != *resolution.fallback
                                                         : target_.size() != 1;
                if (differs) {
                    const std::string candidate = resolution.fallback ? normalized(*resolution.fallback) : std::string();
                    const std::string_view resolved[2] = {normal_target_[0], candidate};
                    allowed = any_rule_allows(PathView(resolved, resolution.fallback ? 2 : 1));
                }
            }
        }
        if (allowed) {
            ++result_.dependencies_allowed;
            return;
        }
        result_.violations.push_back(make_violation(package, block, reference, resolution));
    }

    // The longest prefix of at least two segments that names a block; failing that the
    // package and the first of lib, main or itself that names one; else the package.
    Resolution resolve() {
        Resolution out;
        // Hash of the normalised text up to the end of each segment.
        segment_hashes_.clear();
        std::uint64_t hash = BlockPathIndex::kEmpty;
        std::size_t done = 0;
        for (std::string_view segment : normal_target_) {
            const std::size_t end = static_cast<std::size_t>(segment.data() - normal_target_text_.data()) + segment.size();
            hash = BlockPathIndex::extend(hash, std::string_view(normal_target_text_).substr(done, end - done));
            done = end;
            segment_hashes_.push_back(hash);
        }
        for (std::size_t n = target_.size(); n >= 2; --n) {
            const std::string_view last = normal_target_[n - 1];
            const std::size_t end = static_cast<std::size_t>(last.data() - normal_target_text_.data()) + last.size();
            if (index_.contains(std::string_view(normal_target_text_).substr(0, end), segment_hashes_[n - 1])) {
                out.prefix_length = n;
                return out;
            }
        }
        const std::string_view package = target_[0];
        std::string key;
        for (std::string_view candidate : {std::string_view("lib"), std::string_view("main"), package}) {
            key.assign(normal_target_[0]);
            key += "::";
            key += normalized(candidate);
            if (index_.contains(key, BlockPathIndex::extend(BlockPathIndex::kEmpty, key))) {
                out.fallback = std::string(candidate);
                return out;
            }
        }
        return out;
    }

    RuleViolation make_violation(const BuildingBlock& package, const BuildingBlock& block,
                                 const DependencyReference& reference, const Resolution& resolution) const {
        const std::string_view text = target_text_;
        auto offset = [&](std::string_view segment) { return static_cast<std::size_t>(segment.data() - text.data()); };

        // The module names the resolved block below the package; the item keeps the
        // unresolved rest of the target in front of the referenced symbol.
        std::string module;
        std::size_t agreed = 1;
        if (resolution.prefix_length > 0) {
            const std::size_t begin = offset(target_[1]);
            const std::string_view last = target_[resolution.prefix_length - 1];
            module = std::string(text.substr(begin, offset(last) + last.size() - begin));
            agreed = resolution.prefix_length;
        } else if (resolution.fallback) {
            module = *resolution.fallback;
            if (target_.size() >= 2 && target_[1] == *resolution.fallback) agreed = 2;
        }
        std::string item;
        if (agreed == target_.size()) {
            item = reference.item;
        } else {
            item = std::string(text.substr(offset(target_[agreed])));
            item += "::";
            item += reference.item;
        }

        RuleViolation violation;
        violation.from = ViolationLocation{}
                             .with_package(package.name)
                             .with_module(path_.substr(package.name.size() + 2))
                             .with_file(block.path);
        violation.to =
            ViolationLocation{}.with_package(reference.package).with_module(std::move(module)).with_item(std::move(item));
        violation.location = reference.location;
        return violation;
    }

    // A target package written my_pkg is reported under the top-level block's own
    // name my-pkg. Only roots count: packages below a Workspace block keep the
    // name as written.
    void restore_top_level_names() {
        if (result_.violations.empty()) return;
        std::unordered_map<std::string, const std::string*> top_level;
        for (const BuildingBlock& root : workspace_.roots) top_level[normalized(root.name)] = &root.name;
        for (RuleViolation& violation : result_.violations) {
            std::string& written = *violation.to.package;
            auto found = top_level.find(normalized(written));
            if (found != top_level.end() && *found->second != written) written = *found->second;
        }
    }

    const Workspace& workspace_;
    const CompiledRules rules_;
    const PackageNameSet package_names_;
    BlockPathIndex index_;
    ValidationResult result_;

    // Scratch state of the block and reference being checked, reused to spare allocations.
    std::string path_;  // qualified path of the block being checked
    std::string source_text_;
    std::vector<std::string_view> source_;
    std::vector<std::size_t> from_rules_;
    std::string target_text_;
    std::vector<std::string_view> target_;
    std::string normal_target_text_;
    std::vector<std::string_view> normal_target_;
    std::vector<std::uint64_t> segment_hashes_;
};

}  // namespace

ValidationResult find_rule_violations(const Workspace& workspace, const RuleConfig& rules) {
    // No layers and no rules: nothing is configured, so nothing is checked.
    if (rules.layers.empty() && rules.rules.empty()) return {};
    return Validator(workspace, rules).run();
}

WorkspacePath workspace_path_to_segments(std::string_view text) {
    std::vector<std::string_view> views;
    split_views(text, views);
    return WorkspacePath(views.begin(), views.end());
}

bool starts_with_prefix(const WorkspacePath& path, const WorkspacePath& prefix) {
    if (path.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (!same_normalized(path[i], prefix[i])) return false;
    }
    return true;
}

std::vector<LayerWorkspacePaths> compile_layer_workspace_paths(const std::vector<Layer>& layers) {
    std::vector<LayerWorkspacePaths> out;
    out.reserve(layers.size());
    for (const Layer& layer : layers) out.push_back({layer.name, layer.workspace_paths});
    return out;
}

bool selector_matches(const DependencySelector& selector, const WorkspacePath& path,
                      const std::vector<LayerWorkspacePaths>& layers) {
    if (selector.layer) {
        auto layer = std::find_if(layers.begin(), layers.end(),
                                  [&](const LayerWorkspacePaths& l) { return l.name == *selector.layer; });
        if (layer == layers.end()) return false;
        return std::any_of(layer->workspace_paths.begin(), layer->workspace_paths.end(),
                           [&](const WorkspacePath& prefix) { return starts_with_prefix(path, prefix); });
    }
    if (selector.workspace_path) return starts_with_prefix(path, *selector.workspace_path);
    return false;
}

bool rule_matches(const WorkspacePath& source, const WorkspacePath& target, const DependencyRule& rule,
                  const std::vector<LayerWorkspacePaths>& layers) {
    return selector_matches(rule.from, source, layers) && selector_matches(rule.to, target, layers);
}

// ---- Single questions ---------------------------------------------------------------

std::optional<std::string> layer_of(const WorkspacePath& path, const std::vector<LayerWorkspacePaths>& layers) {
    for (const LayerWorkspacePaths& layer : layers) {
        for (const WorkspacePath& prefix : layer.workspace_paths) {
            if (starts_with_prefix(path, prefix)) return layer.name;
        }
    }
    return std::nullopt;
}

std::string selector_label(const DependencySelector& selector) {
    if (selector.layer) return *selector.layer;
    if (selector.workspace_path) return join(*selector.workspace_path, "::");
    return "<empty>";
}

std::string rule_edge_label(const DependencyRule& rule) {
    return fmt::format("{} → {}", selector_label(rule.from), selector_label(rule.to));
}

std::vector<AllowedEdge> dedup_edges(std::vector<AllowedEdge> edges) {
    std::unordered_set<std::string> seen;
    std::vector<AllowedEdge> out;
    for (AllowedEdge& edge : edges) {
        if (seen.insert(edge.node).second) out.push_back(std::move(edge));
    }
    return out;
}

std::vector<AllowedEdge> allowed_dependencies_of(const WorkspacePath& path, const std::vector<DependencyRule>& rules,
                                                 const std::vector<LayerWorkspacePaths>& layers) {
    std::vector<AllowedEdge> edges;
    for (const DependencyRule& rule : rules) {
        if (selector_matches(rule.from, path, layers)) edges.push_back({selector_label(rule.to), rule_edge_label(rule)});
    }
    return dedup_edges(std::move(edges));
}

std::string describe_denied(const WorkspacePath& from, const WorkspacePath& to,
                            const std::optional<std::string>& from_layer, const std::optional<std::string>& to_layer,
                            const std::vector<AllowedEdge>& allowed_targets) {
    auto side = [](const WorkspacePath& path, const std::optional<std::string>& layer) {
        if (layer) return fmt::format("`{}` is in layer `{}`", join(path, "::"), *layer);
        return fmt::format("`{}` is in no layer", join(path, "::"));
    };
    const std::string layer_sentence =
        from_layer && to_layer ? fmt::format("No rule permits {} → {}.", *from_layer, *to_layer)
                               : std::string("Dependencies to or from unlayered code need an explicit rule or a layer "
                                             "assignment.");
    std::string hint;
    if (allowed_targets.empty()) {
        hint = fmt::format("`{}` may not depend on anything under the current rules.", join(from, "::"));
    } else {
        std::string targets;
        for (std::size_t i = 0; i < allowed_targets.size(); ++i) {
            if (i) targets += ", ";
            targets += fmt::format("{} ({})", allowed_targets[i].node, allowed_targets[i].reason);
        }
        hint = fmt::format("Allowed targets from `{}`: {}.", join(from, "::"), targets);
    }
    return fmt::format("{}; {}. {} {}", side(from, from_layer), side(to, to_layer), layer_sentence, hint);
}

DependencyVerdict check_dependency(const RuleConfig& rules, const WorkspacePath& from, const WorkspacePath& to) {
    const std::vector<LayerWorkspacePaths> layers = compile_layer_workspace_paths(rules.layers);
    DependencyVerdict verdict;
    if (rules.layers.empty() && rules.rules.empty()) {
        verdict.allowed = true;
        verdict.reason = "No rules or layers configured — all dependencies are permitted.";
        return verdict;
    }
    verdict.from_layer = layer_of(from, layers);
    verdict.to_layer = layer_of(to, layers);
    for (const DependencyRule& rule : rules.rules) {
        if (!rule_matches(from, to, rule, layers)) continue;
        verdict.allowed = true;
        verdict.reason = rule.description
                             ? fmt::format("Allowed by rule {} (\"{}\").", rule_edge_label(rule), *rule.description)
                             : fmt::format("Allowed by rule {}.", rule_edge_label(rule));
        verdict.matched_rule = rule;
        return verdict;
    }
    verdict.reason = describe_denied(from, to, verdict.from_layer, verdict.to_layer,
                                     allowed_dependencies_of(from, rules.rules, layers));
    return verdict;
}

Placement resolve_placement(const RuleConfig& rules, const WorkspacePath& path) {
    const std::vector<LayerWorkspacePaths> layers = compile_layer_workspace_paths(rules.layers);
    Placement placement;
    placement.layer = layer_of(path, layers);
    placement.allowed_dependencies = allowed_dependencies_of(path, rules.rules, layers);
    std::vector<AllowedEdge> dependents;
    for (const DependencyRule& rule : rules.rules) {
        if (selector_matches(rule.to, path, layers))
            dependents.push_back({selector_label(rule.from), rule_edge_label(rule)});
    }
    placement.allowed_dependents = dedup_edges(std::move(dependents));
    return placement;
}

nlohmann::ordered_json to_ordered_json(const AllowedEdge& edge) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["node"] = edge.node;
    j["reason"] = edge.reason;
    return j;
}

namespace {
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}
nlohmann::ordered_json edge_list(const std::vector<AllowedEdge>& edges) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const AllowedEdge& edge : edges) out.push_back(to_ordered_json(edge));
    return out;
}
}  // namespace

nlohmann::ordered_json to_ordered_json(const DependencyVerdict& verdict) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["allowed"] = verdict.allowed;
    j["from_layer"] = optional_text(verdict.from_layer);
    j["to_layer"] = optional_text(verdict.to_layer);
    j["reason"] = verdict.reason;
    if (verdict.matched_rule) j["matched_rule"] = to_ordered_json(*verdict.matched_rule);
    return j;
}

nlohmann::ordered_json to_ordered_json(const Placement& placement) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["layer"] = optional_text(placement.layer);
    j["allowed_dependencies"] = edge_list(placement.allowed_dependencies);
    j["allowed_dependents"] = edge_list(placement.allowed_dependents);
    return j;
}

}  // namespace quillmesh::core
