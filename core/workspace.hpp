#pragma once

// The scanned tree: one `Workspace` per scan, made of `BuildingBlock` nodes that
// carry line counts and the `DependencyReference`s their sources declare.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_text.hpp"
#include "core/language.hpp"

namespace quillmesh::core {

class ChunkedText;

enum class BuildingBlockKind : std::uint8_t {
    Workspace = 0,  // groups packages; adds no segment to qualified names
    Package = 1,
    Module = 2,
    Directory = 3,
    Class = 4,
    File = 5,
};

std::string_view kind_name(BuildingBlockKind kind);

struct SourceLocation {
    std::string file;
    std::uint64_t line = 0;  // 1-based
    std::string statement;   // as written in the file, possibly over several lines

    // The statement on one line: runs of white space folded to one blank, trimmed.
    std::string statement_one_line() const;

    bool operator==(const SourceLocation&) const = default;
};

enum class ReferenceScope : std::uint8_t { SamePackage = 0, WorkspacePackage = 1, External = 2 };

using PackageNameSet = std::unordered_set<std::string>;

struct DependencyReference {
    std::string package;                     // as written in the source
    std::optional<std::string> module_path;  // "::"-joined path inside the package
    std::string item;
    std::optional<SourceLocation> location;

    static DependencyReference create(std::string package, std::optional<std::string> module_path, std::string item);
    static DependencyReference external(std::string package, std::string item);
    static DependencyReference with_location(DependencyReference reference, SourceLocation location);

    ReferenceScope classify(std::string_view own_package, const PackageNameSet& workspace_packages) const;

    // The location takes no part in equality.
    bool operator==(const DependencyReference& other) const {
        return package == other.package && module_path == other.module_path && item == other.item;
    }
};

struct BuildingBlock {
    std::string name;
    std::string path;  // relative to the scanned root, '/'-separated once the scan is done
    std::optional<std::uint64_t> loc;
    BuildingBlockKind kind = BuildingBlockKind::Package;
    Language language = Language::Rust;
    std::vector<DependencyReference> dependencies;
    std::vector<BuildingBlock> children;
    // Where the block was read from, relative to the scan root, when `path` names
    // something else: the file of a Java, Kotlin or C# class (whose path follows its
    // package or namespace) and the file or folder of a Python module (whose path is
    // its package's). Empty otherwise. Not part of the scan JSON; a source file given
    // where a block is meant is looked up by it.
    std::string source_path;

    static BuildingBlock create(std::string name, BuildingBlockKind kind, Language language);
    static BuildingBlock with_path(std::string name, std::string path, BuildingBlockKind kind, Language language);
};

struct Workspace {
    std::vector<BuildingBlock> roots;

    // The top-most blocks that are not of kind Workspace, in pre-order.
    std::vector<const BuildingBlock*> packages() const;
    // Appends `block` when it is not a Workspace block, otherwise looks through it.
    static void collect(const BuildingBlock& block, std::vector<const BuildingBlock*>& out);
    // Every package name plus its '-' -> '_' form. Membership tests only.
    PackageNameSet package_names() const;
    // The roots, when there are two or more and all are Workspace blocks with empty paths.
    std::optional<std::vector<const BuildingBlock*>> groups() const;
};

// The block with all its fields but its children (an empty list instead).
BuildingBlock copy_without_children(const BuildingBlock& block);

// Replaces every '-' with '_': package names differing only there are one package.
std::string normalize_package_name(std::string_view name);

// Whether the two names are equal once normalised, compared in place without building
// either normalised form (the comparisons sit on hot paths of large workspaces, so the
// definition is here, where callers can inline it).
inline bool same_package_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] == '-' ? '_' : a[i];
        const char y = b[i] == '-' ? '_' : b[i];
        if (x != y) return false;
    }
    return true;
}

// The workspace's own spelling of a package a reference names: sources may write '_'
// where the package's name has '-'. A later package wins a spelling two share.
class PackageSpellings {
public:
    explicit PackageSpellings(const std::vector<const BuildingBlock*>& packages);

    // The name of the package `referenced` names, or null when no package is spelt so.
    // Points into the workspace, which must outlive this object. Looks up without
    // building a text: it runs once per reference on large workspaces.
    const std::string* find(std::string_view referenced) const;

private:
    // Keys are the packages' own names, hashed and compared with '-' and '_' alike.
    struct FoldedHash {
        std::size_t operator()(std::string_view name) const;
    };
    struct FoldedEqual {
        bool operator()(std::string_view a, std::string_view b) const { return same_package_name(a, b); }
    };
    std::unordered_map<std::string_view, const std::string*, FoldedHash, FoldedEqual> by_key_;
};

// The segments of a "::"-separated path, as views of `text`, scanning left to right:
// "a::b" gives ["a", "b"], "" gives [""], "a::" gives ["a", ""], ":::" gives ["", ":"].
std::vector<std::string_view> split_qualified_name(std::string_view text);
// The same into `out` (cleared first), so that a caller splitting often reuses its buffer.
void split_qualified_name(std::string_view text, std::vector<std::string_view>& out);
// The reverse: the segments joined by "::".
std::string join_qualified_name(const std::vector<std::string>& segments);

// The scan JSON. The value form holds every object's keys in byte order; the text
// forms keep the declared field order.
nlohmann::json to_json_value(const Workspace& workspace);
nlohmann::json to_json_value(const BuildingBlock& block);
nlohmann::json to_json_value(const DependencyReference& reference);
nlohmann::json to_json_value(const SourceLocation& location);
nlohmann::ordered_json to_ordered_json(const Workspace& workspace);
nlohmann::ordered_json to_ordered_json(const BuildingBlock& block);
nlohmann::ordered_json to_ordered_json(const DependencyReference& reference);
nlohmann::ordered_json to_ordered_json(const SourceLocation& location);
std::string to_json_compact(const Workspace& workspace);
// The same text (pretty or compact) in the chunks it was written in, for a caller that
// passes a text of many megabytes on without gathering it into one string first.
ChunkedText to_json_text(const Workspace& workspace, bool pretty);

}  // namespace quillmesh::core
