#include "analysis/endpoints.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "analysis/notes.hpp"
#include "core/block_walk.hpp"
#include "core/json_reader.hpp"
#include "core/utf8.hpp"

namespace quillmesh::analysis {

namespace {

// The components of a '/'-separated path after lexical normalisation, joined again:
// empty and "." components dropped, ".." taking back the component before it (above
// the root of an absolute path there is nothing to take back); an absolute path keeps
// its leading '/'.
std::vector<std::string_view> lexical_components(std::string_view text, bool& absolute) {
    std::vector<std::string_view> components;
    absolute = !text.empty() && text.front() == '/';
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            if (!components.empty() && components.back() != "..") {
                components.pop_back();
            } else if (!absolute) {
                components.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            components.push_back(part);
        }
        start = end + 1;
    }
    return components;
}

std::string joined(const std::vector<std::string_view>& components, std::size_t count, bool absolute) {
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += '/';
        out += components[i];
    }
    return out;
}

std::string lexical_key(std::string_view text) {
    bool absolute = false;
    const std::vector<std::string_view> components = lexical_components(text, absolute);
    return joined(components, components.size(), absolute);
}

std::string normal_name(std::string_view qualified) {
    return core::normalize_package_name(core::join_qualified_name(to_segments(qualified)));
}

// Whether `key` is `place` or lies below it, by whole components.
bool within(std::string_view key, std::string_view place) {
    return key.size() > place.size() && key.starts_with(place) && key[place.size()] == '/';
}

}  // namespace

std::vector<std::string> to_segments(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string_view piece : core::split_qualified_name(text)) {
        const std::string_view trimmed = core::trim_unicode_space(piece);
        if (!trimmed.empty()) out.emplace_back(trimmed);
    }
    return out;
}

BlockIndex::BlockIndex(const core::Workspace& workspace, const std::filesystem::path& directory) {
    const std::string given = directory.string();
    for (const std::string& form : {given, std::filesystem::absolute(directory).string()}) {
        std::string key = lexical_key(form);
        if (!key.empty()) directory_forms_.push_back(std::move(key));
    }
    // The walk hands each block its parent's qualified name and entry.
    struct Parent {
        std::string name;
        std::size_t entry = 0;
        bool any = false;
    };
    for (const core::BuildingBlock* package : workspace.packages()) {
        core::walk_blocks_with(std::span<const core::BuildingBlock>(package, 1), Parent{},
                               [&](const core::BuildingBlock& block, const Parent& parent) {
                                   std::string name = parent.any ? parent.name + "::" + block.name : block.name;
                                   const std::size_t index = entries_.size();
                                   Entry entry{
                                       name, block.path.empty() ? std::string() : relative_key(block.path),
                                       block.source_path.empty() ? std::string() : relative_key(block.source_path),
                                       !block.children.empty()};
                                   normal_names_.emplace(normal_name(name), index);
                                   if (entry.holds_blocks) names_holding_blocks_.insert(normal_name(name));
                                   if (!entry.path.empty()) {
                                       const auto [at, added] = by_place_.emplace(entry.path, index);
                                       // A module whose code lies in a file beside the folder of
                                       // its submodules (Rust's a.rs beside a/, or a/mod.rs) holds
                                       // that code in a child of the same path: the file names the
                                       // child, as the references into it do.
                                       if (!added && parent.any && at->second == parent.entry && block.children.empty())
                                           at->second = index;
                                   }
                                   if (!entry.source.empty()) by_place_.emplace(entry.source, index);
                                   entries_.push_back(std::move(entry));
                                   for (const core::DependencyReference& reference : block.dependencies)
                                       referenced_packages_.insert(core::normalize_package_name(reference.package));
                                   return Parent{std::move(name), index, true};
                               });
    }
}

std::string BlockIndex::relative_key(std::string_view text) const {
    std::string key = lexical_key(text);
    // The workspace directory as given for relative texts, made absolute for absolute
    // ones; "." (the key "") strips nothing.
    for (const std::string& form : directory_forms_) {
        if ((form.front() == '/') != (!key.empty() && key.front() == '/')) continue;
        if (key == form) return std::string();
        if (within(key, form)) return key.substr(form.size() + 1);
    }
    return key;
}

bool BlockIndex::has_name(std::string_view qualified) const { return normal_names_.count(normal_name(qualified)) != 0; }

bool BlockIndex::has_name(const core::WorkspacePath& segments) const {
    return has_name(core::join_qualified_name(segments));
}

bool BlockIndex::has_name_below_package(std::string_view name) const {
    const std::string wanted = normal_name(name);
    if (wanted.empty()) return false;
    for (const Entry& entry : entries_) {
        const std::size_t cut = entry.name.find("::");
        if (cut != std::string::npos && normal_name(std::string_view(entry.name).substr(cut + 2)) == wanted)
            return true;
    }
    return false;
}

bool BlockIndex::names_outside_package(std::string_view qualified) const {
    const std::vector<std::string> segments = to_segments(qualified);
    if (segments.empty()) return false;
    // A package of the workspace is no outside package, though its code is referred to.
    const std::string head = core::normalize_package_name(segments.front());
    return referenced_packages_.count(head) != 0 && normal_names_.count(head) == 0;
}

const std::string* BlockIndex::by_path(std::string_view text) const {
    const std::string key = relative_key(text);
    if (key.empty()) return nullptr;
    const auto found = by_place_.find(key);
    return found == by_place_.end() ? nullptr : &entries_[found->second].name;
}

bool BlockIndex::names_own_code(std::string_view text) const {
    const std::string key = relative_key(text);
    if (key.empty()) return false;
    const auto found = by_place_.find(key);
    if (found == by_place_.end()) return false;
    const Entry& entry = entries_[found->second];
    return !entry.holds_blocks && names_holding_blocks_.count(normal_name(entry.name)) != 0;
}

BlockIndex::Guess BlockIndex::guess_of(std::size_t entry) const {
    const Entry& found = entries_[entry];
    return Guess{found.name, found.source.empty() ? found.path : found.source};
}

std::optional<BlockIndex::Guess> BlockIndex::guess_path(const std::string& key) const {
    if (key.empty()) return std::nullopt;
    // A place that ends with the text: the path was given from a folder further down.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        for (const std::string* place : {&entries_[i].path, &entries_[i].source}) {
            if (place->size() > key.size() && place->ends_with(key) && (*place)[place->size() - key.size() - 1] == '/')
                return guess_of(i);
        }
    }
    // A slip of a letter or two in the path: judged on the whole path, so no more than
    // two, and fewer than the last component of either has (`api.rs` is no slip of
    // `missing.rs`).
    const auto last_length = [](std::string_view place) { return place.size() - place.rfind('/') - 1; };
    std::optional<std::size_t> nearest;
    std::size_t nearest_distance = 3;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        for (const std::string* place : {&entries_[i].path, &entries_[i].source}) {
            if (place->empty()) continue;
            const std::size_t distance = core::edit_distance(key, *place, 2);
            if (distance < nearest_distance && distance < std::min(last_length(key), last_length(*place))) {
                nearest = i;
                nearest_distance = distance;
            }
        }
    }
    if (nearest) return guess_of(*nearest);
    // The innermost block whose folder or file holds the path.
    bool absolute = false;
    const std::vector<std::string_view> components = lexical_components(key, absolute);
    for (std::size_t count = components.size(); count-- > 1;) {
        const auto found = by_place_.find(joined(components, count, absolute));
        if (found != by_place_.end()) return guess_of(found->second);
    }
    return std::nullopt;
}

std::optional<BlockIndex::Guess> BlockIndex::guess_name(std::string_view text) const {
    const std::vector<std::string> segments = to_segments(text);
    if (segments.empty()) return std::nullopt;
    // Segments that spell folders: [crates, api] for the package in crates/api.
    std::string folders;
    for (const std::string& segment : segments) folders += (folders.empty() ? "" : "/") + segment;
    if (const auto found = by_place_.find(relative_key(folders)); found != by_place_.end())
        return guess_of(found->second);
    // A slip of a letter or two in the name.
    std::vector<std::string_view> names;
    names.reserve(entries_.size());
    for (const Entry& entry : entries_) names.push_back(entry.name);
    if (const std::optional<std::string> near = core::nearest_name(core::join_qualified_name(segments), names)) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].name == *near) return guess_of(i);
    }
    // A block of the same last name, somewhere else in the tree.
    const std::string last = core::normalize_package_name(segments.back());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::string& name = entries_[i].name;
        const std::size_t cut = name.rfind("::");
        const std::string own = core::normalize_package_name(cut == std::string::npos ? name : name.substr(cut + 2));
        if (own == last) return guess_of(i);
    }
    // The nearest block above the name.
    for (std::size_t count = segments.size(); count-- > 1;) {
        const std::vector<std::string> above(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(count));
        const auto found = normal_names_.find(core::normalize_package_name(core::join_qualified_name(above)));
        if (found != normal_names_.end()) return guess_of(found->second);
    }
    return std::nullopt;
}

std::optional<BlockIndex::Guess> BlockIndex::probable(std::string_view text) const {
    // The place of a block names it, though not by the name it was given in.
    if (const auto found = by_place_.find(relative_key(text)); found != by_place_.end()) return guess_of(found->second);
    if (text.find('/') != std::string_view::npos) return guess_path(relative_key(text));
    return guess_name(text);
}

bool names_a_block(const core::Workspace& workspace, const core::WorkspacePath& segments) {
    if (segments.empty()) return false;
    // Blocks whose names match the segments so far; several children may share a name
    // (a class of main and one of test sources), so every match is followed.
    std::vector<const core::BuildingBlock*> level;
    for (const core::BuildingBlock* package : workspace.packages())
        if (core::same_package_name(package->name, segments.front())) level.push_back(package);
    for (std::size_t i = 1; i < segments.size() && !level.empty(); ++i) {
        std::vector<const core::BuildingBlock*> next;
        for (const core::BuildingBlock* block : level)
            for (const core::BuildingBlock& child : block->children)
                if (core::same_package_name(child.name, segments[i])) next.push_back(&child);
        level = std::move(next);
    }
    return !level.empty();
}

std::string did_you_mean(const std::optional<BlockIndex::Guess>& guess, bool with_path) {
    if (!guess) return std::string();
    if (!with_path || guess->path.empty() || guess->path == guess->name)
        return fmt::format("; did you mean `{}`?", guess->name);
    return fmt::format("; did you mean `{}` ({})?", guess->name, guess->path);
}

AnalysisError no_block_at_path(std::string_view text, std::string hint) {
    // "; did you mean `x`?" as a sentence of its own after the advice.
    if (!hint.empty()) hint = " Did" + hint.substr(5);
    return AnalysisError::plain(
        fmt::format("`{}` looks like a file path, but no scanned building block has that path. Pass a path relative "
                    "to the workspace root, or a `pkg::module` name.{}",
                    text, hint));
}

namespace {

// A name the tool itself prints starts with a package's name, and such names may hold
// a '/' (Gradle units, scoped npm packages): they are taken as names before the text is
// read as a path.
bool begins_with_package_name(const core::Workspace& workspace, std::string_view text) {
    const std::string_view head = text.substr(0, text.find("::"));
    for (const core::BuildingBlock* package : workspace.packages())
        if (core::same_package_name(package->name, head)) return true;
    return false;
}

}  // namespace

bool endpoint_names_own_code(const core::Workspace& workspace, const BlockIndex& index, std::string_view text) {
    return !begins_with_package_name(workspace, text) && index.names_own_code(text);
}

AnalysisResult<std::string> resolve_block_endpoint(const core::Workspace& workspace, const BlockIndex& index,
                                                   std::string_view text, bool package_may_be_left_out) {
    if (to_segments(text).empty())
        return AnalysisError::plain(
            fmt::format("`{}` is not a valid workspace path (expected something like `apps::web`).", text));
    std::string name;
    if (begins_with_package_name(workspace, text)) name = std::string(text);
    if (name.empty()) {
        if (const std::string* found = index.by_path(text)) return *found;
        if (text.find('/') != std::string_view::npos) {
            return no_block_at_path(text, did_you_mean(index.probable(text), true));
        }
        name = std::string(text);
    }
    const bool known = index.has_name(name) || index.names_outside_package(name) ||
                       (package_may_be_left_out && index.has_name_below_package(name));
    if (!known)
        warn(fmt::format("`{}` names no scanned building block{}", text, did_you_mean(index.probable(text), true)));
    return name;
}

}  // namespace quillmesh::analysis
