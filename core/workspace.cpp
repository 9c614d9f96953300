#include "core/workspace.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/block_walk.hpp"
#include "core/chunked_text.hpp"
#include "core/utf8.hpp"

namespace quillmesh::core {

std::string_view kind_name(BuildingBlockKind kind) {
    switch (kind) {
        case BuildingBlockKind::Workspace: return "Workspace";
        case BuildingBlockKind::Package: return "Package";
        case BuildingBlockKind::Module: return "Module";
        case BuildingBlockKind::Directory: return "Directory";
        case BuildingBlockKind::Class: return "Class";
        case BuildingBlockKind::File: return "File";
    }
    return "Package";
}

std::string SourceLocation::statement_one_line() const {
    std::string out;
    out.reserve(statement.size());
    bool pending_blank = false;
    for (std::size_t i = 0; i < statement.size();) {
        if (std::size_t n = unicode_space_length(statement, i)) {
            pending_blank = !out.empty();
            i += n;
            continue;
        }
        if (pending_blank) out.push_back(' ');
        pending_blank = false;
        out.push_back(statement[i++]);
    }
    return out;
}

std::string normalize_package_name(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '-') c = '_';
    }
    return out;
}

void split_qualified_name(std::string_view text, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t start = 0;
    for (std::size_t pos = text.find("::"); pos != std::string_view::npos; pos = text.find("::", start)) {
        out.push_back(text.substr(start, pos - start));
        start = pos + 2;
    }
    out.push_back(text.substr(start));
}

std::string join_qualified_name(const std::vector<std::string>& segments) {
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += "::";
        out += segments[i];
    }
    return out;
}

std::vector<std::string_view> split_qualified_name(std::string_view text) {
    std::vector<std::string_view> out;
    split_qualified_name(text, out);
    return out;
}

DependencyReference DependencyReference::create(std::string package, std::optional<std::string> module_path,
                                                std::string item) {
    return DependencyReference{std::move(package), std::move(module_path), std::move(item), std::nullopt};
}

DependencyReference DependencyReference::external(std::string package, std::string item) {
    return create(std::move(package), std::nullopt, std::move(item));
}

DependencyReference DependencyReference::with_location(DependencyReference reference, SourceLocation location) {
    reference.location = std::move(location);
    return reference;
}

ReferenceScope DependencyReference::classify(std::string_view own_package,
                                             const PackageNameSet& workspace_packages) const {
    // Hot on large workspaces: only the set lookup of the normalised name allocates,
    // and only when the name has a '-' to replace.
    if (package == own_package || same_package_name(package, own_package)) return ReferenceScope::SamePackage;
    if (!workspace_packages.empty()) {
        if (workspace_packages.count(package)) return ReferenceScope::WorkspacePackage;
        if (package.find('-') != std::string::npos && workspace_packages.count(normalize_package_name(package)))
            return ReferenceScope::WorkspacePackage;
    }
    return ReferenceScope::External;
}

BuildingBlock BuildingBlock::create(std::string name, BuildingBlockKind kind, Language language) {
    BuildingBlock block;
    block.name = std::move(name);
    block.kind = kind;
    block.language = language;
    return block;
}

BuildingBlock BuildingBlock::with_path(std::string name, std::string path, BuildingBlockKind kind, Language language) {
    BuildingBlock block = create(std::move(name), kind, language);
    block.path = std::move(path);
    return block;
}

void Workspace::collect(const BuildingBlock& block, std::vector<const BuildingBlock*>& out) {
    // Workspace blocks are looked through; the first other block on each road is taken.
    walk_blocks(std::span<const BuildingBlock>(&block, 1), [&](const BuildingBlock& current) {
        if (current.kind == BuildingBlockKind::Workspace) return true;
        out.push_back(&current);
        return false;
    });
}

BuildingBlock copy_without_children(const BuildingBlock& block) {
    BuildingBlock copy;
    copy.name = block.name;
    copy.path = block.path;
    copy.loc = block.loc;
    copy.kind = block.kind;
    copy.language = block.language;
    copy.dependencies = block.dependencies;
    copy.source_path = block.source_path;
    return copy;
}

std::vector<const BuildingBlock*> Workspace::packages() const {
    std::vector<const BuildingBlock*> out;
    for (const auto& root : roots) collect(root, out);
    return out;
}

std::size_t PackageSpellings::FoldedHash::operator()(std::string_view name) const {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c == '-' ? '_' : c)) * 1099511628211ull;
    return static_cast<std::size_t>(hash);
}

PackageSpellings::PackageSpellings(const std::vector<const BuildingBlock*>& packages) {
    for (const BuildingBlock* package : packages) by_key_.insert_or_assign(package->name, &package->name);
}

const std::string* PackageSpellings::find(std::string_view referenced) const {
    auto found = by_key_.find(referenced);
    return found == by_key_.end() ? nullptr : found->second;
}

PackageNameSet Workspace::package_names() const {
    PackageNameSet names;
    for (const BuildingBlock* package : packages()) {
        names.insert(package->name);
        names.insert(normalize_package_name(package->name));
    }
    return names;
}

std::optional<std::vector<const BuildingBlock*>> Workspace::groups() const {
    if (roots.size() < 2) return std::nullopt;
    std::vector<const BuildingBlock*> out;
    for (const auto& root : roots) {
        if (root.kind != BuildingBlockKind::Workspace || !root.path.empty()) return std::nullopt;
        out.push_back(&root);
    }
    return out;
}

namespace {

template <typename Json>
Json location_json(const SourceLocation& location) {
    Json j = Json::object();
    j["file"] = location.file;
    j["line"] = location.line;
    j["statement"] = location.statement;
    return j;
}

template <typename Json>
Json reference_json(const DependencyReference& reference) {
    Json j = Json::object();
    j["package"] = reference.package;
    j["module_path"] = reference.module_path ? Json(*reference.module_path) : Json(nullptr);
    j["item"] = reference.item;
    if (reference.location) j["location"] = location_json<Json>(*reference.location);
    return j;
}

template <typename Json>
Json block_json(const BuildingBlock& root) {
    // Iterative post-order so that a deep tree cannot overflow the stack.
    struct Frame {
        const BuildingBlock* block;
        Json json;
        std::size_t next_child = 0;
    };
    auto open = [](const BuildingBlock& block) {
        Json j = Json::object();
        j["name"] = block.name;
        j["path"] = block.path;
        j["loc"] = block.loc ? Json(*block.loc) : Json(nullptr);
        j["kind"] = std::string(kind_name(block.kind));
        j["language"] = std::string(language_id(block.language));
        Json deps = Json::array();
        for (const auto& reference : block.dependencies) deps.push_back(reference_json<Json>(reference));
        j["dependencies"] = std::move(deps);
        j["children"] = Json::array();
        return j;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{&root, open(root)});
    Json result;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next_child < top.block->children.size()) {
            const BuildingBlock& child = top.block->children[top.next_child++];
            stack.push_back(Frame{&child, open(child)});
            continue;
        }
        Json done = std::move(top.json);
        stack.pop_back();
        if (stack.empty()) {
            result = std::move(done);
        } else {
            stack.back().json["children"].push_back(std::move(done));
        }
    }
    return result;
}

template <typename Json>
Json workspace_json(const Workspace& workspace) {
    Json roots = Json::array();
    for (const auto& root : workspace.roots) roots.push_back(block_json<Json>(root));
    Json j = Json::object();
    j["roots"] = std::move(roots);
    return j;
}

}  // namespace

nlohmann::json to_json_value(const Workspace& w) { return workspace_json<nlohmann::json>(w); }
nlohmann::json to_json_value(const BuildingBlock& b) { return block_json<nlohmann::json>(b); }
nlohmann::json to_json_value(const DependencyReference& r) { return reference_json<nlohmann::json>(r); }
nlohmann::json to_json_value(const SourceLocation& l) { return location_json<nlohmann::json>(l); }
nlohmann::ordered_json to_ordered_json(const Workspace& w) { return workspace_json<nlohmann::ordered_json>(w); }
nlohmann::ordered_json to_ordered_json(const BuildingBlock& b) { return block_json<nlohmann::ordered_json>(b); }
nlohmann::ordered_json to_ordered_json(const DependencyReference& r) {
    return reference_json<nlohmann::ordered_json>(r);
}
nlohmann::ordered_json to_ordered_json(const SourceLocation& l) { return location_json<nlohmann::ordered_json>(l); }

namespace {

// Writes JSON text straight from the workspace, byte for byte as `dump_json` of
// `to_ordered_json` would (same separators, indentation and string escaping), without
// building the document first: on a large workspace that document costs more than
// the scan's own result. `indent` < 0 writes the compact form.
// What a text needs to be written as a JSON string: whether some byte must be
// escaped (below 0x20, '"' or '\\') and whether some byte lies beyond ASCII (the
// text must then be valid UTF-8 to be copied). Eight bytes at a time, in one pass:
// the scan JSON is mostly short plain texts, and looking at them byte by byte, or
// once for each question, dominated writing it. Once an escape is found the rest is
// not looked at, and the text counts as reaching beyond ASCII.
struct TextBytes {
    bool escapes = false;
    bool beyond_ascii = false;
};

TextBytes look_at_text(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    // Whether some byte of the word is below `n` (n <= 128); bytes of 128 and above
    // are not counted, the high bits catch them.
    const auto any_below = [](std::uint64_t word, std::uint64_t n) { return (word - kOnes * n) & ~word & kHighBits; };
    const auto any_equal = [&](std::uint64_t word, std::uint64_t c) { return any_below(word ^ (kOnes * c), 1); };
    const auto escapes = [&](std::uint64_t word) {
        return (any_below(word, 0x20) | any_equal(word, '"') | any_equal(word, '\\')) != 0;
    };
    std::uint64_t high = 0;
    const std::size_t size = text.size();
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (escapes(word)) return {true, true};
        high |= word;
    }
    if (i < size) {
        // The last bytes: the final eight of a longer text (looking at some twice),
        // or a short text filled up with spaces, which need no escape.
        std::uint64_t word = 0;
        if (size >= 8) {
            std::memcpy(&word, text.data() + size - 8, sizeof word);
        } else {
            char bytes[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
            for (std::size_t k = 0; k < size; ++k) bytes[k] = text[k];
            std::memcpy(&word, bytes, sizeof word);
        }
        if (escapes(word)) return {true, true};
        high |= word;
    }
    return {false, (high & kHighBits) != 0};
}

class JsonWriter {
public:
    explicit JsonWriter(int indent) : indent_(indent) {}

    void begin_object() { begin('{'); }
    void end_object() { end('}'); }
    void begin_array() { begin('['); }
    void end_array() { end(']'); }
    // Keys are this file's own names, plain ASCII: copied without a look at them,
    // quoted and followed by the colon in one write.
    template <std::size_t N>
    void key(const char (&name)[N]) {
        item();
        char text[N + 2];
        text[0] = '"';
        std::memcpy(text + 1, name, N - 1);
        text[N] = '"';
        text[N + 1] = ':';
        out_.put(std::string_view(text, N + 2));
        if (indent_ >= 0) out_.put(' ');
        after_key_ = true;
    }
    void value(std::string_view text) {
        item();
        quoted(text);
    }
    // A text value in a run of the caller's own (see `raw`).
    void value_text(std::string_view text) { quoted(text); }
    void value(std::uint64_t number) {
        item();
        this->number(number);
    }
    void null_value() {
        item();
        out_.put("null");
    }
    ChunkedText take() { return std::move(out_); }

    bool compact() const { return indent_ < 0; }
    // The caller's own JSON, written as it stands in a place it has separated: the
    // fixed keys and punctuation of a compact record, in runs.
    void raw(std::string_view json) { out_.put(json); }
    // Before such a run: the separator of the next item of the open container.
    void separate() { item(); }
    // A value, quoted, for such a run. A text equal to `last`, the last one given to it
    // that needed no escape, is copied whole without a look at its bytes: the texts
    // of a file's references repeat from one reference to the next.
    void quoted_like_last(std::string_view text, std::string& last) {
        if (text == last) {
            put_plain(text);
            return;
        }
        if (quoted(text)) {
            last.assign(text);
        } else {
            last.clear();
        }
    }
    void number(std::uint64_t number) {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, number);
        out_.put(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
    }

private:
    void begin(char bracket) {
        item();
        out_.put(bracket);
        counts_.push_back(0);
    }
    void end(char bracket) {
        const bool any = counts_.back() > 0;
        counts_.pop_back();
        if (any && indent_ >= 0) newline();
        out_.put(bracket);
    }
    // Before a key or a value: a value right after its key takes no separator.
    void item() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (counts_.empty()) return;
        if (counts_.back()++ > 0) out_.put(',');
        if (indent_ >= 0) newline();
    }
    void newline() {
        out_.put('\n');
        out_.put(counts_.size() * static_cast<std::size_t>(indent_), ' ');
    }
    void put_plain(std::string_view text) {
        out_.put('"');
        out_.put(text);
        out_.put('"');
    }
    // Whether the text was copied whole, needing no escape.
    bool quoted(std::string_view text) {
        const TextBytes bytes = look_at_text(text);
        // Invalid UTF-8 is rare: the library writes it, replacing what cannot be read.
        if (bytes.beyond_ascii && !is_valid_utf8(text)) {
            out_.put(dump_json(nlohmann::ordered_json(std::string(text)), -1));
            return false;
        }
        // Nearly every text has nothing to escape: copied whole. Characters beyond
        // ASCII are written as they stand (a statement cut short ends in an ellipsis).
        if (!bytes.escapes) {
            put_plain(text);
            return true;
        }
        out_.put('"');
        // Runs of characters that need no escape are copied whole.
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\') continue;
            out_.put(text.substr(plain, i - plain));
            plain = i + 1;
            switch (c) {
                case '"': out_.put("\\\""); break;
                case '\\': out_.put("\\\\"); break;
                case '\b': out_.put("\\b"); break;
                case '\f': out_.put("\\f"); break;
                case '\n': out_.put("\\n"); break;
                case '\r': out_.put("\\r"); break;
                case '\t': out_.put("\\t"); break;
                default: out_.put(fmt::format("\\u{:04x}", static_cast<unsigned>(c)));
            }
        }
        out_.put(text.substr(plain));
        out_.put('"');
        return false;
    }

    int indent_;
    ChunkedText out_;
    std::vector<std::size_t> counts_;  // items written so far in each open container
    bool after_key_ = false;
};

// The texts last written without escapes for the fields that repeat from one
// reference to the next.
struct RepeatedTexts {
    std::string file;
    std::string statement;
};

// The compact form of a reference: the same bytes as the general writing below, its
// fixed keys and punctuation written in runs (a generated file gives hundreds of
// thousands of references).
void write_compact_reference(JsonWriter& w, const DependencyReference& reference, RepeatedTexts& last) {
    w.separate();
    w.raw(R"({"package":)");
    w.value_text(reference.package);
    w.raw(R"(,"module_path":)");
    if (reference.module_path) {
        w.value_text(*reference.module_path);
    } else {
        w.raw("null");
    }
    w.raw(R"(,"item":)");
    w.value_text(reference.item);
    if (const auto& location = reference.location) {
        w.raw(R"(,"location":{"file":)");
        w.quoted_like_last(location->file, last.file);
        w.raw(R"(,"line":)");
        w.number(location->line);
        w.raw(R"(,"statement":)");
        w.quoted_like_last(location->statement, last.statement);
        w.raw("}");
    }
    w.raw("}");
}

void write_reference(JsonWriter& w, const DependencyReference& reference) {
    w.begin_object();
    w.key("package");
    w.value(reference.package);
    w.key("module_path");
    if (reference.module_path) {
        w.value(*reference.module_path);
    } else {
        w.null_value();
    }
    w.key("item");
    w.value(reference.item);
    if (const auto& location = reference.location) {
        w.key("location");
        w.begin_object();
        w.key("file");
        w.value(location->file);
        w.key("line");
        w.value(static_cast<std::uint64_t>(location->line));
        w.key("statement");
        w.value(location->statement);
        w.end_object();
    }
    w.end_object();
}

// A block and everything below it, on an explicit stack: depth follows the input.
void write_block(JsonWriter& w, const BuildingBlock& root) {
    RepeatedTexts last;
    const auto open = [&](const BuildingBlock& block) {
        w.begin_object();
        w.key("name");
        w.value(block.name);
        w.key("path");
        w.value(block.path);
        w.key("loc");
        if (block.loc) {
            w.value(static_cast<std::uint64_t>(*block.loc));
        } else {
            w.null_value();
        }
        w.key("kind");
        w.value(kind_name(block.kind));
        w.key("language");
        w.value(language_id(block.language));
        w.key("dependencies");
        w.begin_array();
        if (w.compact()) {
            for (const auto& reference : block.dependencies) write_compact_reference(w, reference, last);
        } else {
            for (const auto& reference : block.dependencies) write_reference(w, reference);
        }
        w.end_array();
        w.key("children");
        w.begin_array();
    };
    std::vector<std::pair<const BuildingBlock*, std::size_t>> stack;
    open(root);
    stack.emplace_back(&root, 0);
    while (!stack.empty()) {
        auto& [block, next] = stack.back();
        if (next < block->children.size()) {
            const BuildingBlock& child = block->children[next++];
            open(child);
            stack.emplace_back(&child, 0);
            continue;
        }
        w.end_array();
        w.end_object();
        stack.pop_back();
    }
}

ChunkedText write_workspace(const Workspace& workspace, int indent) {
    JsonWriter w(indent);
    w.begin_object();
    w.key("roots");
    w.begin_array();
    for (const auto& root : workspace.roots) write_block(w, root);
    w.end_array();
    w.end_object();
    return w.take();
}

}  // namespace

std::string to_json_compact(const Workspace& workspace) { return write_workspace(workspace, -1).str(); }
ChunkedText to_json_text(const Workspace& workspace, bool pretty) {
    return write_workspace(workspace, pretty ? 2 : -1);
}

}  // namespace quillmesh::core
