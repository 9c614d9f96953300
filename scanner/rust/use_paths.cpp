#include "scanner/rust/use_paths.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "scanner/rust/module_naming.hpp"
#include "scanner/rust/rust_paths.hpp"
#include "scanner/rust/source_text.hpp"
#include "scanner/rust/text_reader.hpp"
#include "scanner/source_tokens.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::rust {

namespace {

using core::DependencyReference;
using core::SourceLocation;

bool is_relative_keyword(std::string_view s) { return s == "self" || s == "crate" || s == "super"; }

// A resolved path text in two pieces, to be written one after the other.
using PathPieces = std::pair<std::string_view, std::string_view>;

// Most paths are absolute or start at the crate: resolved, they are their text as
// it stands after the first segment, with no module to spell out and nothing taken
// apart. None for a path from `self` or `super`.
std::optional<PathPieces> absolute_use_path(std::string_view path, std::string_view package_name) {
    const std::string_view head = path.substr(0, path.find("::"));
    if (head == "crate") return PathPieces{package_name, path.substr(head.size())};
    if (head == "self" || head == "super") return std::nullopt;
    return PathPieces{std::string_view(), path};
}

bool names_hold(const NameSet& names, std::string_view name) {
    if (names.empty()) return false;
    if (names.count(std::string(name)) > 0) return true;
    if (name.find('_') == std::string_view::npos) return false;
    return names.count(replace_all(name, "_", "-")) > 0;
}

// A reference's package, module path and item, as views of its resolved path text
// or of the package's name: a reference is told from its repeats by them before any
// text of its own is made. A path written as a group's prefix and a member has its
// module path in two pieces: `module_path` in the prefix, `module_tail` in the member.
struct ReferenceParts {
    std::string_view package;
    std::optional<std::string_view> module_path;
    std::string_view item;
    std::string_view module_tail;

    std::size_t module_size() const { return module_path ? module_path->size() + module_tail.size() : 0; }
    // Whether `o` names the same reference, read from both texts whole.
    bool same_parts(const ReferenceParts& o) const {
        if (package != o.package || module_path.has_value() != o.module_path.has_value() || item != o.item)
            return false;
        if (!module_path) return true;
        if (module_size() != o.module_size()) return false;
        // Both module paths are two pieces each: compare them run by run.
        const std::string_view mine[2] = {*module_path, module_tail};
        const std::string_view theirs[2] = {*o.module_path, o.module_tail};
        std::size_t a = 0, b = 0, at_a = 0, at_b = 0;
        while (a < 2 && b < 2) {
            if (at_a == mine[a].size()) {
                ++a, at_a = 0;
                continue;
            }
            if (at_b == theirs[b].size()) {
                ++b, at_b = 0;
                continue;
            }
            const std::size_t n = std::min(mine[a].size() - at_a, theirs[b].size() - at_b);
            if (mine[a].substr(at_a, n) != theirs[b].substr(at_b, n)) return false;
            at_a += n;
            at_b += n;
        }
        return true;
    }
    bool same_as(const DependencyReference& r) const {
        if (r.package != package || r.module_path.has_value() != module_path.has_value() || r.item != item)
            return false;
        if (!module_path) return true;
        const std::string_view theirs = *r.module_path;
        return theirs.size() == module_size() && theirs.starts_with(*module_path) &&
               theirs.substr(module_path->size()) == module_tail;
    }
    // The module path whole, or its first `bound` bytes cut and marked as
    // bounded_statement cuts it, read from both pieces.
    std::string module_text(std::size_t bound) const {
        const std::size_t size = module_size();
        // A cut looks at no more than a character past the bound.
        const std::size_t wanted = size <= bound ? size : std::min(size, bound + 4);
        std::string out(module_path->substr(0, wanted));
        if (out.size() < wanted) out.append(module_tail.substr(0, wanted - out.size()));
        return size <= bound ? out : bounded_statement(out, bound);
    }
};

// The parts of a resolved path text; none for an empty one. A path outside the
// workspace gives its first segment and item: which of those a scan keeps is decided
// after the scan, for every language alike.
std::optional<ReferenceParts> split_dependency_path(std::string_view path, std::string_view package_name,
                                                    const NameSet& package_names) {
    if (path.empty()) return std::nullopt;
    // The segments as split_path gives them, read in place: the first, the last, and
    // the text between them (which is what joining the middle ones gives).
    const std::size_t first_end = path.find("::");
    std::size_t last_start = 0;
    std::size_t segment_count = 1;
    for (std::size_t sep = first_end; sep != std::string_view::npos; sep = path.find("::", sep + 2)) {
        last_start = sep + 2;
        ++segment_count;
    }
    const std::string_view first = path.substr(0, first_end);
    const bool internal = first == package_name || is_relative_keyword(first);
    ReferenceParts parts{is_relative_keyword(first) ? package_name : first, std::nullopt, path.substr(last_start), {}};
    // Only a path inside the workspace has a module path; the package set is asked
    // only where it decides.
    if (segment_count >= 3 && (internal || names_hold(package_names, first))) {
        parts.module_path = path.substr(first_end + 2, last_start - 2 - (first_end + 2));
    }
    return parts;
}

// The hash of a reference's identity: its package, module path and item, byte by
// byte (FNV-1a). The texts are a few bytes long, where the library's hash of a
// text costs more for its setup than for its bytes; only equal references need
// equal hashes, so the choice does not reach the output.
constexpr std::uint64_t kHashStart = 14695981039346656037ULL;
std::uint64_t hash_bytes(std::uint64_t h, std::string_view text) {
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h;
}
std::uint64_t hash_end(std::uint64_t h) { return (h ^ 0xFFu) * 1099511628211ULL; }  // "ab"+"c" differs from "a"+"bc"

// The hash from the module path's tail on, after `h` took the package and the
// module path's first piece.
std::size_t reference_hash_from(std::uint64_t h, const ReferenceParts& r) {
    if (r.module_path) h = hash_end(hash_bytes(h, r.module_tail));
    h = (h ^ (r.module_path ? 1u : 2u)) * 1099511628211ULL;
    return static_cast<std::size_t>(hash_end(hash_bytes(h, r.item)));
}

std::size_t reference_hash(const ReferenceParts& r) {
    std::uint64_t h = hash_end(hash_bytes(kHashStart, r.package));
    if (r.module_path) h = hash_bytes(h, *r.module_path);
    return reference_hash_from(h, r);
}

// The reference pipeline from the module re-export step on. Each step rewrites a
// path only when its map holds the name it looks up (the second segment for a
// module, the last for an item); most paths pass both unchanged, without a copy.
// A rewritten path is kept in `via_modules` or `via_items`, which the parts may view.
std::optional<ReferenceParts> resolve_and_split(std::string_view normalized, const UseExtractionContext& c,
                                                std::string& via_modules, std::string& via_items) {
    std::string_view path = normalized;
    if (const std::size_t first = path.find("::"); first != std::string_view::npos) {
        const std::size_t second = first + 2;
        if (c.modules.has_name(path.substr(second, path.find("::", second) - second))) {
            via_modules = resolve_module_re_exports(path, c.package_name, c.modules);
            path = via_modules;
        }
    }
    if (const std::size_t last = path.rfind("::"); last != std::string_view::npos) {
        if (c.items.has_name(path.substr(last + 2))) {
            via_items = resolve_re_export(path, c.package_name, c.current_path, c.items);
            path = via_items;
        }
    }
    return split_dependency_path(path, c.package_name, c.package_names);
}

// The "::" of a text, read the way split_path reads them: how many, and where the
// first, second and last are (npos when there are fewer).
struct Separators {
    std::size_t count = 0;
    std::size_t first = std::string_view::npos;
    std::size_t second = std::string_view::npos;
    std::size_t last = std::string_view::npos;
};
Separators separators_of(std::string_view text) {
    Separators out;
    for (std::size_t at = text.find("::"); at != std::string_view::npos; at = text.find("::", at + 2)) {
        if (out.count == 0) out.first = at;
        if (out.count == 1) out.second = at;
        out.last = at;
        ++out.count;
    }
    return out;
}

// What the candidates after one prefix share, read once from the prefix's text:
// a group of thousands of members under a long path then costs each member its
// own text only. The prefix's text and the parts viewing it stay while a
// candidate that views them waits for its turn.
// The text is the first `length` bytes of `buffer`, which a prefix nested in this
// one may share, its own text written after this one's: groups nested level
// inside level then cost each level its own text, not the whole path again.
struct PrefixSplit {
    UseTexts::Prefix prefix = UseTexts::kNoPrefix;
    std::size_t last_use = 0;
    std::shared_ptr<std::string> buffer;
    std::size_t length = 0;
    Separators seps;
    bool moved = false;     // the text is past the module step, which its own second segment took
    bool plain = false;     // no ":::" in the text: every "::" is a separator
    bool internal = false;  // its first segment names a reference inside the workspace, which has a module path
    std::string_view package;
    bool package_named = false;         // a package a manifest names
    std::uint64_t hash_package = 0;     // the hash after the package
    std::uint64_t hash_module = 0;      // ... and the module path's bytes in the text
    std::uint64_t hash_module_cut = 0;  // ... the same without the text's last "::"

    std::string_view text() const { return std::string_view(*buffer).substr(0, length); }

    void read(UseTexts::Prefix id, const UseTexts& paths, const UseExtractionContext& c) {
        prefix = id;
        // A buffer another split shares keeps its bytes: this one takes a new one.
        if (!buffer || buffer.use_count() > 1) buffer = std::make_shared<std::string>();
        std::string& text = *buffer;
        paths.write_prefix(id, text);
        seps = separators_of(text);
        // The module step looks at the second segment: when the prefix holds it whole,
        // it gives every member the same start, rewritten here once for all of them.
        moved = false;
        if (seps.count >= 2 &&
            c.modules.has_name(std::string_view(text).substr(seps.first + 2, seps.second - (seps.first + 2)))) {
            text = resolve_module_re_exports(text, c.package_name, c.modules);
            seps = separators_of(text);
            moved = true;
        }
        length = text.size();
        plain = text.find(":::") == std::string::npos;
        if (!plain) return;
        // Without a "::" of its own, the prefix is the path's first segment whole: the
        // member starts with its "::".
        const std::string_view view = text;
        const std::size_t first_end = seps.count > 0 ? seps.first : view.size();
        const std::string_view first = view.substr(0, first_end);
        internal = first == c.package_name || is_relative_keyword(first) || names_hold(c.package_names, first);
        package = is_relative_keyword(first) ? c.package_name : first;
        package_named = package == c.package_name || names_hold(c.package_names, package) ||
                        names_hold(c.dependency_names, package);
        hash_package = hash_end(hash_bytes(kHashStart, package));
        const std::size_t module_begin = std::min(first_end + 2, view.size());
        hash_module = hash_bytes(hash_package, view.substr(module_begin));
        if (view.ends_with("::") && view.size() - 2 >= module_begin) {
            hash_module_cut = hash_bytes(hash_package, view.substr(module_begin, view.size() - 2 - module_begin));
        }
    }

    // Reads the prefix `id` nested in `parent` (its parent prefix, read) as `read`
    // would, from what the parent's read found and the prefix's own text alone:
    // whenever the parent holds the path's first two segments whole and its text
    // and the prefix's own meet at a plain "::", the module step and the first
    // segment are the parent's, and the separators and the module path's hash
    // run on. False, reading nothing, otherwise.
    bool extend(const PrefixSplit& parent, UseTexts::Prefix id, const UseTexts& paths, const UseExtractionContext& c) {
        const std::string_view own = paths.prefix_own(id);
        const std::string_view before = parent.text();
        if (!parent.plain || parent.seps.count < 2 || before.ends_with(':') || own.size() < 3 ||
            !own.starts_with("::") || own[2] == ':' || own.ends_with(':') ||
            own.find(":::") != std::string_view::npos) {
            return false;
        }
        std::shared_ptr<std::string> shared = parent.buffer;
        // The parent's buffer is written on only where nothing follows its text yet
        // and there is room for the new bytes, which then move no byte any split or
        // waiting candidate views; else the text is copied into a buffer with room
        // for as much again, so that a chain of levels copies it a few times in all.
        if (shared->size() != parent.length || shared->capacity() - shared->size() < own.size()) {
            auto copy = std::make_shared<std::string>();
            copy->reserve(2 * (before.size() + own.size()));
            copy->append(before);
            shared = std::move(copy);
        }
        shared->append(own);
        const Separators o = separators_of(own);
        prefix = id;
        buffer = std::move(shared);
        length = parent.length + own.size();
        seps = parent.seps;
        seps.count += o.count;
        if (o.count > 0) seps.last = parent.length + o.last;
        moved = parent.moved;
        plain = true;
        internal = parent.internal;
        package = is_relative_keyword(text().substr(0, seps.first)) ? c.package_name : text().substr(0, seps.first);
        package_named = parent.package_named;
        hash_package = parent.hash_package;
        hash_module = hash_bytes(parent.hash_module, own);
        hashed_head_ = parent.hashed_head_;
        head_hash_ = parent.head_hash_;
        return true;
    }

    // The parts of the candidate whose own text is `own`, as resolve_and_split
    // gives them from the whole text, with its hash; none when they cannot be told
    // from the pieces (the whole text is then resolved instead): the boundary splits
    // a "::", or a re-export map holds a name the path passes through.
    std::optional<ReferenceParts> split(std::string_view own, const UseExtractionContext& c, std::size_t& hash,
                                        bool& rewritten) const {
        rewritten = false;
        if (!plain || own.empty() || own.find(":::") != std::string_view::npos) return std::nullopt;
        const std::string_view w = text();
        const bool at_own = own.starts_with("::") && !w.ends_with(':');
        const bool at_prefix = w.ends_with("::") && !own.starts_with(':');
        if (!at_own && !at_prefix) return std::nullopt;
        // The whole path's separators are the prefix's, then the member's: none
        // spans the boundary, and none overlaps another.
        const Separators o = separators_of(own);
        const std::size_t count = seps.count + o.count;
        const auto separator = [&](std::size_t k) {  // the k-th (0 or 1) of the whole path
            if (k < seps.count) return k == 0 ? seps.first : seps.second;
            return w.size() + (k - seps.count == 0 ? o.first : o.second);
        };
        const std::size_t first = separator(0);
        const std::size_t last = o.count > 0 ? w.size() + o.last : seps.last;
        const std::size_t total = w.size() + own.size();
        // The module re-export step looks at the second segment, the item step at
        // the last: each lies in one piece.
        const auto piece = [&](std::size_t begin, std::size_t end) {
            return begin >= w.size() ? own.substr(begin - w.size(), end - begin) : w.substr(begin, end - begin);
        };
        if (!moved && c.modules.has_name(piece(first + 2, count >= 2 ? separator(1) : total))) return std::nullopt;
        const std::string_view item = own.substr(last + 2 - w.size());
        if (c.items.has_name(item)) {
            // The item step, with the path's part before the item in its two pieces.
            const std::string_view x_head = last >= w.size() ? w : w.substr(0, last);
            const std::string_view x_tail = last >= w.size() ? own.substr(0, last - w.size()) : std::string_view();
            if (const ReExportValue* v =
                    find_item_re_export(x_head, x_tail, item, c.package_name, c.current_path, c.items)) {
                rewritten = true;
                return through(*v, item, c, hash);
            }
        }
        ReferenceParts parts{package, std::nullopt, item, {}};
        std::uint64_t h = hash_package;
        if (internal && count + 1 >= 3) {
            const std::size_t begin = first + 2;
            if (o.count == 0) {
                // The member is the item alone: the module path ends in the prefix,
                // before its last "::".
                parts.module_path = w.substr(begin, last - begin);
                h = hash_module_cut;
            } else {
                parts.module_path = w.substr(std::min(begin, w.size()));
                parts.module_tail =
                    own.substr(begin > w.size() ? begin - w.size() : 0, last - std::max(begin, w.size()));
                h = hash_module;
            }
        }
        hash = reference_hash_from(h, parts);
        return parts;
    }

    // The parts of the path the item map rewrites to `v`, "::" and `item`, as
    // split_dependency_path gives them from that text, viewing the map's value: the
    // members of a group re-exported from a long path share its text. None when
    // they cannot be told from the pieces (the whole text is then resolved instead).
    std::optional<ReferenceParts> through(const ReExportValue& v, std::string_view item, const UseExtractionContext& c,
                                          std::size_t& hash) const {
        const std::string_view head = v.head_text();
        const std::size_t first_end = head.find("::");
        const std::string_view end = v.tail.empty() ? head : std::string_view(v.tail);
        if (first_end == std::string_view::npos || end.ends_with(':') || item.empty() || item.front() == ':') {
            return std::nullopt;
        }
        const std::string_view first = head.substr(0, first_end);
        const bool relative = is_relative_keyword(first);
        const bool inside = first == c.package_name || relative || names_hold(c.package_names, first);
        ReferenceParts parts{relative ? c.package_name : first, std::nullopt, item, {}};
        std::uint64_t h = 0;
        if (inside) {
            parts.module_path = head.substr(first_end + 2);
            parts.module_tail = v.tail;
            // The hash of the package and the head's part of the module path, once
            // for every member that shares the head.
            // A head that runs on from the one hashed last, in the same text (the
            // values of nested groups share theirs), hashes its further bytes only.
            if (hashed_head_.data() == head.data() && hashed_head_.size() >= first_end + 2 &&
                hashed_head_.size() < head.size()) {
                head_hash_ = hash_bytes(head_hash_, head.substr(hashed_head_.size()));
                hashed_head_ = head;
            } else if (hashed_head_.data() != head.data() || hashed_head_.size() != head.size()) {
                hashed_head_ = head;
                head_hash_ = hash_bytes(hash_end(hash_bytes(kHashStart, parts.package)), *parts.module_path);
            }
            h = head_hash_;
        } else {
            h = hash_end(hash_bytes(kHashStart, parts.package));
        }
        hash = reference_hash_from(h, parts);
        return parts;
    }

private:
    mutable std::string_view hashed_head_;
    mutable std::uint64_t head_hash_ = 0;
};

std::vector<std::uint32_t> reference_marks(std::string_view source);

class UseStatementVisitor : private RustTextSink {
public:
    UseStatementVisitor(std::string_view source, const UseExtractionContext& context, const ParsedRust& parsed)
        : source_(source),
          c_(context),
          parsed_(parsed),
          lines_(source),
          syntax_(rust_syntax()),
          declared_(declared_module_names(parsed, source)),
          marks_(reference_marks(source)) {}

    void walk(TSNode root);
    // Reads the whole text without a tree, as the tree would be read.
    void read_text_alone();
    UseCandidates take_candidates() { return std::move(candidates_); }

private:
    // RootItems visits the file's top-level items from `first` on, one at a time.
    enum class TaskKind { Visit, PushModule, PopModule, EmitPath, RootItems };
    // A Visit task of a node pushed together with its siblings carries what the
    // node needs to know about them, kept in `neighbours_` from `first` on:
    //   - a use declaration: the node it starts at (its first outer attribute or
    //     doc comment, or itself);
    //   - an attribute: the item it is attached to (a null node when none);
    //   - an inline module: its outer attributes, the nearest first.
    // Asking the tree for a node's sibling instead walks down from the root again.
    struct Task {
        TaskKind kind;
        TSNode node;
        bool has_neighbours = false;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };

    void visit(const Task& task);
    void visit_item_use(const Task& task);
    void read_error_region(TSNode node);
    // What the reader of the text finds, in an error region or a text without a tree.
    void use_declaration(std::string_view tree, std::size_t first_line, std::size_t last_line, std::uint32_t begin,
                         std::uint32_t end, bool exported) override;
    void path(const std::vector<std::string_view>& segments, std::size_t line, std::uint32_t begin,
              std::uint32_t end) override;
    void enter_module(std::string_view name) override { inline_modules_.push_back(name); }
    void leave_module() override { inline_modules_.pop_back(); }
    void add_declaration(std::size_t first_line, std::size_t last_line, std::size_t begin, std::size_t end);
    bool read_plain_use(TSNode node);
    bool add_plain_group(TSNode argument);
    void add_use_texts(std::size_t line, std::string_view statement);
    void add_candidate_path(std::string_view text);
    std::optional<std::string> normalized_start(std::string_view text) const;
    UseTexts::Prefix map_prefix(UseTexts::Prefix prefix);
    void visit_item_mod(const Task& task);
    void visit_path(TSNode node);
    void emit_path(TSNode node, const std::vector<std::string_view>& segments);
    void emit_path_at(const std::vector<std::string_view>& segments, std::size_t line, std::size_t begin,
                      std::string_view written);
    bool may_hold_reference(TSNode node) const;
    bool localizes(std::string_view text) const;
    std::string localize_path(std::string_view text) const;
    std::string effective_module() const;
    std::string normalize(std::string_view path) const;
    TSNode attached_item(TSNode attribute) const;
    void push_children(TSNode node);
    void push_visits(const std::vector<TSNode>& siblings);
    Task sibling_visit(const std::vector<TSNode>& siblings, std::size_t i);
    void visit_root_item(std::size_t index);

    std::string_view source_;
    const UseExtractionContext& c_;
    const ParsedRust& parsed_;
    LineIndex lines_;
    const RustSyntax& syntax_;
    std::set<std::string, std::less<>> declared_;
    std::vector<std::string_view> inline_modules_;
    UseCandidates candidates_;
    std::vector<Task> tasks_;
    std::vector<TSNode> scratch_;
    UseTexts use_texts_;
    // For each prefix of use_texts_, the candidates' prefix it became, or one of:
    static constexpr UseTexts::Prefix kPrefixUnknown = static_cast<UseTexts::Prefix>(-1);  // not looked at yet
    static constexpr UseTexts::Prefix kPrefixWhole = UseTexts::kNoPrefix;  // its members normalised whole
    std::vector<UseTexts::Prefix> prefix_map_;
    std::vector<UseTexts::Prefix> chain_;
    std::string whole_;
    std::vector<std::string_view> segments_;
    std::vector<std::uint32_t> marks_;
    // In a tree with errors, where code stands: error recovery may make a use
    // declaration or a path of the text of a comment or a string left open, and
    // those are none.
    std::optional<CodeMap> code_;
    std::vector<TSNode> neighbours_;
    // The item a run of attributes (and comments among them) is attached to: every
    // named sibling in [from, end) of one list is such an attribute or comment, and
    // `item` is the first other named sibling after them (null when none). A file of
    // nothing but attributes would otherwise be looked through to its end once per
    // attribute. One for the file's top level, one for the level being pushed.
    struct AttachedRun {
        std::size_t from = 0;
        std::size_t end = 0;
        TSNode item{};
    };
    AttachedRun root_run_;
    AttachedRun level_run_;
};

// Byte offsets, in ascending order, of every "::" and every "use" in the text.
// References come only from `use` declarations, whose text holds "use", and from
// scoped paths, whose text holds the "::" token; a node whose text holds neither
// gives no reference.
std::vector<std::uint32_t> reference_marks(std::string_view source) {
    // Counted first, so that the list is made once at its size: a generated file
    // holds hundreds of thousands of marks.
    std::size_t count = 0;
    for (std::size_t at = source.find("::"); at != std::string_view::npos; at = source.find("::", at + 1)) ++count;
    for (std::size_t at = source.find("use"); at != std::string_view::npos; at = source.find("use", at + 1)) ++count;
    std::vector<std::uint32_t> marks;
    marks.reserve(count);
    std::size_t colons = source.find("::");
    std::size_t use = source.find("use");
    while (colons != std::string_view::npos || use != std::string_view::npos) {
        if (use == std::string_view::npos || (colons != std::string_view::npos && colons < use)) {
            marks.push_back(static_cast<std::uint32_t>(colons));
            colons = source.find("::", colons + 1);
        } else {
            marks.push_back(static_cast<std::uint32_t>(use));
            use = source.find("use", use + 1);
        }
    }
    return marks;
}

// Whether a "::" or a "use" lies wholly inside the node's text. Only the first mark
// at or after the node's start needs a look: every mark is two or three bytes long,
// so when that one runs past the node's end, all later ones do too.
bool UseStatementVisitor::may_hold_reference(TSNode node) const {
    const std::uint32_t start = ts_node_start_byte(node);
    const auto it = std::lower_bound(marks_.begin(), marks_.end(), start);
    if (it == marks_.end()) return false;
    const std::uint32_t length = source_[*it] == ':' ? 2 : 3;
    return *it + length <= ts_node_end_byte(node);
}

void UseStatementVisitor::walk(TSNode root) {
    if (ts_node_has_error(root)) code_.emplace(source_, rust_lexical_syntax());
    tasks_.push_back(Task{TaskKind::Visit, root});
    while (!tasks_.empty()) {
        const Task task = tasks_.back();
        tasks_.pop_back();
        switch (task.kind) {
            case TaskKind::Visit: visit(task); break;
            case TaskKind::PushModule:
                inline_modules_.push_back(unraw(field_text(task.node, syntax_.f_name, source_)));
                break;
            case TaskKind::PopModule: inline_modules_.pop_back(); break;
            case TaskKind::EmitPath: {
                std::vector<std::string_view> segments;
                path_segments(task.node, source_, segments);
                emit_path(task.node, segments);
                break;
            }
            case TaskKind::RootItems: visit_root_item(task.first); break;
        }
    }
}

void UseStatementVisitor::push_children(TSNode node) {
    if (ts_node_eq(node, parsed_.root())) {
        // A generated file's top level can hold a few hundred thousand items: they
        // are visited one after the other from the list the parse keeps, not pushed
        // all at once as tasks.
        // Their use declarations give at least as many candidates, with paths and
        // statements about as long as the declarations' own texts: room for all of
        // them at once, rather than doubling the buffers (and copying them) on the way.
        std::size_t uses = 0;
        std::size_t bytes = 0;
        for (const TSNode item : parsed_.items) {
            if (ts_node_symbol(item) != syntax_.use_declaration) continue;
            ++uses;
            bytes += ts_node_end_byte(item) - ts_node_start_byte(item);
        }
        candidates_.places.reserve(uses);
        candidates_.paths.make_room(uses, bytes + uses * c_.package_name.size());
        candidates_.statements.make_room(uses, bytes + bytes / 8 + uses * kStatementCutMarker.size());
        tasks_.push_back(Task{TaskKind::RootItems, TSNode{}, false, 0, 0});
        return;
    }
    scratch_.clear();
    node_children(node, scratch_);
    push_visits(scratch_);
}

namespace {

// Room for `more` items beyond those held, still growing by doublings for the
// many small additions of an ordinary file.
template <typename T>
void make_room(std::vector<T>& list, std::size_t more) {
    if (list.capacity() - list.size() < more) list.reserve(std::max(list.size() + more, 2 * list.capacity()));
}

}  // namespace

void UseStatementVisitor::push_visits(const std::vector<TSNode>& siblings) {
    // Each list gets room for all of a level's items at once rather than copying
    // them as it grows.
    make_room(tasks_, siblings.size());
    make_room(neighbours_, siblings.size());
    level_run_ = AttachedRun{};
    std::size_t uses = 0;
    for (std::size_t i = siblings.size(); i-- > 0;) {
        if (!ts_node_is_named(siblings[i])) continue;
        tasks_.push_back(sibling_visit(siblings, i));
        uses += ts_node_symbol(siblings[i]) == syntax_.use_declaration ? 1 : 0;
    }
    // At least one candidate and one statement for each use declaration among them.
    make_room(candidates_.places, uses);
    candidates_.paths.make_room(uses, 0);
    candidates_.statements.make_room(uses, 0);
}

// The visit of the named sibling `i`, with what it needs to know of its siblings
// put in `neighbours_`.
UseStatementVisitor::Task UseStatementVisitor::sibling_visit(const std::vector<TSNode>& siblings, std::size_t i) {
    const RustSyntax& s = syntax_;
    const auto is_comment = [&](TSSymbol sym) { return sym == s.line_comment || sym == s.block_comment; };
    const TSNode node = siblings[i];
    Task task{TaskKind::Visit, node};
    const TSSymbol sym = ts_node_symbol(node);
    if (sym == s.use_declaration) {
        TSNode start = node;
        for (std::size_t j = i; j-- > 0;) {
            if (!ts_node_is_named(siblings[j])) continue;
            const TSSymbol ps = ts_node_symbol(siblings[j]);
            if (ps == s.attribute_item) {
                start = siblings[j];
            } else if (is_comment(ps)) {
                if (!ts_node_is_null(ts_node_child_by_field_id(siblings[j], s.f_outer))) start = siblings[j];
            } else {
                break;
            }
        }
        task.first = static_cast<std::uint32_t>(neighbours_.size());
        neighbours_.push_back(start);
    } else if (sym == s.attribute_item) {
        AttachedRun& run = &siblings == &parsed_.items ? root_run_ : level_run_;
        if (i < run.from || i >= run.end) {
            // Looked for up to the end of the run already known, which the siblings
            // are visited towards from either side.
            std::size_t j = i + 1;
            TSNode item{};
            for (; j < siblings.size(); ++j) {
                if (j >= run.from && j < run.end) {
                    item = run.item;
                    j = run.end;
                    break;
                }
                if (!ts_node_is_named(siblings[j])) continue;
                const TSSymbol ns = ts_node_symbol(siblings[j]);
                if (ns != s.attribute_item && !is_comment(ns)) {
                    item = siblings[j];
                    break;
                }
            }
            run = AttachedRun{i, j, item};
        }
        task.first = static_cast<std::uint32_t>(neighbours_.size());
        neighbours_.push_back(run.item);
    } else if (sym == s.mod_item) {
        task.first = static_cast<std::uint32_t>(neighbours_.size());
        for (std::size_t j = i; j-- > 0;) {
            if (!ts_node_is_named(siblings[j])) continue;
            const TSSymbol ps = ts_node_symbol(siblings[j]);
            if (ps == s.attribute_item) {
                neighbours_.push_back(siblings[j]);
            } else if (!is_comment(ps)) {
                break;
            }
        }
    } else {
        return task;
    }
    task.has_neighbours = true;
    task.count = static_cast<std::uint32_t>(neighbours_.size()) - task.first;
    return task;
}

void UseStatementVisitor::visit_root_item(std::size_t index) {
    const std::vector<TSNode>& items = parsed_.items;
    while (index < items.size() && !ts_node_is_named(items[index])) ++index;
    if (index == items.size()) return;
    // The next item waits below whatever this one's visit pushes.
    tasks_.push_back(Task{TaskKind::RootItems, TSNode{}, false, static_cast<std::uint32_t>(index + 1), 0});
    const std::size_t mark = neighbours_.size();
    const Task task = sibling_visit(items, index);
    const std::size_t own = neighbours_.size();
    visit(task);
    // The item's visit has read its neighbours; those of the tasks it pushed stay.
    if (neighbours_.size() == own) neighbours_.resize(mark);
}

TSNode UseStatementVisitor::attached_item(TSNode attribute) const {
    TSNode next = ts_node_next_named_sibling(attribute);
    while (!ts_node_is_null(next)) {
        const TSSymbol sym = ts_node_symbol(next);
        if (sym != syntax_.attribute_item && sym != syntax_.line_comment && sym != syntax_.block_comment) break;
        next = ts_node_next_named_sibling(next);
    }
    return next;
}

void UseStatementVisitor::visit(const Task& task) {
    const TSNode node = task.node;
    const TSSymbol sym = ts_node_symbol(node);
    const RustSyntax& s = syntax_;
    // Macro bodies and attribute arguments are tokens, not syntax: never read.
    if (sym == s.line_comment || sym == s.block_comment || sym == s.token_tree || sym == s.macro_definition) return;
    // Most of a file's syntax (bodies, expressions, plain types) holds no path, so
    // its subtrees are not walked. An inline module is always entered: the
    // attributes in front of it, outside its own text, are walked inside it.
    if (sym != s.mod_item && !may_hold_reference(node)) return;
    // Syntax the grammar does not know (newer than it) ends up in error nodes; only
    // that region is read line by line, the rest of the tree as usual.
    if (ts_node_is_error(node)) {
        read_error_region(node);
        return;
    }
    if (sym == s.use_declaration) {
        visit_item_use(task);
        return;
    }
    if (sym == s.mod_item) {
        visit_item_mod(task);
        return;
    }
    if (sym == s.attribute_item) {
        // The attributes of a `use` are not read; those of an inline module are
        // read inside it, with the module on the stack.
        const TSNode item = task.has_neighbours ? neighbours_[task.first] : attached_item(node);
        if (!ts_node_is_null(item)) {
            const TSSymbol is = ts_node_symbol(item);
            if (is == s.use_declaration) return;
            if (is == s.mod_item && !ts_node_is_null(ts_node_child_by_field_id(item, s.f_body))) return;
        }
        push_children(node);
        return;
    }
    if (sym == s.scoped_identifier || sym == s.scoped_type_identifier) {
        visit_path(node);
        return;
    }
    push_children(node);
}

void UseStatementVisitor::visit_item_mod(const Task& task) {
    const RustSyntax& s = syntax_;
    const TSNode node = task.node;
    const TSNode body = ts_node_child_by_field_id(node, s.f_body);
    // A module without a body is only its visibility and name, inside its own text.
    if (ts_node_is_null(body) && !may_hold_reference(node)) return;
    scratch_.clear();
    node_children(node, scratch_);
    TSNode visibility{};
    bool has_visibility = false;
    for (const TSNode child : scratch_) {
        if (ts_node_symbol(child) == s.visibility_modifier) {
            visibility = child;
            has_visibility = true;
        }
    }
    if (ts_node_is_null(body)) {
        if (has_visibility) tasks_.push_back(Task{TaskKind::Visit, visibility});
        return;
    }
    // Executed in this order: push the name, the outer attributes, the visibility,
    // the items of the body, pop the name. Tasks are a stack, so push in reverse.
    std::vector<TSNode> attributes;
    if (task.has_neighbours) {
        attributes.assign(neighbours_.begin() + task.first, neighbours_.begin() + task.first + task.count);
    } else {
        for (TSNode prev = ts_node_prev_named_sibling(node); !ts_node_is_null(prev);
             prev = ts_node_prev_named_sibling(prev)) {
            const TSSymbol ps = ts_node_symbol(prev);
            if (ps == s.attribute_item) {
                attributes.push_back(prev);
            } else if (ps != s.line_comment && ps != s.block_comment) {
                break;
            }
        }
    }
    tasks_.push_back(Task{TaskKind::PopModule, node});
    scratch_.clear();
    node_children(body, scratch_);
    push_visits(scratch_);
    if (has_visibility) tasks_.push_back(Task{TaskKind::Visit, visibility});
    // `attributes` runs from the nearest to the farthest, which is the reverse of
    // source order: pushing it as is makes the first attribute run first.
    for (const TSNode a : attributes) {
        scratch_.clear();
        node_children(a, scratch_);
        for (auto it = scratch_.rbegin(); it != scratch_.rend(); ++it) {
            if (ts_node_is_named(*it)) tasks_.push_back(Task{TaskKind::Visit, *it});
        }
    }
    tasks_.push_back(Task{TaskKind::PushModule, node});
}

void UseStatementVisitor::visit_item_use(const Task& task) {
    const RustSyntax& s = syntax_;
    const TSNode node = task.node;
    // The declaration starts at its first outer attribute or doc comment.
    TSNode start = node;
    if (task.has_neighbours) {
        start = neighbours_[task.first];
    } else {
        for (TSNode prev = ts_node_prev_named_sibling(node); !ts_node_is_null(prev);
             prev = ts_node_prev_named_sibling(prev)) {
            const TSSymbol ps = ts_node_symbol(prev);
            if (ps == s.attribute_item) {
                start = prev;
            } else if (ps == s.line_comment || ps == s.block_comment) {
                if (!ts_node_is_null(ts_node_child_by_field_id(prev, s.f_outer))) start = prev;
            } else {
                break;
            }
        }
    }
    if (code_ && !code_->is_code(ts_node_start_byte(node))) return;
    use_texts_.clear();
    if (!read_plain_use(node)) {
        const TSNode argument = ts_node_child_by_field_id(node, s.f_argument);
        if (ts_node_is_null(argument)) return;
        if (!add_plain_group(argument)) extract_use_paths_from_tree(argument, source_, use_texts_);
    }
    add_declaration(ts_node_start_point(start).row + 1, ts_node_end_point(node).row + 1, ts_node_start_byte(start),
                    ts_node_end_byte(node));
}

// Adds the declaration whose paths use_texts_ holds (or add_plain_group added),
// written over lines [first_line, last_line] and bytes [begin, end).
void UseStatementVisitor::add_declaration(std::size_t first_line, std::size_t last_line, std::size_t begin,
                                          std::size_t end) {
    // The declaration's paths: still to add, or added already by add_plain_group.
    const std::size_t paths = use_texts_.size() + candidates_.pending();
    const std::string_view own = source_.substr(begin, end - begin);
    const bool within_bound = statement_lines_within_bound(source_, begin, end).has_value();
    // On a line longer than the bound a declaration of one path carries its own text
    // as it stands, when that is within the bound: no copy to make on the way.
    if (!within_bound && paths <= 1 && own.size() <= kStatementTextBound) {
        add_use_texts(first_line, own);
        return;
    }
    add_use_texts(
        first_line,
        shared_statement(within_bound ? lines_.join(first_line, last_line) : bounded_statement(own), own, paths));
}

// A declaration `use a::b::{A, C::D, ...}` of a plain list (see add_plain_list) whose
// path starts neither at `self` or `super` nor at a module the file declares: each
// member's resolved path is the resolved path of the group, kept once, and the
// member, written straight into the candidates, rather than flattened first and
// resolved one by one.
// A generated list of a few hundred thousand names then makes no text twice. False,
// adding nothing, for any other declaration.
bool UseStatementVisitor::add_plain_group(TSNode argument) {
    const RustSyntax& s = syntax_;
    if (ts_node_symbol(argument) != s.scoped_use_list) return false;
    const TSNode path = ts_node_child_by_field_id(argument, s.f_path);
    const TSNode list = ts_node_child_by_field_id(argument, s.f_list);
    if (ts_node_is_null(path) || ts_node_is_null(list) || ts_node_symbol(list) != s.use_list) return false;
    segments_.clear();
    path_segments(path, source_, segments_);
    if (segments_.empty() || std::find(segments_.begin(), segments_.end(), std::string_view()) != segments_.end()) {
        return false;
    }
    const std::string_view head = segments_.front();
    if (head == "self" || head == "super" || declared_.count(head) > 0) return false;
    // The group's path is kept once, as the prefix of its members' paths.
    UseTexts& paths = candidates_.paths;
    paths.append_to_prefix(head == "crate" ? c_.package_name : head);
    for (std::size_t i = 1; i < segments_.size(); ++i) {
        paths.append_to_prefix("::");
        paths.append_to_prefix(segments_[i]);
    }
    return add_plain_list(list, source_, paths.end_prefix(), paths, segments_);
}

// A declaration free of errors written `use a::b::C;` or `pub use a::b::C;`, nothing
// else between its words, the most common form by far, names the one path its text
// spells: its use text is read from the text, with no field of the tree looked up.
bool UseStatementVisitor::read_plain_use(TSNode node) {
    if (ts_node_has_error(node)) return false;
    std::string_view text = treesitter::node_text(node, source_);
    if (text.starts_with("pub ")) text.remove_prefix(4);
    if (!text.starts_with("use ") || !text.ends_with(';')) return false;
    segments_.clear();
    if (!split_plain_path(text.substr(4, text.size() - 5), segments_)) return false;
    for (const std::string_view segment : segments_) {
        use_texts_.append("::");
        use_texts_.append(segment);
    }
    use_texts_.end();
    return true;
}

void UseStatementVisitor::add_use_texts(std::size_t first_line, std::string_view statement) {
    // One list of a few hundred thousand names gives as many candidates at once.
    // Normalising trades `crate` for the package's name.
    candidates_.paths.make_room(use_texts_.size(), use_texts_.bytes() + use_texts_.size() * c_.package_name.size());
    // What each prefix of the declaration becomes among the candidates, once known.
    prefix_map_.assign(use_texts_.prefix_count() + 1, kPrefixUnknown);
    prefix_map_[UseTexts::kNoPrefix] = kPrefixWhole;
    for (std::size_t i = 0; i < use_texts_.size(); ++i) {
        const UseTexts::Prefix prefix = map_prefix(use_texts_.prefix(i));
        if (prefix != kPrefixWhole) {
            // The group's path, resolved once, followed by the member as written.
            candidates_.paths.append(use_texts_.own(i));
            candidates_.paths.end(prefix);
            continue;
        }
        std::string_view text = use_texts_.own(i);
        if (use_texts_.prefix(i) != UseTexts::kNoPrefix) {
            use_texts_.write_whole(i, whole_);
            text = whole_;
        }
        while (text.starts_with("::")) text.remove_prefix(2);
        if (text.empty()) continue;
        add_candidate_path(text);
    }
    if (candidates_.pending() > 0) candidates_.add_statement(statement, first_line);
}

// Adds a path as its own candidate, normalised.
void UseStatementVisitor::add_candidate_path(std::string_view text) {
    if (localizes(text)) {
        candidates_.add_path(normalize("self::" + std::string(text)));
    } else if (const std::optional<PathPieces> pieces = absolute_use_path(text, c_.package_name)) {
        // Written into place: no text of its own for each of a few hundred thousand names.
        candidates_.paths.append(pieces->first);
        candidates_.paths.append(pieces->second);
        candidates_.paths.end();
    } else {
        candidates_.add_path(normalize(text));
    }
}

// The text a path that starts with `text` (which ends at a "::" of the path)
// normalises to before that "::", when normalising the path changes nothing past
// it: the path is then that text followed by the rest as written. None when the
// rest could still change: the path's start is not known yet (empty, or a word
// cut at a ':'), or it climbs from `self` or `super` through nothing but `super`,
// which a member may continue (`use super::{super::a}`).
std::optional<std::string> UseStatementVisitor::normalized_start(std::string_view text) const {
    while (text.starts_with("::")) text.remove_prefix(2);
    if (text.ends_with("::")) text.remove_suffix(2);
    if (text.empty() || text.ends_with(':')) return std::nullopt;
    const std::string_view head = text.substr(0, text.find("::"));
    if (!localizes(text) && (head == "self" || head == "super")) {
        bool climbs_only = true;
        for (std::size_t at = head.size(); at < text.size() && climbs_only;) {
            const std::size_t begin = at + 2;
            const std::size_t end = std::min(text.find("::", begin), text.size());
            climbs_only = text.substr(begin, end - begin) == "super";
            at = end;
        }
        if (climbs_only) return std::nullopt;
    }
    if (localizes(text)) return normalize("self::" + std::string(text));
    if (const std::optional<PathPieces> pieces = absolute_use_path(text, c_.package_name)) {
        std::string out(pieces->first);
        out.append(pieces->second);
        return out;
    }
    return normalize(text);
}

// The candidates' prefix that the declaration's prefix `prefix` becomes: its
// text normalised once, for all of its members, when normalising each member's
// path would change that text alone. kPrefixWhole when each member's path must
// be normalised whole. A chain as deep as the groups nest is followed without
// recursion.
UseTexts::Prefix UseStatementVisitor::map_prefix(UseTexts::Prefix prefix) {
    if (prefix_map_[prefix] != kPrefixUnknown) return prefix_map_[prefix];
    chain_.clear();
    for (UseTexts::Prefix at = prefix; prefix_map_[at] == kPrefixUnknown; at = use_texts_.parent(at)) {
        chain_.push_back(at);
    }
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
        const UseTexts::Prefix parent = prefix_map_[use_texts_.parent(*it)];
        if (parent != kPrefixWhole) {
            candidates_.paths.append_to_prefix(use_texts_.prefix_own(*it));
            prefix_map_[*it] = candidates_.paths.end_prefix(parent);
            continue;
        }
        // The first prefix whose text settles its members' start.
        use_texts_.write_prefix(*it, whole_);
        const std::optional<std::string> start = normalized_start(whole_);
        if (!start) {
            prefix_map_[*it] = kPrefixWhole;
            continue;
        }
        candidates_.paths.append_to_prefix(*start);
        if (std::string_view(whole_).ends_with("::")) candidates_.paths.append_to_prefix("::");
        prefix_map_[*it] = candidates_.paths.end_prefix();
    }
    return prefix_map_[prefix];
}

void UseStatementVisitor::read_error_region(TSNode node) {
    // From the start of its first line: a region may begin inside the declaration
    // it breaks, after its `use`.
    // That line may begin inside a comment or a string that error recovery made
    // tokens of: the reading begins where code does.
    const TSPoint start = ts_node_start_point(node);
    const std::uint32_t line_begin = ts_node_start_byte(node) - std::min(start.column, ts_node_start_byte(node));
    const auto begin = static_cast<std::uint32_t>(code_->code_from(line_begin));
    const std::uint32_t end = ts_node_end_byte(node);
    if (begin >= end) return;
    const std::string_view passed = source_.substr(line_begin, begin - line_begin);
    read_rust_text(source_, begin, end, start.row + 1 + std::count(passed.begin(), passed.end(), '\n'), *this);
}

void UseStatementVisitor::read_text_alone() {
    declared_ = declared_module_names_in_text(source_);
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(source_.size(), UINT32_MAX));
    read_rust_text(source_, 0, size, 1, *this);
}

void UseStatementVisitor::use_declaration(std::string_view tree, std::size_t first_line, std::size_t last_line,
                                          std::uint32_t begin, std::uint32_t end, bool /*exported*/) {
    use_texts_.clear();
    flatten_use_text(tree, use_texts_);
    add_declaration(first_line, last_line, begin, end);
}

void UseStatementVisitor::path(const std::vector<std::string_view>& segments, std::size_t line, std::uint32_t begin,
                               std::uint32_t end) {
    emit_path_at(segments, line, begin, source_.substr(begin, end - begin));
}

void UseStatementVisitor::visit_path(TSNode node) {
    const RustSyntax& s = syntax_;
    std::vector<std::string_view> segments;
    // Most paths are identifiers and "::" alone: no generic arguments or qualified
    // types to walk.
    if (plain_path_segments(node, source_, segments)) {
        emit_path(node, segments);
        return;
    }
    std::vector<TSNode> before;  // qualifying types, walked before the path
    std::vector<TSNode> after;   // generic arguments, walked after it
    TSNode current = node;
    while (!ts_node_is_null(current)) {
        const TSSymbol sym = ts_node_symbol(current);
        if (sym == s.scoped_identifier || sym == s.scoped_type_identifier) {
            segments.push_back(unraw(field_text(current, s.f_name, source_)));
            current = ts_node_child_by_field_id(current, s.f_path);
        } else if (sym == s.generic_type) {
            const TSNode args = ts_node_child_by_field_id(current, s.f_type_arguments);
            if (!ts_node_is_null(args)) after.push_back(args);
            current = ts_node_child_by_field_id(current, s.f_type);
        } else if (sym == s.bracketed_type) {
            const TSNode inner = ts_node_named_child(current, 0);
            if (!ts_node_is_null(inner) && ts_node_symbol(inner) == s.qualified_type) {
                const TSNode self_type = ts_node_child_by_field_id(inner, s.f_type);
                if (!ts_node_is_null(self_type)) before.push_back(self_type);
                current = ts_node_child_by_field_id(inner, s.f_alias);
            } else {
                if (!ts_node_is_null(inner)) before.push_back(inner);
                break;
            }
        } else {
            segments.push_back(unraw(treesitter::node_text(current, source_)));
            break;
        }
    }
    std::reverse(segments.begin(), segments.end());
    // Generic arguments were met from the last segment backwards.
    for (const TSNode args : after) tasks_.push_back(Task{TaskKind::Visit, args});
    if (before.empty()) {
        emit_path(node, segments);
        return;
    }
    tasks_.push_back(Task{TaskKind::EmitPath, node});
    for (auto it = before.rbegin(); it != before.rend(); ++it) tasks_.push_back(Task{TaskKind::Visit, *it});
}

void UseStatementVisitor::emit_path(TSNode node, const std::vector<std::string_view>& segments) {
    emit_path_at(segments, ts_node_start_point(node).row + 1, ts_node_start_byte(node),
                 treesitter::node_text(node, source_));
}

// A path written from byte `at` on line `line`, as `written`: a reference when it
// has two segments or more and its first is worth one.
void UseStatementVisitor::emit_path_at(const std::vector<std::string_view>& segments, std::size_t line, std::size_t at,
                                       std::string_view written) {
    if (segments.size() < 2 || (code_ && !code_->is_code(at))) return;
    const std::string_view first = segments.front();
    const bool considered = is_relative_keyword(first) || declared_.count(first) > 0 ||
                            names_hold(c_.package_names, first) || names_hold(c_.dependency_names, first) ||
                            first == "std" || first == "core" || first == "alloc" || first == "proc_macro";
    if (!considered) return;
    std::string prefix;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        if (i > 0) prefix += "::";
        prefix.append(segments[i]);
    }
    std::string text = normalize(localize_path(prefix));
    text += "::";
    text.append(segments.back());
    const std::optional<LineSpan> span = statement_lines_within_bound(source_, at, at);
    std::string statement = span ? std::string(trim_unicode(source_.substr(span->first, span->last - span->first)))
                                 : bounded_statement(written);
    candidates_.add_path(text);
    candidates_.add_statement(statement, line);
}

// Whether a path starts at a module the file declares, and so is read from `self`.
bool UseStatementVisitor::localizes(std::string_view text) const {
    return declared_.count(text.substr(0, text.find("::"))) > 0;
}

std::string UseStatementVisitor::localize_path(std::string_view text) const {
    if (localizes(text)) return "self::" + std::string(text);
    return std::string(text);
}

// The module a path is read in matters only to `self` and `super`; spelling it out
// costs the depth of the inline modules around the path, so other paths skip it.
std::string UseStatementVisitor::normalize(std::string_view path) const {
    const std::string_view head = path.substr(0, path.find("::"));
    const bool relative = head == "self" || head == "super";
    return normalize_use_path(path, relative ? effective_module() : std::string(), c_.package_name);
}

std::string UseStatementVisitor::effective_module() const {
    if (inline_modules_.empty()) return std::string(c_.current_path);
    std::string_view base = c_.current_path;
    if (base.ends_with("::mod")) base.remove_suffix(5);
    std::string out(base);
    for (std::string_view name : inline_modules_) {
        out += "::";
        out.append(name);
    }
    return out;
}

}  // namespace

void flatten_use_text(std::string_view text, UseTexts& out) {
    std::vector<UseTexts::Prefix> groups{UseTexts::kNoPrefix};  // the prefix of each open group
    std::string current;                                        // the path since the group opened
    bool skip_alias = false;
    const auto emit = [&] {
        std::string_view path = current;
        if (!path.empty() && !path.ends_with("::")) {
            if (groups.back() == UseTexts::kNoPrefix) out.append("::");
            out.append(path);
            out.end(groups.back());
        }
        current.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            if (!current.empty()) current += "::";
            i += 2;
        } else if (c == '{') {
            UseTexts::Prefix group = groups.back();
            if (!current.empty()) {
                if (group == UseTexts::kNoPrefix) out.append_to_prefix("::");
                out.append_to_prefix(current);
                group = out.end_prefix(group);
            }
            groups.push_back(group);
            current.clear();
            ++i;
        } else if (c == ',' || c == '}') {
            emit();
            if (c == '}' && groups.size() > 1) groups.pop_back();
            ++i;
        } else if (c == '*') {
            current.clear();
            ++i;
        } else {
            // A lone ':' is no separator: it stays in the word, as the line scan
            // keeps it, and the word always takes at least the byte it starts at.
            std::size_t end = i + 1;
            while (end < text.size()) {
                const char next = text[end];
                if (next == ':' ? end + 1 < text.size() && text[end + 1] == ':'
                                : std::string_view(" \t\n\r{},*").find(next) != std::string_view::npos) {
                    break;
                }
                ++end;
            }
            const std::string_view word = text.substr(i, end - i);
            i = end;
            if (skip_alias) {
                skip_alias = false;
            } else if (word == "as") {
                skip_alias = true;
            } else {
                current.append(unraw(word));
            }
        }
    }
    emit();
}

UseCandidates collect_use_candidates(std::string_view source, const ParsedRust& parsed,
                                     const UseExtractionContext& context) {
    UseStatementVisitor visitor(source, context, parsed);
    if (parsed.tree) {
        visitor.walk(parsed.root());
    } else {
        visitor.read_text_alone();
    }
    return visitor.take_candidates();
}

std::vector<DependencyReference> resolve_use_candidates(const UseCandidates& candidates,
                                                        const UseExtractionContext& context) {
    // Every candidate belongs to a statement, which ends after it.
    const std::size_t count = candidates.places.empty() ? 0 : candidates.places.back().end;
    std::vector<DependencyReference> kept;
    kept.reserve(count);
    FirstOccurrenceTable seen(count);
    // Each candidate is resolved a few places ahead of its turn in the table, whose
    // slot for it is asked for meanwhile. A resolved candidate's parts may view the
    // texts of its place in the ring, which stay until its turn.
    struct Resolved {
        std::optional<ReferenceParts> parts;
        std::size_t hash = 0;
        std::optional<bool> package_named;  // known ahead for a member of a group
        std::string whole;                  // a path after a group's prefix, written out
        std::string via_modules;
        std::string via_items;
    };
    constexpr std::size_t kAhead = 8;
    std::array<Resolved, kAhead> ring;
    // The prefixes the candidates in the ring view, the least recently used given
    // to the next one: one more than the ring holds, so that none still viewed is.
    std::array<PrefixSplit, kAhead + 1> splits;
    // A prefix nested in one still held is read on from it.
    const auto split_of = [&](UseTexts::Prefix prefix, std::size_t i) -> const PrefixSplit& {
        const UseTexts::Prefix parent = candidates.paths.parent(prefix);
        const PrefixSplit* held_parent = nullptr;
        for (PrefixSplit& split : splits) {
            if (split.prefix == prefix) {
                split.last_use = i;
                return split;
            }
            if (parent != UseTexts::kNoPrefix && split.prefix == parent) held_parent = &split;
        }
        PrefixSplit* oldest = nullptr;
        for (PrefixSplit& split : splits) {
            if (&split != held_parent && (oldest == nullptr || split.last_use < oldest->last_use)) oldest = &split;
        }
        if (held_parent == nullptr || !oldest->extend(*held_parent, prefix, candidates.paths, context)) {
            oldest->read(prefix, candidates.paths, context);
        }
        oldest->last_use = i;
        return *oldest;
    };
    // Resolves candidate i into `r`, the prefix's split given by `split_for`.
    const auto resolve_into = [&](std::size_t i, Resolved& r, auto&& split_for) {
        std::string_view path = candidates.paths.own(i);
        r.parts.reset();
        r.package_named.reset();
        if (const UseTexts::Prefix prefix = candidates.paths.prefix(i); prefix != UseTexts::kNoPrefix) {
            const PrefixSplit& split = split_for(prefix);
            bool rewritten = false;
            r.parts = split.split(path, context, r.hash, rewritten);
            if (r.parts) {
                if (!rewritten) r.package_named = split.package_named;
                seen.prefetch(r.hash);
                return;
            }
            candidates.paths.write_whole(i, r.whole);
            path = r.whole;
        }
        r.parts = resolve_and_split(path, context, r.via_modules, r.via_items);
        if (!r.parts) return;
        r.hash = reference_hash(*r.parts);
        seen.prefetch(r.hash);
    };
    const auto resolve = [&](std::size_t i) {
        resolve_into(i, ring[i % kAhead],
                     [&](UseTexts::Prefix prefix) -> const PrefixSplit& { return split_of(prefix, i + 1); });
    };
    // A kept reference whose texts were cut to its statement's share no longer
    // holds its whole module path or package: a repeat is told from it by its
    // candidate's parts, resolved again when a repeat's hash meets its own (the
    // last one so resolved is kept, as repeats of one item follow each other).
    struct Origin {
        std::size_t hash = 0;
        std::size_t candidate = 0;
        bool cut = false;
    };
    std::vector<Origin> origins;
    origins.reserve(count);
    Resolved again;
    PrefixSplit again_split;
    std::size_t again_of = static_cast<std::size_t>(-1);
    const auto same_kept = [&](const ReferenceParts& parts, std::size_t hash, std::size_t j) {
        const Origin& origin = origins[j];
        if (!origin.cut) return parts.same_as(kept[j]);
        if (origin.hash != hash) return false;
        if (again_of != j) {
            resolve_into(origin.candidate, again, [&](UseTexts::Prefix prefix) -> const PrefixSplit& {
                if (again_split.prefix != prefix) again_split.read(prefix, candidates.paths, context);
                return again_split;
            });
            again_of = j;
        }
        return again.parts && parts.same_parts(*again.parts);
    };
    for (std::size_t i = 0; i < std::min(kAhead, count); ++i) resolve(i);
    std::size_t statement = 0;
    std::size_t statement_begin = 0;
    // What each reference of the statement keeps of its package and module path,
    // which its candidates' paths (holding them both) bound together.
    std::size_t bound = kNoShareBound;
    const auto share_of = [&](std::size_t begin, std::size_t end) {
        if (begin == end) return kNoShareBound;
        std::size_t bytes = 0;
        for (std::size_t i = begin; i < end; ++i) bytes += candidates.paths.length(i);
        return shared_text_bound(bytes, end - begin);
    };
    if (count != 0) bound = share_of(0, candidates.places[0].end);
    for (std::size_t i = 0; i < count; ++i) {
        while (candidates.places[statement].end <= i) {
            statement_begin = candidates.places[statement].end;
            ++statement;
            bound = share_of(statement_begin, candidates.places[statement].end);
        }
        const Resolved& r = ring[i % kAhead];
        if (r.parts && seen.add(kept.size(), r.hash, [&](std::size_t j) { return same_kept(*r.parts, r.hash, j); })) {
            // Made in place, each text once; a text past the statement's share is cut
            // as it is made, told from its repeats by its whole text before.
            DependencyReference& reference = kept.emplace_back();
            // A package a manifest names is as long as the manifest makes it, once for
            // each reference: only one the statement alone writes is cut.
            const auto named = [&] {
                if (r.package_named) return *r.package_named;
                return r.parts->package == context.package_name ||
                       names_hold(context.package_names, r.parts->package) ||
                       names_hold(context.dependency_names, r.parts->package);
            };
            Origin& origin = origins.emplace_back(Origin{r.hash, i, false});
            if (r.parts->package.size() <= bound || named()) {
                reference.package.assign(r.parts->package);
            } else {
                reference.package = bounded_statement(r.parts->package, bound);
                origin.cut = true;
            }
            if (r.parts->module_path && r.parts->module_size() > bound) origin.cut = true;
            if (r.parts->module_path) reference.module_path.emplace(r.parts->module_text(bound));
            reference.item.assign(r.parts->item);
            reference.location.emplace(SourceLocation{std::string(context.file_path), candidates.places[statement].line,
                                                      std::string(candidates.statements.own(statement))});
        }
        if (i + kAhead < count) resolve(i + kAhead);
    }
    return kept;
}

std::vector<DependencyReference> extract_use_statements_with_re_exports(std::string_view source,
                                                                        const UseExtractionContext& context) {
    return resolve_use_candidates(
        read_within_passes(source, parse_rust(source),
                           [&](const ParsedRust& parsed) { return collect_use_candidates(source, parsed, context); }),
        context);
}

std::string normalize_use_path(std::string_view path, std::string_view module_path, std::string_view package_name) {
    if (const std::optional<PathPieces> pieces = absolute_use_path(path, package_name)) {
        std::string out(pieces->first);
        out.append(pieces->second);
        return out;
    }
    const std::string_view head = path.substr(0, path.find("::"));
    if (module_path.size() >= 5 && module_path.ends_with("::mod")) module_path.remove_suffix(5);
    std::vector<std::string_view> module_parts = split_path(module_path);
    if (module_parts.size() >= 2 && (module_parts[1] == "lib" || module_parts[1] == "main")) {
        module_parts.erase(module_parts.begin() + 1);
    }
    const std::vector<std::string_view> parts = split_path(path);
    std::vector<std::string_view> out = module_parts;
    if (head == "super" && !out.empty()) out.pop_back();
    // Each further `super` climbs one more level (super::super::x).
    std::size_t rest = 1;
    while (rest < parts.size() && parts[rest] == "super") {
        if (!out.empty()) out.pop_back();
        ++rest;
    }
    out.insert(out.end(), parts.begin() + static_cast<std::ptrdiff_t>(rest), parts.end());
    return join_path(out);
}

std::optional<DependencyReference> parse_dependency_path(std::string_view path, std::string_view package_name,
                                                         const NameSet& package_names) {
    const std::optional<ReferenceParts> parts = split_dependency_path(path, package_name, package_names);
    if (!parts) return std::nullopt;
    std::optional<std::string> module_path;
    if (parts->module_path) module_path.emplace(*parts->module_path);
    return DependencyReference::create(std::string(parts->package), std::move(module_path), std::string(parts->item));
}

}  // namespace quillmesh::scanner::rust
