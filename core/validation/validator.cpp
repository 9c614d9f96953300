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

// The texts of all qualified block paths, normalised, without storing them: a deep
// chain of blocks would otherwise hold texts whose total length grows with the square
// of its depth. Each block is a node (its normalised name and its parent); the index
// hashes the normalised text incrementally and confirms every hash hit against the
// node chain, so a lookup answers exactly as a set of the joined texts would.
class BlockPathIndex {
public:
    static constexpr std::uint64_t kEmpty = 14695981039346656037ull;  // FNV-1a offset basis

    static std::uint64_t extend(std::uint64_t hash, std::string_view text) {
        for (char c : text) hash = (hash ^ static_cast<unsigned char>(normal_char(c))) * 1099511628211ull;
        return hash;
    }

    // Adds a package (no parent) or a block below `parent`; returns the new node.
    std::uint32_t insert(std::optional<std::uint32_t> parent, std::string_view name) {
        Node node;
        node.name_offset = names_.size();
        node.name_length = static_cast<std::uint32_t>(name.size());
        if (parent) {
            const Node& up = nodes_[*parent];
            node.parent = *parent;
            node.hash = extend(extend(up.hash, "::"), name);
            node.text_length = up.text_length + 2 + name.size();
        } else {
            node.hash = extend(kEmpty, name);
            node.text_length = name.size();
        }
        for (char c : name) names_.push_back(normal_char(c));
        nodes_.push_back(node);
        return static_cast<std::uint32_t>(nodes_.size() - 1);
    }

    // Builds the open-addressing table once every block is in.
    void finish() {
        std::size_t capacity = 16;
        while (capacity < nodes_.size() * 2) capacity *= 2;
        mask_ = capacity - 1;
        slots_.assign(capacity, Slot{0, kNone});
        for (std::uint32_t id = 0; id < nodes_.size(); ++id) {
            auto i = static_cast<std::size_t>(nodes_[id].hash & mask_);
            while (slots_[i].id != kNone) i = (i + 1) & mask_;
            slots_[i] = Slot{nodes_[id].hash, id};
        }
    }

    // `text` is normalised and `hash` is `extend(kEmpty, text)`.
    bool contains(std::string_view text, std::uint64_t hash) const {
        for (auto i = static_cast<std::size_t>(hash & mask_);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.id == kNone) return false;
            if (slot.hash == hash && spells(slot.id, text)) return true;
        }
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Node {
        std::uint32_t parent = kNone;
        std::uint32_t name_length = 0;
        std::size_t name_offset = 0;
        std::uint64_t text_length = 0;
        std::uint64_t hash = 0;
    };
    struct Slot {
        std::uint64_t hash;
        std::uint32_t id;
    };

    // Whether the node's normalised qualified path is exactly `text`, read from the
    // block up through its parents.
    bool spells(std::uint32_t id, std::string_view text) const {
        if (nodes_[id].text_length != text.size()) return false;
        for (;;) {
            const Node& node = nodes_[id];
            const std::string_view name(names_.data() + node.name_offset, node.name_length);
            if (text.size() < name.size() || text.substr(text.size() - name.size()) != name) return false;
            text.remove_suffix(name.size());
            if (node.parent == kNone) return text.empty();
            if (text.size() < 2 || text.substr(text.size() - 2) != "::") return false;
            text.remove_suffix(2);
            id = node.parent;
        }
    }

    std::vector<Node> nodes_;
    std::string names_;  // every node's normalised name, back to back
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// ---- The compiled rule set of one validation ----------------------------------------

// A normalised path as the matcher reads it: its text, its segments (views into the
// text) and the hash of the text up to the end of each segment.
class NormalPath {
public:
    // The first `limit` segments of the split of `raw`, normalised.
    void assign(std::string_view raw, std::size_t limit = std::string_view::npos) {
        text_.assign(raw);
        for (char& c : text_) c = normal_char(c);
        segments_.clear();
        hashes_.clear();
        if (limit == 0) return;
        const std::string_view text = text_;
        std::size_t start = 0;
        for (;;) {
            const std::size_t pos = text.find("::", start);
            push_segment(start, (pos == std::string_view::npos ? text.size() : pos) - start);
            if (pos == std::string_view::npos || segments_.size() == limit) return;
            start = pos + 2;
        }
    }

    // Exactly the two segments given, which are normalised already.
    void assign_pair(std::string_view first, std::string_view second) {
        text_.assign(first);
        text_ += "::";
        text_ += second;
        segments_.clear();
        hashes_.clear();
        push_segment(0, first.size());
        push_segment(first.size() + 2, second.size());
    }

    std::size_t size() const { return segments_.size(); }
    const std::vector<std::string_view>& segments() const { return segments_; }
    std::uint64_t hash(std::size_t count) const { return hashes_[count - 1]; }
    // The text of the first `count` segments, separators included.
    std::string_view prefix_text(std::size_t count) const {
        const std::string_view last = segments_[count - 1];
        return std::string_view(text_).substr(0, static_cast<std::size_t>(last.data() - text_.data()) + last.size());
    }

private:
    void push_segment(std::size_t start, std::size_t length) {
        const std::size_t hashed = hashes_.empty() ? 0
                                                   : static_cast<std::size_t>(segments_.back().data() - text_.data()) +
                                                         segments_.back().size();
        const std::uint64_t previous = hashes_.empty() ? BlockPathIndex::kEmpty : hashes_.back();
        segments_.push_back(std::string_view(text_).substr(start, length));
        hashes_.push_back(
            BlockPathIndex::extend(previous, std::string_view(text_).substr(hashed, start + length - hashed)));
    }

    std::string text_;
    std::vector<std::string_view> segments_;
    std::vector<std::uint64_t> hashes_;
};

using NormalPrefix = std::vector<std::string>;

// One selector's prefixes, normalised once. A prefix without ':' in its segments is
// looked up by the hash of its joined text: for such a prefix, equal joined texts
// mean equal segments. Prefixes with ':' inside a segment are compared segment by
// segment.
class CompiledSelector {
public:
    CompiledSelector() = default;
    explicit CompiledSelector(const std::vector<WorkspacePath>& prefixes) {
        for (const WorkspacePath& prefix : prefixes) {
            if (prefix.empty()) {
                everything_ = true;
                continue;
            }
            NormalPrefix normal;
            bool plain = true;
            for (const std::string& segment : prefix) {
                normal.push_back(normalize_package_name(segment));
                plain = plain && segment.find(':') == std::string::npos;
            }
            longest_ = std::max(longest_, normal.size());
            if (!plain) {
                unusual_.push_back(std::move(normal));
                continue;
            }
            std::string text = join_qualified_name(normal);
            const std::uint64_t hash = BlockPathIndex::extend(BlockPathIndex::kEmpty, text);
            entries_.push_back(Entry{hash, normal.size(), std::move(text)});
            if (std::find(lengths_.begin(), lengths_.end(), normal.size()) == lengths_.end())
                lengths_.push_back(normal.size());
        }
        std::sort(lengths_.begin(), lengths_.end());
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    }

    // Whether a prefix matches the first `size` segments of `path`.
    bool matches(const NormalPath& path, std::size_t size) const {
        if (everything_) return true;
        for (std::size_t length : lengths_) {
            if (length > size) break;
            const std::uint64_t hash = path.hash(length);
            auto it = std::lower_bound(entries_.begin(), entries_.end(), hash,
                                       [](const Entry& e, std::uint64_t h) { return e.hash < h; });
            for (; it != entries_.end() && it->hash == hash; ++it) {
                if (it->length == length && it->text == path.prefix_text(length)) return true;
            }
        }
        for (const NormalPrefix& prefix : unusual_) {
            if (prefix.size() <= size && std::equal(prefix.begin(), prefix.end(), path.segments().begin())) return true;
        }
        return false;
    }

    std::size_t longest() const { return longest_; }

private:
    struct Entry {
        std::uint64_t hash;
        std::size_t length;
        std::string text;
    };
    bool everything_ = false;
    std::size_t longest_ = 0;
    std::vector<std::size_t> lengths_;
    std::vector<Entry> entries_;
    std::vector<NormalPrefix> unusual_;
};

struct CompiledRules {
    std::vector<CompiledSelector> selectors;  // [0] matches nothing; then one per layer name or path selector
    std::vector<std::size_t> from;            // per rule, index into `selectors`
    std::vector<std::size_t> to;
    std::size_t longest_from_prefix = 0;  // a source path's later segments never matter

    explicit CompiledRules(const RuleConfig& config) {
        selectors.emplace_back();
        // The first layer of a name decides; later layers of that name are never seen.
        // Each layer is compiled once, however many rules name it.
        std::unordered_map<std::string_view, std::size_t> layer_selector;
        for (const Layer& layer : config.layers) {
            if (layer_selector.count(layer.name)) continue;
            layer_selector.emplace(layer.name, selectors.size());
            selectors.emplace_back(layer.workspace_paths);
        }
        auto compile = [&](const DependencySelector& selector) -> std::size_t {
            if (selector.layer) {
                auto found = layer_selector.find(*selector.layer);
                return found == layer_selector.end() ? 0 : found->second;
            }
            if (selector.workspace_path) {
                selectors.emplace_back(std::vector<WorkspacePath>{*selector.workspace_path});
                return selectors.size() - 1;
            }
            return 0;
        };
        for (const DependencyRule& rule : config.rules) {
            from.push_back(compile(rule.from));
            to.push_back(compile(rule.to));
            longest_from_prefix = std::max(longest_from_prefix, selectors[from.back()].longest());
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
        std::vector<std::pair<const BuildingBlock*, std::uint32_t>> stack;
        for (const BuildingBlock* package : packages) {
            const std::uint32_t id = index_.insert(std::nullopt, package->name);
            for (const BuildingBlock& child : package->children) stack.emplace_back(&child, id);
            while (!stack.empty()) {
                const auto [block, parent] = stack.back();
                stack.pop_back();
                const std::uint32_t child_id = index_.insert(parent, block->name);
                for (const BuildingBlock& child : block->children) stack.emplace_back(&child, child_id);
            }
        }
        index_.finish();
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

    void validate_block(const BuildingBlock& package, const BuildingBlock& block) {
        if (block.dependencies.empty()) return;
        // The rules whose `from` matches this block, found once for all its references;
        // only as many leading segments as the longest `from` prefix can matter.
        source_.assign(path_, rules_.longest_from_prefix);
        from_rules_.clear();
        for (std::size_t i = 0; i < rules_.from.size(); ++i) {
            if (rules_.selectors[rules_.from[i]].matches(source_, source_.size())) from_rules_.push_back(i);
        }
        for (const DependencyReference& reference : block.dependencies) {
            if (reference.classify(package.name, package_names_) == ReferenceScope::External) continue;
            ++result_.dependencies_checked;
            check_reference(package, block, reference);
        }
    }

    bool any_rule_allows(const NormalPath& target, std::size_t size) const {
        for (std::size_t i : from_rules_) {
            if (rules_.selectors[rules_.to[i]].matches(target, size)) return true;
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
        split_qualified_name(target_text_, target_);
        normal_target_.assign(target_text_);
        const Resolution resolution = resolve();

        bool allowed = any_rule_allows(normal_target_, normal_target_.size());
        if (!allowed && !from_rules_.empty()) {
            if (resolution.prefix_length > 0) {
                if (resolution.prefix_length < target_.size())
                    allowed = any_rule_allows(normal_target_, resolution.prefix_length);
            } else if (resolution.fallback) {
                // `resolved_` still holds the package and the candidate that was found.
                if (target_.size() != 2 || target_[1] != *resolution.fallback) allowed = any_rule_allows(resolved_, 2);
            } else if (target_.size() != 1) {
                allowed = any_rule_allows(normal_target_, 1);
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
        for (std::size_t n = normal_target_.size(); n >= 2; --n) {
            if (index_.contains(normal_target_.prefix_text(n), normal_target_.hash(n))) {
                out.prefix_length = n;
                return out;
            }
        }
        const std::string_view package = target_[0];
        for (std::string_view candidate : {std::string_view("lib"), std::string_view("main"), package}) {
            candidate_ = candidate;
            for (char& c : candidate_) c = normal_char(c);
            resolved_.assign_pair(normal_target_.segments()[0], candidate_);
            if (index_.contains(resolved_.prefix_text(2), resolved_.hash(2))) {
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
        violation.from.package = package.name;
        violation.from.module = path_.substr(package.name.size() + 2);
        violation.from.file_path = block.path;
        violation.to.package = reference.package;
        violation.to.module = std::move(module);
        violation.to.item = std::move(item);
        violation.location = reference.location;
        return violation;
    }

    // A target package written my_pkg is reported under the top-level block's own
    // name my-pkg. Only roots count: packages below a Workspace block keep the
    // name as written.
    void restore_top_level_names() {
        if (result_.violations.empty()) return;
        std::unordered_map<std::string, const std::string*> top_level;
        for (const BuildingBlock& root : workspace_.roots) top_level[normalize_package_name(root.name)] = &root.name;
        for (RuleViolation& violation : result_.violations) {
            std::string& written = *violation.to.package;
            auto found = top_level.find(normalize_package_name(written));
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
    NormalPath source_;
    std::vector<std::size_t> from_rules_;
    std::string target_text_;
    std::vector<std::string_view> target_;  // the full target path, as written
    NormalPath normal_target_;
    std::string candidate_;
    NormalPath resolved_;
};

}  // namespace

ValidationResult find_rule_violations(const Workspace& workspace, const RuleConfig& rules) {
    // No layers and no rules: nothing is configured, so nothing is checked.
    if (rules.layers.empty() && rules.rules.empty()) return {};
    return Validator(workspace, rules).run();
}

WorkspacePath workspace_path_to_segments(std::string_view text) {
    std::vector<std::string_view> views;
    split_qualified_name(text, views);
    return WorkspacePath(views.begin(), views.end());
}

bool starts_with_prefix(const WorkspacePath& path, const WorkspacePath& prefix) {
    if (path.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (!same_package_name(path[i], prefix[i])) return false;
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

}  // namespace quillmesh::core
