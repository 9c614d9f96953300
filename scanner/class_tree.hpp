#pragma once

// The package tree of a build unit whose sources are class files (Java, C#): one
// Class block per source file, grouped under one Package block per segment of the
// file's package or namespace, line counts rolled up, and the unit's dependencies
// extended by every other unit its files reference. Language-neutral: the caller
// reads and parses the files and hands over finished Class blocks.
//
// Also here, because every class-file language needs them alike: the line count of
// a C-family source text, and the owner lookup of an imported name by the packages
// (namespaces) the workspace's units declare.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.hpp"
#include "core/workspace.hpp"

namespace quillmesh::scanner {

// One parsed source file of a unit.
struct ClassFile {
    // Dotted package or namespace; "default" for a file that declares none.
    std::string package;
    // Kind Class, name = the file's stem (`class_block_name`), loc and references
    // set by the caller. Its path is rewritten by the tree.
    core::BuildingBlock block;
};

// The name of a file's Class block: the file name without its last extension;
// "unknown" when there is none or it is not valid UTF-8.
std::string class_block_name(const std::filesystem::path& file);

// Line count of a C-family source: blank lines and comment-only lines ("//", and
// lines inside a block comment opened at the start of a line) do not count.
std::uint64_t calculate_file_loc(std::string_view text);

// The package trees of a group of class files. Top-level Package blocks are
// sorted by name; packages are processed in name order, so a package's classes
// come before the sub-packages created after them; classes of one package are
// sorted by name (stable, so equal stems keep their input order). Every block's
// `path` is final: `top_path` (may be empty) joined with the package segments
// and, for Class blocks, the class name. Line counts are rolled up; dependencies
// of Package blocks stay empty.
std::vector<core::BuildingBlock> build_package_tree(std::vector<ClassFile> files, core::Language language,
                                                    std::string_view top_path);

// Sets every block's loc to its own loc (absent counts 0) plus its children's,
// below and including `block`; leaves keep theirs.
void bubble_up_loc(core::BuildingBlock& block);

// Completes a unit: its children are replaced by `children`, its loc becomes the
// sum of theirs (present, 0 when there are none), and for every other unit that a
// reference anywhere below names (non-empty package other than the unit's own
// name), in order of first occurrence in pre-order, one reference
// external(name, name) is appended unless the unit already has one to that package.
void complete_unit(core::BuildingBlock& unit, std::vector<core::BuildingBlock> children);

// Whether a name starts with an upper-case letter (A to Z, or a character that
// Unicode classes as upper case): the item of an import is its last segment
// only when that names a type.
bool starts_with_uppercase(std::string_view text);

// The last "."-separated segment of an import when it starts with an upper-case
// letter, else the empty text.
std::string import_item(std::string_view import);

// "{a}/{b}", or the other one alone when one of them is empty.
std::string join_block_path(std::string_view a, std::string_view b);

// The first of `unit_names`, in order, that equals one of the segments of a dotted
// name: the owner of an import that no declared package claims (x.lib.Thing gives
// lib). Nothing when no segment names a unit.
std::optional<std::string> owner_by_unit_name(std::string_view dotted, const std::vector<std::string>& unit_names);

// Which unit owns an imported or used name, by the packages (namespaces) the units'
// sources declare. An import belongs to the unit that declares the longest package
// that is a whole-segment prefix of it (com.acme.core owns com.acme.core.Strings,
// never com.acme.coreutils.X); a shared first segment such as com or org claims
// nothing by itself. When several units declare the same package, the first to
// declare it keeps it.
class PackageOwners {
public:
    void declare(std::string_view package, std::string_view unit);
    // The owning unit's name, or nothing.
    std::optional<std::string> owner_of(std::string_view name) const;
    bool empty() const { return owners_.empty(); }
    std::size_t size() const { return owners_.size(); }

private:
    std::map<std::string, std::string, std::less<>> owners_;
};

}  // namespace quillmesh::scanner
