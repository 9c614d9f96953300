#include "scanner/rust/re_exports.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "scanner/languages.hpp"
#include "scanner/parallel.hpp"
#include "scanner/rust/module_naming.hpp"
#include "scanner/rust/rust_paths.hpp"
#include "scanner/rust/rust_syntax.hpp"
#include "scanner/rust/source_text.hpp"
#include "scanner/rust/text_reader.hpp"
#include "scanner/rust/use_paths.hpp"
#include "scanner/treesitter/syntax.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::rust {

namespace fs = std::filesystem;

std::string ReExportMap::key(std::string_view module_path, std::string_view name) {
    std::string k;
    k.reserve(module_path.size() + name.size() + 1);
    k.append(module_path);
    k.push_back('\0');  // never part of a module path or an identifier
    k.append(name);
    return k;
}

std::string ReExportValue::text() const {
    std::string out;
    out.reserve(size());
    out.append(head_text());
    out.append(tail);
    return out;
}

void ReExportMap::insert(std::string_view module_path, std::string_view name, ReExportValue value) {
    map_.insert_or_assign(key(module_path, name), std::move(value));
    if (names_.find(name) == names_.end()) names_.emplace(name);
    longest_module_path_ = std::max(longest_module_path_, module_path.size());
}

void ReExportMap::insert(std::string_view module_path, std::string_view name, std::string value) {
    insert(module_path, name, ReExportValue{std::make_shared<const std::string>(std::move(value)), {}});
}

bool ReExportMap::has_name(std::string_view name) const {
    // Most crates re-export nothing: no name to hash for each of their paths.
    return !names_.empty() && names_.find(name) != names_.end();
}

const ReExportValue* ReExportMap::find(std::string_view module_path, std::string_view name) const {
    if (!may_hold_module_path(module_path.size())) return nullptr;
    const auto it = map_.find(key(module_path, name));
    return it == map_.end() ? nullptr : &it->second;
}

bool may_hold_pub_use(std::string_view text) {
    return for_each_word(text, "pub", [&](std::size_t, std::size_t next) {
        if (next < text.size() && text[next] == '/') return true;
        return text.substr(next, 3) == "use" && (next + 3 >= text.size() || !is_identifier_byte(text[next + 3]));
    });
}

namespace {

// The module a file under the source directory really is: the package for a crate
// root (lib.rs, main.rs), otherwise the package followed by the file's path.
std::string file_module_path(std::string_view package_name, std::string relative) {
    if (relative.size() >= 3 && relative.ends_with(".rs")) relative.resize(relative.size() - 3);
    if (relative.ends_with("/mod")) relative.resize(relative.size() - 4);
    std::string out(package_name);
    if (relative == "lib" || relative == "main") return out;
    out += "::";
    out += replace_all(relative, "/", "::");
    return out;
}

}  // namespace

void FileReExports::add_to(PackageReExports& maps) && {
    for (auto& [name, value] : items) maps.items.insert(module_path, name, std::move(value));
    for (auto& [name, value] : modules) maps.modules.insert(module_path, name, std::move(value));
}

void FileReExports::add_to(PackageReExports& maps) const& {
    for (const auto& [name, value] : items) maps.items.insert(module_path, name, value);
    for (const auto& [name, value] : modules) maps.modules.insert(module_path, name, value);
}

PackageSourceFiles package_source_files(const fs::path& source_dir, const ScanConfig& config,
                                        const fs::path& exclusion_root, const fs::path& canonical_scan_root) {
    // Links are followed once per real directory (the shared walk), but never out
    // of the scan root.
    PackageSourceFiles out;
    (void)walk_tree(source_dir, exclusion_root, config.ignore_paths, false,
                    [&](const DirectoryEntry& e) -> Result<WalkStep> {
                        if (!e.is_directory && !is_source_file_of(core::Language::Rust, e.path.filename().native()))
                            return WalkStep::Descend;
                        if (e.is_link) {
                            out.links = true;
                            if (!resolves_inside(e.path, canonical_scan_root)) return WalkStep::Skip;
                        }
                        if (!e.is_directory) out.files.push_back(e.path);
                        return WalkStep::Descend;
                    });
    return out;
}

namespace {

// Whether "::" separates a text's segments unambiguously: no ":::", and no ':' at
// either end. The segments of such texts joined by "::" are the segments of each.
bool clean_separators(std::string_view text) {
    return !text.empty() && text.front() != ':' && text.back() != ':' && text.find(":::") == std::string_view::npos;
}

// A text that is the first `size` bytes of `text`: a group nested in another
// writes its own part after the outer group's in the same text.
struct SharedText {
    std::shared_ptr<std::string> text;
    std::size_t size = 0;
    explicit operator bool() const { return text != nullptr; }
    std::string_view view() const { return std::string_view(*text).substr(0, size); }
};

SharedText shared_text(std::string text) {
    const std::size_t size = text.size();
    return SharedText{std::make_shared<std::string>(std::move(text)), size};
}

// What the members of one group share, read once from the group's path `path`.
struct GroupStart {
    bool read = false;
    bool nested = false;  // read on from the group around it: `path` is not written, and holds "::"
    std::string path;     // the group's path, without a leading "::"
    bool clean = false;   // path and package name give unambiguous separators
    bool names_crate = false;
    // resolve_source_module_path of the path itself, for the members that are one name.
    SharedText exact;
    // The text that every longer source resolves to before its part past the path:
    // path + "::" + R resolves to it, "::" and R. None when R could still change it:
    // the path climbs from `self` or `super` through nothing but `super`, and a member
    // may go on climbing (`pub use super::{super::a::B}`).
    SharedText start;
};

// The `start` of a group whose path is `path` (see GroupStart).
std::optional<std::string> settled_start(std::string_view path, std::string_view package_name,
                                         std::string_view module_path, std::string_view file_module, bool names_crate) {
    if (names_crate) return std::string(path);
    const std::size_t sep = path.find("::");
    const std::string_view head = path.substr(0, sep);
    if (head == "self" || head == "super") {
        const std::vector<std::string_view> segs = split_path(path);
        std::size_t i = head == "self" ? 1 : 0;
        while (i < segs.size() && segs[i] == "super") ++i;
        if (i == segs.size()) return std::nullopt;
    }
    if (head == "crate" || head == "self" || head == "super" || sep != std::string_view::npos) {
        return resolve_source_module_path(path, package_name, module_path, file_module, false);
    }
    // A single name followed by more is a module of the package, as every path of
    // several segments not starting at the crate is.
    if (path == package_name) return std::string(path);
    std::string out(package_name);
    out += "::";
    out.append(path);
    return out;
}

}  // namespace

FileReExports read_file_re_exports(std::string_view package_name, const fs::path& source_dir, const fs::path& file,
                                   std::string_view source, const ParsedRust& parsed,
                                   const std::unordered_set<std::string>& crate_names) {
    FileReExports out;
    // A file without a tree, or one wholly in error, is read from its text alone;
    // regions in error of a tree contribute nothing, the items around them count.
    const bool text_alone = !parsed.tree || ts_node_is_error(parsed.root());
    const RustSyntax& s = rust_syntax();
    const std::string relative = relative_text(file, source_dir);
    out.module_path = std::string(package_name) + "::" + path_to_module_name(relative);
    const std::string& module_path = out.module_path;
    const std::string real_module = file_module_path(package_name, relative);
    const auto declared = text_alone ? declared_module_names_in_text(source) : declared_module_names(parsed, source);
    // Whether a source text begins with another crate's name: a module the file
    // declares shadows a crate of the same name.
    const auto names_crate = [&](std::string_view src) {
        const std::string_view head = src.substr(0, src.find("::"));
        if (head == package_name || head == "crate" || head == "self" || head == "super") return false;
        if (declared.count(head) > 0 || crate_names.empty()) return false;
        const std::string name(head);
        return crate_names.count(name) > 0 || crate_names.count(replace_all(name, "_", "-")) > 0;
    };
    const auto value_of = [](std::string text) {
        return ReExportValue{std::make_shared<const std::string>(std::move(text)), {}};
    };
    // The entries of one path text written whole.
    const auto add_whole = [&](std::string_view text_view) {
        while (text_view.starts_with("::")) text_view.remove_prefix(2);
        if (text_view.empty()) return;
        const std::size_t last = text_view.rfind("::");
        if (last == std::string_view::npos) {
            out.items.emplace_back(std::string(text_view), value_of(resolve_source_module_path(
                                                               text_view, package_name, module_path, real_module)));
            return;
        }
        const std::string_view exported = text_view.substr(last + 2);
        const std::string_view source_text = text_view.substr(0, last);
        if (starts_with_lowercase(exported)) {
            out.modules.emplace_back(std::string(exported),
                                     value_of(resolve_source_module_path(text_view, package_name, module_path,
                                                                         real_module, names_crate(text_view))));
        }
        out.items.emplace_back(std::string(exported), value_of(resolve_source_module_path(
                                                          source_text, package_name, module_path, real_module,
                                                          source_text != exported && names_crate(source_text))));
    };
    const bool clean_package = package_name.find(':') == std::string_view::npos;

    UseTexts texts;
    std::vector<GroupStart> groups;
    std::string whole;
    // Reads the group of `prefix` whole, from its path written out.
    const auto read_whole = [&](UseTexts::Prefix prefix) {
        GroupStart& group = groups[prefix];
        texts.write_prefix(prefix, group.path);
        std::size_t lead = 0;
        while (std::string_view(group.path).substr(lead).starts_with("::")) lead += 2;
        group.path.erase(0, lead);
        group.clean = clean_package && clean_separators(group.path);
        if (group.clean) {
            group.names_crate = names_crate(group.path);
            group.exact = shared_text(
                resolve_source_module_path(group.path, package_name, module_path, real_module, group.names_crate));
            if (auto start = settled_start(group.path, package_name, module_path, real_module, group.names_crate)) {
                group.start = shared_text(std::move(*start));
            }
        }
    };
    // Reads the group of `prefix` on from the group around it, `outer`, when that
    // one's start is settled and the prefix's own text ("::" and plain segments)
    // is clean: the path is then the outer path, "::" and more, which resolves to
    // the outer start followed by the same, both for the group's start and for
    // the group's path itself. The start is written after the outer one in its
    // text while nothing follows it there yet. False, reading nothing, otherwise.
    const auto read_nested = [&](UseTexts::Prefix prefix, const GroupStart& outer) {
        const std::string_view own = texts.prefix_own(prefix);
        if (!outer.clean || !outer.start || !own.starts_with("::") || !clean_separators(own.substr(2))) return false;
        GroupStart& group = groups[prefix];
        SharedText start = outer.start;
        if (start.text->size() != start.size) start = shared_text(std::string(outer.start.view()));
        start.text->append(own);
        start.size += own.size();
        group.nested = true;
        group.clean = true;
        group.names_crate = outer.names_crate;
        group.exact = start;
        group.start = std::move(start);
        return true;
    };
    // Reads the group of `prefix`, and first every group around it not read yet,
    // outermost first: groups nest as deep as the source writes them.
    std::vector<UseTexts::Prefix> chain;
    const auto read_group = [&](UseTexts::Prefix prefix) {
        chain.clear();
        for (UseTexts::Prefix at = prefix; at != UseTexts::kNoPrefix && !groups[at].read; at = texts.parent(at)) {
            chain.push_back(at);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const UseTexts::Prefix outer = texts.parent(*it);
            groups[*it].read = true;
            if (outer == UseTexts::kNoPrefix || !read_nested(*it, groups[outer])) read_whole(*it);
        }
    };
    // The entries of the re-export whose paths `texts` holds.
    const auto read_declaration = [&] {
        groups.assign(texts.prefix_count() + 1, GroupStart{});
        // The members of a group are resolved from what their group's path
        // resolves to, followed by their own text: a group of thousands of
        // members under a long path writes and resolves that path once.
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string_view own = texts.own(i);
            const UseTexts::Prefix prefix = texts.prefix(i);
            if (prefix == UseTexts::kNoPrefix) {
                add_whole(own);
                continue;
            }
            GroupStart& group = groups[prefix];
            if (!group.read) read_group(prefix);
            // The member's own text, "::" and its segments.
            const bool clean_member = own.size() > 2 && own.starts_with("::") && clean_separators(own.substr(2));
            const std::size_t last = own.rfind("::");
            const std::string_view exported = own.substr(last + 2);
            const std::string_view middle = own.substr(0, last);
            const bool lowercase = starts_with_lowercase(exported);
            const bool one_name = middle.empty();
            if (!group.clean || !clean_member || (!one_name && !group.start) || (lowercase && !group.start) ||
                (one_name && !group.nested && group.path == exported)) {
                texts.write_whole(i, whole);
                add_whole(whole);
                continue;
            }
            const auto value = [](const SharedText& head, std::string_view tail) {
                return ReExportValue{head.text, std::string(tail), head.size};
            };
            if (lowercase) out.modules.emplace_back(std::string(exported), value(group.start, own));
            if (one_name) {
                out.items.emplace_back(std::string(exported), value(group.exact, {}));
            } else {
                out.items.emplace_back(std::string(exported), value(group.start, middle));
            }
        }
    };
    if (text_alone) {
        // The `use` items of the top level with plain `pub`, read from the tokens.
        struct Sink : RustTextSink {
            UseTexts& texts;
            const std::function<void()>& read;
            Sink(UseTexts& t, const std::function<void()>& r) : texts(t), read(r) {}
            void use_declaration(std::string_view tree, std::size_t, std::size_t, std::uint32_t, std::uint32_t,
                                 bool exported) override {
                if (!exported) return;
                texts.clear();
                flatten_use_text(tree, texts);
                read();
            }
            void path(const std::vector<std::string_view>&, std::size_t, std::uint32_t, std::uint32_t) override {}
            void enter_module(std::string_view) override {}
            void leave_module() override {}
        };
        const std::function<void()> read = read_declaration;
        Sink sink(texts, read);
        read_rust_text(source, 0, static_cast<std::uint32_t>(std::min<std::size_t>(source.size(), UINT32_MAX)), 1,
                       sink);
        return out;
    }
    std::vector<TSNode> body_items;
    for (const TSNode item : parsed.items) {
        const TSSymbol sym = ts_node_symbol(item);
        if (sym == s.use_declaration && has_plain_pub(item, source)) {
            const TSNode argument = ts_node_child_by_field_id(item, s.f_argument);
            if (ts_node_is_null(argument)) continue;
            texts.clear();
            extract_use_paths_from_tree(argument, source, texts);
            read_declaration();
        } else if (sym == s.mod_item && has_plain_pub(item, source)) {
            const TSNode body = ts_node_child_by_field_id(item, s.f_body);
            if (ts_node_is_null(body)) continue;
            const std::string_view mod_name = field_text(item, s.f_name, source);
            body_items.clear();
            node_children(body, body_items);
            for (const TSNode inner : body_items) {
                if (ts_node_symbol(inner) != s.use_declaration || !has_plain_pub(inner, source)) continue;
                const TSNode argument = ts_node_child_by_field_id(inner, s.f_argument);
                if (ts_node_is_null(argument)) continue;
                if (auto glob = extract_glob_source_path(argument, source)) {
                    out.modules.emplace_back(std::string(mod_name),
                                             value_of(resolve_source_module_path(*glob, package_name, module_path,
                                                                                 real_module, names_crate(*glob))));
                }
            }
        }
    }
    return out;
}

PackageReExports build_package_re_exports(std::string_view package_name, const fs::path& package_dir,
                                          const ScanConfig& config, const fs::path& exclusion_root,
                                          const fs::path& canonical_scan_root,
                                          const std::unordered_set<std::string>& crate_names) {
    PackageReExports maps;
    const std::optional<fs::path> source_dir = find_source_directory(package_dir);
    if (!source_dir) return maps;
    const std::vector<fs::path> files =
        package_source_files(*source_dir, config, exclusion_root, canonical_scan_root).files;
    // Each file is read and parsed on the shared pool; the entries are then
    // inserted in walk order, so that the maps do not depend on timing.
    auto per_file = parallel_map(files, [&](const fs::path& file) {
        const treesitter::ParsingFile parsing(file);
        auto text = read_text_file(file);
        if (!text || !may_hold_pub_use(text.value())) return FileReExports{};
        return read_within_passes(text.value(), parse_rust(text.value()), [&](const ParsedRust& parsed) {
            return read_file_re_exports(package_name, *source_dir, file, text.value(), parsed, crate_names);
        });
    });
    for (FileReExports& exports : per_file) std::move(exports).add_to(maps);
    return maps;
}

std::optional<std::string> extract_glob_source_path(TSNode tree, std::string_view source) {
    const RustSyntax& s = rust_syntax();
    // Follows the first glob down the tree; the prefixes met on the way are joined
    // in front of it. Iterative, since groups nest as deep as the source writes.
    struct Frame {
        TSNode node;
        std::size_t prefix_len;  // segments of `prefix` that belong to this frame's ancestors
    };
    std::vector<std::string_view> prefix;
    std::vector<Frame> stack{{tree, 0}};
    std::vector<std::string_view> segments;
    std::vector<TSNode> children;
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        prefix.resize(frame.prefix_len);
        const TSSymbol sym = ts_node_symbol(frame.node);
        if (sym == s.use_wildcard) {
            segments.clear();
            if (ts_node_named_child_count(frame.node) > 0) {
                const TSNode path = ts_node_named_child(frame.node, 0);
                const TSSymbol ps = ts_node_symbol(path);
                if (ps != s.line_comment && ps != s.block_comment) path_segments(path, source, segments);
            }
            if (segments.empty()) continue;  // a glob standing alone names nothing
            std::string out;
            for (std::string_view seg : prefix) {
                out.append(seg);
                out += "::";
            }
            for (std::size_t i = 0; i < segments.size(); ++i) {
                if (i > 0) out += "::";
                out.append(segments[i]);
            }
            return out;
        }
        if (sym == s.scoped_use_list) {
            const TSNode path = ts_node_child_by_field_id(frame.node, s.f_path);
            const TSNode list = ts_node_child_by_field_id(frame.node, s.f_list);
            if (ts_node_is_null(list)) continue;
            if (!ts_node_is_null(path)) path_segments(path, source, prefix);
            stack.push_back(Frame{list, prefix.size()});
            continue;
        }
        if (sym == s.use_list) {
            children.clear();
            node_children(frame.node, children);
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if (!ts_node_is_named(*it)) continue;
                stack.push_back(Frame{*it, prefix.size()});
            }
        }
        // Names, renames and plain paths hold no glob.
    }
    return std::nullopt;
}

std::string resolve_source_module_path(std::string_view source_text, std::string_view package_name,
                                       std::string_view module_path, std::string_view file_module, bool names_crate) {
    if (names_crate) return std::string(source_text);
    std::vector<std::string_view> segs = split_path(source_text);
    const std::string package(package_name);
    if (segs.front() == "crate") {
        // `crate` and `crate::x`: the crate root is the package itself.
        std::vector<std::string_view> out{package_name};
        out.insert(out.end(), segs.begin() + 1, segs.end());
        return join_path(out);
    }
    if (segs.front() == "self" || segs.front() == "super") {
        // Relative to the module the file really is, one level up per `super`,
        // never above the crate root.
        std::vector<std::string_view> out = split_path(file_module);
        std::size_t i = 0;
        if (segs[0] == "self") i = 1;
        while (i < segs.size() && segs[i] == "super") {
            if (out.size() > 1) out.pop_back();
            ++i;
        }
        out.insert(out.end(), segs.begin() + static_cast<std::ptrdiff_t>(i), segs.end());
        return join_path(out);
    }
    if (source_text.find("::") != std::string_view::npos) {
        if (source_text.size() > package.size() + 2 && source_text.starts_with(package) &&
            source_text.substr(package.size(), 2) == "::") {
            return std::string(source_text);
        }
        return package + "::" + std::string(source_text);
    }
    // A single name: a module of the crate root when written in lib.rs, otherwise
    // a submodule of the file's module.
    const std::vector<std::string_view> m = split_path(module_path);
    if (m.size() >= 2 && m[1] == "lib") return package + "::" + std::string(source_text);
    return std::string(module_path) + "::" + std::string(source_text);
}

std::string resolve_module_re_exports(std::string_view path, std::string_view package_name,
                                      const ReExportMap& modules) {
    // Every key tried below has the second part as its name.
    const std::size_t first_sep = path.find("::");
    if (first_sep == std::string_view::npos) return std::string(path);
    const std::size_t second_end = path.find("::", first_sep + 2);
    const std::string_view second = path.substr(first_sep + 2, second_end - (first_sep + 2));
    if (!modules.has_name(second)) return std::string(path);
    const std::string_view a = path.substr(0, first_sep);
    const std::string_view b = second;
    // The parts past the second follow the value as the path writes them.
    const std::string_view rest = second_end == std::string_view::npos ? std::string_view() : path.substr(second_end);
    const auto rebuild = [&](const ReExportValue* v) {
        std::string out;
        out.reserve(v->size() + rest.size());
        out.append(v->head_text());
        out.append(v->tail);
        out.append(rest);
        return out;
    };
    if (const ReExportValue* v = modules.find(std::string(a) + "::lib", b)) return rebuild(v);
    if (a == package_name) return std::string(path);
    if (a.find('_') != std::string_view::npos) {
        if (const ReExportValue* v = modules.find(replace_all(a, "_", "-") + "::lib", b)) return rebuild(v);
    }
    if (a.find('-') != std::string_view::npos) {
        if (const ReExportValue* v = modules.find(replace_all(a, "-", "_") + "::lib", b)) return rebuild(v);
    }
    return std::string(path);
}

const ReExportValue* find_item_re_export(std::string_view x_head, std::string_view x_tail, std::string_view y,
                                         std::string_view package_name, std::string_view current_path,
                                         const ReExportMap& items) {
    // Every key tried below has the last part as its name.
    if (!items.has_name(y)) return nullptr;
    // Every key tried below but the crate root's holds x as its module path: whole,
    // with "::lib" after it, or with a '_' and '-' traded in its first part. When x
    // alone is longer than any key's module path, none of them is looked up.
    const std::size_t x_size = x_head.size() + x_tail.size();
    const bool x_fits = items.may_hold_module_path(x_size);
    std::string x_whole;
    std::string_view x = x_head;
    if (!x_tail.empty() && (x_fits || x_size == package_name.size())) {
        x_whole.reserve(x_size);
        x_whole.append(x_head);
        x_whole.append(x_tail);
        x = x_whole;
    }
    if (x_fits) {
        if (const ReExportValue* v = items.find(x, y)) return v;
        if (const ReExportValue* v = items.find(std::string(x) + "::lib", y)) return v;
    }
    const std::string package(package_name);
    if (current_path == package + "::lib" || current_path == package + "::main" ||
        (x_size == package_name.size() && x == package_name)) {
        if (const ReExportValue* v = items.find(package + "::lib", y)) return v;
    }
    if (!x_fits) return nullptr;
    const std::size_t first = x.find("::");
    if (first != std::string_view::npos) {
        const std::string_view h = x.substr(0, first);
        const std::string_view r = x.substr(first + 2);
        const auto try_head = [&](const std::string& head) -> const ReExportValue* {
            const std::string base = head + "::" + std::string(r);
            if (const ReExportValue* v = items.find(base, y)) return v;
            return items.find(base + "::lib", y);
        };
        if (h.find('_') != std::string_view::npos) {
            if (const ReExportValue* v = try_head(replace_all(h, "_", "-"))) return v;
        }
        if (h.find('-') != std::string_view::npos) {
            if (const ReExportValue* v = try_head(replace_all(h, "-", "_"))) return v;
        }
    } else {
        // A crate root named the way Rust code writes it (my_pkg for the package
        // my-pkg, or the reverse) reaches that package's crate-root re-exports.
        if (x.find('_') != std::string_view::npos) {
            if (const ReExportValue* v = items.find(replace_all(x, "_", "-") + "::lib", y)) return v;
        }
        if (x.find('-') != std::string_view::npos) {
            if (const ReExportValue* v = items.find(replace_all(x, "-", "_") + "::lib", y)) return v;
        }
    }
    return nullptr;
}

std::string resolve_re_export(std::string_view path, std::string_view package_name, std::string_view current_path,
                              const ReExportMap& items) {
    const std::size_t last = path.rfind("::");
    if (last == std::string_view::npos) return std::string(path);
    const std::string_view y = path.substr(last + 2);
    const ReExportValue* v = find_item_re_export(path.substr(0, last), {}, y, package_name, current_path, items);
    if (v == nullptr) return std::string(path);
    std::string out;
    out.reserve(v->size() + 2 + y.size());
    out.append(v->head_text());
    out.append(v->tail);
    out += "::";
    out.append(y);
    return out;
}

}  // namespace quillmesh::scanner::rust
