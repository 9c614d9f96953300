#pragma once

// The module trees of PHP packages: the directories their PSR-4 mappings name,
// one Module per subdirectory and per .php file, with the file's `use` clauses
// resolved to workspace packages, PSR-4 namespaces or outside packages.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/workspace.hpp"
#include "scanner/contract.hpp"
#include "scanner/php/package_finder.hpp"

namespace quillmesh::scanner::php {

// Namespace prefix -> its mapped directories relative to the package directory, as
// '/'-joined text ("" for the package directory), in mapping order. Looked up by
// views of one clause's prefix text.
using NamespaceDirectoryMap = std::map<std::string, std::vector<std::string>, std::less<>>;

// The kinds of the paths a scan looked at (regular file, directory, nothing), each
// asked of the file system once: many files name the same classes, and a generated
// file can name hundreds of thousands. Safe to share between threads.
class PathKinds {
public:
    PathKinds();
    ~PathKinds();
    PathKinds(const PathKinds&) = delete;
    PathKinds& operator=(const PathKinds&) = delete;
    std::filesystem::file_type kind(const std::filesystem::path& path);
    // The same, for a path written out as text.
    std::filesystem::file_type kind(std::string_view path);
    // Whether the folder `folder` names holds nothing: it is missing, no folder, or
    // too long a path to open, so that no path below it is anything and it is no
    // directory itself. Told by the folder's listing, the one `kind` looks names of
    // the folder up in.
    bool holds_nothing(std::string_view folder);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What resolving a use clause needs; shared read-only by all files of a scan.
struct ResolveContext {
    std::string package_name;
    std::vector<std::string> unit_names;
    // Every package's namespace map, by package name (the own package included).
    std::map<std::string, NamespaceDirectoryMap> namespaces;
    // Every package's directory, by package name. When empty, mapped namespaces are
    // taken as they are, without looking for the class on disk.
    std::map<std::string, std::filesystem::path> directories;
    // The kinds of the paths looked up below `directories`; asked of the file system
    // each time when null.
    std::shared_ptr<PathKinds> path_kinds;
    std::vector<std::string> outside_packages;
    // The most segments of any key of `namespaces`, worked out once for a scan;
    // worked out for each clause when unset.
    std::optional<std::size_t> deepest_namespace;
};

// The most segments of any namespace key of the context (0 when only the empty
// prefix, or nothing, is mapped).
std::size_t deepest_namespace(const ResolveContext& context);

// Fills in the module trees of the packages, in parallel, and returns the blocks.
Result<std::vector<core::BuildingBlock>> scan_workspace_modules(std::vector<PhpPackage> packages,
                                                                const std::filesystem::path& root,
                                                                const ScanConfig& config);

// Resolves one clause text (App\Models\User) of a file in namespace `file_namespace`.
// `imports_function` marks the function and const forms (use function A\b), whose
// last segment names no class file. A clause naming no class of the workspace names
// an outside one: of the outside package whose vendor its text holds, else of
// "unknown". Nothing only for a clause without segments.
std::optional<core::DependencyReference> resolve_use_clause(std::string_view clause, std::string_view file_namespace,
                                                            const ResolveContext& context,
                                                            bool imports_function = false);

// Resolves the members of one group under `prefix` (App\\Models\\, its members one
// or more segments each) as resolve_use_clause resolves each clause written out
// whole, the module path cut to `path_bound` as cut_shared_text cuts it. What comes
// from the prefix alone is worked out once: the namespaces it falls under, their
// folders and module paths, and the rules decided by its segments. A member then
// costs its own text and the share of path it keeps, however long the prefix: a
// generated group can name a hundred thousand members under a prefix of 60 KiB.
class GroupResolver {
public:
    GroupResolver(std::string prefix, std::string file_namespace, const ResolveContext& context);
    GroupResolver(const GroupResolver&) = delete;
    GroupResolver& operator=(const GroupResolver&) = delete;
    std::optional<core::DependencyReference> resolve(std::string_view member, bool imports_function,
                                                     std::size_t path_bound);

private:
    // A mapped namespace the prefix falls under, in the order they are tried: the
    // longest first, the own package first among equals, each of its folders in
    // mapping order.
    struct Candidate {
        const std::string* package = nullptr;
        std::string path_head;  // the module path before the member's segments, "::" included
        bool looked_on_disk = false;
        std::string folder;  // where the member's segments go below, when looked on disk
        enum class Below : std::uint8_t { Unknown, Nothing, Maybe } below = Below::Unknown;
    };
    bool present(Candidate& candidate, const std::vector<std::string_view>& segments, bool imports_function);

    std::string prefix_;
    std::string file_namespace_;
    const ResolveContext& context_;
    bool whole_ = false;  // each member is resolved written out whole
    std::vector<Candidate> candidates_;
    // The unit named by the prefix's second segment, and the module path before the
    // member's segments; with a one-segment prefix the member names it.
    const std::string* named_unit_ = nullptr;
    std::string unit_head_;
    std::vector<std::pair<const std::string*, std::string>> unit_spellings_;  // unit, kebab_to_pascal(unit)
    bool own_root_ = false;     // the prefix's first segment is the file's root namespace, claimed by no mapping
    std::string whole_head_;    // the prefix's segments "::"-joined, with the "::" before the member's
    Candidate own_root_place_;  // where a member's class lies below the package's folder, with own_root_
    // Outside packages, by the lowered vendor the clause text must hold, and
    // whether the prefix holds it; the prefix's lowered end, for a vendor that
    // runs on into the member.
    std::vector<std::pair<const std::string*, std::string>> vendors_;
    std::vector<bool> vendor_in_prefix_;
    std::string lowered_end_;
    std::string text_;  // the member's place on disk, or its lowered text
};

// The clause texts of every use declaration of a PHP text, grouped forms expanded
// (use App\{A, B\C} gives App\A and App\B\C), with the declaration's line and text.
// The members of a group keep the group's prefix once, among the file's prefixes:
// a long prefix naming thousands of members costs its length once.
struct UseClause {
    std::string text;  // after the prefix, when it has one
    std::uint64_t line = 0;
    std::string statement;
    bool imports_function = false;
    std::uint32_t prefix = 0;  // 0 for none, else 1 + its index in PhpFileFacts::prefixes
    // The most bytes of module path the clause's reference keeps (shared_text_bound):
    // the references of one declaration share its prefix as they share its text
    // (kNoShareBound, no bound, for an ordinary declaration).
    std::size_t path_bound = static_cast<std::size_t>(-1);
};
struct PhpFileFacts {
    std::optional<std::string> namespace_name;
    std::vector<UseClause> clauses;
    std::vector<std::string> prefixes;  // each with the '\' that joins it to its members
    // A clause's whole text (App\B\C), in place of what `out` held.
    void write_text(const UseClause& clause, std::string& out) const {
        out.clear();
        if (clause.prefix != 0) out = prefixes[clause.prefix - 1];
        out += clause.text;
    }
};
PhpFileFacts read_php_file_facts(std::string_view source);

std::string kebab_to_pascal(std::string_view text);

// Adds a module to a list, merging it into a same-named one (children merged the
// same way, line counts added).
void merge_nested_modules(std::vector<core::BuildingBlock>& modules, core::BuildingBlock module);

}  // namespace quillmesh::scanner::php
