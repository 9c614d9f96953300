/*
 * Turns a flat list of parsed class files into nested package blocks and completes the unit that
 * holds them. build_package_tree groups the files by package, finds or creates one block per
 * level, moves the Class blocks in, and lets bubble_up_loc total the lines. complete_unit expects
 * children whose counts are already rolled up, sums them, and lifts the references found below to
 * the unit. An import's owner is found either by declared package, through PackageOwners, or by a
 * unit name among its segments.
 */
#include "scanner/class_tree.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <utf8proc.h>

#include "core/ascii.hpp"
#include "core/block_walk.hpp"
#include "core/json_parser.hpp"
#include "core/utf8.hpp"
#include "scanner/text.hpp"

namespace quillmesh::scanner {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;

namespace {

// Gives at least one segment: "" yields one empty view and "a..b" yields "a", "", "b". The views
// point into `text`, so its buffer must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// The levels of a package in the tree: one per segment, but never more than
// `core::kMaxNestingDepth`; the segments beyond the last level stay in its name
// ("a.b" as one name). Each level's path repeats every segment above it, so a
// package clause of 24,000 segments (48 KB) once made a tree of gigabytes.
std::vector<std::string_view> package_levels(std::string_view package) {
    std::vector<std::string_view> levels = split_dots(package);
    if (levels.size() > core::kMaxNestingDepth) {
        // The last kept view is widened in place to the end of the package, which works because
        // every view points into that one buffer. With a bound of 2, "a.b.c" would give "a" and
        // "b.c".
        const char* last = levels[core::kMaxNestingDepth - 1].data();
        levels[core::kMaxNestingDepth - 1] =
            std::string_view(last, static_cast<std::size_t>(package.data() + package.size() - last));
        levels.resize(core::kMaxNestingDepth);
    }
    return levels;
}

// The pointer refers to an element of `children` and is valid only until that vector grows.
BuildingBlock* find_child(std::vector<BuildingBlock>& children, std::string_view name) {
    for (BuildingBlock& child : children) {
        if (child.name == name) return &child;
    }
    return nullptr;
}

}  // namespace

std::string class_block_name(const fs::path& file) {
    const std::string stem = file.stem().string();
    if (stem.empty() || !core::is_valid_utf8(stem)) return "unknown";
    return stem;
}

std::uint64_t calculate_file_loc(std::string_view text) {
    bool in_block = false;
    std::uint64_t count = 0;
    for (std::string_view line : split_lines(text)) {
        const std::string_view t = core::trim_ascii_space(line);
        if (in_block) {
            in_block = t.find("*/") == std::string_view::npos;
            continue;
        }
        // Too short to hold a comment marker: an empty line adds 0, a lone "}" adds 1.
        if (t.size() < 2) {
            count += t.size();
            continue;
        }
        if (t.starts_with("/*")) {
            in_block = t.find("*/") == std::string_view::npos;
            continue;
        }
        if (!t.starts_with("//")) ++count;
    }
    return count;
}

bool starts_with_uppercase(std::string_view text) {
    if (text.empty()) return false;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    utf8proc_int32_t cp = 0;
    // Decodes just the first character; a malformed sequence gives a negative result and so counts
    // as not upper case.
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                    static_cast<utf8proc_ssize_t>(text.size()), &cp);
    return n > 0 && utf8proc_isupper(cp);
}

std::string import_item(std::string_view import) {
    const std::size_t dot = import.rfind('.');
    // A name without a dot has no item, even a capitalised one: "a.Foo" gives "Foo", "Foo" gives
    // nothing.
    if (dot == std::string_view::npos) return {};
    const std::string_view last = import.substr(dot + 1);
    return starts_with_uppercase(last) ? std::string(last) : std::string();
}

std::string join_block_path(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    std::string out(a);
    out += '/';
    out += b;
    return out;
}

std::vector<BuildingBlock> build_package_tree(std::vector<ClassFile> files, core::Language language,
                                              std::string_view top_path) {
    // Ordered by package name so the tree does not depend on file order.
    std::map<std::string, std::vector<BuildingBlock>> groups;
    for (ClassFile& file : files) {
        groups[std::move(file.package)].push_back(std::move(file.block));
    }

    std::vector<BuildingBlock> top;
    for (auto& [package, classes] : groups) {
        std::stable_sort(classes.begin(), classes.end(),
                         [](const BuildingBlock& a, const BuildingBlock& b) { return a.name < b.name; });
        std::vector<BuildingBlock>* level = &top;
        std::string path(top_path);
        BuildingBlock* holder = nullptr;
        // Each package starts again from the top and reuses the levels it shares: after com.acme,
        // the package com.acme.util finds com and acme and creates only util. There is at least
        // one level even for an empty package, so `holder` is set when the loop ends.
        for (std::string_view segment : package_levels(package)) {
            path = join_block_path(path, segment);
            BuildingBlock* child = find_child(*level, segment);
            if (child == nullptr) {
                level->push_back(
                    BuildingBlock::with_path(std::string(segment), path, BuildingBlockKind::Package, language));
                // Taken after the push, which may have moved the siblings. `holder` and `level`
                // stay valid on the way down because only the vector at the current level grows,
                // not those above it.
                child = &level->back();
            }
            holder = child;
            level = &child->children;
        }
        for (BuildingBlock& block : classes) {
            block.path = join_block_path(holder->path, block.name);
            holder->children.push_back(std::move(block));
        }
    }
    // Order by full package name is not order by first segment: "a$b" sorts before "a.c" because
    // '$' precedes '.', yet the block "a" belongs before "a$b".
    std::stable_sort(top.begin(), top.end(),
                     [](const BuildingBlock& a, const BuildingBlock& b) { return a.name < b.name; });
    for (BuildingBlock& block : top) bubble_up_loc(block);
    return top;
}

void bubble_up_loc(BuildingBlock& block) {
    // Children before parents: the pre-order of the walk, taken backwards.
    std::vector<BuildingBlock*> order;
    core::walk_blocks(std::span<BuildingBlock>(&block, 1), [&](BuildingBlock& current) { order.push_back(&current); });
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        BuildingBlock& current = **it;
        if (current.children.empty()) continue;
        // The block's own count is part of the sum, so a second run over the same tree would add
        // the children again.
        std::uint64_t sum = current.loc.value_or(0);
        for (const BuildingBlock& child : current.children) sum += child.loc.value_or(0);
        current.loc = sum;
    }
}

void complete_unit(BuildingBlock& unit, std::vector<BuildingBlock> children) {
    unit.children = std::move(children);
    // Only direct children are summed, and the unit's previous loc is dropped rather than added
    // to.
    std::uint64_t loc = 0;
    for (const BuildingBlock& child : unit.children) loc += child.loc.value_or(0);
    unit.loc = loc;

    std::set<std::string, std::less<>> present;
    for (const core::DependencyReference& reference : unit.dependencies) present.insert(reference.package);
    core::walk_blocks(std::span<const BuildingBlock>(unit.children), [&](const BuildingBlock& block) {
        for (const core::DependencyReference& reference : block.dependencies) {
            if (reference.package.empty() || reference.package == unit.name) continue;
            if (present.insert(reference.package).second) {
                // Appending during the walk is fine because the walk covers unit.children, not
                // unit.dependencies.
                unit.dependencies.push_back(core::DependencyReference::external(reference.package, reference.package));
            }
        }
    });
}

std::optional<std::string> owner_by_unit_name(std::string_view dotted, const std::vector<std::string>& unit_names) {
    // Called for every import no package claims: the segments are looked at in place.
    for (const std::string& unit : unit_names) {
        // Units form the outer loop, so their order decides and not the segment's position: for
        // "lib.util.X" with units util, lib the answer is util.
        for (std::size_t start = 0;;) {
            const std::size_t dot = dotted.find('.', start);
            if (dotted.substr(start, dot == std::string_view::npos ? dot : dot - start) == unit) return unit;
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
    }
    return std::nullopt;
}

void PackageOwners::declare(std::string_view package, std::string_view unit) {
    if (package.empty() || owners_.find(package) != owners_.end()) return;
    owners_.emplace(std::string(package), std::string(unit));
}

std::optional<std::string> PackageOwners::owner_of(std::string_view name) const {
    std::string_view candidate = name;
    while (true) {
        // The full name is tried first, then one segment is cut from the end each round, so the
        // longest declared package wins. com.acme.coreutils.X tries com.acme.coreutils, com.acme
        // and com, and never com.acme.core.
        auto it = owners_.find(candidate);
        if (it != owners_.end()) return it->second;
        const std::size_t dot = candidate.rfind('.');
        if (dot == std::string_view::npos) return std::nullopt;
        candidate = candidate.substr(0, dot);
    }
}

}  // namespace quillmesh::scanner
