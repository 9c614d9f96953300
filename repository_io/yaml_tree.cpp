/*
 * Turns YAML text into a TextNode tree by handling the events of the yaml-cpp parser. TreeBuilder
 * keeps the open collections on a stack; a finished node goes through add(), which places it in
 * the collection on top or makes it the root. Anchored nodes are stored as they finish and copied
 * in at an alias, with their node count and height, so that the expansion and depth limits are
 * tested before the copy. A passed limit is thrown out of the handler as LimitExceeded, and
 * parse_yaml turns it, like the parser's own exceptions, into an Error with a position.
 */
#include "repository_io/yaml_tree.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

namespace quillmesh::repository_io {

using core::TextDocument;
using core::TextMember;
using core::TextNode;

namespace {

// Raised from inside the event handler to stop the parser at once.
struct LimitExceeded {
    std::string message;
    YAML::Mark mark;
};

// Empty text is refused, so that a lone "-", whose body is empty once the sign is gone, does not
// pass as an integer.
bool all_of(std::string_view text, bool (*pred)(char)) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!pred(c)) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Takes digits already checked against the base, as letters are mapped without a test: 'F' | 0x20
// is 'f', which gives 15. False means that the value does not fit in 64 bits, and `out` then holds
// a partial value.
bool parse_unsigned(std::string_view digits, unsigned base, std::uint64_t& out) {
    out = 0;
    for (char c : digits) {
        unsigned d = is_digit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        // Tested before multiplying, since unsigned arithmetic would wrap unnoticed. In base 10,
        // 1844674407370955161 can still take a 5, giving 18446744073709551615, but for a 6 the
        // limit drops to 1844674407370955160 and the digit is refused.
        if (out > (std::numeric_limits<std::uint64_t>::max() - d) / base) return false;
        out = out * base + d;
    }
    return true;
}

bool is_float_text(std::string_view t) {
    // [-+]? ( \.[0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    std::size_t int_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++int_digits;
    std::size_t frac_digits = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++frac_digits;
    }
    // Digits are needed on at least one side of the point: "1." and ".5" pass, "." does not.
    if (int_digits == 0 && frac_digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
        std::size_t exp_digits = 0;
        while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    // Text left over makes it no number: "1.5.2" stops at the second point.
    return i == t.size();
}

bool is_null_text(std::string_view t) { return t == "~" || t == "null" || t == "Null" || t == "NULL"; }

}  // namespace

TextNode resolve_plain_scalar(std::string_view text) {
    TextNode node;
    node.style = TextNode::Style::YamlPlain;
    node.text = std::string(text);
    if (text.empty() || is_null_text(text)) {
        node.kind = TextNode::Kind::Null;
        return node;
    }
    if (text == "true" || text == "True" || text == "TRUE" || text == "false" || text == "False" || text == "FALSE") {
        node.kind = TextNode::Kind::Bool;
        node.boolean = text[0] == 't' || text[0] == 'T';
        return node;
    }
    // The sign is set aside for integers and infinities, while the float and NaN tests look at the
    // whole text. So "-.inf" is a number and "-.nan" a string.
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    std::uint64_t value = 0;
    bool integer = false;
    bool overflow = false;
    if (body.size() > 2 && body[0] == '0' && body[1] == 'x' && all_of(body.substr(2), is_hex)) {
        integer = true;
        overflow = !parse_unsigned(body.substr(2), 16, value);
    } else if (body.size() > 2 && body[0] == '0' && body[1] == 'o' && all_of(body.substr(2), is_octal)) {
        integer = true;
        overflow = !parse_unsigned(body.substr(2), 8, value);
    } else if (all_of(body, is_digit)) {
        integer = true;
        overflow = !parse_unsigned(body, 10, value);
    }
    // Integers are settled before the float test, which would accept plain digits too.
    if (integer && !overflow) {
        // "-0" becomes an unsigned 0, so a Signed node from here holds a negative value.
        if (!negative || value == 0) {
            node.kind = TextNode::Kind::Unsigned;
            node.unsigned_value = value;
            return node;
        }
        // The magnitude may be one above the int64 maximum, for -9223372036854775808: 0 - 2^63
        // wraps to 2^63 in unsigned arithmetic and the cast gives the minimum, where negating a
        // signed value would overflow. One further, -9223372036854775809, falls through to the
        // float test.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
            node.kind = TextNode::Kind::Signed;
            node.signed_value = static_cast<std::int64_t>(0 - value);
            return node;
        }
    }
    // Decimal integers beyond 64 bits read as floating point, like any other number.
    if (is_float_text(text)) {
        node.kind = TextNode::Kind::Float;
        node.float_value = std::strtod(std::string(text).c_str(), nullptr);
        return node;
    }
    if (body == ".inf" || body == ".Inf" || body == ".INF") {
        node.kind = TextNode::Kind::Float;
        node.float_value =
            negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return node;
    }
    if (text == ".nan" || text == ".NaN" || text == ".NAN") {
        node.kind = TextNode::Kind::Float;
        node.float_value = std::numeric_limits<double>::quiet_NaN();
        return node;
    }
    // Hexadecimal and octal numbers beyond 64 bits end here too, since the float grammar knows no
    // prefix.
    node.kind = TextNode::Kind::String;
    return node;
}

namespace {

// Builds the tree of one document. A further document needs a fresh instance, since its root would
// replace the first and the expansion count would run on. `text` must be what the parser reads and
// must outlive the builder, as marks are looked up in it.
class TreeBuilder : public YAML::EventHandler {
public:
    explicit TreeBuilder(std::string_view text) : text_(text) {}

    // Moves the root out, so call it once, after the document has been handled.
    std::optional<TextNode> take_root() { return std::move(root_); }

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        // The parser reports an empty value and a written null alike; the text at the
        // mark tells them apart, since an empty value stands for an empty record,
        // list or map while a written null is a null.
        TextNode node;
        node.kind = TextNode::Kind::Null;
        // An open map without a waiting key takes the next node as its key.
        bool is_key = !stack_.empty() && stack_.back().node.kind == TextNode::Kind::Object && !stack_.back().have_key;
        std::string_view written = written_null_at(mark, is_key);
        if (written.empty()) {
            node.style = TextNode::Style::YamlEmpty;
        } else {
            node.style = TextNode::Style::YamlPlain;
            node.text = std::string(written);
        }
        set_mark(node, mark);
        add(std::move(node), anchor, 1, 1);
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        auto it = anchors_.find(anchor);
        // An anchor is stored when its node is complete, so an alias inside the very node it
        // refers to is not found and ends here instead of nesting without end.
        if (it == anchors_.end()) throw LimitExceeded{"unknown anchor", mark};
        const Anchored& anchored = it->second;
        // A stored size includes what earlier aliases copied in, so nested repetition is charged
        // in full: a list of 9 scalars has size 10, a list of 9 aliases to it adds 90 and has size
        // 91, and 9 aliases to that add 819 more.
        expanded_ += anchored.size;
        if (expanded_ > kMaxAliasExpansion) throw LimitExceeded{"repetition limit exceeded", mark};
        // The copy hangs below the open collections: with 3 of them open, a node of height 2
        // counts as reaching level 5.
        if (stack_.size() + anchored.height > core::kMaxNestingDepth) {
            throw LimitExceeded{"recursion limit exceeded", mark};
        }
        // Anchor 0 means none, so the copy is not stored a second time.
        add(anchored.node, 0, anchored.size, anchored.height);
    }

    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& value) override {
        TextNode node;
        // yaml-cpp reports a plain scalar without a tag of its own with the tag "?".
        if (tag == "?") {
            node = resolve_plain_scalar(value);
        } else {
            // Quoted, block or explicitly tagged scalars are text.
            node.kind = TextNode::Kind::String;
            node.style = TextNode::Style::YamlQuoted;
            node.text = value;
        }
        set_mark(node, mark);
        add(std::move(node), anchor, 1, 1);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(mark, anchor, TextNode::Kind::Array);
    }
    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(mark, anchor, TextNode::Kind::Object);
    }
    void OnMapEnd() override { close(); }

private:
    // A collection still being read. `size` counts its nodes with itself, `height` its levels. In
    // a map, `key` holds a finished key until its value arrives.
    struct Frame {
        TextNode node;
        YAML::anchor_t anchor = 0;
        std::size_t size = 1;
        std::size_t height = 1;
        bool have_key = false;
        TextNode key;
    };
    struct Anchored {
        TextNode node;
        std::size_t size = 1;
        std::size_t height = 1;
    };

    // Returns the null form written at the mark, or an empty view when there is none. For an empty
    // value the mark can stand on whatever comes next, so a match must be a whole word and not the
    // next key. With "a:" followed by a line "null: 1", the value of a meets "null", sees the ':'
    // and counts as empty, while for the key on the second line the same "null" is returned.
    std::string_view written_null_at(const YAML::Mark& mark, bool is_key) const {
        if (mark.pos < 0 || static_cast<std::size_t>(mark.pos) >= text_.size()) return {};
        std::string_view rest = text_.substr(static_cast<std::size_t>(mark.pos));
        for (std::string_view form : {"~", "null", "Null", "NULL"}) {
            if (rest.substr(0, form.size()) != form) continue;
            std::size_t i = form.size();
            // Rejects longer words, such as "nullable".
            if (i < rest.size() && std::string_view(" \t\r\n,]}#:").find(rest[i]) == std::string_view::npos) return {};
            if (is_key) return form;
            // A null form followed by ':' is the next key, not this value.
            while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
            if (i < rest.size() && rest[i] == ':') return {};
            return form;
        }
        return {};
    }

    static void set_mark(TextNode& node, const YAML::Mark& mark) {
        // A null mark holds -1, which the cast alone would turn into a huge offset.
        node.begin = mark.pos < 0 ? 0 : static_cast<std::size_t>(mark.pos);
        node.line = mark.line < 0 ? 0 : static_cast<std::size_t>(mark.line);
        node.column = mark.column < 0 ? 0 : static_cast<std::size_t>(mark.column);
    }

    void open(const YAML::Mark& mark, YAML::anchor_t anchor, TextNode::Kind kind) {
        // Checked before the push, so the stack does not grow past the limit.
        if (stack_.size() + 1 > core::kMaxNestingDepth) throw LimitExceeded{"recursion limit exceeded", mark};
        Frame frame;
        frame.node.kind = kind;
        frame.node.style = TextNode::Style::YamlPlain;
        frame.anchor = anchor;
        set_mark(frame.node, mark);
        stack_.push_back(std::move(frame));
    }

    void close() {
        Frame frame = std::move(stack_.back());
        // Popped before add(), which must find the parent on top, or an empty stack for the root.
        stack_.pop_back();
        if (frame.have_key) {
            // A key without a value: the value is empty.
            TextMember member;
            member.key = std::move(frame.key);
            member.value.style = TextNode::Style::YamlEmpty;
            frame.node.members.push_back(std::move(member));
        }
        add(std::move(frame.node), frame.anchor, frame.size, frame.height);
    }

    void add(TextNode node, YAML::anchor_t anchor, std::size_t size, std::size_t height) {
        // Copied before the node is moved away below, with the measures that a later alias is
        // charged by.
        if (anchor != 0) anchors_.insert_or_assign(anchor, Anchored{node, size, height});
        if (stack_.empty()) {
            root_ = std::move(node);
            return;
        }
        Frame& parent = stack_.back();
        parent.size += size;
        // Size and height climb one level at a time as collections close: a list of scalars has
        // height 2, a list around it 3.
        parent.height = std::max(parent.height, height + 1);
        if (parent.node.kind == TextNode::Kind::Array) {
            parent.node.items.push_back(std::move(node));
        } else if (!parent.have_key) {
            parent.key = std::move(node);
            parent.have_key = true;
        } else {
            // Members keep their written order, and a repeated key gives one more member;
            // duplicates are not looked for here.
            parent.node.members.push_back(TextMember{std::move(parent.key), std::move(node)});
            parent.key = TextNode{};
            parent.have_key = false;
        }
    }

    std::string_view text_;
    std::vector<Frame> stack_;
    std::map<YAML::anchor_t, Anchored> anchors_;
    std::optional<TextNode> root_;
    std::size_t expanded_ = 0;
};

std::string with_mark(std::string_view message, const YAML::Mark& mark) {
    if (mark.is_null()) return std::string(message);
    // yaml-cpp counts lines and columns from 0, the message from 1.
    return fmt::format("{} at line {} column {}", message, mark.line + 1, mark.column + 1);
}

// The reader's words for a tab in the indentation ("illegal block entry", "illegal tab
// when looking for indentation") do not say what to change. A syntax error on a line,
// or just after one, that is indented with a tab is that tab's doing.
std::optional<std::string> tab_indentation_message(std::string_view text, const YAML::Mark& mark) {
    if (mark.is_null() || mark.line < 0) return std::nullopt;
    std::size_t line = 0;
    std::size_t start = 0;
    const std::size_t last = static_cast<std::size_t>(mark.line);
    std::optional<std::pair<std::size_t, std::size_t>> tab;  // line and column, 0-based
    while (line <= last && start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view content = text.substr(start, end - start);
        const std::size_t indent = content.find_first_not_of(" \t");
        const std::size_t tab_at = content.substr(0, indent).find('\t');
        if (line + 1 >= last && tab_at != std::string_view::npos && indent != std::string_view::npos) {
            tab = std::make_pair(line, tab_at);
            if (line == last) break;
        }
        ++line;
        start = end + 1;
    }
    if (!tab) return std::nullopt;
    return fmt::format("YAML does not allow tabs for indentation; indent with spaces at line {} column {}",
                       tab->first + 1, tab->second + 1);
}

}  // namespace

Result<std::optional<TextDocument>> parse_yaml(std::string_view text) {
    std::string owned(text);
    std::istringstream stream(owned);
    try {
        YAML::Parser parser(stream);
        TreeBuilder builder(text);
        if (!parser.HandleNextDocument(builder)) return std::optional<TextDocument>{};
        std::optional<TextNode> root = builder.take_root();
        // A second builder receives any further document, so that its nodes cannot replace the
        // root already taken.
        TreeBuilder rest(text);
        if (parser.HandleNextDocument(rest)) {
            return Error{"deserializing from YAML containing more than one document is not supported"};
        }
        TextDocument document;
        document.format = core::TextFormat::Yaml;
        if (root) {
            document.root = std::move(*root);
        } else {
            document.root.style = TextNode::Style::YamlEmpty;
        }
        return std::optional<TextDocument>(std::move(document));
    } catch (const LimitExceeded& limit) {
        // Limits are not syntax errors, so no tab is looked for here.
        return Error{with_mark(limit.message, limit.mark)};
    } catch (const YAML::Exception& error) {
        if (auto tab = tab_indentation_message(text, error.mark)) return Error{std::move(*tab)};
        return Error{with_mark(error.msg, error.mark)};
    }
}

}  // namespace quillmesh::repository_io
