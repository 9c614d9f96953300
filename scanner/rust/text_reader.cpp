#include "scanner/rust/text_reader.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include "scanner/source_tokens.hpp"

namespace quillmesh::scanner::rust {

namespace {

// `///` and `/** */` document the item after them, and so are part of it; `////`,
// `/***` and `/**/` are plain comments.
bool is_outer_doc_comment(std::string_view comment) {
    if (comment.starts_with("///")) return !comment.starts_with("////");
    if (comment.starts_with("/**")) return !comment.starts_with("/***") && !comment.starts_with("/**/");
    return false;
}

// Rust's comments nest and its strings run over lines; r"...", br"..." and cr"..."
// take no escapes, fenced by '#'s; a quote opens a character literal ('a', b'\n')
// only where one closes, and is a lifetime or a label ('a) anywhere else.
constexpr std::string_view kRawPrefixes[] = {"r", "br", "cr"};
const LexicalSyntax kRustSyntax{.nested_block_comments = true,
                                .quotes = "\"",
                                .multiline_quotes = "\"",
                                .raw_prefixes = kRawPrefixes,
                                .fenced_raw_strings = true,
                                .char_quote = '\'',
                                .marks_comment = &is_outer_doc_comment};

// Words that begin no macro invocation before a '!': `if !(a)`, `return !(b)`.
constexpr std::array<std::string_view, 38> kKeywords = {
    "as",     "async", "await", "break", "const",  "continue", "crate", "dyn",  "else",   "enum",
    "extern", "false", "fn",    "for",   "if",     "impl",     "in",    "let",  "loop",   "match",
    "mod",    "move",  "mut",   "pub",   "ref",    "return",   "self",  "Self", "static", "struct",
    "super",  "trait", "true",  "type",  "unsafe", "use",      "where", "while"};

bool is_keyword(std::string_view word) {
    return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
}

// The keywords a use tree holds: `as`, `crate`, `self`, `Self` and `super`, and
// `async`, `await` and `dyn`, which a crate of 2015 may name modules with.
constexpr std::string_view kUseTreeKeywords[] = {"as", "async", "await", "crate", "dyn", "self", "Self", "super"};

// Whether `word` is a keyword no use tree holds, unless raw (`r#type`): one after a use
// declaration left unfinished (`use` alone on its line) begins the next item.
bool is_out_of_use_trees(std::string_view word) {
    return is_keyword(word) &&
           std::find(std::begin(kUseTreeKeywords), std::end(kUseTreeKeywords), word) == std::end(kUseTreeKeywords);
}

bool is_opening(const SourceToken& token) {
    return token.kind == TokenKind::Punctuation && (token.text == "(" || token.text == "[" || token.text == "{");
}

bool is_closing(const SourceToken& token) {
    return token.kind == TokenKind::Punctuation && (token.text == ")" || token.text == "]" || token.text == "}");
}

class Reader {
public:
    Reader(std::string_view source, std::uint32_t begin, std::uint32_t end, std::size_t first_line, RustTextSink& sink)
        : tokens_(source.substr(begin, end - begin), kRustSyntax),
          offset_(begin),
          lines_before_(first_line - 1),
          sink_(sink) {}

    void read();

private:
    struct HeldPath {
        std::vector<std::string_view> segments;
        std::size_t line;
        std::uint32_t begin;
        std::uint32_t end;
    };

    std::size_t line_of(const SourceToken& token) const { return token.line + lines_before_; }
    std::uint32_t at(std::uint32_t relative) const { return relative + offset_; }

    // Whether tokens `ahead` and `ahead + 1` are one "::".
    bool is_path_separator(std::size_t ahead) {
        const SourceToken* first = tokens_.peek(ahead);
        const SourceToken* second = tokens_.peek(ahead + 1);
        return first != nullptr && second != nullptr && is_punctuation(tokens_, ahead, ':') &&
               is_punctuation(tokens_, ahead + 1, ':') && first->end == second->begin;
    }
    // The identifier that starts `ahead` tokens on (a raw one without its `r#`), and
    // how many tokens it takes; none when no identifier stands there.
    std::optional<std::pair<std::string_view, std::size_t>> identifier(std::size_t ahead);
    // A path from the next token on, passed over: its segments into `segments_`, and
    // whether one stood there.
    bool read_path(HeldPath& path);
    // The index of the '>' that closes the '<' `open` tokens ahead, or 0 when none
    // does within a few tokens.
    std::size_t closing_angle(std::size_t open);
    // Passes over generic arguments from their '<' on to their '>' `close` tokens
    // ahead, their paths kept in `inner_`.
    void read_generic_arguments(std::size_t close);
    // Holds a path for the item after it, with the paths of its generic arguments.
    void hold(const HeldPath& path) {
        held_.push_back(path);
        held_.insert(held_.end(), inner_.begin(), inner_.end());
        inner_.clear();
    }
    // Emits the paths of the generic arguments read since the last call.
    void emit_inner() {
        for (const HeldPath& path : inner_) emit(path);
        inner_.clear();
    }
    // The tokens a path's generic arguments are looked through for: the lookahead
    // is held whole, so it is bounded.
    static constexpr std::size_t kMostGenericTokens = 64;
    void read_attribute(bool outer);
    void read_visibility();
    void read_use(const SourceToken& keyword);
    // The item the held paths belong to has begun: they are read, unless it is a use
    // declaration, whose attributes and visibility are not.
    void flush_held(bool keep);
    void emit(const HeldPath& path) {
        if (path.segments.size() >= 2) sink_.path(path.segments, path.line, path.begin, path.end);
    }
    // Notes where the item being read begins, at its first attribute or doc comment.
    void note_item_start(const SourceToken& token) {
        if (item_line_ != 0) return;
        item_line_ = token.marked_line != 0 ? token.marked_line + lines_before_ : line_of(token);
        item_begin_ = token.marked_line != 0 ? kUnknownBegin : at(token.begin);
    }
    void open_brace() { ++braces_; }
    void close_brace() {
        if (!modules_.empty() && modules_.back() == braces_) {
            modules_.pop_back();
            sink_.leave_module();
        }
        if (braces_ > 0) --braces_;
    }

    static constexpr std::uint32_t kUnknownBegin = static_cast<std::uint32_t>(-1);

    SourceTokens tokens_;
    std::uint32_t offset_;
    std::size_t lines_before_;
    RustTextSink& sink_;
    std::size_t braces_ = 0;
    std::vector<std::size_t> modules_;  // the brace depth inside each module entered
    std::vector<HeldPath> held_;
    std::vector<HeldPath> inner_;                 // paths in generic arguments inside a path
    std::uint32_t previous_end_ = kUnknownBegin;  // where the '.' read last ends
    std::size_t item_line_ = 0;
    bool plain_pub_ = false;  // the item being read is `pub` without a restriction
    std::uint32_t item_begin_ = 0;
    std::string use_tree_;
};

std::optional<std::pair<std::string_view, std::size_t>> Reader::identifier(std::size_t ahead) {
    const SourceToken* token = tokens_.peek(ahead);
    if (token == nullptr || token->kind != TokenKind::Word) return std::nullopt;
    if (token->text == "r" && is_punctuation(tokens_, ahead + 1, '#')) {
        const SourceToken* hash = tokens_.peek(ahead + 1);
        const SourceToken* name = tokens_.peek(ahead + 2);
        if (name != nullptr && name->kind == TokenKind::Word && token->end == hash->begin && hash->end == name->begin) {
            return std::pair{name->text, std::size_t{3}};
        }
    }
    return std::pair{token->text, std::size_t{1}};
}

bool Reader::read_path(HeldPath& path) {
    path.segments.clear();
    const SourceToken* first = tokens_.peek();
    if (first == nullptr) return false;
    path.line = line_of(*first);
    path.begin = at(first->begin);
    const bool leading = is_path_separator(0);
    const auto start = identifier(leading ? 2 : 0);
    if (!start) return false;
    pass_over(tokens_, (leading ? 2 : 0) + start->second);
    path.segments.push_back(start->first);
    for (;;) {
        if (!is_path_separator(0)) break;
        // Generic arguments between segments (`a::B::<T>::c`) are no segment.
        if (is_punctuation(tokens_, 2, '<')) {
            // Generic arguments between segments (`a::B::<T>::c`) are no segment; they
            // are read after the path. `a::f::<T>()` ends at `f`.
            const std::size_t close = closing_angle(2);
            if (close == 0 || !is_path_separator(close + 1) || !identifier(close + 3)) break;
            pass_over(tokens_, 2);
            read_generic_arguments(close - 2);
            continue;
        }
        const auto next = identifier(2);
        if (!next) break;
        pass_over(tokens_, 1);
        path.end = at(tokens_.peek(next->second)->end);
        pass_over(tokens_, 1 + next->second);
        path.segments.push_back(next->first);
    }
    if (path.segments.size() == 1) path.end = path.begin + static_cast<std::uint32_t>(start->first.size());
    return true;
}

std::size_t Reader::closing_angle(std::size_t open) {
    std::size_t depth = 0;
    std::size_t brackets = 0;  // "(" and "[" open: an array type `[T; 3]` holds a ';'
    for (std::size_t i = open; i <= open + kMostGenericTokens; ++i) {
        const SourceToken* token = tokens_.peek(i);
        if (token == nullptr) return 0;
        if (token->kind != TokenKind::Punctuation) continue;
        const char c = token->text.front();
        if (c == '(' || c == '[') ++brackets;
        if ((c == ')' || c == ']') && brackets > 0) --brackets;
        if ((c == ';' && brackets == 0) || c == '{' || c == '}') return 0;
        if (c == '<') ++depth;
        const SourceToken* before = i > open ? tokens_.peek(i - 1) : nullptr;
        const bool arrow = before != nullptr && before->end == token->begin && before->text == "-";
        if (c == '>' && !arrow && depth > 0 && --depth == 0) return i;
    }
    return 0;
}

void Reader::read_generic_arguments(std::size_t close) {
    const std::uint32_t end = tokens_.peek(close)->end;
    tokens_.advance();  // the '<'
    HeldPath path;
    for (const SourceToken* token = tokens_.peek(); token != nullptr && token->end < end; token = tokens_.peek()) {
        if (token->kind == TokenKind::Word || is_path_separator(0)) {
            const std::size_t mark = inner_.size();
            if (read_path(path)) {
                // After the path, before the arguments of its own.
                inner_.insert(inner_.begin() + static_cast<std::ptrdiff_t>(mark), path);
                continue;
            }
        }
        tokens_.advance();
    }
    tokens_.advance();  // the '>'
}

void Reader::read_attribute(bool outer) {
    if (outer) note_item_start(*tokens_.peek());
    pass_over(tokens_, outer ? 2 : 3);  // `#[` or `#![`
    HeldPath path;
    if (read_path(path)) {
        hold(path);
        const SourceToken* next = tokens_.peek();
        if (next != nullptr && is_opening(*next)) {
            pass_over_group(tokens_);  // its arguments are tokens, not syntax
        } else if (is_punctuation(tokens_, 0, '=')) {
            // The value of `name = value` is an expression, read as one.
            tokens_.advance();
            std::size_t depth = 0;
            for (const SourceToken* token = tokens_.peek(); token != nullptr; token = tokens_.peek()) {
                if (depth == 0 && is_punctuation(tokens_, 0, ']')) break;
                if (is_opening(*token)) ++depth;
                if (is_closing(*token) && depth > 0) --depth;
                if (token->kind == TokenKind::Word || is_path_separator(0)) {
                    if (read_path(path)) {
                        hold(path);
                        continue;
                    }
                }
                tokens_.advance();
            }
        }
    }
    if (is_punctuation(tokens_, 0, ']')) tokens_.advance();
    if (!outer) flush_held(true);
}

void Reader::read_visibility() {
    note_item_start(*tokens_.peek());
    tokens_.advance();  // `pub`
    if (!is_punctuation(tokens_, 0, '(')) {
        plain_pub_ = true;
        return;
    }
    // `pub(crate)`, `pub(self)`, `pub(super)` or `pub(in path)`.
    if (is_word(tokens_, 1, "in")) {
        pass_over(tokens_, 2);
        HeldPath path;
        if (read_path(path)) hold(path);
        if (is_punctuation(tokens_, 0, ')')) tokens_.advance();
        return;
    }
    const SourceToken* word = tokens_.peek(1);
    if (word != nullptr && (word->text == "crate" || word->text == "self" || word->text == "super") &&
        is_punctuation(tokens_, 2, ')')) {
        pass_over(tokens_, 3);
    }
}

void Reader::read_use(const SourceToken& keyword) {
    note_item_start(keyword);
    const std::size_t first_line = item_line_;
    const std::uint32_t begin = item_begin_;
    const std::uint32_t keyword_begin = at(keyword.begin);
    const bool exported = plain_pub_ && braces_ == 0;
    flush_held(false);
    tokens_.advance();
    // The use tree up to the ';', words kept apart by a blank and nothing else
    // between its tokens: what the declaration says without its comments.
    use_tree_.clear();
    std::size_t depth = 0;
    bool word_before = false;
    for (const SourceToken* token = tokens_.peek(); token != nullptr; token = tokens_.peek()) {
        if (token->kind == TokenKind::String) return;  // no use tree holds one
        if (token->kind == TokenKind::Punctuation) {
            const char c = token->text.front();
            if (c == ';' && depth == 0) {
                const std::uint32_t end = at(token->end);
                const std::size_t last_line = line_of(*token);
                tokens_.advance();
                sink_.use_declaration(use_tree_, first_line, last_line, begin == kUnknownBegin ? keyword_begin : begin,
                                      end, exported);
                return;
            }
            if (c == '{') ++depth;
            if (c == '}') {
                if (depth == 0) return;  // the end of a block the declaration never closed
                --depth;
            }
            // A use tree holds names, "::", groups, globs and nothing else: a lone ':'
            // or any other punctuation is a declaration the compiler rejects.
            if (c == ':') {
                if (!is_path_separator(0)) return;
                use_tree_.append("::");
                pass_over(tokens_, 2);
                word_before = false;
                continue;
            }
            if (c != '{' && c != '}' && c != ',' && c != '*' && c != '#') return;
        }
        if (token->kind == TokenKind::Word && !use_tree_.ends_with('#') && is_out_of_use_trees(token->text)) {
            return;
        }
        if (token->kind == TokenKind::Word && word_before) use_tree_ += ' ';
        word_before = token->kind == TokenKind::Word;
        use_tree_.append(token->text);
        tokens_.advance();
    }
}

void Reader::flush_held(bool keep) {
    if (keep) {
        for (const HeldPath& path : held_) emit(path);
    }
    held_.clear();
    item_line_ = 0;
    plain_pub_ = false;
}

void Reader::read() {
    HeldPath path;
    bool after_dot = false;
    bool after_as = false;  // the path read last is the word `as`
    for (const SourceToken* token = tokens_.peek(); token != nullptr; token = tokens_.peek()) {
        // A '.' before a field or a method, not one of a range's "..".
        bool dot = is_punctuation(tokens_, 0, '.');
        if (dot) {
            const SourceToken* next = tokens_.peek(1);
            dot = !(next != nullptr && next->begin == token->end && next->text == ".") && previous_end_ != token->begin;
        }
        previous_end_ = token->text == "." ? token->end : kUnknownBegin;
        if (token->kind == TokenKind::Punctuation && token->text == "#") {
            if (is_punctuation(tokens_, 1, '[')) {
                read_attribute(true);
                after_dot = false;
                continue;
            }
            if (is_punctuation(tokens_, 1, '!') && is_punctuation(tokens_, 2, '[')) {
                flush_held(true);
                read_attribute(false);
                after_dot = false;
                continue;
            }
        }
        if (token->kind == TokenKind::Word && token->text == "pub") {
            read_visibility();
            after_dot = false;
            continue;
        }
        if (token->kind == TokenKind::Word && token->text == "use") {
            const SourceToken keyword = *token;
            read_use(keyword);
            after_dot = false;
            continue;
        }
        if (token->kind == TokenKind::Word && token->text == "mod") {
            const auto name = identifier(1);
            const SourceToken* after = name ? tokens_.peek(1 + name->second) : nullptr;
            if (name && after != nullptr && is_punctuation(tokens_, 1 + name->second, '{')) {
                // Its attributes and visibility are read inside it.
                pass_over(tokens_, 2 + name->second);
                open_brace();
                modules_.push_back(braces_);
                sink_.enter_module(name->first);
                flush_held(true);
                after_dot = false;
                continue;
            }
        }
        flush_held(true);
        if (!after_dot && (token->kind == TokenKind::Word || is_path_separator(0))) {
            const bool read = read_path(path);
            after_dot = false;
            if (!read) {
                tokens_.advance();
                after_as = false;
                continue;
            }
            // The trait of a qualified path goes on past it: `<T as a::Tr>::Out` names
            // a::Tr::Out.
            std::size_t close = 0;
            if (after_as && is_punctuation(tokens_, 0, '<')) {
                close = closing_angle(0);
                if (close != 0 && is_punctuation(tokens_, close + 1, '>') && is_path_separator(close + 2) &&
                    identifier(close + 4)) {
                    read_generic_arguments(close);
                }
            }
            if (after_as && is_punctuation(tokens_, 0, '>') && is_path_separator(1) && identifier(3)) {
                tokens_.advance();
                while (is_path_separator(0) && identifier(2)) {
                    const auto next = identifier(2);
                    path.end = at(tokens_.peek(1 + next->second)->end);
                    path.segments.push_back(next->first);
                    pass_over(tokens_, 2 + next->second);
                }
            }
            after_as = path.segments.size() == 1 && path.segments.front() == "as";
            // A macro: its path is read, its body is tokens and is not.
            if (is_punctuation(tokens_, 0, '!')) {
                const bool single = path.segments.size() == 1;
                if (single && path.segments.front() == "macro_rules" && identifier(1)) {
                    pass_over(tokens_, 1 + identifier(1)->second);
                    const SourceToken* body = tokens_.peek();
                    if (body != nullptr && is_opening(*body)) pass_over_group(tokens_);
                    continue;
                }
                const SourceToken* body = tokens_.peek(1);
                if (body != nullptr && is_opening(*body) && !(single && is_keyword(path.segments.front()))) {
                    emit(path);
                    emit_inner();
                    tokens_.advance();
                    pass_over_group(tokens_);
                    continue;
                }
            }
            emit(path);
            emit_inner();
            continue;
        }
        after_dot = dot;
        after_as = false;
        if (token->kind == TokenKind::Punctuation && token->text == "{") open_brace();
        if (token->kind == TokenKind::Punctuation && token->text == "}") close_brace();
        tokens_.advance();
    }
    flush_held(true);
    while (!modules_.empty()) {
        modules_.pop_back();
        sink_.leave_module();
    }
}

}  // namespace

const LexicalSyntax& rust_lexical_syntax() { return kRustSyntax; }

void read_rust_text(std::string_view source, std::uint32_t begin, std::uint32_t end, std::size_t first_line,
                    RustTextSink& sink) {
    Reader(source, begin, end, first_line, sink).read();
}

std::set<std::string, std::less<>> declared_module_names_in_text(std::string_view source) {
    std::set<std::string, std::less<>> names;
    SourceTokens tokens(source, kRustSyntax);
    std::size_t depth = 0;
    for (const SourceToken* token = tokens.peek(); token != nullptr; token = tokens.peek()) {
        if (is_opening(*token)) ++depth;
        if (is_closing(*token) && depth > 0) --depth;
        const bool keyword = depth == 0 && token->kind == TokenKind::Word && token->text == "mod";
        tokens.advance();
        if (!keyword) continue;
        const SourceToken* name = tokens.peek();
        if (name == nullptr || name->kind != TokenKind::Word) continue;
        if (name->text == "r" && is_punctuation(tokens, 1, '#')) {
            const SourceToken* raw = tokens.peek(2);
            if (raw != nullptr && raw->kind == TokenKind::Word) names.emplace(raw->text);
            continue;
        }
        names.emplace(name->text);
    }
    return names;
}

}  // namespace quillmesh::scanner::rust
