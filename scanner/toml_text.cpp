#include "scanner/toml_text.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/json_parser.hpp"
#include "core/utf8.hpp"

namespace quillmesh::scanner {

namespace {

// Walks the text once the way the TOML grammar nests it: headers and keys add one
// level per segment, arrays and inline tables one each. Strings and comments are
// passed over whole, so brackets and dots inside them count for nothing. Stops as
// soon as the depth passes the limit.
class NestingMeter {
public:
    explicit NestingMeter(std::string_view text) : text_(text) {}

    std::size_t run() {
        while (!at_end() && !over()) {
            skip_blanks();
            if (at_end()) break;
            const char c = peek();
            if (c == '\n') {
                ++pos_;
            } else if (c == '#') {
                skip_line();
            } else if (c == '[') {
                header();
            } else {
                key_value();
            }
        }
        return deepest_;
    }

    // Where the limit was passed, for the message.
    std::size_t position() const { return pos_; }

private:
    struct Frame {
        char kind;          // '[' or '{'
        std::size_t depth;  // depth of the array or inline table itself
    };

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    bool over() const { return deepest_ > core::kMaxNestingDepth; }
    void note(std::size_t depth) { deepest_ = std::max(deepest_, depth); }

    void skip_blanks() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\r')) ++pos_;
    }
    void skip_line() {
        while (!at_end() && peek() != '\n') ++pos_;
    }

    // A string of any of the four kinds, from its opening quote. An unterminated
    // single-line string ends at the line's end, as the reader will reject it there.
    void skip_string() {
        const char quote = peek();
        const bool basic = quote == '"';
        if (text_.substr(pos_, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''")) {
            pos_ += 3;
            while (!at_end()) {
                if (basic && peek() == '\\') {
                    pos_ += 2;
                    continue;
                }
                if (text_.substr(pos_, 3) == std::string_view(basic ? "\"\"\"" : "'''")) {
                    pos_ += 3;
                    // Up to two quotes right before the closing ones belong to the content.
                    while (!at_end() && peek() == quote) ++pos_;
                    return;
                }
                ++pos_;
            }
            return;
        }
        ++pos_;
        while (!at_end() && peek() != '\n') {
            if (basic && peek() == '\\') {
                pos_ += 2;
                continue;
            }
            if (peek() == quote) {
                ++pos_;
                return;
            }
            ++pos_;
        }
    }

    static bool ends_bare_word(char c) {
        return std::string_view(" \t\r\n.=[]{},#\"'").find(c) != std::string_view::npos;
    }

    // The segments of a (dotted) key; stops before '=' or whatever else follows it.
    std::size_t key_segments() {
        std::size_t segments = 1;
        for (;;) {
            skip_blanks();
            if (at_end()) break;
            if (peek() == '"' || peek() == '\'') {
                skip_string();
            } else {
                while (!at_end() && !ends_bare_word(peek())) ++pos_;
            }
            skip_blanks();
            if (at_end() || peek() != '.') break;
            ++pos_;
            ++segments;
            note(base_ + segments);
            if (over()) break;
        }
        return segments;
    }

    void header() {
        ++pos_;
        const bool array_of_tables = !at_end() && peek() == '[';
        if (array_of_tables) ++pos_;
        base_ = 0;
        const std::size_t segments = key_segments();
        // An array of tables holds its tables one level further down.
        base_ = segments + (array_of_tables ? 1 : 0);
        note(base_);
        if (!over()) skip_line();
    }

    void key_value() {
        const std::size_t start = pos_;
        const std::size_t segments = key_segments();
        skip_blanks();
        if (at_end() || over()) return;
        if (peek() != '=') {
            // Not a key: the reader rejects the line; measure on from the next one.
            if (pos_ == start) ++pos_;
            skip_line();
            return;
        }
        ++pos_;
        value(base_ + segments);
    }

    // After '{' or a ',' inside an inline table: the next key and its '='.
    std::size_t inline_key(std::size_t table_depth) {
        skip_space_in_value();
        if (at_end() || peek() == '}') return table_depth + 1;
        const std::size_t saved_base = base_;
        base_ = table_depth;
        const std::size_t segments = key_segments();
        base_ = saved_base;
        skip_blanks();
        if (!at_end() && peek() == '=') ++pos_;
        return table_depth + segments;
    }

    // Inside an array or inline table, line breaks and comments are white space.
    void skip_space_in_value() {
        for (;;) {
            skip_blanks();
            if (at_end()) return;
            if (peek() == '\n') {
                ++pos_;
            } else if (peek() == '#') {
                skip_line();
            } else {
                return;
            }
        }
    }

    // One value sitting at `depth`, with every array and inline table inside it,
    // without recursion.
    void value(std::size_t depth) {
        std::vector<Frame> open;
        note(depth);
        for (;;) {
            if (open.empty()) {
                skip_blanks();
            } else {
                skip_space_in_value();
            }
            if (at_end() || over()) return;
            const char c = peek();
            if (c == '[' || c == '{') {
                ++pos_;
                open.push_back(Frame{c, depth});
                depth = c == '[' ? depth + 1 : inline_key(depth);
                note(depth);
                continue;
            }
            if (c == ']' || c == '}' || c == ',') {
                if (open.empty()) return;  // stray: the reader rejects it
                ++pos_;
                if (c != ',') {
                    open.pop_back();
                    if (open.empty()) return;
                    continue;
                }
                const Frame& top = open.back();
                depth = top.kind == '[' ? top.depth + 1 : inline_key(top.depth);
                note(depth);
                continue;
            }
            if (c == '\n' || c == '#') {
                if (open.empty()) return;
                continue;  // not reached: skipped as white space above
            }
            if (c == '"' || c == '\'') {
                skip_string();
            } else {
                const std::size_t start = pos_;
                while (!at_end() && std::string_view(" \t\r\n,]}#").find(peek()) == std::string_view::npos) ++pos_;
                if (pos_ == start) ++pos_;
            }
            if (open.empty()) return;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t base_ = 0;  // depth of the table the current header opened
    std::size_t deepest_ = 0;
};

std::pair<std::size_t, std::size_t> line_and_column_of(std::string_view text, std::size_t pos) {
    pos = std::min(pos, text.size());
    const std::string_view before = text.substr(0, pos);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_break = before.rfind('\n');
    const std::size_t column = 1 + (last_break == std::string_view::npos ? pos : pos - last_break - 1);
    return {line, column};
}

}  // namespace

std::size_t toml_nesting_depth(std::string_view text) { return NestingMeter(text).run(); }

Result<toml::table> parse_toml_text(std::string_view text, const std::filesystem::path& source) {
    NestingMeter meter(text);
    if (meter.run() > core::kMaxNestingDepth) {
        const auto [line, column] = line_and_column_of(text, meter.position());
        return Result<toml::table>::failure(
            fmt::format("TOML parse error at line {}, column {}: keys and values nested deeper than {} levels", line,
                        column, core::kMaxNestingDepth));
    }
    try {
        return toml::parse(text, std::string_view(source.native()));
    } catch (const toml::parse_error& error) {
        const auto& where = error.source().begin;
        return Result<toml::table>::failure(fmt::format("TOML parse error at line {}, column {}: {}", where.line,
                                                        where.column, core::text_excerpt(error.description(), 120)));
    }
}

}  // namespace quillmesh::scanner
