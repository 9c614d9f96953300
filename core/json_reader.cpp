/*
 * Turns nodes of a parsed tree into typed values, or into an error that names what was found, what
 * was expected and where. `read_record` matches an object's members to the declared fields and
 * calls each field's reader, which leads to a `read_value` overload and, for nested records, back
 * to `read_record`. The `ReadContext` is shared by the whole walk: its path grows before a nested
 * read and shrinks after it, and its error builders all go through `located`, which places JSON
 * and YAML messages differently. Unknown keys do not fail a read; they are collected with a
 * suggestion from `nearest_name` if the context has a list for them.
 */
#include "core/json_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace quillmesh::core {

namespace {

// A float as the messages show it: shortest round-trip digits, never an exponent,
// and always a decimal point for finite values (1.5, 100000000000000000000.0).
std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // For very large or very small values this has an exponent, as in 1.5e+20, which the code
    // below spells out by moving the decimal point.
    std::string shortest = fmt::format("{}", value);
    std::string out;
    std::size_t e = shortest.find_first_of("eE");
    if (e == std::string::npos) {
        out = shortest;
    } else {
        std::string mantissa = shortest.substr(0, e);
        // `atoi` takes the sign and leading zeros of the exponent: "+20" gives 20, "-07" gives -7.
        int exponent = std::atoi(shortest.c_str() + e + 1);
        bool negative = !mantissa.empty() && mantissa[0] == '-';
        // The sign is set aside so that only digits and the dot count towards the lengths; it is
        // put back at the end.
        if (negative) mantissa.erase(0, 1);
        std::size_t dot = mantissa.find('.');
        std::string digits = mantissa;
        int int_len = static_cast<int>(mantissa.size());
        if (dot != std::string::npos) {
            digits.erase(dot, 1);
            int_len = static_cast<int>(dot);
        }
        // For 1.5e+20 the digits are "15" and the point is 1 + 20 = 21, so 19 zeros follow them.
        // For 2.5e-07 it is 1 - 7 = -6, so six zeros stand between "0." and "25".
        int point = int_len + exponent;  // digits before the decimal point
        if (point <= 0) {
            out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else if (point >= static_cast<int>(digits.size())) {
            out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
        } else {
            out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
                  digits.substr(static_cast<std::size_t>(point));
        }
        if (negative) out.insert(0, "-");
    }
    // Whole numbers have no dot yet, and without one a float would look like an integer in the
    // message.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

// The first characters of a text from a file, where a message names it: a message
// quotes no more of a file than a short excerpt.
std::string_view excerpt_of(std::string_view text, bool& cut) {
    const std::size_t end = utf8_prefix_bytes(text, kExcerptCharacters);
    // Tells the caller that characters were left out, so that it can add the ellipsis.
    cut = end < text.size();
    return text.substr(0, end);
}

// A string as the messages quote it: in double quotes, with quotes, backslashes and
// control characters escaped; a long one cut after its first characters, with "…"
// after the closing quote.
std::string quoted_text(std::string_view whole) {
    bool cut = false;
    const std::string_view text = excerpt_of(whole, cut);
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                    // C1 control characters, U+0080 to U+009F.
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
                    // The second byte is already written; visiting it again would put a stray
                    // continuation byte in the message.
                    ++i;
                } else {
                    // Other multi-byte characters pass through one byte at a time, unchanged.
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    if (cut) out += "\xE2\x80\xA6";  // …
    return out;
}

}  // namespace

std::string describe_found(const TextNode& node) {
    switch (node.kind) {
        case TextNode::Kind::Null: return node.style == TextNode::Style::Json ? "null" : "unit value";
        case TextNode::Kind::Bool: return node.boolean ? "boolean `true`" : "boolean `false`";
        case TextNode::Kind::Unsigned: return fmt::format("integer `{}`", node.unsigned_value);
        case TextNode::Kind::Signed: return fmt::format("integer `{}`", node.signed_value);
        case TextNode::Kind::Float: return fmt::format("floating point `{}`", float_text(node.float_value));
        case TextNode::Kind::String: return "string " + quoted_text(node.text);
        case TextNode::Kind::Array: return "sequence";
        case TextNode::Kind::Object: return "map";
    }
    // Reached only if `kind` holds none of the enumerators above.
    return "unit value";
}

bool is_null_node(const TextNode& node) { return node.kind == TextNode::Kind::Null; }

// The brackets matter: `path_text` tells a list position from a key by them.
void ReadContext::push_index(std::size_t index) { path_.push_back(fmt::format("[{}]", index)); }

std::string ReadContext::path_text() const {
    std::string out;
    for (const std::string& segment : path_) {
        // A segment in brackets attaches without a dot: "layers", "[0]", "name" give
        // layers[0].name.
        if (!out.empty() && !(segment.size() > 1 && segment.front() == '[' && segment.back() == ']')) out += '.';
        // Keys of free-form maps come from the file.
        bool cut = false;
        // Each segment is shortened on its own, so a long key does not hide the segments after it.
        out += excerpt_of(segment, cut);
        if (cut) out += "\xE2\x80\xA6";
    }
    return out;
}

// A JSON position is the length of a text prefix, chosen by `place`. In `{"n":"x"}` the value
// covers bytes 5 to 7, so `begin` is 5 and `end` is 8: Before gives column 5, Peek column 6 and
// After column 8. YAML ignores `place` and uses the node's mark.
Error ReadContext::located(const TextNode& node, Place place, std::string message) const {
    if (document_.format == TextFormat::Yaml) {
        std::string out;
        std::string path = path_text();
        if (!path.empty()) out = path + ": ";
        out += message;
        if (node.begin != 0) out += fmt::format(" at line {} column {}", node.line + 1, node.column + 1);
        return Error{std::move(out)};
    }
    std::size_t length = 0;
    switch (place) {
        case Place::Before: length = node.begin; break;
        case Place::After: length = node.end; break;
        case Place::Peek: length = node.begin + 1; break;
    }
    auto [line, column] = line_and_column(document_.line_starts, length);
    return Error{fmt::format("{} at line {} column {}", message, line, column)};
}

// Unlike `located`, this gives a YAML node's mark even at offset 0, where it is omitted from
// messages.
std::pair<std::size_t, std::size_t> ReadContext::position(const TextNode& node) const {
    if (document_.format == TextFormat::Yaml) return {node.line + 1, node.column + 1};
    // The column of the node's first byte: the length of the text up to and including it.
    return line_and_column(document_.line_starts, node.begin + 1);
}

Error ReadContext::invalid_type(const TextNode& found, std::string_view expected) const {
    // A container is judged when it is first seen; a scalar once it has been read.
    Place place = found.is_scalar() ? Place::After : Place::Before;
    return located(found, place, fmt::format("invalid type: {}, expected {}", describe_found(found), expected));
}

Error ReadContext::invalid_value(const TextNode& found, std::string_view expected) const {
    return located(found, Place::After, fmt::format("invalid value: {}, expected {}", describe_found(found), expected));
}

Error ReadContext::invalid_length(const TextNode& array, std::size_t given, std::string_view expected) const {
    return located(array, Place::After, fmt::format("invalid length {}, expected {}", given, expected));
}

// Placed at the record's end, since only there is it known that the key did not come: `{}` reports
// column 2.
Error ReadContext::missing_field(const TextNode& record, std::string_view field) const {
    return located(record, Place::After, fmt::format("missing field `{}`", field));
}

// `member` is the repeated occurrence, so the message points behind the second key, not the first.
Error ReadContext::duplicate_field(const TextMember& member, std::string_view field) const {
    return located(member.key, Place::After, fmt::format("duplicate field `{}`", field));
}

// Points at the first byte of the extra value: for a record of two fields, `[1,2,3]` reports
// column 6.
Error ReadContext::trailing_characters(const TextNode& extra) const {
    return located(extra, Place::Peek, "trailing characters");
}

Error ReadContext::custom(const TextNode& node, std::string_view message) const {
    return located(node, Place::After, std::string(message));
}

// Fields are written straight into their targets as they are read, so after a failure the targets
// read before it keep their new values. Callers must not use a record whose read failed.
Status read_record(ReadContext& cx, const TextNode& node, std::string_view struct_name,
                   std::initializer_list<FieldReader> fields) {
    const bool json = cx.format() == TextFormat::Json;
    // Only JSON has the array form; a YAML sequence falls through to the invalid type error below.
    if (node.kind == TextNode::Kind::Array && json) {
        std::size_t index = 0;
        for (const FieldReader& field : fields) {
            if (index < node.items.size()) {
                Status status = field.read(node.items[index]);
                // A defaulted field past the end of the array takes neither branch, so its target
                // keeps the value it had.
                if (!status) return status;
            } else if (field.required) {
                return cx.invalid_length(node, node.items.size(),
                                         fmt::format("struct {} with {} elements", struct_name, fields.size()));
            }
            ++index;
        }
        // Checked after the fields, so a bad value among the declared ones is reported before an
        // extra one.
        if (node.items.size() > fields.size()) return cx.trailing_characters(node.items[fields.size()]);
        return ok_status();
    }
    // Gives an empty YAML value a member list to walk, so it behaves like `{}`: defaults stay and
    // the first required field is reported missing.
    static const std::vector<TextMember> kNoMembers;
    const std::vector<TextMember>* members = &kNoMembers;
    if (node.kind == TextNode::Kind::Object) {
        members = &node.members;
    } else if (!is_empty_yaml(node)) {
        return cx.invalid_type(node, fmt::format("struct {}", struct_name));
    }

    // Indexed by a field's position in the declared order, which is why the search below counts
    // along.
    std::vector<bool> seen(fields.size(), false);
    for (const TextMember& member : *members) {
        if (!member.key.is_scalar()) return cx.invalid_type(member.key, "field identifier");
        // YAML keys are taken as their literal text, whatever they look like.
        const std::string& key = member.key.text;
        std::size_t index = 0;
        const FieldReader* match = nullptr;
        for (const FieldReader& field : fields) {
            if (field.name == key) {
                match = &field;
                break;
            }
            ++index;
        }
        if (match == nullptr) {
            // The search for a near name runs only when someone collects the keys.
            if (cx.unknown_keys() != nullptr) {
                std::vector<std::string_view> names;
                for (const FieldReader& field : fields) names.push_back(field.name);
                const auto [line, column] = cx.position(member.key);
                // The key has not been pushed on the path, so `place` is that of the record
                // holding it.
                cx.unknown_keys()->push_back(UnknownKey{cx.place(), key, line, column, nearest_name(key, names)});
            }
            // The value is never looked at, so a wrong type inside it is no error, and neither is
            // an unknown key given twice.
            continue;
        }
        // Tested before the value is read, so the first value stays in the target and the second
        // is not even type-checked.
        if (seen[index]) return cx.duplicate_field(member, match->name);
        seen[index] = true;
        cx.push_key(match->name);
        Status status = match->read(member.value);
        // Popped before the status is tested, so the path is restored on failure too. The error
        // has its path as text by then.
        cx.pop();
        if (!status) return status;
    }
    std::size_t index = 0;
    // Goes through the fields, not the members, so the first gap in declared order is the one
    // reported.
    for (const FieldReader& field : fields) {
        if (field.required && !seen[index]) return cx.missing_field(node, field.name);
        ++index;
    }
    return ok_status();
}

std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit) {
    const std::size_t longer = std::max(a.size(), b.size());
    const std::size_t shorter = std::min(a.size(), b.size());
    // Each missing character costs at least one insertion, so the length difference alone can
    // settle it without a table.
    if (longer - shorter > limit) return limit + 1;
    // Three rows of the optimal-string-alignment table: transpositions look two back.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    // Turning an empty prefix into `j` characters takes `j` insertions; likewise `current[0]`
    // below stands for `i` deletions.
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        std::size_t row_best = current[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // In order: drop a character of `a`, insert one of `b`, or go on from the diagonal,
            // which is free when the characters match.
            std::size_t best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // Neighbours swapped: for "ab" and "ba" the last cell takes `before[0]` + 1 = 1
            // instead of two substitutions. `before` holds a real row only from the second row on,
            // hence `i > 1`.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, before[j - 2] + 1);
            current[j] = best;
            row_best = std::min(row_best, best);
        }
        // Later rows can't get back within the limit. A transposition reaches two rows back but
        // adds 1, and a row's best is at most 1 above that of the row before it.
        if (row_best > limit) return limit + 1;
        // Moves the rows up by one; `current` is left with the oldest row, which the next round
        // overwrites.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    // After the swaps the last finished row is in `previous`; for an empty `a` it is still the
    // starting row.
    return std::min(previous[b.size()], limit + 1);
}

std::optional<std::string> nearest_name(std::string_view word, const std::vector<std::string_view>& candidates) {
    // Letter case and '-' for '_' are slips of their own: folded before the distance.
    const auto fold = [](std::string_view text) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c == '-') c = '_';
        }
        return out;
    };
    const std::string folded = fold(word);
    std::optional<std::string> best;
    std::size_t best_distance = 0;
    for (const std::string_view candidate : candidates) {
        // The word itself is no suggestion.
        if (candidate == word) continue;
        const std::string other = fold(candidate);
        // Close: a slip of one letter, or of one more per four letters, and never as
        // many as the shorter word has (`to` is not what `foo` meant).
        const std::size_t limit = 1 + std::max(folded.size(), other.size()) / 4;
        // Names that differ only in case or dashes, such as `Max-Size` and `max_size`, count as 0
        // and so beat any misspelling.
        const std::size_t distance = folded == other ? 0 : edit_distance(folded, other, limit);
        // The second test also turns down one-letter words: `a` and `b` are 1 apart, within the
        // limit, but share nothing.
        if (distance > limit || (distance > 0 && distance >= std::min(folded.size(), other.size()))) continue;
        // Strictly smaller, so the earlier candidate wins a tie.
        if (!best || distance < best_distance) {
            // Returned in its own spelling, not the folded one.
            best = std::string(candidate);
            best_distance = distance;
        }
    }
    return best;
}

Status read_value(ReadContext& cx, const TextNode& node, std::string& out) {
    if (node.kind == TextNode::Kind::String) {
        out = node.text;
        return ok_status();
    }
    // In YAML every scalar read as text is its literal text: 123, true and ~ included.
    if (cx.format() == TextFormat::Yaml && node.is_scalar()) {
        out = node.text;
        return ok_status();
    }
    return cx.invalid_type(node, "a string");
}

// Nothing is converted: 0, 1 and the string "true" are invalid types.
Status read_value(ReadContext& cx, const TextNode& node, bool& out) {
    if (node.kind != TextNode::Kind::Bool) return cx.invalid_type(node, "a boolean");
    out = node.boolean;
    return ok_status();
}

namespace {

// Tells two failures apart: an integer outside the range of `Int` is an invalid value, any other
// kind an invalid type. `out` is written only on success.
template <typename Int>
Status read_integer(ReadContext& cx, const TextNode& node, Int& out, std::string_view expected) {
    if (node.kind == TextNode::Kind::Unsigned) {
        // Compared as 64-bit unsigned before narrowing, so 4294967296 is refused for a u32 instead
        // of wrapping to 0.
        if (node.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return cx.invalid_value(node, expected);
        }
        out = static_cast<Int>(node.unsigned_value);
        return ok_status();
    }
    if (node.kind == TextNode::Kind::Signed) {
        // Signed nodes are negative, so for an unsigned `Int` this drops out and each of them ends
        // as an invalid value.
        if constexpr (std::is_signed_v<Int>) {
            if (node.signed_value >= static_cast<std::int64_t>(std::numeric_limits<Int>::min())) {
                out = static_cast<Int>(node.signed_value);
                return ok_status();
            }
        }
        return cx.invalid_value(node, expected);
    }
    // Floats end here even when whole: 5.0 is not accepted as an integer.
    return cx.invalid_type(node, expected);
}

}  // namespace

Status read_value(ReadContext& cx, const TextNode& node, std::uint64_t& out) {
    return read_integer(cx, node, out, "u64");
}
Status read_value(ReadContext& cx, const TextNode& node, std::uint32_t& out) {
    return read_integer(cx, node, out, "u32");
}
Status read_value(ReadContext& cx, const TextNode& node, std::int64_t& out) {
    return read_integer(cx, node, out, "i64");
}
Status read_value(ReadContext& cx, const TextNode& node, std::int32_t& out) {
    return read_integer(cx, node, out, "i32");
}

// Integers are accepted as well. Beyond 2^53 a double can't hold each of them, so 9007199254740993
// is read as 9007199254740992 without an error.
Status read_value(ReadContext& cx, const TextNode& node, double& out) {
    switch (node.kind) {
        case TextNode::Kind::Float: out = node.float_value; return ok_status();
        case TextNode::Kind::Unsigned: out = static_cast<double>(node.unsigned_value); return ok_status();
        case TextNode::Kind::Signed: out = static_cast<double>(node.signed_value); return ok_status();
        default: return cx.invalid_type(node, "f64");
    }
}

}  // namespace quillmesh::core
