#pragma once

// Strict reading of records from JSON (and, through config_io, YAML) text.
//
// The text is first parsed into a `TextNode` tree (core/json_parser.hpp; YAML gives
// the same tree through config_io). Typed readers then walk the tree with the rules all of this system's records share:
//   - keys match exactly and case-sensitively; unknown keys are skipped with their value;
//   - a known key given twice fails with "duplicate field `k`";
//   - the first missing required key, in declared order, fails with "missing field `k`";
//   - JSON also accepts a record written as an array of its values in declared order
//     (missing trailing defaulted values take their default; a missing required one is
//     "invalid length n, expected struct X with N elements"; an extra one is
//     "trailing characters");
//   - wrong kinds fail with "invalid type: <found>, expected <expected>";
//   - null reads as absent for optional values only.
// JSON messages end in " at line L column C", the place where reading stopped. YAML
// messages start with the path of the value ("layers[0].name: ") and end with the
// mark of the node, 1-based, unless it is the very start of the text.
// Nesting deeper than `kMaxNestingDepth` is a read error, never a stack overflow.
//
// Usage, for a record of your own:
//
//     struct Finding { std::string file; std::optional<std::uint64_t> line; };
//
//     quillmesh::Status read_value(quillmesh::core::ReadContext& cx,
//                                  const quillmesh::core::TextNode& node, Finding& out) {
//         using namespace quillmesh::core;
//         return read_record(cx, node, "Finding", {
//             required_field(cx, "file", out.file),
//             default_field(cx, "line", out.line),  // absent or null: stays nullopt
//         });
//     }
//
//     quillmesh::Result<std::vector<Finding>> all =
//         quillmesh::core::read_json<std::vector<Finding>>(text);
//
// `read_value` overloads exist for std::string, bool, the integer types, double,
// std::optional<T>, std::vector<T> and std::map<std::string, T>; a record's own
// overload is found by argument-dependent lookup, so declare it in the record's
// namespace. The readers of the workspace model (SourceLocation, BuildingBlock, ...)
// are in core/workspace_reader.hpp: this reader knows no record of its own, so that a
// change of the model does not recompile everything that reads a file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json_parser.hpp"
#include "core/result.hpp"

namespace quillmesh::core {

// A key that no field of its record has. Reading skips it, as the shared rules say;
// a reader that wants to tell the user about it asks the context to collect them.
struct UnknownKey {
    std::string record;  // the place of the record holding it ("layers[0]"); empty at the top
    std::string key;
    std::size_t line = 0;    // 1-based
    std::size_t column = 0;  // 1-based
    // The record's field nearest to the key when one is close (`layers` for `layr`).
    std::optional<std::string> nearest;
};

// Carries the document being read and, for YAML, the path of the current value.
class ReadContext {
public:
    explicit ReadContext(const TextDocument& document) : document_(document) {}

    // From now on, every unknown key met is appended to `into` (null: none are kept).
    void collect_unknown_keys(std::vector<UnknownKey>* into) { unknown_keys_ = into; }
    std::vector<UnknownKey>* unknown_keys() const { return unknown_keys_; }
    // The place of the current value, as YAML messages write it: keys joined by '.',
    // list positions as [n].
    std::string place() const { return path_text(); }
    // The 1-based line and column where `node` starts.
    std::pair<std::size_t, std::size_t> position(const TextNode& node) const;

    TextFormat format() const { return document_.format; }

    // Error builders; each adds the position (and for YAML the path) of the node.
    Error invalid_type(const TextNode& found, std::string_view expected) const;
    Error invalid_value(const TextNode& found, std::string_view expected) const;
    Error invalid_length(const TextNode& array, std::size_t given, std::string_view expected) const;
    Error missing_field(const TextNode& record, std::string_view field) const;
    Error duplicate_field(const TextMember& member, std::string_view field) const;
    Error trailing_characters(const TextNode& extra) const;
    // A message placed at the node itself (YAML) or just after it (JSON).
    Error custom(const TextNode& node, std::string_view message) const;

    // Path segments for YAML messages: keys joined by '.', list positions as [n].
    void push_key(std::string_view key) { path_.push_back(std::string(key)); }
    void push_index(std::size_t index);
    void pop() { path_.pop_back(); }

private:
    enum class Place { Before, After, Peek };
    Error located(const TextNode& node, Place place, std::string message) const;
    std::string path_text() const;

    const TextDocument& document_;
    std::vector<std::string> path_;
    std::vector<UnknownKey>* unknown_keys_ = nullptr;
};

// The candidate closest to `word` when it is close enough to be what was meant: a
// slip of a letter or two, a transposition, a different letter case or '-' for '_'
// (`layr` gives `layers`, `rule` gives `rules`), never a word of another shape.
std::optional<std::string> nearest_name(std::string_view word, const std::vector<std::string_view>& candidates);

// The edit distance of the two texts (insertions, deletions, substitutions and
// transpositions of neighbours each count 1), or `limit` + 1 when it exceeds `limit`.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit);

// What a node is, in the words of the messages: null, unit value, boolean `true`,
// integer `5`, floating point `1.5`, string "text", sequence, map.
std::string describe_found(const TextNode& node);

// One known key of a record. `read` is called with the key's value.
struct FieldReader {
    std::string_view name;
    bool required = false;
    std::function<Status(const TextNode&)> read;
};

// Reads a record named `struct_name` ("SourceLocation" gives "struct SourceLocation")
// with its fields in declared order.
Status read_record(ReadContext& cx, const TextNode& node, std::string_view struct_name,
                   std::initializer_list<FieldReader> fields);

// Scalars and containers.
Status read_value(ReadContext& cx, const TextNode& node, std::string& out);
Status read_value(ReadContext& cx, const TextNode& node, bool& out);
Status read_value(ReadContext& cx, const TextNode& node, std::uint64_t& out);
Status read_value(ReadContext& cx, const TextNode& node, std::uint32_t& out);
Status read_value(ReadContext& cx, const TextNode& node, std::int64_t& out);
Status read_value(ReadContext& cx, const TextNode& node, std::int32_t& out);
Status read_value(ReadContext& cx, const TextNode& node, double& out);

// True for JSON null, the YAML null forms and an empty YAML value.
bool is_null_node(const TextNode& node);
// True for an empty YAML value, which stands for an empty record, list or map.
inline bool is_empty_yaml(const TextNode& node) { return node.style == TextNode::Style::YamlEmpty; }

template <typename T>
Status read_value(ReadContext& cx, const TextNode& node, std::optional<T>& out) {
    if (is_null_node(node)) {
        out.reset();
        return ok_status();
    }
    T value{};
    Status status = read_value(cx, node, value);
    if (!status) return status;
    out = std::move(value);
    return ok_status();
}

template <typename T>
Status read_value(ReadContext& cx, const TextNode& node, std::vector<T>& out) {
    out.clear();
    if (is_empty_yaml(node)) return ok_status();
    if (node.kind != TextNode::Kind::Array) return cx.invalid_type(node, "a sequence");
    out.reserve(node.items.size());
    for (std::size_t i = 0; i < node.items.size(); ++i) {
        cx.push_index(i);
        T value{};
        Status status = read_value(cx, node.items[i], value);
        cx.pop();
        if (!status) return status;
        out.push_back(std::move(value));
    }
    return ok_status();
}

// A map keyed by text; a key given twice keeps the later value.
template <typename T>
Status read_value(ReadContext& cx, const TextNode& node, std::map<std::string, T>& out) {
    out.clear();
    if (is_empty_yaml(node)) return ok_status();
    if (node.kind != TextNode::Kind::Object) return cx.invalid_type(node, "a map");
    for (const TextMember& member : node.members) {
        std::string key;
        Status key_status = read_value(cx, member.key, key);
        if (!key_status) return key_status;
        cx.push_key(key);
        T value{};
        Status status = read_value(cx, member.value, value);
        cx.pop();
        if (!status) return status;
        out.insert_or_assign(std::move(key), std::move(value));
    }
    return ok_status();
}

// A key that must be present.
template <typename T>
FieldReader required_field(ReadContext& cx, std::string_view name, T& target) {
    return FieldReader{name, true, [&cx, &target](const TextNode& node) { return read_value(cx, node, target); }};
}

// A key that may be absent; `target` then keeps the value it has.
template <typename T>
FieldReader default_field(ReadContext& cx, std::string_view name, T& target) {
    return FieldReader{name, false, [&cx, &target](const TextNode& node) { return read_value(cx, node, target); }};
}

// Parses JSON text and reads it as a T.
template <typename T>
Result<T> read_json(std::string_view text) {
    Result<TextDocument> document = parse_json(text);
    if (!document) return document.error();
    ReadContext cx(*document);
    T out{};
    Status status = read_value(cx, document->root, out);
    if (!status) return status.error();
    return out;
}

}  // namespace quillmesh::core
