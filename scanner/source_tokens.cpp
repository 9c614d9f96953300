/*
 * Turns source text into tokens in one forward walk and answers questions about them. `peek` calls
 * `lex` until enough tokens stand in the `ahead_` queue, and `advance` drops the front one. `lex`
 * passes over blanks, comments and markup, then picks the reader for the token's form, which moves
 * `at_` past what it takes. Code inside an interpolated string goes through the same loop, while
 * `interpolations_` remembers how the string goes on after its closing brace. The `CodeMap`
 * constructor and the helpers that take a `SourceTokens` reach the tokens through `peek` and
 * `advance`.
 */
#include "scanner/source_tokens.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

namespace quillmesh::scanner {

// A byte of 0x80 or more counts as part of a name, so a letter written in several UTF-8 bytes
// stays inside one word. The test needs the unsigned copy: where `char` is signed, such a byte is
// negative.
bool is_name_byte(char c, std::string_view extras) {
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || byte >= 0x80 ||
           extras.find(c) != std::string_view::npos;
}

// Token offsets are 32-bit, so the text is cut to what they can count. `at_` is clamped to the cut
// text, which relies on `text_` being declared, and so initialized, before it. The tokens hold
// views into `text`, and `syntax` is kept by reference: both must outlive this object.
SourceTokens::SourceTokens(std::string_view text, const LexicalSyntax& syntax, std::size_t from,
                           std::uint32_t from_line)
    : text_(text.substr(0, std::min<std::size_t>(text.size(), std::numeric_limits<std::uint32_t>::max()))),
      syntax_(syntax),
      at_(std::min(from, text_.size())),
      line_(from_line) {
    // A byte order mark is no part of the first word, nor of its line.
    const std::size_t mark = text_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // A start past byte 0 is taken as it is; the mark then serves only as the lower bound of the
    // backward scan below.
    if (at_ == 0) at_ = mark;
    // A file of markup begins as markup; a region of one is read from code.
    in_markup_ = from == 0 && !syntax_.code_opener.empty();
    // A token is its line's first when only blanks stand before it on the line.
    for (std::size_t i = at_; i > mark && text_[i - 1] != '\n'; --i) {
        // Starting at the `b` of `a; b`, the scan steps over the blank, meets `;` and clears
        // `line_start_`. Reaching a line break or the text's start first leaves it true.
        const char c = text_[i - 1];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v') {
            line_start_ = false;
            break;
        }
    }
}

// Lexes no further than the place asked for. The pointer stays good until `advance` drops that
// token, since a deque's elements do not move when others are added at its back or removed at its
// front.
const SourceToken* SourceTokens::peek(std::size_t ahead) {
    while (ahead_.size() <= ahead) {
        SourceToken token;
        if (!lex(token)) return nullptr;
        ahead_.push_back(token);
    }
    return &ahead_[ahead];
}

bool SourceTokens::advance() {
    // The call also fills the queue, so that `pop_front` never meets an empty one.
    if (peek() == nullptr) return false;
    ahead_.pop_front();
    return true;
}

// Each turn of the loop either passes over one thing that is no token and starts again, or fills
// `token` and returns. The order of the tests matters: longer or more special forms come before
// the plain quote, word or punctuation byte they begin with.
bool SourceTokens::lex(SourceToken& token) {
    const std::string_view text = text_;
    const auto starts = [&](std::string_view with) { return text.substr(at_).starts_with(with); };
    // Moves past bytes [at_, to), counting the line breaks among them.
    const auto pass = [&](std::size_t to) {
        // Unlike `move_to`, this marks a new line as begun. It suits blanks, comments and markup;
        // a string's content goes through `move_to`, so that a token after a string of several
        // lines is not taken for its line's first.
        for (; at_ < to; ++at_) {
            if (text[at_] == '\n') {
                ++line_;
                line_start_ = true;
            }
        }
    };
    while (at_ < text.size()) {
        if (in_markup_) {
            const std::size_t opener = text.find(syntax_.code_opener, at_);
            // Lexing goes on right after the opener: with `<?` as the opener, the `php` of `<?php`
            // comes out as a word. With no opener left, the rest of the text is passed over and
            // the loop ends.
            pass(opener == std::string_view::npos ? text.size() : opener + syntax_.code_opener.size());
            in_markup_ = false;
            continue;
        }
        const char c = text[at_];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            pass(at_ + 1);
            continue;
        }
        if (c == '\\' && syntax_.line_joining && (starts("\\\n") || starts("\\\r\n"))) {
            // Three bytes go for a backslash, carriage return and line feed, two without the
            // carriage return. `move_to` counts the line but leaves `line_start_` as it was, which
            // is what joins the two lines.
            move_to(at_ + (text[at_ + 1] == '\r' ? 3 : 2));
            continue;
        }
        // Met only between tokens and comments: a closer inside a string is consumed by that
        // string's reader and does not end the code.
        if (!syntax_.code_closer.empty() && starts(syntax_.code_closer)) {
            pass(at_ + syntax_.code_closer.size());
            in_markup_ = true;
            continue;
        }
        // Notes a comment from `at_` to `end` that the language marks.
        const auto note = [&](std::size_t end) {
            // The test for 0 keeps the first marked comment when several stand before a token.
            // `note` has to run before `pass`, while `line_` is still the line on which the
            // comment begins.
            if (marked_line_ == 0 && syntax_.marks_comment != nullptr &&
                syntax_.marks_comment(text.substr(at_, end - at_))) {
                marked_line_ = line_;
            }
        };
        if (std::any_of(syntax_.line_comments.begin(), syntax_.line_comments.end(), starts) &&
            std::none_of(syntax_.not_line_comments.begin(), syntax_.not_line_comments.end(), starts)) {
            std::size_t end = text.find('\n', at_);
            if (end == std::string_view::npos) end = text.size();
            // The search is cut at the line's end, so a closer further down does not count; when
            // none is found, `npos` loses to `end` in the `min`. The closer itself is left for the
            // next turn, which switches to markup.
            if (!syntax_.code_closer.empty()) end = std::min(end, text.substr(0, end).find(syntax_.code_closer, at_));
            note(end);
            pass(end);
            continue;
        }
        if (syntax_.block_comments && starts("/*")) {
            std::size_t depth = 0;
            std::size_t i = at_;
            while (i < text.size()) {
                if (text.substr(i, 2) == "/*" && (depth == 0 || syntax_.nested_block_comments)) {
                    ++depth;
                    i += 2;
                } else if (text.substr(i, 2) == "*/") {
                    i += 2;
                    if (--depth == 0) break;
                } else {
                    ++i;
                }
            }
            note(i);
            pass(i);
            continue;
        }
        token = SourceToken{};
        // The line, offset and flags are taken before any reader below moves `at_` and `line_`, so
        // they describe the token's first byte.
        token.line = line_;
        token.begin = static_cast<std::uint32_t>(at_);
        token.line_start = line_start_;
        token.marked_line = marked_line_;
        // The mark now belongs to this token; left set, it would be reported again on the next
        // one.
        marked_line_ = 0;
        line_start_ = false;
        const auto verbatim = std::find_if(syntax_.verbatim_openers.begin(), syntax_.verbatim_openers.end(), starts);
        // An opener before two more quotes opens a raw string ($"""...), read as one.
        const auto interpolated = std::find_if(
            syntax_.interpolated_openers.begin(), syntax_.interpolated_openers.end(), [&](std::string_view opener) {
                return starts(opener) && !text.substr(at_ + opener.size()).starts_with("\"\"");
            });
        // The test against 0 matters because a `char_quote` of 0 means none, and a zero byte in
        // the text would otherwise match it.
        if (c == syntax_.char_quote && c != 0) {
            const std::size_t size = char_literal_size();
            if (size == 0) {
                // For `'a` with no closing quote, the quote alone becomes punctuation and `a` is
                // read next as a word. For `'a'` the size is 3 and the text below is the one byte
                // between the quotes.
                token.kind = TokenKind::Punctuation;
                token.text = text.substr(at_, 1);
                ++at_;
            } else {
                token.kind = TokenKind::String;
                token.text = text.substr(at_ + 1, size - 2);
                at_ += size;
            }
        } else if (syntax_.heredocs && starts("<<<") && read_heredoc(token)) {
            token.kind = TokenKind::String;
        } else if (interpolated != syntax_.interpolated_openers.end()) {
            token.kind = TokenKind::String;
            move_to(at_ + interpolated->size());
            // An `@` in the opener is what tells the verbatim form, in which a backslash escapes
            // nothing and the string may run over lines.
            read_interpolated(token, interpolated->find('@') != std::string_view::npos);
        } else if (verbatim != syntax_.verbatim_openers.end()) {
            token.kind = TokenKind::String;
            move_to(at_ + verbatim->size());
            read_verbatim(token, verbatim->back());
        } else if (syntax_.quotes.find(c) != std::string_view::npos) {
            token.kind = TokenKind::String;
            // The quotes of the run that matter: all of them only where their number
            // counts; counting further would read a line of quotes once per string.
            const std::size_t most = !syntax_.triple_quotes ? 1 : syntax_.counted_quote_runs ? text.size() : 3;
            // Two quotes make a run of 2, too short for a triple quote, and are read below as an
            // empty string. Of six quotes, a language that does not count runs takes three as the
            // opener and finds the other three closing an empty string.
            std::size_t run = 1;
            while (run < most && at_ + run < text.size() && text[at_ + run] == c) ++run;
            if (syntax_.triple_quotes && run >= 3) {
                read_quote_run(token, syntax_.counted_quote_runs ? run : 3);
            } else {
                move_to(at_ + 1);
                read_string(token, c, syntax_.raw_quotes.find(c) != std::string_view::npos);
            }
        } else if (const std::size_t quoted = quoted_name_end(); quoted != 0) {
            token.kind = TokenKind::Word;
            token.text = text.substr(at_, quoted - at_);
            // Plain assignment is enough, because `quoted_name_end` never looks past a line break
            // and there is no line to count.
            at_ = quoted;
        } else if (c == '/' && syntax_.regex_literals && operand_due() && read_regex(token)) {
            token.kind = TokenKind::Regex;
        } else if (c == '}' && !interpolations_.empty() && interpolations_.back().braces == braces_) {
            // The end of a string's "${...}" or "{...}": the string goes on.
            token.kind = TokenKind::String;
            // Reached when as many braces are open as at the string's opening. In `${ {a} }`
            // opened at 0, the inner `{` makes 1, so the first `}` only brings the count back to 0
            // and the second ends the code. The entry is copied because `pop_back` destroys it,
            // and the reader may push a new one for the string's next piece of code.
            const Interpolation open = interpolations_.back();
            interpolations_.pop_back();
            pass(at_ + 1);
            if (open.resume == Resume::Template) {
                read_string(token, open.quote);
            } else {
                read_interpolated(token, open.resume == Resume::Verbatim);
            }
        } else if (is_name_byte(c, syntax_.word_extras)) {
            // Digits are name bytes, so a number is a word too, and `3.14` comes out as word, dot,
            // word.
            token.kind = TokenKind::Word;
            std::size_t i = at_ + 1;
            while (i < text.size() && is_name_byte(text[i], syntax_.word_extras)) ++i;
            token.text = text.substr(at_, i - at_);
            if (std::find(syntax_.raw_prefixes.begin(), syntax_.raw_prefixes.end(), token.text) !=
                syntax_.raw_prefixes.end()) {
                std::size_t fence = 0;
                while (syntax_.fenced_raw_strings && i + fence < text.size() && text[i + fence] == '#') ++fence;
                // The `#`s are only looked at here. When no quote follows them, the prefix is an
                // ordinary word and `at_` stops right after it, leaving the `#`s for the next
                // token.
                const char quote = i + fence < text.size() ? text[i + fence] : '\0';
                if (quote != '\0' && syntax_.quotes.find(quote) != std::string_view::npos) {
                    // A raw string, read from its prefix on as one token.
                    token.kind = TokenKind::String;
                    at_ = i + fence;
                    const std::string_view triple(text.data() + at_, std::min<std::size_t>(3, text.size() - at_));
                    if (fence == 0 && syntax_.triple_quotes && triple.size() == 3 && triple[1] == quote &&
                        triple[2] == quote) {
                        const std::size_t close = text.find(triple, at_ + 3);
                        const std::size_t content_end = close == std::string_view::npos ? text.size() : close;
                        token.text = text.substr(at_ + 3, content_end - at_ - 3);
                        pass(close == std::string_view::npos ? text.size() : close + 3);
                        // `pass` sets `line_start_` at each line break within the string, yet what
                        // follows the closing quotes is not its line's first token.
                        line_start_ = false;
                    } else if (fence > 0) {
                        read_fenced_string(token, quote, fence);
                    } else {
                        pass(at_ + 1);
                        read_string(token, quote, true);
                    }
                    token.end = static_cast<std::uint32_t>(at_);
                    return true;
                }
            }
            at_ = i;
        } else {
            token.kind = TokenKind::Punctuation;
            token.text = text.substr(at_, 1);
            if (c == '{') ++braces_;
            // A stray `}` must not take the count below zero: it is unsigned and would wrap to a
            // huge number.
            if (c == '}' && braces_ > 0) --braces_;
            ++at_;
        }
        token.end = static_cast<std::uint32_t>(at_);
        last_kind_ = token.kind;
        last_text_ = token.text;
        return true;
    }
    return false;
}

// Does not move `at_`. An unclosed quote gives 0, and `lex` then tries the remaining forms on that
// byte.
std::size_t SourceTokens::quoted_name_end() const {
    const char quote = text_[at_];
    if (syntax_.name_quotes.find(quote) == std::string_view::npos) return 0;
    for (std::size_t i = at_ + 1; i < text_.size() && text_[i] != '\n'; ++i) {
        if (text_[i] == quote) return i + 1;
    }
    return 0;
}

void SourceTokens::move_to(std::size_t to) {
    for (; at_ < to; ++at_) line_ += text_[at_] == '\n' ? 1 : 0;
}

// `run` is the number of quotes that open the string and also the number needed to close it. An
// unclosed string takes the rest of the text.
void SourceTokens::read_quote_run(SourceToken& token, std::size_t run) {
    const std::string_view text = text_;
    const char quote = text[at_];
    const std::size_t content = at_ + run;
    std::size_t close = text.size();
    for (std::size_t i = content; i < text.size();) {
        if (syntax_.triple_quote_escapes && text[i] == '\\') {
            // This may step past the end when a backslash is the last byte; the loop's test stops
            // there, and `close` keeps the text's size.
            i += 2;
            continue;
        }
        if (text[i] != quote) {
            ++i;
            continue;
        }
        // With escapes the first `run` quotes close the string: no need to count on.
        const std::size_t most = syntax_.triple_quote_escapes ? run : text.size();
        std::size_t length = 1;
        while (length < most && i + length < text.size() && text[i + length] == quote) ++length;
        if (length >= run) {
            // Without escapes a string may end in quotes: the run's last ones close it.
            close = syntax_.triple_quote_escapes ? i : i + length - run;
            break;
        }
        // Too few quotes to close are content, and the whole run is skipped at once rather than
        // counted again from its second quote.
        i += length;
    }
    token.text = text.substr(content, close - content);
    move_to(std::min(text.size(), close + run));
}

// The token's text is the source as written: `a""b` keeps both quotes. Without a closing quote the
// string runs to the end of the text.
void SourceTokens::read_verbatim(SourceToken& token, char quote) {
    const std::string_view text = text_;
    std::size_t i = at_;
    while (i < text.size()) {
        if (text[i] == quote) {
            if (i + 1 < text.size() && text[i + 1] == quote) {
                i += 2;  // a doubled quote stands for one
                continue;
            }
            break;
        }
        ++i;
    }
    token.text = text.substr(at_, i - at_);
    move_to(std::min(text.size(), i + 1));
}

// `$"a{x}b"` becomes three tokens: the string `a`, the word `x` and the string `b`. This is called
// once after the opener and again from `lex` after each `}` that ends a piece of code.
void SourceTokens::read_interpolated(SourceToken& token, bool verbatim) {
    const std::string_view text = text_;
    std::size_t i = at_;
    while (i < text.size()) {
        const char c = text[i];
        const bool doubled = i + 1 < text.size() && text[i + 1] == c;
        if (c == '"') {
            if (!(verbatim && doubled)) break;
            i += 2;  // a doubled quote stands for one
        } else if ((c == '{' || c == '}') && doubled) {
            i += 2;  // so does a doubled brace
        } else if (c == '{') {
            token.text = text.substr(at_, i - at_);
            // The opening brace is consumed here and not counted in `braces_`, so the brace that
            // ends the code is met when the count is back at the value saved.
            interpolations_.push_back({braces_, '"', verbatim ? Resume::Verbatim : Resume::Interpolated});
            move_to(i + 1);
            return;
        } else if (!verbatim && c == '\n') {
            break;  // unclosed, it ends with its line
        } else {
            i += !verbatim && c == '\\' && i + 1 < text.size() ? 2 : 1;
        }
    }
    token.text = text.substr(at_, i - at_);
    // When the string stopped at a line break, `at_` stays on it, so that `lex` counts the line
    // and marks the next token as its first.
    move_to(i < text.size() && text[i] == '"' ? i + 1 : i);
}

// `at_` moves only at the very end, once an opener is certain. On false, `lex` goes on to its
// other branches with the same byte, and the `<<<` can still be read as punctuation.
bool SourceTokens::read_heredoc(SourceToken& token) {
    const std::string_view text = text_;
    std::size_t i = at_ + 3;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const char quote = i < text.size() && (text[i] == '"' || text[i] == '\'') ? text[i] : '\0';
    if (quote != '\0') ++i;
    const std::size_t name_begin = i;
    while (i < text.size() && is_name_byte(text[i], "_")) ++i;
    const std::string_view name = text.substr(name_begin, i - name_begin);
    if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
    if (quote != '\0') {
        if (i >= text.size() || text[i] != quote) return false;
        ++i;
    }
    if (i < text.size() && text[i] == '\r') ++i;
    if (i >= text.size() || text[i] != '\n') return false;
    const std::size_t content = i + 1;
    // The closing line: blanks, the name, and no byte of a name after it.
    std::size_t line = content;
    std::size_t close = text.size();
    std::size_t end = text.size();
    while (line < text.size()) {
        std::size_t j = line;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        if (text.substr(j, name.size()) == name &&
            (j + name.size() == text.size() || !is_name_byte(text[j + name.size()], "_"))) {
            // The line break before the closing line is not content. In `<<<A`, `x`, `A;` on three
            // lines, content begins at byte 5 and the closing line at 7, so `close` is 6, the text
            // is `x` and lexing goes on at `;`. When the closing line comes first, there is no
            // such break to drop and the text is empty.
            close = line == content ? content : line - 1;
            end = j + name.size();
            break;
        }
        const std::size_t next = text.find('\n', j);
        if (next == std::string_view::npos) break;
        line = next + 1;
    }
    token.text = text.substr(content, std::max(close, content) - content);
    move_to(end);
    return true;
}

// Judges by the last token alone: after `a`, `)` or a string a slash divides, after `return`, `=`
// or `(` it opens a regular expression.
bool SourceTokens::operand_due() const {
    if (at_ < no_regex_before_) return false;
    switch (last_kind_) {
        case TokenKind::String:
        case TokenKind::Regex: return false;
        case TokenKind::Word: {
            // After these words an expression begins; after any other word (a name, a
            // number) an operand has just ended.
            static constexpr std::string_view kBeforeOperand[] = {"return", "typeof", "instanceof", "in",    "of",
                                                                  "new",    "delete", "void",       "throw", "case",
                                                                  "do",     "else",   "yield",      "await"};
            return std::find(std::begin(kBeforeOperand), std::end(kBeforeOperand), last_text_) !=
                   std::end(kBeforeOperand);
        }
        case TokenKind::Punctuation: break;
    }
    // At the start of the text `last_text_` is empty and a slash may open one. A closing `}` also
    // counts as the end of a block, not of an operand.
    return last_text_ != ")" && last_text_ != "]";
}

bool SourceTokens::read_regex(SourceToken& token) {
    const std::string_view text = text_;
    bool in_class = false;
    for (std::size_t i = at_ + 1; i < text.size() && text[i] != '\n'; ++i) {
        const char c = text[i];
        if (c == '\\') {
            // Skipping the escaped byte here would step over the line break and let the expression
            // run on into the next line.
            if (i + 1 < text.size() && text[i + 1] == '\n') break;
            ++i;
        } else if (c == '[') {
            in_class = true;
        } else if (c == ']') {
            in_class = false;
        } else if (c == '/' && !in_class) {
            // In `/[/]x/g` the slash inside the class does not close, so the text is `[/]x`; the
            // flag `g` is left to be read as a word.
            token.text = text.substr(at_ + 1, i - at_ - 1);
            at_ = i + 1;
            return true;
        }
    }
    // No regular expression ends on this line from here: none is looked for again on
    // it, so that a line of many "/" is read once.
    const std::size_t line_end = text.find('\n', at_);
    no_regex_before_ = line_end == std::string_view::npos ? text.size() : line_end;
    return false;
}

std::size_t SourceTokens::char_literal_size() const {
    const std::string_view text = text_;
    const std::size_t at = at_;
    if (at + 2 >= text.size()) return 0;
    const char quote = text[at];
    // The search begins after the escaped byte, so in `'\''` the quote at offset 2 is content and
    // the one at offset 3 closes, giving a size of 4. The longest escape closes at offset 11,
    // within the bound.
    if (text[at + 1] == '\\') {
        // The longest escape is \u{10FFFF}.
        for (std::size_t i = at + 3; i < text.size() && i <= at + 12 && text[i] != '\n'; ++i) {
            if (text[i] == quote) return i + 1 - at;
        }
        return 0;
    }
    const auto lead = static_cast<unsigned char>(text[at + 1]);
    if (text[at + 1] == quote || text[at + 1] == '\n') return 0;
    // The first byte tells how many bytes the UTF-8 character takes, and the closing quote must
    // stand right after them. `é` takes two, so its literal has size 4; in `'a, 'b` a comma stands
    // where the quote should be, and the answer is 0.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const std::size_t close = at + 1 + length;
    return close < text.size() && text[close] == quote ? close + 1 - at : 0;
}

void SourceTokens::read_fenced_string(SourceToken& token, char quote, std::size_t fence) {
    const std::string_view text = text_;
    const std::size_t content = at_ + 1;
    std::size_t close = content;
    // A quote with too few `#`s after it is content, and the search resumes one byte on. In
    // `r#"a"b"#` the quote before `b` has none, so the text is `a"b`.
    for (;; ++close) {
        close = text.find(quote, close);
        if (close == std::string_view::npos) break;
        std::size_t hashes = 0;
        while (hashes < fence && close + 1 + hashes < text.size() && text[close + 1 + hashes] == '#') ++hashes;
        if (hashes == fence) break;
    }
    const std::size_t content_end = close == std::string_view::npos ? text.size() : close;
    token.text = text.substr(content, content_end - content);
    const std::size_t end = close == std::string_view::npos ? text.size() : close + 1 + fence;
    for (; at_ < end; ++at_) line_ += text[at_] == '\n' ? 1 : 0;
}

// `at_` must already be past the opening quote, or past the `}` when a template string goes on. A
// raw string ignores both backslashes and `${`.
void SourceTokens::read_string(SourceToken& token, char quote, bool raw) {
    const std::string_view text = text_;
    const bool multiline = syntax_.multiline_quotes.find(quote) != std::string_view::npos;
    const bool interpolating = !raw && syntax_.interpolating_quotes.find(quote) != std::string_view::npos;
    std::size_t i = at_;
    while (i < text.size() && text[i] != quote && (multiline || text[i] != '\n')) {
        if (interpolating && text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{') {
            token.text = text.substr(at_, i - at_);
            interpolations_.push_back({braces_, quote, Resume::Template});
            move_to(i + 2);
            return;
        }
        // An escaped byte is skipped unseen, be it the quote or a line break, so a backslash at a
        // line's end carries even a one-line string onto the next line.
        i += !raw && text[i] == '\\' && i + 1 < text.size() ? 2 : 1;
    }
    i = std::min(i, text.size());
    token.text = text.substr(at_, i - at_);
    move_to(i < text.size() && text[i] == quote ? i + 1 : i);
}

CodeMap::CodeMap(std::string_view text, const LexicalSyntax& syntax) {
    SourceTokens tokens(text, syntax);
    std::uint32_t code_end = 0;  // where the last token ends
    const auto pass_over_span = [&](std::uint32_t first, std::uint32_t second) {
        if (first >= second) return;
        // Spans arrive in text order, so comparing with the last one is enough. Merging those that
        // touch keeps them apart, which `span_at` and `code_from` rely on.
        if (!passed_over_.empty() && passed_over_.back().second >= first) {
            passed_over_.back().second = std::max(passed_over_.back().second, second);
            return;
        }
        passed_over_.emplace_back(first, second);
    };
    // Between two tokens stand blanks, comments and markup; only the gaps that hold
    // more than blanks are noted.
    const auto gap = [&](std::uint32_t first, std::uint32_t second) {
        const std::string_view between = text.substr(first, second - first);
        if (between.find_first_not_of(" \t\r\n\f\v") != std::string_view::npos) pass_over_span(first, second);
    };
    for (const SourceToken* token = tokens.peek(); token != nullptr; token = tokens.peek()) {
        gap(code_end, token->begin);
        if (token->kind == TokenKind::String || token->kind == TokenKind::Regex) {
            // The first byte stays code, so a string can still be found as a token where it
            // begins; the rest, closing quote included, is outside.
            pass_over_span(token->begin + 1, token->end);
        }
        code_end = token->end;
        tokens.advance();
    }
    // Covers what follows the last token, such as an open comment or closing markup. With no
    // tokens at all, this is the whole text.
    gap(code_end, static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), UINT32_MAX)));
}

// The candidate is the last span that begins at or before `at`, found by binary search. Spans are
// half open: for [5, 9), byte 8 is inside and byte 9 is code.
const std::pair<std::uint32_t, std::uint32_t>* CodeMap::span_at(std::size_t at) const {
    const auto after = std::upper_bound(passed_over_.begin(), passed_over_.end(), at,
                                        [](std::size_t offset, const auto& span) { return offset < span.first; });
    if (after == passed_over_.begin()) return nullptr;
    const auto* span = &*std::prev(after);
    return at < span->second ? span : nullptr;
}

bool CodeMap::is_code(std::size_t at) const { return span_at(at) == nullptr; }

std::size_t CodeMap::code_from(std::size_t at) const {
    const auto* span = span_at(at);
    // One step suffices: no span begins where another ends, so the byte after a span is in none.
    // It may be the end of the text.
    return span == nullptr ? at : span->second;
}

// Brackets of the three kinds share one depth, so `(a]` counts as closed. An unclosed group passes
// over the rest of the tokens. `end` is read before `advance`, which destroys the token.
std::uint32_t pass_over_group(SourceTokens& tokens) {
    std::size_t depth = 0;
    std::uint32_t end = 0;
    for (const SourceToken* token = tokens.peek(); token != nullptr; token = tokens.peek()) {
        if (token->kind == TokenKind::Punctuation) {
            const char c = token->text.front();
            if (c == '(' || c == '[' || c == '{') ++depth;
            if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
        }
        end = token->end;
        tokens.advance();
        if (depth == 0) break;
    }
    return end;
}

// The kind is tested before `front`, because an empty string literal has an empty text.
bool is_punctuation(SourceTokens& tokens, std::size_t ahead, char c) {
    const SourceToken* token = tokens.peek(ahead);
    return token != nullptr && token->kind == TokenKind::Punctuation && token->text.front() == c;
}

bool is_word(SourceTokens& tokens, std::size_t ahead, std::string_view word) {
    const SourceToken* token = tokens.peek(ahead);
    return token != nullptr && token->kind == TokenKind::Word && token->text == word;
}

bool is_name(SourceTokens& tokens, std::size_t ahead, std::span<const std::string_view> reserved) {
    const SourceToken* token = tokens.peek(ahead);
    return token != nullptr && token->kind == TokenKind::Word &&
           std::find(reserved.begin(), reserved.end(), token->text) == reserved.end();
}

bool begins_declaration(const SourceToken& token, bool after_dot, std::span<const std::string_view> keywords) {
    return token.kind == TokenKind::Word && (!after_dot || token.line_start) &&
           std::find(keywords.begin(), keywords.end(), token.text) != keywords.end();
}

std::optional<JoinedName> read_joined_name(SourceTokens& tokens, char separator,
                                           std::span<const std::string_view> reserved,
                                           std::span<const std::string_view> line_keywords) {
    if (!is_name(tokens, 0, reserved)) return std::nullopt;
    const SourceToken* first = tokens.peek();
    // Copied field by field because the `advance` below destroys the token `first` points to.
    JoinedName name{first->begin, first->end, first->line};
    tokens.advance();
    for (;;) {
        // Both tokens are checked before either is consumed. For `a.b.*` the name is `a.b`, and
        // the last dot is still the next token for the caller to see.
        if (!is_punctuation(tokens, 0, separator) || !is_name(tokens, 1, reserved)) return name;
        const SourceToken* next = tokens.peek(1);
        // The word is already known to be a name, so failing this second test means it is one of
        // `line_keywords`. In `import a.` followed by a line `import b`, the name ends at `a` and
        // the second `import` stays unread.
        if (next->line_start && !is_name(tokens, 1, line_keywords)) return name;
        name.end = next->end;
        name.line = next->line;
        pass_over(tokens, 2);
    }
}

void pass_over(SourceTokens& tokens, std::size_t count) {
    // Stops early, without complaint, when the tokens run out.
    for (; count > 0 && tokens.advance(); --count) {
    }
}

}  // namespace quillmesh::scanner
