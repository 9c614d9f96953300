/*
 * Parses JSON text by recursive descent into a tree whose nodes record the byte range they came
 * from. Line starts are collected before parsing, because error messages use them to turn byte
 * positions into lines and columns. One cursor moves forward through the text, and each successful
 * step leaves it just past what it read. A failing step stores its message and reports failure,
 * and its callers return at once, so the first error is the one the caller of the parser gets.
 */
#include "core/json_parser.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace quillmesh::core {

std::pair<std::size_t, std::size_t> line_and_column(const std::vector<std::size_t>& line_starts, std::size_t length) {
    if (line_starts.empty()) return {1, length};
    auto it = std::upper_bound(line_starts.begin(), line_starts.end(), length);
    std::size_t line = static_cast<std::size_t>(it - line_starts.begin());
    // Needs the first start to be 0: then `line` is at least 1 and the index cannot wrap below
    // zero.
    return {line, length - line_starts[line - 1]};
}

namespace {

// ---------------------------------------------------------------------------
// JSON text to tree

class JsonParser {
public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    Result<TextDocument> run() {
        TextDocument document;
        document.format = TextFormat::Json;
        // The first line starts at byte 0 even in an empty text, as line_and_column requires.
        document.line_starts.push_back(0);
        for (std::size_t i = 0; i < text_.size(); ++i) {
            if (text_[i] == '\n') document.line_starts.push_back(i + 1);
        }
        // Must be set before anything can fail, since message_at dereferences it. It points into
        // the local document and is not used after run returns.
        line_starts_ = &document.line_starts;

        skip_whitespace();
        if (!parse_value(document.root, 0)) return Error{error_};
        skip_whitespace();
        // Only whitespace may follow the root value, so "1 2" fails here at column 3.
        if (pos_ < text_.size()) return Error{message_at("trailing characters", pos_ + 1)};
        return document;
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    // Valid only when at_end() is false, so callers test that first.
    char peek() const { return text_[pos_]; }

    void skip_whitespace() {
        while (!at_end() && (peek() == ' ' || peek() == '\n' || peek() == '\t' || peek() == '\r')) ++pos_;
    }

    // Position of the text prefix of `length` bytes: line 1-based, column the number
    // of bytes of the last line in the prefix.
    std::string message_at(std::string_view message, std::size_t length) const {
        // Callers may pass pos_ + 1, so the length is held to the text size.
        length = std::min(length, text_.size());
        auto [line, column] = line_and_column(*line_starts_, length);
        return fmt::format("{} at line {} column {}", message, line, column);
    }

    // Returns false so that a caller can report and leave in one statement. Passing pos_ + 1 puts
    // the offending byte into the prefix, and the column then names that byte; at the end of the
    // text there is no such byte and pos_ is passed.
    bool fail(std::string_view message, std::size_t length) {
        error_ = message_at(message, length);
        return false;
    }

    // Expects leading whitespace to be skipped already, so that `begin` falls on the first byte of
    // the value. `depth` is the number of containers open around it.
    bool parse_value(TextNode& node, std::size_t depth) {
        if (at_end()) return fail("EOF while parsing a value", pos_);
        node.begin = pos_;
        char c = peek();
        switch (c) {
            case '{':
            case '[':
                // Checked before recursing, which bounds the use of the call stack:
                // kMaxNestingDepth nested brackets are accepted and one more is refused.
                if (depth + 1 > kMaxNestingDepth) return fail("recursion limit exceeded", pos_ + 1);
                // Returns directly because close_container sets `end` for containers; the other
                // kinds leave the switch and get it below.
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

    // Does not look at what follows the word: "truex" reads as true, and the x is then refused by
    // whoever expects a separator or the end of the text.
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
            // A leading zero must stand alone, so "01" is refused while "0", "0.5" and "0e1" go
            // on.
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
            // At least one digit must follow the point, which rules out "1.e5"; "1." at the end of
            // the text is reported as an early end instead.
            if (!(peek() >= '0' && peek() <= '9')) return fail("invalid number", pos_ + 1);
            while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            ++pos_;
            // The sign is optional, but the digits after it are not.
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (at_end()) return fail("EOF while parsing a value", pos_);
            if (!(peek() >= '0' && peek() <= '9')) return fail("invalid number", pos_ + 1);
            while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
        }
        // strtod needs text that ends in a null character, which a view does not promise. The copy
        // also stops it from reading past the number.
        std::string digits(text_.substr(start, pos_ - start));
        if (!is_float) {
            // Integers that fit 64 bits stay exact; larger ones become floating point.
            std::string_view magnitude = std::string_view(digits).substr(negative ? 1 : 0);
            std::uint64_t value = 0;
            bool overflow = false;
            for (char d : magnitude) {
                std::uint64_t digit = static_cast<std::uint64_t>(d - '0');
                // Tests before multiplying, so `value` never wraps. With 1844674407370955161 read
                // so far, a further 5 gives exactly the 64-bit maximum and passes; for a 6 the
                // bound drops to 1844674407370955160 and the test reports overflow.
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
                // The range is one wider than the positive one, so that -9223372036854775808 stays
                // exact. "-0" is left out and becomes a float, because an integer would lose its
                // sign.
                if (value != 0 && value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
                    node.kind = TextNode::Kind::Signed;
                    // Negates in unsigned arithmetic, where 0 - 5 wraps to 2^64 - 5 and converts
                    // to -5. Negating a signed value instead would overflow for the smallest
                    // integer.
                    node.signed_value = static_cast<std::int64_t>(0 - value);
                    return true;
                }
            }
        }
        // The program never changes its locale, so strtod reads '.' as the decimal point.
        double value = std::strtod(digits.c_str(), nullptr);
        // A number such as 1e400 turns into infinity and is refused; one too small for a double
        // ends up at or near zero, is still finite and is kept.
        if (!std::isfinite(value)) return fail("number out of range", pos_);
        node.kind = TextNode::Kind::Float;
        node.float_value = value;
        return true;
    }

    // Starts just after the "u" of an escape and takes exactly four digits of either case. "00e9"
    // runs through 0, 0, 14 and ends at 233.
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

    // The leading byte carries the top bits and each following byte six more. 0x20AC falls in the
    // three-byte range and becomes E2 82 AC. Surrogates do not arrive here, since parse_string
    // refuses or combines them first.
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

    // The caller has already seen the opening quote under the cursor. Decoded text is appended to
    // `out`, which is expected to be empty at the start and may hold a partial string after a
    // failure.
    bool parse_string(std::string& out) {
        ++pos_;  // opening quote
        while (true) {
            if (at_end()) return fail("EOF while parsing a string", pos_);
            char c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            // The cast matters where char is signed: bytes from 0x80 up would be negative and look
            // like control characters. They are copied unchanged below.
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
            // Moves past the escape letter before the switch, so the error for an unknown letter
            // passes pos_ and still points at it.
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
                    // The second half of a pair cannot come first.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape", pos_);
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                            return fail("unexpected end of hex escape", pos_);
                        }
                        pos_ += 2;
                        std::uint32_t low = 0;
                        if (!parse_hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", pos_);
                        // Each half adds ten bits above 0x10000: D83D and DE00 give 0x10000 +
                        // 0xF400 + 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: return fail("invalid escape", pos_);
            }
        }
    }

    // Where a list or an object stands after its opening bracket or after an entry.
    enum class Next { Entry, Closed, Failed };

    // Steps over the opening bracket; an empty container closes at once.
    Next open_container(TextNode& node, char close, std::string_view eof_message) {
        ++pos_;
        skip_whitespace();
        if (at_end()) return failed(eof_message, pos_);
        // Closing is accepted right after the opening bracket but not after a comma, which is why
        // after_entry has its own test for that.
        if (peek() == close) return close_container(node);
        return Next::Entry;
    }

    // After an entry: the closing bracket ends the container; otherwise a comma and
    // another entry must follow.
    Next after_entry(TextNode& node, char close, std::string_view eof_message, std::string_view separator_message) {
        skip_whitespace();
        if (at_end()) return failed(eof_message, pos_);
        if (peek() == close) return close_container(node);
        if (peek() != ',') return failed(separator_message, pos_ + 1);
        ++pos_;
        skip_whitespace();
        if (at_end()) return failed("EOF while parsing a value", pos_);
        // "[1,]" fails here with the column of the bracket, instead of complaining about a missing
        // value.
        if (peek() == close) return failed("trailing comma", pos_ + 1);
        return Next::Entry;
    }

    // Does for functions returning Next what fail does for those returning bool.
    Next failed(std::string_view message, std::size_t length) {
        fail(message, length);
        return Next::Failed;
    }

    Next close_container(TextNode& node) {
        ++pos_;
        // `end` lies one past the closing bracket, so the range from `begin` to `end` includes
        // both brackets.
        node.end = pos_;
        return Next::Closed;
    }

    bool parse_array(TextNode& node, std::size_t depth) {
        static constexpr std::string_view kEof = "EOF while parsing a list";
        node.kind = TextNode::Kind::Array;
        // The loop ends only on Closed, so Failed has to be tested first in the body. An empty
        // array never enters it.
        for (Next next = open_container(node, ']', kEof); next != Next::Closed;
             next = after_entry(node, ']', kEof, "expected `,` or `]`")) {
            if (next == Next::Failed) return false;
            // The element is added first and parsed in place. The reference to it stays valid
            // because nothing else is added to this list until parse_value returns.
            node.items.emplace_back();
            if (!parse_value(node.items.back(), depth)) return false;
        }
        return true;
    }

    bool parse_object(TextNode& node, std::size_t depth) {
        static constexpr std::string_view kEof = "EOF while parsing an object";
        node.kind = TextNode::Kind::Object;
        for (Next next = open_container(node, '}', kEof); next != Next::Closed;
             next = after_entry(node, '}', kEof, "expected `,` or `}`")) {
            if (next == Next::Failed) return false;
            if (peek() != '"') return fail("key must be a string", pos_ + 1);
            // Each member is appended in the order of the text, and a repeated key gives a second
            // member instead of replacing the first.
            TextMember& member = node.members.emplace_back();
            member.key.kind = TextNode::Kind::String;
            // The key does not pass through parse_value, so its kind and range are filled in here.
            // The range includes the quotes, as for string values.
            member.key.begin = pos_;
            if (!parse_string(member.key.text)) return false;
            member.key.end = pos_;
            skip_whitespace();
            if (at_end()) return fail(kEof, pos_);
            if (peek() != ':') return fail("expected `:`", pos_ + 1);
            ++pos_;
            skip_whitespace();
            if (!parse_value(member.value, depth)) return false;
        }
        return true;
    }

    // Borrowed, so the text must outlive the parser. The tree keeps decoded copies and byte
    // offsets, not views into it.
    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
    const std::vector<std::size_t>* line_starts_ = nullptr;
};

}  // namespace

Result<TextDocument> parse_json(std::string_view text) {
    // Positions in messages count from the first byte after the mark, as editors show them.
    return JsonParser(without_byte_order_mark(text)).run();
}

}  // namespace quillmesh::core
