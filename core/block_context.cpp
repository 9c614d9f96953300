#include "core/block_context.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/block_walk.hpp"
#include "core/markdown_text.hpp"
#include "core/validation/circles.hpp"
#include "core/validation/markdown.hpp"

namespace quillmesh::core {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Texts built for one question, stored back to back in large chunks: one allocation per
// chunk instead of one per text, and views of them stay valid while the arena lives.
class TextArena {
public:
    std::string_view join(std::initializer_list<std::string_view> pieces) {
        std::size_t size = 0;
        for (const std::string_view piece : pieces) size += piece.size();
        char* const out = allocate(size);
        char* at = out;
        for (const std::string_view piece : pieces) {
            if (!piece.empty()) std::memcpy(at, piece.data(), piece.size());
            at += piece.size();
        }
        return {out, size};
    }

private:
    char* allocate(std::size_t size) {
        if (size > left_) {
            const std::size_t capacity = std::max<std::size_t>(size, 64 * 1024);
            chunks_.push_back(std::unique_ptr<char[]>(new char[capacity]));
            next_ = chunks_.back().get();
            left_ = capacity;
        }
        char* const out = next_;
        next_ += size;
        left_ -= size;
        return out;
    }

    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

// Calls `visit(segment)` for each "::"-separated piece of `path`, left to right, the way
// `split_qualified_name` cuts it (empty pieces included); stops early when `visit`
// returns false.
template <class Visit>
void for_each_segment(std::string_view path, Visit&& visit) {
    std::size_t start = 0;
    for (std::size_t pos = path.find("::"); pos != std::string_view::npos; pos = path.find("::", start)) {
        if (!visit(path.substr(start, pos - start))) return;
        start = pos + 2;
    }
    visit(path.substr(start));
}

// Sorts texts in byte order, as `std::sort` with `<` would, but one byte position at a
// time (three-way radix quicksort): the texts of a large blast radius share long
// prefixes ("pkg::module::"), which whole-text comparisons would read again and again.
void sort_texts(std::vector<std::string_view>& texts) {
    struct Range {
        std::size_t begin, end, depth;  // texts[begin, end) agree on their first `depth` bytes
    };
    auto byte_at = [](std::string_view text, std::size_t depth) {
        return depth < text.size() ? static_cast<int>(static_cast<unsigned char>(text[depth])) : -1;
    };
    std::vector<Range> stack{{0, texts.size(), 0}};
    while (!stack.empty()) {
        const Range range = stack.back();
        stack.pop_back();
        if (range.end - range.begin < 12) {
            for (std::size_t i = range.begin + 1; i < range.end; ++i) {
                const std::string_view text = texts[i];
                std::size_t j = i;
                for (; j > range.begin && text.substr(range.depth) < texts[j - 1].substr(range.depth); --j)
                    texts[j] = texts[j - 1];
                texts[j] = text;
            }
            continue;
        }
        // The median of three bytes as pivot.
        int a = byte_at(texts[range.begin], range.depth);
        int b = byte_at(texts[range.begin + (range.end - range.begin) / 2], range.depth);
        int c = byte_at(texts[range.end - 1], range.depth);
        if (a > b) std::swap(a, b);
        if (b > c) std::swap(b, c);
        if (a > b) std::swap(a, b);
        const int pivot = b;
        // [begin, less) below the pivot, [less, i) equal, [greater, end) above it.
        std::size_t less = range.begin;
        std::size_t i = range.begin;
        std::size_t greater = range.end;
        while (i < greater) {
            const int byte = byte_at(texts[i], range.depth);
            if (byte < pivot) {
                std::swap(texts[less++], texts[i++]);
            } else if (byte > pivot) {
                std::swap(texts[i], texts[--greater]);
            } else {
                ++i;
            }
        }
        if (range.begin < less) stack.push_back({range.begin, less, range.depth});
        if (greater < range.end) stack.push_back({greater, range.end, range.depth});
        // Texts that end here are equal; the others go on with the next byte.
        if (pivot >= 0 && less < greater) stack.push_back({less, greater, range.depth + 1});
    }
}

// A 64-bit hash of `text`, 8 bytes at a time; `Fold` reads '-' as '_' first.
template <bool Fold>
std::uint64_t hash_text(std::string_view text, std::uint64_t seed) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    auto mix = [](std::uint64_t h, std::uint64_t word) {
        if constexpr (Fold) {
            // Every '-' byte of the word turned into '_', all eight at once: the high
            // bit of a byte of `ones` is set exactly where the byte equals '-'.
            const std::uint64_t x = word ^ (kOnes * '-');
            const std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
            const std::uint64_t ones = ~(((x & low7) + low7) | x) & (kOnes * 0x80);
            word ^= (ones >> 7) * static_cast<std::uint64_t>('-' ^ '_');
        }
        h = (h ^ word) * 0xff51afd7ed558ccdULL;
        return h ^ (h >> 32);
    };
    std::uint64_t h = seed ^ (text.size() * 0x9e3779b97f4a7c15ULL);
    const char* const data = text.data();
    const std::size_t size = text.size();
    auto load = [data](std::size_t at, auto word) {
        std::memcpy(&word, data + at, sizeof word);
        return static_cast<std::uint64_t>(word);
    };
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) h = mix(h, load(i, std::uint64_t{}));
    // The last 1 to 7 bytes in at most two loads, which may overlap. Equal texts hash
    // alike, which is all a table needs: it compares the keys that share a hash.
    const std::size_t rest = size - i;
    std::uint64_t tail = 0;
    if (rest >= 4) {
        tail = load(i, std::uint32_t{}) | (load(size - 4, std::uint32_t{}) << 32);
    } else if (rest > 0) {
        tail = static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) |
               static_cast<std::uint64_t>(static_cast<unsigned char>(data[i + rest / 2])) << 8 |
               static_cast<std::uint64_t>(static_cast<unsigned char>(data[size - 1])) << 16;
    }
    h = mix(h, tail) * 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 29);
}

// An open-addressing hash index from keys to small ids. It stores only each key's hash
// and id; the caller keeps the keys (by id) and says whether an id's key is the one
// sought. One flat array instead of one allocation per entry.
class IdTable {
public:
    // The id of the key whose hash is `hash` and for which `same(id)` holds, else the
    // id that `add()` gives it.
    template <class Same, class Add>
    std::uint32_t find_or_add(std::uint64_t hash, Same&& same, Add&& add) {
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.id == kNone) {
                slot = Slot{static_cast<std::uint32_t>(hash), add()};
                ++count_;
                return slot.id;
            }
            if (slot.hash == static_cast<std::uint32_t>(hash) && same(slot.id)) return slot.id;
        }
    }

    template <class Same>
    std::uint32_t find(std::uint64_t hash, Same&& same) const {
        if (slots_.empty()) return kNone;
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.id == kNone) return kNone;
            if (slot.hash == static_cast<std::uint32_t>(hash) && same(slot.id)) return slot.id;
        }
    }

    // Room for `count` keys without growing.
    void reserve(std::size_t count) {
        std::size_t size = 1024;
        while (size * 3 < count * 4) size *= 2;
        if (size > slots_.size()) grow(size);
    }

private:
    // The low half of the hash picks the slot and is kept, to place the entry again
    // when the table grows and to skip comparing most keys that only share a slot.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t id = kNone;
    };

    void grow() { grow(slots_.empty() ? 1024 : slots_.size() * 2); }

    void grow(std::size_t size) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot{});
        mask_ = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.id == kNone) continue;
            std::size_t i = slot.hash & mask_;
            while (slots_[i].id != kNone) i = (i + 1) & mask_;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

// Every path the question meets (holders and referenced paths), as a tree of "::"
// segments with '-' read as '_': one node per distinct folded prefix, found by hashing
// (parent node, segment). "X lies under Y" is then "X's node is in Y's subtree", and
// once the nodes are laid out in pre-order every subtree is one run of positions, so
// the edges under a path are one slice of an array sorted by position.
class PathTree {
public:
    static constexpr std::uint32_t kRoot = 0;

    PathTree() {
        parent_.push_back(kNone);
        segment_.emplace_back();
    }

    // The node of `path`, made along with its missing ancestors.
    std::uint32_t insert(std::string_view path) { return insert_below(kRoot, path); }

    // The node of `path` below `from`, as if `path` were joined to `from`'s path with
    // "::". (That joint cuts where the two paths meet only when `from`'s path does not
    // end in ':'; the caller checks.) The views must outlive the tree.
    std::uint32_t insert_below(std::uint32_t from, std::string_view path) {
        std::uint32_t node = from;
        for_each_segment(path, [&](std::string_view segment) {
            node = children_.find_or_add(
                key_hash(node, segment), [&](std::uint32_t id) { return is(id, node, segment); },
                [&] {
                    parent_.push_back(node);
                    segment_.push_back(segment);
                    return static_cast<std::uint32_t>(parent_.size() - 1);
                });
            return true;
        });
        return node;
    }

    // The nodes along `path` that exist, the root left out, outermost first; the last is
    // the node of `path` itself exactly when the whole path exists.
    std::vector<std::uint32_t> chain(std::string_view path) const {
        std::vector<std::uint32_t> out;
        std::uint32_t node = kRoot;
        for_each_segment(path, [&](std::string_view segment) {
            node = children_.find(key_hash(node, segment), [&](std::uint32_t id) { return is(id, node, segment); });
            if (node == kNone) return false;
            out.push_back(node);
            return true;
        });
        return out;
    }

    std::uint32_t size() const { return static_cast<std::uint32_t>(parent_.size()); }

    // Room for `nodes` nodes; the table for the `likely` first of them.
    void reserve(std::size_t nodes, std::size_t likely) {
        parent_.reserve(nodes);
        segment_.reserve(nodes);
        children_.reserve(likely);
    }

    // Lays the nodes out in pre-order. A child is always made after its parent, so
    // subtree sizes add up backwards and positions hand out forwards, without a walk.
    void seal() {
        const std::uint32_t count = size();
        extent_.assign(count, 1);
        for (std::uint32_t n = count; n-- > 1;) extent_[parent_[n]] += extent_[n];
        position_.assign(count, 0);
        std::vector<std::uint32_t> next_free(count, 1);
        for (std::uint32_t n = 1; n < count; ++n) {
            position_[n] = next_free[parent_[n]];
            next_free[parent_[n]] += extent_[n];
            next_free[n] = position_[n] + 1;
        }
    }

    std::uint32_t position(std::uint32_t node) const { return position_[node]; }
    // One past the last position of the node's subtree.
    std::uint32_t end(std::uint32_t node) const { return position_[node] + extent_[node]; }
    bool under(std::uint32_t node, std::uint32_t ancestor) const {
        return position_[node] - position_[ancestor] < extent_[ancestor];  // unsigned: before it is out too
    }

private:
    static std::uint64_t key_hash(std::uint32_t parent, std::string_view segment) {
        return hash_text<true>(segment, parent * 0x9e3779b97f4a7c15ULL);
    }
    bool is(std::uint32_t id, std::uint32_t parent, std::string_view segment) const {
        // Every segment is compared with the package names' rule: '-' and '_' alike.
        return parent_[id] == parent && same_package_name(segment_[id], segment);
    }

    IdTable children_;
    std::vector<std::uint32_t> parent_;
    std::vector<std::string_view> segment_;
    std::vector<std::uint32_t> extent_;    // nodes in the subtree, the node included
    std::vector<std::uint32_t> position_;  // pre-order
};

// The module edges of the workspace, the same multiset as `build_dependency_edges`
// gives, with both ends placed in one `PathTree` and indexed once by the tree position
// of either end. A search step then touches only the edges it follows. The edges' own
// order is not kept: every answer of the block context is a set, a count or a yes/no.
//
// Large workspaces make this hold hundreds of thousands of edges, and fresh memory is
// slow to touch, so the layout is lean: 4-byte ids, each holder's edges as one run of
// one array, texts in an arena.
class EdgeGraph {
public:
    explicit EdgeGraph(const Workspace& workspace) {
        reserve(workspace);
        const PackageNameSet package_names = workspace.package_names();
        const std::vector<const BuildingBlock*> packages = workspace.packages();
        const PackageSpellings spellings(packages);
        struct Pending {
            const BuildingBlock* block;
            Place parent;
        };
        std::vector<Pending> stack;
        for (const BuildingBlock* package : packages) {
            const std::string& own = package->name;
            const Place top{arena_.join({own}), tree_.insert(own)};
            for (auto it = package->children.rbegin(); it != package->children.rend(); ++it)
                stack.push_back({&*it, top});
            while (!stack.empty()) {
                const Pending current = stack.back();
                stack.pop_back();
                const BuildingBlock& block = *current.block;
                const Place place = place_of(block, current.parent);
                bool holds = false;
                for (const DependencyReference& reference : block.dependencies) {
                    const std::uint32_t target = target_of(reference, own, package_names, spellings);
                    if (target == kNone) continue;
                    if (!holds) {
                        holds = true;
                        holder_text_.push_back(place.text);
                        holder_node_.push_back(place.node);
                        holder_edges_.push_back(static_cast<std::uint32_t>(edge_target_.size()));
                    }
                    edge_target_.push_back(target);
                }
                for (auto it = block.children.rbegin(); it != block.children.rend(); ++it)
                    stack.push_back({&*it, place});
            }
        }
        holder_edges_.push_back(static_cast<std::uint32_t>(edge_target_.size()));
        tree_.seal();
        index_holders();
        index_targets();
    }

    const PathTree& tree() const { return tree_; }
    std::size_t holder_count() const { return holder_text_.size(); }
    std::string_view holder_text(std::uint32_t holder) const { return holder_text_[holder]; }
    std::uint32_t holder_node(std::uint32_t holder) const { return holder_node_[holder]; }
    std::string_view target_text(std::uint32_t target) const { return target_text_[target]; }
    std::uint32_t target_node(std::uint32_t target) const { return target_node_[target]; }

    // Calls `visit(target)` for every edge whose holder lies under `node`, or with `own`
    // only those held at `node` itself.
    template <class Visit>
    void for_each_target_from(std::uint32_t node, bool own, Visit&& visit) const {
        const std::uint32_t end = own ? tree_.position(node) + 1 : tree_.end(node);
        for (std::uint32_t i = holders_at_[tree_.position(node)]; i < holders_at_[end]; ++i) {
            const std::uint32_t holder = holder_order_[i];
            for (std::uint32_t e = holder_edges_[holder]; e < holder_edges_[holder + 1]; ++e) visit(edge_target_[e]);
        }
    }

    // Calls `visit(holder)` for every edge whose target lies under `node`, or with `own`
    // only those that name `node` itself.
    template <class Visit>
    void for_each_holder_into(std::uint32_t node, bool own, Visit&& visit) const {
        const std::uint32_t end = own ? tree_.position(node) + 1 : tree_.end(node);
        for (std::uint32_t i = edges_at_[tree_.position(node)]; i < edges_at_[end]; ++i) visit(edge_holder_[i]);
    }

private:
    // A block's qualified name and its tree node.
    struct Place {
        std::string_view text;
        std::uint32_t node;
    };

    // One spelling of a referenced path: `key` is the package, then "::" and the module
    // path when there is one, kept with the package's length so that ("a::b", none) and
    // ("a", "b") stay apart. The target is kNone when the package is external.
    struct Spelling {
        const char* key;
        std::uint32_t key_size;
        std::uint32_t package_size;
        std::uint32_t target;
        bool has_module_path;
    };

    Place place_of(const BuildingBlock& block, const Place& parent) {
        const std::string_view text = arena_.join({parent.text, "::", block.name});
        // Joined after a name ending in ':', the "::" would cut elsewhere: place the
        // whole text then, the way a split of it reads.
        const std::uint32_t node =
            parent.text.ends_with(':') ? tree_.insert(text) : tree_.insert_below(parent.node, block.name);
        return Place{text, node};
    }

    // The target id of the reference's edge, or kNone when it makes none (an external
    // package, or its own package without a module path). Inside the package the path is
    // spelt with the package's own name, and so is the text of a target in another
    // package, whichever of '-' or '_' the source wrote: the summaries count by text, so
    // one module is one counterpart.
    std::uint32_t target_of(const DependencyReference& reference, const std::string& own,
                            const PackageNameSet& package_names, const PackageSpellings& spellings) {
        const std::string* module_path = reference.module_path ? &*reference.module_path : nullptr;
        const bool inside = reference.package == own || same_package_name(reference.package, own);
        if (inside && module_path == nullptr) return kNone;
        const std::string_view package = inside ? std::string_view(own) : std::string_view(reference.package);
        std::uint64_t hash = hash_text<false>(package, module_path == nullptr ? 0x2545f4914f6cdd1dULL : 0);
        if (module_path != nullptr) hash = hash_text<false>(*module_path, hash);
        auto same = [&](std::uint32_t id) {
            const Spelling& known = spellings_[id];
            if (known.package_size != package.size() || known.has_module_path != (module_path != nullptr)) return false;
            const std::string_view key(known.key, known.key_size);
            if (module_path == nullptr) return key == package;
            return key.size() == package.size() + 2 + module_path->size() && key.starts_with(package) &&
                   key.ends_with(*module_path);
        };
        const std::uint32_t id = spelling_ids_.find_or_add(hash, same, [&] {
            const bool workspace_package = inside || package_names.count(reference.package) != 0 ||
                                           (reference.package.find('-') != std::string::npos &&
                                            package_names.count(normalize_package_name(reference.package)) != 0);
            auto joined = [&](std::string_view name) {
                return module_path == nullptr ? arena_.join({name}) : arena_.join({name, "::", *module_path});
            };
            const std::string_view key = joined(package);
            std::uint32_t target = kNone;
            if (workspace_package) {
                const std::string* named = inside ? nullptr : spellings.find(reference.package);
                const std::string_view text = named == nullptr || *named == package ? key : joined(*named);
                target = static_cast<std::uint32_t>(target_text_.size());
                target_text_.push_back(text);
                target_node_.push_back(tree_.insert(text));
            }
            spellings_.push_back(Spelling{key.data(), static_cast<std::uint32_t>(key.size()),
                                          static_cast<std::uint32_t>(package.size()), target, module_path != nullptr});
            return static_cast<std::uint32_t>(spellings_.size() - 1);
        });
        return spellings_[id].target;
    }

    // Room for the most the workspace can give, counted first: growing these arrays
    // step by step would copy them and touch twice the memory, while room that stays
    // unused is never touched.
    void reserve(const Workspace& workspace) {
        std::size_t blocks = 0;
        std::size_t references = 0;
        walk_blocks(workspace.roots, [&](const BuildingBlock& block) {
            ++blocks;
            references += block.dependencies.size();
        });
        holder_text_.reserve(blocks);
        holder_node_.reserve(blocks);
        holder_edges_.reserve(blocks + 1);
        edge_target_.reserve(references);
        spellings_.reserve(references);
        target_text_.reserve(references);
        target_node_.reserve(references);
        tree_.reserve(blocks + references, blocks);
        // Most references name modules that exist as blocks: as many spellings as
        // blocks is a fair first guess, and the table grows if not.
        spelling_ids_.reserve(std::min(blocks, references));
    }

    // Counting sorts by tree position: `at[p]` is where position p's entries begin.
    void index_holders() {
        holders_at_.assign(tree_.size() + 1, 0);
        for (const std::uint32_t node : holder_node_) ++holders_at_[tree_.position(node) + 1];
        for (std::size_t i = 1; i < holders_at_.size(); ++i) holders_at_[i] += holders_at_[i - 1];
        holder_order_.resize(holder_node_.size());
        std::vector<std::uint32_t> next(holders_at_.begin(), holders_at_.end() - 1);
        for (std::uint32_t holder = 0; holder < holder_node_.size(); ++holder)
            holder_order_[next[tree_.position(holder_node_[holder])]++] = holder;
    }

    void index_targets() {
        edges_at_.assign(tree_.size() + 1, 0);
        for (const std::uint32_t target : edge_target_) ++edges_at_[tree_.position(target_node_[target]) + 1];
        for (std::size_t i = 1; i < edges_at_.size(); ++i) edges_at_[i] += edges_at_[i - 1];
        edge_holder_.resize(edge_target_.size());
        std::vector<std::uint32_t> next(edges_at_.begin(), edges_at_.end() - 1);
        for (std::uint32_t holder = 0; holder + 1 < holder_edges_.size(); ++holder)
            for (std::uint32_t e = holder_edges_[holder]; e < holder_edges_[holder + 1]; ++e)
                edge_holder_[next[tree_.position(target_node_[edge_target_[e]])]++] = holder;
    }

    TextArena arena_;
    PathTree tree_;
    IdTable spelling_ids_;
    std::vector<Spelling> spellings_;

    std::vector<std::string_view> holder_text_;  // per holder: the holding block's qualified name
    std::vector<std::uint32_t> holder_node_;
    std::vector<std::uint32_t> holder_edges_;    // per holder, where its edges begin; one past the last at the end
    std::vector<std::uint32_t> edge_target_;     // per edge, its target
    std::vector<std::string_view> target_text_;  // per target: the referenced path
    std::vector<std::uint32_t> target_node_;

    std::vector<std::uint32_t> holders_at_;    // per position, where its holders begin in `holder_order_`
    std::vector<std::uint32_t> holder_order_;  // holders by position
    std::vector<std::uint32_t> edges_at_;      // per position, where the edges into it begin in `edge_holder_`
    std::vector<std::uint32_t> edge_holder_;   // the edges' holders, by the position of their target
};

// The summaries of counterparts given once per edge, by id. Two ids of one text (a
// package named with "::" spells a path two ways) share one entry.
template <class TextOf>
std::vector<EdgeSummary> summarise(std::vector<std::uint32_t>& ids, TextOf&& text_of) {
    std::sort(ids.begin(), ids.end());
    std::map<std::string, std::uint64_t> counts;
    for (std::size_t i = 0; i < ids.size();) {
        std::size_t end = i + 1;
        while (end < ids.size() && ids[end] == ids[i]) ++end;
        counts[std::string(text_of(ids[i]))] += end - i;
        i = end;
    }
    return sort_summaries(std::move(counts));
}

}  // namespace

std::vector<EdgeSummary> sort_summaries(std::map<std::string, std::uint64_t> counts) {
    std::vector<EdgeSummary> out;
    out.reserve(counts.size());
    for (auto& [counterpart, count] : counts) out.push_back(EdgeSummary{counterpart, count});
    std::stable_sort(out.begin(), out.end(), [](const EdgeSummary& a, const EdgeSummary& b) {
        if (a.reference_count != b.reference_count) return a.reference_count > b.reference_count;
        return a.counterpart < b.counterpart;
    });
    return out;
}

BlockContext block_context(const Workspace& workspace, const RuleConfig& rules, std::string_view node, bool own_code) {
    BlockContext context;
    context.node = std::string(node);
    Placement placement = resolve_placement(rules, workspace_path_to_segments(node));
    context.layer = std::move(placement.layer);
    context.allowed_dependencies = std::move(placement.allowed_dependencies);
    context.allowed_dependents = std::move(placement.allowed_dependents);

    const EdgeGraph graph(workspace);
    const PathTree& tree = graph.tree();
    // The node's own tree node, when some edge end lies under it (else nothing does, and
    // a node no edge touches is in no tangle either).
    const std::vector<std::uint32_t> chain = tree.chain(node);
    if (chain.size() != split_qualified_name(node).size()) return context;  // no edge touches the node
    const std::uint32_t self = chain.back();
    // The node's own code is what its blocks hold themselves: what lies below them
    // (the folder beside a file of its name) is then across its border.
    auto under_node = [&](std::uint32_t n) { return own_code ? n == self : tree.under(n, self); };

    // Edges between the node's own parts, and edges that never touch it, count for neither.
    std::vector<std::uint32_t> across;  // the far end of each edge that crosses the node's border
    graph.for_each_target_from(self, own_code, [&](std::uint32_t target) {
        if (!under_node(graph.target_node(target))) across.push_back(target);
    });
    context.outgoing = summarise(across, [&](std::uint32_t target) { return graph.target_text(target); });
    across.clear();
    graph.for_each_holder_into(self, own_code, [&](std::uint32_t holder) {
        if (!under_node(graph.holder_node(holder))) across.push_back(holder);
    });
    context.incoming = summarise(across, [&](std::uint32_t holder) { return graph.holder_text(holder); });

    // Blast radius: everything that reaches the node along the edges, breadth first
    // over the reversed edges. A step from a path follows the edges whose target lies
    // under it, which depends only on the path's tree node, so each tree node is left
    // once; the answer is the set of holders met.
    {
        std::vector<bool> met(graph.holder_count(), false);
        std::vector<bool> left(tree.size(), false);
        std::vector<std::uint32_t> queue{self};
        left[self] = true;
        std::vector<std::string_view> dependents;
        dependents.reserve(graph.holder_count());
        for (std::size_t head = 0; head < queue.size(); ++head) {
            graph.for_each_holder_into(queue[head], own_code && head == 0, [&](std::uint32_t holder) {
                if (met[holder]) return;
                met[holder] = true;
                const std::uint32_t n = graph.holder_node(holder);
                if (!under_node(n)) dependents.push_back(graph.holder_text(holder));
                if (!left[n]) {
                    left[n] = true;
                    queue.push_back(n);
                }
            });
        }
        sort_texts(dependents);
        dependents.erase(std::unique(dependents.begin(), dependents.end()), dependents.end());
        context.transitive_dependents.assign(dependents.begin(), dependents.end());
    }

    // Taking part in a loop means what `check-circles` shows: a member of one of its
    // tangles, or a block inside a member that holds or is named by a reference behind
    // the tangle's edges.
    context.in_cycle = takes_part_in_tangle(workspace, node);
    return context;
}

void push_edge_summaries(std::string& out, std::string_view title, const std::vector<EdgeSummary>& summaries) {
    append_markdown(out, "\n## {} ({})\n", title, summaries.size());
    if (summaries.empty()) return;
    out += "\n";
    for (const EdgeSummary& s : summaries)
        append_markdown(out, "- {} ({} reference{})\n", s.counterpart, s.reference_count,
                        s.reference_count == 1 ? "" : "s");
}

std::string BlockContext::to_markdown() const {
    // A large blast radius makes a long page: grown once instead of doubling its way up.
    std::size_t size = 512 + node.size();
    for (const std::string& path : transitive_dependents) size += path.size() + 3;
    for (const EdgeSummary& s : outgoing) size += s.counterpart.size() + 40;
    for (const EdgeSummary& s : incoming) size += s.counterpart.size() + 40;
    std::string out;
    out.reserve(size);
    append_markdown(out, "# Block context: {}\n\n", node);
    push_placement_lines(out, Placement{layer, allowed_dependencies, allowed_dependents});
    append_markdown(out, "- Cycle: {}\n", in_cycle ? "participates in a circular dependency" : "no cycle involvement");
    push_edge_summaries(out, "Outgoing", outgoing);
    push_edge_summaries(out, "Incoming", incoming);
    append_markdown(out, "\n## Blast radius ({} transitive dependents)\n", transitive_dependents.size());
    if (transitive_dependents.empty()) {
        out += "\nNothing depends on this block.\n";
    } else {
        out += "\n";
        for (const std::string& path : transitive_dependents) out.append("- ").append(markdown_text(path)).append("\n");
    }
    return out;
}

nlohmann::ordered_json to_ordered_json(const EdgeSummary& summary) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["counterpart"] = summary.counterpart;
    out["reference_count"] = summary.reference_count;
    return out;
}

nlohmann::ordered_json to_ordered_json(const BlockContext& context) {
    auto list = [](const auto& items) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& item : items) out.push_back(to_ordered_json(item));
        return out;
    };
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["node"] = context.node;
    out["layer"] = context.layer ? nlohmann::ordered_json(*context.layer) : nlohmann::ordered_json(nullptr);
    out["allowed_dependencies"] = list(context.allowed_dependencies);
    out["allowed_dependents"] = list(context.allowed_dependents);
    out["outgoing"] = list(context.outgoing);
    out["incoming"] = list(context.incoming);
    out["transitive_dependents"] = context.transitive_dependents;
    out["in_cycle"] = context.in_cycle;
    return out;
}

}  // namespace quillmesh::core
