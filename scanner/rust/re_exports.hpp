#pragma once

// Re-export maps: a crate that writes `pub use inner::Thing;` in its root lets other
// code say `pkg::Thing`. The maps record such declarations per package so that
// references can be rewritten to the module where the item really lives.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "scanner/contract.hpp"
#include "scanner/rust/rust_syntax.hpp"

namespace quillmesh::scanner::rust {

// The text a re-export stands for: a head, shared by the entries of one group
// (`pub use a::b::{C, D}` gives C and D the same one), followed by the entry's own
// tail. A group of thousands of members under a long path keeps that path once.
// The head is the first `head_size` bytes of its text (all of them by default):
// groups nested level inside level share one text, each level's head running on
// from the one around it, so that deep nesting keeps its path once as well.
struct ReExportValue {
    std::shared_ptr<const std::string> head;  // none for an empty head
    std::string tail;
    std::size_t head_size = std::string::npos;

    std::string_view head_text() const {
        return head ? std::string_view(*head).substr(0, head_size) : std::string_view();
    }
    std::size_t size() const { return head_text().size() + tail.size(); }
    // The text whole.
    std::string text() const;
};

// Map from a re-export key (module path, exported name) to a value. The module path
// of a key always has two segments: package name and the file's module name.
class ReExportMap {
public:
    void insert(std::string_view module_path, std::string_view name, ReExportValue value);
    void insert(std::string_view module_path, std::string_view name, std::string value);
    const ReExportValue* find(std::string_view module_path, std::string_view name) const;
    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    // Whether any key has this exported name. Most path texts end in a name that
    // nothing re-exports, and every lookup for them can be skipped.
    bool has_name(std::string_view name) const;
    // Whether a key's module path may be this long: a lookup for a longer one, as a
    // long path of a generated file gives, cannot find anything and need not be made.
    bool may_hold_module_path(std::size_t size) const { return size <= longest_module_path_; }

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    static std::string key(std::string_view module_path, std::string_view name);
    std::unordered_map<std::string, ReExportValue> map_;
    std::unordered_set<std::string, NameHash, std::equal_to<>> names_;
    std::size_t longest_module_path_ = 0;
};

struct PackageReExports {
    ReExportMap items;    // key -> module the item is taken from
    ReExportMap modules;  // key -> the full module path the name stands for
};

// The entries one file contributes, in the order it writes them: each (exported
// name, value) under the file's key module path.
struct FileReExports {
    std::string module_path;
    std::vector<std::pair<std::string, ReExportValue>> items;
    std::vector<std::pair<std::string, ReExportValue>> modules;
    void add_to(PackageReExports& maps) &&;
    void add_to(PackageReExports& maps) const&;
};

// The .rs files below a package's source directory, in walk order. Ignore entries
// are matched below `exclusion_root` (the scan root), as in every other walk of the
// scan; a linked file or folder resolving outside `canonical_scan_root` is left out.
struct PackageSourceFiles {
    std::vector<std::filesystem::path> files;
    bool links = false;  // a link was met below the source directory
};
PackageSourceFiles package_source_files(const std::filesystem::path& source_dir, const ScanConfig& config,
                                        const std::filesystem::path& exclusion_root,
                                        const std::filesystem::path& canonical_scan_root);

// Whether the text may hold a `pub use` (`pub`, blanks, then `use` or a comment).
// Files without one cannot contribute to the maps and need not be parsed for them.
bool may_hold_pub_use(std::string_view text);

// The plain `pub use` declarations of one parsed file of a package (see
// `build_package_re_exports` for `crate_names`). A file whose root is in error
// contributes nothing.
FileReExports read_file_re_exports(std::string_view package_name, const std::filesystem::path& source_dir,
                                   const std::filesystem::path& file, std::string_view source, const ParsedRust& parsed,
                                   const std::unordered_set<std::string>& crate_names);

// The re-export maps of one package on its own: the plain `pub use` declarations of
// every .rs file below its source directory, in walk order. (The scan reads every
// package's files in one pass, with the same pieces as above.) Never fails: unreadable and
// unparsable files contribute nothing. `crate_names` are the crates a
// re-export's source may begin with (workspace packages and manifest
// dependencies): `pub use other::Z;` takes Z from the crate other, unless the file
// declares a module of that name.
PackageReExports build_package_re_exports(std::string_view package_name, const std::filesystem::path& package_dir,
                                          const ScanConfig& config, const std::filesystem::path& exclusion_root,
                                          const std::filesystem::path& canonical_scan_root,
                                          const std::unordered_set<std::string>& crate_names = {});

// The module path named by the first glob of a `use` tree (`a::b::*` gives a::b).
std::optional<std::string> extract_glob_source_path(TSNode tree, std::string_view source);

// The full module path (starting with a package name) that a re-export's source
// text stands for. `module_path` is the key's module path (package::file module);
// `file_module` is the module the file really is (package for a crate root,
// package::a::b for src/a/b.rs), against which `self` and `super` resolve. When
// `names_crate`, the source's first segment is another crate and the text is kept.
std::string resolve_source_module_path(std::string_view source_text, std::string_view package_name,
                                       std::string_view module_path, std::string_view file_module,
                                       bool names_crate = false);

// Rewrites a path text through the crate-root entries of the module map.
std::string resolve_module_re_exports(std::string_view path, std::string_view package_name, const ReExportMap& modules);

// The item map's entry that the path `x::y` is rewritten through (one step, never
// chained), `x` given in two pieces, written one after the other; none when the path
// stays as it is. The path then becomes the value, "::" and `y`.
const ReExportValue* find_item_re_export(std::string_view x_head, std::string_view x_tail, std::string_view y,
                                         std::string_view package_name, std::string_view current_path,
                                         const ReExportMap& items);

// Rewrites a path text through the item map (one step, never chained).
std::string resolve_re_export(std::string_view path, std::string_view package_name, std::string_view current_path,
                              const ReExportMap& items);

}  // namespace quillmesh::scanner::rust
