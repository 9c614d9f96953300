#pragma once

// Small naming helpers shared by the module scanner, the use-path extraction and
// the re-export maps: where a package's sources lie, the module name of a file,
// how a `use` tree becomes path texts, and which modules a file declares.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

namespace quillmesh::scanner::rust {

struct ParsedRust;

// The directory holding a package's module files: "src" whenever that directory
// exists; otherwise, as a fallback, the first subdirectory in name order whose
// name contains "src". Links are not followed; none when nothing qualifies.
std::optional<std::filesystem::path> find_source_directory(const std::filesystem::path& package_dir);

// The module name of a file: its last component without ".rs", or the directory
// name for ".../x/mod.rs" (a/b/c.rs -> c, a/mod.rs -> a, mod.rs -> mod).
std::string path_to_module_name(const std::filesystem::path& path);

// Texts kept end to end in one text. A `use` of a few hundred thousand names gives
// as many path texts, and an allocation for each made them the slowest part of
// reading it.
// The members of a group (`use a::b::{C, D}`) share its path: a text may follow a
// prefix, kept once for all of them, so that a long path naming many members costs
// its length once rather than once per member. A prefix may itself follow a prefix
// (the groups of `a::{b::{c, d}, e}` nest), so that deep nesting costs each level's
// own text only. A text then reads as its prefixes, from the outermost, followed by
// its own bytes.
class UseTexts {
public:
    // A prefix: 0 for none, else 1 + its index among the prefixes.
    using Prefix = std::uint32_t;
    static constexpr Prefix kNoPrefix = 0;

    std::size_t size() const { return ends_.size(); }
    // The bytes of the texts' own parts, prefixes left out.
    std::size_t bytes() const { return text_.size(); }
    // Text `i` after its prefix.
    std::string_view own(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(begin, ends_[i] - begin);
    }
    Prefix prefix(std::size_t i) const { return prefix_of_.empty() ? kNoPrefix : prefix_of_[i]; }
    // The length of text `i`, its prefixes counted.
    std::size_t length(std::size_t i) const { return prefix_length(prefix(i)) + own(i).size(); }
    // Text `i` whole, its prefixes written out first, in place of what `out` held.
    void write_whole(std::size_t i, std::string& out) const {
        write_prefix(prefix(i), out);
        out.append(own(i));
    }
    // A text is written piece by piece, then ended, after `prefix`.
    void append(std::string_view piece) { text_.append(piece); }
    void end(Prefix prefix = kNoPrefix) {
        ends_.push_back(text_.size());
        if (prefix == kNoPrefix && prefix_of_.empty()) return;
        prefix_of_.resize(ends_.size() - 1, kNoPrefix);  // in step already, but for the first prefixed text
        prefix_of_.push_back(prefix);
    }
    // A prefix is written piece by piece as well, then ended after its own prefix
    // `parent`, giving the prefix to write texts after.
    void append_to_prefix(std::string_view piece) { prefix_text_.append(piece); }
    Prefix end_prefix(Prefix parent = kNoPrefix) {
        const std::size_t begin = prefixes_.empty() ? 0 : prefixes_.back().end;
        prefixes_.push_back({prefix_text_.size(), prefix_length(parent) + prefix_text_.size() - begin, parent});
        return static_cast<Prefix>(prefixes_.size());
    }
    std::size_t prefix_count() const { return prefixes_.size(); }
    // A prefix's own text, after its parent.
    std::string_view prefix_own(Prefix prefix) const {
        const std::size_t index = prefix - 1;
        const std::size_t begin = index == 0 ? 0 : prefixes_[index - 1].end;
        return std::string_view(prefix_text_).substr(begin, prefixes_[index].end - begin);
    }
    Prefix parent(Prefix prefix) const { return prefixes_[prefix - 1].parent; }
    // The length of a prefix, its parents counted.
    std::size_t prefix_length(Prefix prefix) const { return prefix == kNoPrefix ? 0 : prefixes_[prefix - 1].length; }
    // A prefix whole, in place of what `out` held. A chain as deep as the source
    // nests its groups is written without recursion, outermost first.
    void write_prefix(Prefix prefix, std::string& out) const {
        out.resize(prefix_length(prefix));
        for (std::size_t at = out.size(); prefix != kNoPrefix; prefix = parent(prefix)) {
            const std::string_view piece = prefix_own(prefix);
            at -= piece.size();
            std::copy(piece.begin(), piece.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    // Keeps the first `count` texts (and every prefix).
    void truncate(std::size_t count) {
        text_.resize(count == 0 ? 0 : ends_[count - 1]);
        ends_.resize(count);
        if (!prefix_of_.empty()) prefix_of_.resize(count);
    }
    // Drops every text and every prefix.
    void clear() {
        truncate(0);
        prefix_of_.clear();
        prefix_text_.clear();
        prefixes_.clear();
    }
    // Room for `texts` more texts of `bytes` bytes in all, at once; still by
    // doublings for many small additions.
    void make_room(std::size_t texts, std::size_t bytes) {
        if (ends_.capacity() - ends_.size() < texts)
            ends_.reserve(std::max(ends_.size() + texts, 2 * ends_.capacity()));
        if (text_.capacity() - text_.size() < bytes)
            text_.reserve(std::max(text_.size() + bytes, 2 * text_.capacity()));
    }

private:
    struct PrefixEntry {
        std::size_t end = 0;     // where its own text ends in prefix_text_
        std::size_t length = 0;  // its whole length, its parents counted
        Prefix parent = kNoPrefix;
    };
    std::string text_;
    std::vector<std::size_t> ends_;
    // The prefix of each text; empty while no text has one, as in most files.
    std::vector<Prefix> prefix_of_;
    std::string prefix_text_;
    std::vector<PrefixEntry> prefixes_;
};

// Flattens one node of a `use` tree into path texts appended to `out`. Each text
// is "::" + the path, so every text begins with "::"; the members of a group follow
// the group's path as their prefix. Globs give nothing; a rename gives the name
// before `as`.
void extract_use_paths_from_tree(TSNode tree, std::string_view source, UseTexts& out);
// The same as whole texts, each after `prefix`.
void extract_use_paths_from_tree(TSNode tree, std::string_view source, std::vector<std::string>& out,
                                 std::string prefix);

// A `use_list` free of errors whose members are all plain paths (`{A, b::C, self}`,
// blanks between them, a trailing comma allowed: no groups, globs, renames or
// comments) gives each member's path after `prefix` ("::A", "::b::C" after it),
// read from its text. Such a list can name a few hundred thousand items, and
// stepping through them in the tree costs more than the parse of each. False,
// adding nothing, for any other list. `segments` is scratch room.
bool add_plain_list(TSNode list, std::string_view source, UseTexts::Prefix prefix, UseTexts& out,
                    std::vector<std::string_view>& segments);

// Names of the file's top-level `mod` items, with or without a body.
std::set<std::string, std::less<>> declared_module_names(const ParsedRust& parsed, std::string_view source);

}  // namespace quillmesh::scanner::rust
