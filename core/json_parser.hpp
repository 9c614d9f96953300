#pragma once

// JSON text into a tree that keeps every member of every object (duplicates included)
// and the position of every value, for the strict typed readers of core/json_reader.hpp.
// Nesting deeper than `kMaxNestingDepth` is a parse error, never a stack overflow.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace quillmesh::core {

inline constexpr std::size_t kMaxNestingDepth = 128;

enum class TextFormat : std::uint8_t { Json, Yaml };

struct TextMember;

struct TextNode {
    enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
    // How a YAML scalar was written; JSON nodes are always `Json`.
    enum class Style : std::uint8_t { Json, YamlPlain, YamlQuoted, YamlEmpty };

    Kind kind = Kind::Null;
    Style style = Style::Json;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;  // Unsigned
    std::int64_t signed_value = 0;     // Signed (always negative)
    double float_value = 0.0;          // Float
    std::string text;                  // String value; for YAML scalars their literal text
    std::vector<TextNode> items;       // Array
    std::vector<TextMember> members;   // Object, in text order, duplicates kept

    // JSON: byte offsets of the first character and one past the last one.
    // YAML: `begin` is the node's mark offset, `line`/`column` its 0-based mark.
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t line = 0;
    std::size_t column = 0;

    bool is_scalar() const { return kind != Kind::Array && kind != Kind::Object; }
};

struct TextMember {
    TextNode key;
    TextNode value;
};

struct TextDocument {
    TextFormat format = TextFormat::Json;
    TextNode root;
    std::vector<std::size_t> line_starts;  // JSON: offset of each line's first byte
};

// Parses exactly one JSON value followed by optional white space.
Result<TextDocument> parse_json(std::string_view text);

// Where a text prefix of `length` bytes ends, for messages: the line is 1 + the line
// feeds in the prefix, the column the number of bytes after the last of them.
std::pair<std::size_t, std::size_t> line_and_column(const std::vector<std::size_t>& line_starts, std::size_t length);

}  // namespace quillmesh::core
