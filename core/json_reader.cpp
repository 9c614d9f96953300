#include "core/json_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace quillmesh::core {

namespace {

// Where a text prefix of `length` bytes ends: the line is 1 + the line feeds in the
// prefix, the column the number of bytes after the last of them.
std::pair<std::size_t, std::size_t> line_and_column(const std::vector<std::size_t>& line_starts,
                                                    std::size_t length) {
    if (line_starts.empty()) return {1, length};
    auto it = std::upper_bound(line_starts.begin(), line_starts.end(), length);
    std::size_t line = static_cast<std::size_t>(it - line_starts.begin());
    return {line, length - line_starts[line - 1]};
}

// ---------------------------------------------------------------------------
// JSON text to tree

class JsonParser {
public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    Result<TextDocument> run() {
        TextDocument document;
        document.format = TextFormat::Json;
        document.line_starts.push_back(0);
        for (std::size_t i = 0; i < text_.size(); ++i) {
            if (text_[i] == '\n') document.line_starts.push_back(i + 1);
        }
        line_starts_ = &document.line_starts;

        skip_whitespace();
        if (!parse_value(document.root, 0)) return Error{error_};
        skip_whitespace();
        if (pos_ < text_.size()) return Error{message_at("trailing characters", pos_ + 1)};
        return document;
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skip_whitespace() {
        while (!at_end() && (peek() == ' ' || peek() == '\n' || peek() == '\t' || peek() == '\r')) ++pos_;
    }

    // Position of the text prefix of `length` bytes: line 1-based, column the number
    // of bytes of the last line in the prefix.
    std::string message_at(std::string_view message, std::size_t length) const {
        length = std::min(length, text_.size());
        auto [line, column] = line_and_column(*line_starts_, length);
        return fmt::format("{} at line {} column {}", message, line, column);
    }

    bool fail(std::string_view message, std::size_t length) {
        error_ = message_at(message, length);
        return false;
    }

    bool parse_value(TextNode& node, std::size_t depth) {
        if (at_end()) return fail("EOF while parsing a value", pos_);
        node.begin = pos_;
        char c = peek();
        switch (c) {
            case '{':
            case '[':
                if (depth + 1 > kMaxNestingDepth) return fail("recursion limit exceeded", pos_ + 1);
                return c == '{' ? parse_object(node, depth + 1) : parse_array(node, depth + 1);
            case '"':
                node.kind = TextNode::Kind::String;
                if (!parse_string(node.text)) return false;
                break;
            case 't':
                if (!parse_ident("true")) return false;
                node.kind = TextNode::Kind::Bool;
                node.boolean = true;
                break;
            case 'f':
                if (!parse_ident("false")) return false;
                node.kind = TextNode::Kind::Bool;
                node.boolean = false;
                break;
            case 'n':
                if (!parse_ident("null")) return false;
                node.kind = TextNode::Kind::Null;
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    if (!parse_number(node)) return false;
                    break;
                }
                return fail("expected value", pos_ + 1);
        }
        node.end = pos_;
        return true;
    }

    bool parse_ident(std::string_view word) {
        for (char expected : word) {
            if (at_end()) return fail("EOF while parsing a value", pos_);
            if (peek() != expected) return fail("expected ident", pos_ + 1);
            ++pos_;
        }
        return true;
    }

    bool parse_number(TextNode& node) {
        std::size_t start = pos_;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++pos_;
        }
        if (at_end()) return fail("EOF while parsing a value", pos_);
        if (peek() == '0') {
            ++pos_;
            if (!at_end() && peek() >= '0' && peek() <= '9') return fail("invalid number", pos_ + 1);
        } else if (peek() >= '1' && peek() <= '9') {
            while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
        } else {
            return fail("invalid number", pos_ + 1);
        }
        bool is_float = false;
        if (!at_end() && peek() == '.') {
            is_float = true;
            ++pos_;
            if (at_end()) return fail("EOF while parsing a value", pos_);
            if (!(peek() >= '0' && peek() <= '9')) return fail("invalid number", pos_ + 1);
            while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (at_end()) return fail("EOF while parsing a value", pos_);
            if (!(peek() >= '0' && peek() <= '9')) return fail("invalid number", pos_ + 1);
            while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
        }
        std::string digits(text_.substr(start, pos_ - start));
        if (!is_float) {
            // Integers that fit 64 bits stay exact; larger ones become floating point.
            std::string_view magnitude = std::string_view(digits).substr(negative ? 1 : 0);
            std::uint64_t value = 0;
            bool overflow = false;
            for (char d : magnitude) {
                std::uint64_t digit = static_cast<std::uint64_t>(d - '0');
                if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    overflow = true;
                    break;
                }
                value = value * 10 + digit;
            }
            if (!overflow) {
                if (!negative) {
                    node.kind = TextNode::Kind::Unsigned;
                    node.unsigned_value = value;
                    return true;
                }
                if (value != 0 && value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
                    node.kind = TextNode::Kind::Signed;
                    node.signed_value = static_cast<std::int64_t>(0 - value);
                    return true;
                }
            }
        }
        // The program never changes its locale, so strtod reads '.' as the decimal point.
        double value = std::strtod(digits.c_str(), nullptr);
        if (!std::isfinite(value)) return fail("number out of range", pos_);
        node.kind = TextNode::Kind::Float;
        node.float_value = value;
        return true;
    }

    bool parse_hex4(std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail("EOF while parsing a string", pos_);
            char c = peek();
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return fail("invalid escape", pos_ + 1);
            }
            out = out * 16 + digit;
            ++pos_;
        }
        return true;
    }

    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    bool parse_string(std::string& out) {
        ++pos_;  // opening quote
        while (true) {
            if (at_end()) return fail("EOF while parsing a string", pos_);
            char c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("control character (\\u0000-\\u001F) found while parsing a string", pos_ + 1);
            }
            if (c != '\\') {
                out.push_back(c);
                ++pos_;
                continue;
            }
            ++pos_;
            if (at_end()) return fail("EOF while parsing a string", pos_);
            char e = peek();
            ++pos_;
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!parse_hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape", pos_);
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                            return fail("unexpected end of hex escape", pos_);
                        }
                        pos_ += 2;
                        std::uint32_t low = 0;
                        if (!parse_hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", pos_);
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default:
                    return fail("invalid escape", pos_);
            }
        }
    }

    bool parse_array(TextNode& node, std::size_t depth) {
        node.kind = TextNode::Kind::Array;
        ++pos_;
        skip_whitespace();
        if (at_end()) return fail("EOF while parsing a list", pos_);
        if (peek() == ']') {
            ++pos_;
            node.end = pos_;
            return true;
        }
        while (true) {
            node.items.emplace_back();
            if (!parse_value(node.items.back(), depth)) return false;
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing a list", pos_);
            if (peek() == ']') {
                ++pos_;
                node.end = pos_;
                return true;
            }
            if (peek() != ',') return fail("expected `,` or `]`", pos_ + 1);
            ++pos_;
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing a value", pos_);
            if (peek() == ']') return fail("trailing comma", pos_ + 1);
        }
    }

    bool parse_object(TextNode& node, std::size_t depth) {
        node.kind = TextNode::Kind::Object;
        ++pos_;
        skip_whitespace();
        if (at_end()) return fail("EOF while parsing an object", pos_);
        if (peek() == '}') {
            ++pos_;
            node.end = pos_;
            return true;
        }
        while (true) {
            if (peek() != '"') return fail("key must be a string", pos_ + 1);
            TextMember& member = node.members.emplace_back();
            member.key.kind = TextNode::Kind::String;
            member.key.begin = pos_;
            if (!parse_string(member.key.text)) return false;
            member.key.end = pos_;
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing an object", pos_);
            if (peek() != ':') return fail("expected `:`", pos_ + 1);
            ++pos_;
            skip_whitespace();
            if (!parse_value(member.value, depth)) return false;
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing an object", pos_);
            if (peek() == '}') {
                ++pos_;
                node.end = pos_;
                return true;
            }
            if (peek() != ',') return fail("expected `,` or `}`", pos_ + 1);
            ++pos_;
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing a value", pos_);
            if (peek() == '}') return fail("trailing comma", pos_ + 1);
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
    const std::vector<std::size_t>* line_starts_ = nullptr;
};

// A float as the messages show it: shortest round-trip digits, never an exponent,
// and always a decimal point for finite values (1.5, 100000000000000000000.0).
std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string shortest = fmt::format("{}", value);
    std::string out;
    std::size_t e = shortest.find_first_of("eE");
    if (e == std::string::npos) {
        out = shortest;
    } else {
        std::string mantissa = shortest.substr(0, e);
        int exponent = std::atoi(shortest.c_str() + e + 1);
        bool negative = !mantissa.empty() && mantissa[0] == '-';
        if (negative) mantissa.erase(0, 1);
        std::size_t dot = mantissa.find('.');
        std::string digits = mantissa;
        int int_len = static_cast<int>(mantissa.size());
        if (dot != std::string::npos) {
            digits.erase(dot, 1);
            int_len = static_cast<int>(dot);
        }
        int point = int_len + exponent;  // digits before the decimal point
        if (point <= 0) {
            out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else if (point >= static_cast<int>(digits.size())) {
            out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
        } else {
            out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
        }
        if (negative) out.insert(0, "-");
    }
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

// A string as the messages quote it: in double quotes, with quotes, backslashes and
// control characters escaped.
std::string quoted_text(std::string_view text) {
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
                    ++i;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    return out;
}

}  // namespace

Result<TextDocument> parse_json(std::string_view text) { return JsonParser(text).run(); }

std::string describe_found(const TextNode& node) {
    switch (node.kind) {
        case TextNode::Kind::Null:
            return node.style == TextNode::Style::Json ? "null" : "unit value";
        case TextNode::Kind::Bool:
            return node.boolean ? "boolean `true`" : "boolean `false`";
        case TextNode::Kind::Unsigned:
            return fmt::format("integer `{}`", node.unsigned_value);
        case TextNode::Kind::Signed:
            return fmt::format("integer `{}`", node.signed_value);
        case TextNode::Kind::Float:
            return fmt::format("floating point `{}`", float_text(node.float_value));
        case TextNode::Kind::String:
            return "string " + quoted_text(node.text);
        case TextNode::Kind::Array:
            return "sequence";
        case TextNode::Kind::Object:
            return "map";
    }
    return "unit value";
}

bool is_null_node(const TextNode& node) { return node.kind == TextNode::Kind::Null; }

void ReadContext::push_index(std::size_t index) { path_.push_back(fmt::format("[{}]", index)); }

std::string ReadContext::path_text() const {
    std::string out;
    for (const std::string& segment : path_) {
        if (!out.empty() && !(segment.size() > 1 && segment.front() == '[' && segment.back() == ']')) out += '.';
        out += segment;
    }
    return out;
}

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

Error ReadContext::missing_field(const TextNode& record, std::string_view field) const {
    return located(record, Place::After, fmt::format("missing field `{}`", field));
}

Error ReadContext::duplicate_field(const TextMember& member, std::string_view field) const {
    return located(member.key, Place::After, fmt::format("duplicate field `{}`", field));
}

Error ReadContext::trailing_characters(const TextNode& extra) const {
    return located(extra, Place::Peek, "trailing characters");
}

Error ReadContext::custom(const TextNode& node, std::string_view message) const {
    return located(node, Place::After, std::string(message));
}

Status read_record(ReadContext& cx, const TextNode& node, std::string_view struct_name,
                   std::initializer_list<FieldReader> fields) {
    const bool json = cx.format() == TextFormat::Json;
    if (node.kind == TextNode::Kind::Array && json) {
        std::size_t index = 0;
        for (const FieldReader& field : fields) {
            if (index < node.items.size()) {
                Status status = field.read(node.items[index]);
                if (!status) return status;
            } else if (field.required) {
                return cx.invalid_length(node, node.items.size(),
                                         fmt::format("struct {} with {} elements", struct_name, fields.size()));
            }
            ++index;
        }
        if (node.items.size() > fields.size()) return cx.trailing_characters(node.items[fields.size()]);
        return ok_status();
    }
    static const std::vector<TextMember> kNoMembers;
    const std::vector<TextMember>* members = &kNoMembers;
    if (node.kind == TextNode::Kind::Object) {
        members = &node.members;
    } else if (!is_empty_yaml(node)) {
        return cx.invalid_type(node, fmt::format("struct {}", struct_name));
    }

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
        if (match == nullptr) continue;
        if (seen[index]) return cx.duplicate_field(member, match->name);
        seen[index] = true;
        cx.push_key(match->name);
        Status status = match->read(member.value);
        cx.pop();
        if (!status) return status;
    }
    std::size_t index = 0;
    for (const FieldReader& field : fields) {
        if (field.required && !seen[index]) return cx.missing_field(node, field.name);
        ++index;
    }
    return ok_status();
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

Status read_value(ReadContext& cx, const TextNode& node, bool& out) {
    if (node.kind != TextNode::Kind::Bool) return cx.invalid_type(node, "a boolean");
    out = node.boolean;
    return ok_status();
}

namespace {

template <typename Int>
Status read_integer(ReadContext& cx, const TextNode& node, Int& out, std::string_view expected) {
    if (node.kind == TextNode::Kind::Unsigned) {
        if (node.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return cx.invalid_value(node, expected);
        }
        out = static_cast<Int>(node.unsigned_value);
        return ok_status();
    }
    if (node.kind == TextNode::Kind::Signed) {
        if constexpr (std::is_signed_v<Int>) {
            if (node.signed_value >= static_cast<std::int64_t>(std::numeric_limits<Int>::min())) {
                out = static_cast<Int>(node.signed_value);
                return ok_status();
            }
        }
        return cx.invalid_value(node, expected);
    }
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

Status read_value(ReadContext& cx, const TextNode& node, double& out) {
    switch (node.kind) {
        case TextNode::Kind::Float: out = node.float_value; return ok_status();
        case TextNode::Kind::Unsigned: out = static_cast<double>(node.unsigned_value); return ok_status();
        case TextNode::Kind::Signed: out = static_cast<double>(node.signed_value); return ok_status();
        default: return cx.invalid_type(node, "f64");
    }
}

Status read_value(ReadContext& cx, const TextNode& node, SourceLocation& out) {
    return read_record(cx, node, "SourceLocation",
                       {
                           required_field(cx, "file", out.file),
                           required_field(cx, "line", out.line),
                           required_field(cx, "statement", out.statement),
                       });
}

}  // namespace quillmesh::core
