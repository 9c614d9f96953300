#pragma once

// Small naming helpers shared by the module scanner, the use-path extraction and
// the re-export maps: where a package's sources lie, the module name of a file,
// how a `use` tree becomes path texts, and which modules a file declares.

#include <algorithm>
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
class UseTexts {
public:
    std::size_t size() const { return ends_.size(); }
    std::size_t bytes() const { return text_.size(); }
    std::string_view operator[](std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(begin, ends_[i] - begin);
    }
    // A text is written piece by piece, then ended.
    void append(std::string_view piece) { text_.append(piece); }
    void end() { ends_.push_back(text_.size()); }
    // Keeps the first `count` texts.
    void truncate(std::size_t count) {
        text_.resize(count == 0 ? 0 : ends_[count - 1]);
        ends_.resize(count);
    }
    void clear() { truncate(0); }
    // Room for `texts` more texts of `bytes` bytes in all, at once; still by
    // doublings for many small additions.
    void make_room(std::size_t texts, std::size_t bytes) {
        if (ends_.capacity() - ends_.size() < texts) ends_.reserve(std::max(ends_.size() + texts, 2 * ends_.capacity()));
        if (text_.capacity() - text_.size() < bytes) text_.reserve(std::max(text_.size() + bytes, 2 * text_.capacity()));
    }

private:
    std::string text_;
    std::vector<std::size_t> ends_;
};

// Flattens one node of a `use` tree into path texts appended to `out`. Each text
// is prefix + "::" + the path, so from an empty prefix every text begins with
// "::". Globs give nothing; a rename gives the name before `as`.
void extract_use_paths_from_tree(TSNode tree, std::string_view source, UseTexts& out, std::string prefix);
void extract_use_paths_from_tree(TSNode tree, std::string_view source, std::vector<std::string>& out,
                                 std::string prefix);

// A `use_list` free of errors whose members are all plain paths (`{A, b::C, self}`,
// blanks between them, a trailing comma allowed: no groups, globs, renames or
// comments) gives each member's path after the prefix ("prefix::A", "prefix::b::C"),
// read from its text. Such a list can name a few hundred thousand items, and
// stepping through them in the tree costs more than the parse of each. False,
// adding nothing, for any other list. `segments` is scratch room.
bool add_plain_list(TSNode list, std::string_view source, const std::string& prefix, UseTexts& out,
                    std::vector<std::string_view>& segments);

// Names of the file's top-level `mod` items, with or without a body.
std::set<std::string, std::less<>> declared_module_names(const ParsedRust& parsed, std::string_view source);

}  // namespace quillmesh::scanner::rust
