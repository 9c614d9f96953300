#pragma once

// The words, punctuation and string literals of a source text, with comments passed
// over: what the readers of import statements walk when a file has no syntax tree
// (the parser gave up on it). Every language's import forms are short statements of
// names, dots and quoted paths, and all a reader must not do is take an import out
// of a comment or a string; so one small lexer serves every language, told only how
// that language writes comments and strings. It reads each byte once: a file built to
// stall a parser takes no longer than its size.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmesh::scanner {

// The line comment of the languages that write it as C does.
inline constexpr std::string_view kSlashLineComment[] = {"//"};

struct LexicalSyntax {
    std::span<const std::string_view> line_comments = kSlashLineComment;  // "//", "#"
    // Texts that begin like a line comment and are none (PHP's attributes, "#[").
    std::span<const std::string_view> not_line_comments = {};
    bool block_comments = true;          // /* ... */
    bool nested_block_comments = false;  // Kotlin's nest
    std::string_view quotes = "\"'";     // each opens a string closed by itself
    // Quotes whose strings may run over lines (JavaScript's template literals, PHP's
    // strings); the others end at their line's end when unclosed, so that a quote the
    // lexer cannot tell from something else costs one line at most.
    std::string_view multiline_quotes = {};
    // Quotes whose strings hold code in "${...}" (JavaScript's template literals): the
    // code is read as tokens, and the string goes on after its "}" as a string token
    // of its own.
    std::string_view interpolating_quotes = {};
    bool triple_quotes = false;  // """ and ''' strings (Python, Java, Kotlin, C#), over lines
    // Whether a backslash escapes the next byte in a triple-quoted string (Python's,
    // Java's text blocks), or nothing (Kotlin's raw strings, C#'s raw strings): with
    // no escapes a run of more quotes than close it ends the string at the run's end.
    bool triple_quote_escapes = true;
    // Whether a run of more than three quotes opens a string that only a run as long
    // closes (C#'s raw strings: """" holds """).
    bool counted_quote_runs = false;
    // Texts that open a verbatim string, ending in its quote: a string over lines in
    // which a backslash escapes nothing and a doubled quote stands for one (C#'s
    // @"...").
    std::span<const std::string_view> verbatim_openers = {};
    // Texts that open a string holding code in "{...}", ending in its quote, in which
    // "{{" and "}}" stand for braces (C#'s $"...", and its verbatim $@"..." and
    // @$"...", whose openers hold a '@'): the code is read as tokens, and the string
    // goes on after its "}" as a string token of its own.
    std::span<const std::string_view> interpolated_openers = {};
    // Heredocs and nowdocs: `<<<NAME`, `<<<"NAME"` or `<<<'NAME'` at a line's end opens
    // a string that ends before the first line beginning (after blanks) with NAME not
    // followed by a byte of a name (PHP).
    bool heredocs = false;
    // Regular-expression literals: a "/" where an operand is due opens one, which ends
    // at the next "/" outside a "[...]" class on its line (JavaScript). A "/" with no
    // such end on its line is read as punctuation.
    bool regex_literals = false;
    std::string_view word_extras = "_";  // bytes a word may hold beside letters and digits
    // Bytes that quote a name on one line (Kotlin's `fun name`): the name, quotes
    // included, is one word.
    std::string_view name_quotes = {};
    // Where code begins and ends in a file that is markup elsewhere (PHP's "<?" and
    // "?>"): the text before the first opener and after each closer is passed over up
    // to the next opener. A closer also ends a line comment.
    std::string_view code_opener = {};
    std::string_view code_closer = {};
    // Whether a "\" at a line's end joins the next line to it (Python's explicit line
    // joining): the token after it is no line's first.
    bool line_joining = false;
    // Quotes whose strings take no escapes, a backslash being a byte like any other
    // (Go's back-quoted strings).
    std::string_view raw_quotes = {};
    // Words that make the string they are written right before raw: no escapes and
    // no "${...}" (Rust's r"...", Dart's r'...' and r'''...'''). With `fenced_raw_strings`,
    // '#'s may stand between the word and the quote, and the string ends only at a
    // quote followed by as many of them (Rust's r#"..."#).
    std::span<const std::string_view> raw_prefixes = {};
    bool fenced_raw_strings = false;
    // A quote that opens a character literal only where one closes right after one
    // character or escape ('a', '\n', '\u{1F600}'); anywhere else it is punctuation
    // (Rust's lifetimes and labels, 'a). Zero: none.
    char char_quote = 0;
    // Comments this answers true for are noted on the token after them (its
    // `marked_line`): Rust's doc comments are part of the item they stand before.
    bool (*marks_comment)(std::string_view comment) = nullptr;
};

enum class TokenKind : std::uint8_t { Word, Punctuation, String, Regex };

struct SourceToken {
    TokenKind kind = TokenKind::Punctuation;
    // The word, the one punctuation byte, the string's content between its quotes, or
    // the regular expression's between its slashes.
    std::string_view text;
    std::uint32_t line = 0;   // 1-based, of the token's first byte
    std::uint32_t begin = 0;  // byte offsets in the text: from the first byte (a string's quote) ...
    std::uint32_t end = 0;    // ... to the byte after the last
    bool line_start = false;  // no token before it on its line
    // The line of the first comment `marks_comment` answered true for between the
    // token before and this one; 0 for none.
    std::uint32_t marked_line = 0;
};

class SourceTokens {
public:
    // Texts of 4 GiB or more are read as their first 4 GiB. The tokens are read from
    // byte `from` on, which is on line `from_line`, and up to the end of `text`;
    // their offsets count from the start of `text` all the same.
    SourceTokens(std::string_view text, const LexicalSyntax& syntax, std::size_t from = 0, std::uint32_t from_line = 1);

    // The token `ahead` places on, or none past the end.
    const SourceToken* peek(std::size_t ahead = 0);
    // Moves past the next token; false at the end.
    bool advance();

private:
    bool lex(SourceToken& token);
    // Reads a string's content from `at_` on up to its closing `quote` or, in an
    // interpolating one, its next "${".
    void read_string(SourceToken& token, char quote, bool raw = false);
    // Reads the string a run of quotes opens at `at_`: a triple-quoted or longer one.
    void read_quote_run(SourceToken& token, std::size_t run);
    // Reads a verbatim string whose content begins at `at_`.
    void read_verbatim(SourceToken& token, char quote);
    // Reads a string of `interpolated_openers` from `at_` on up to its closing quote
    // or its next "{".
    void read_interpolated(SourceToken& token, bool verbatim);
    // Reads a heredoc whose opener `<<<` stands at `at_`; false, with nothing read, where
    // no heredoc opens there.
    bool read_heredoc(SourceToken& token);
    // Reads a regular-expression literal whose "/" stands at `at_`; false, with nothing
    // read, where it does not end on its line.
    bool read_regex(SourceToken& token);
    // Whether a "/" here opens a regular expression: no operand ends before it.
    bool operand_due() const;
    // Where a name quoted at `at_` ends, after its closing quote; 0 where none is.
    std::size_t quoted_name_end() const;
    // Moves `at_` to `to`, counting the line breaks passed.
    void move_to(std::size_t to);
    // Reads a raw string whose `quote` stands at `at_`, closed by the quote and
    // `fence` '#'s.
    void read_fenced_string(SourceToken& token, char quote, std::size_t fence);
    // The length of a character literal at `at_` (a `char_quote`), or 0 when none
    // stands there.
    std::size_t char_literal_size() const;

    std::string_view text_;
    const LexicalSyntax& syntax_;
    std::size_t at_ = 0;
    std::uint32_t line_ = 1;
    bool line_start_ = true;
    std::uint32_t marked_line_ = 0;
    std::deque<SourceToken> ahead_;
    // The last token read, for telling a regular expression from a division.
    TokenKind last_kind_ = TokenKind::Punctuation;
    std::string_view last_text_;
    // Where the line ends on which a "/" found no end: no regular expression opens before.
    std::size_t no_regex_before_ = 0;
    std::size_t braces_ = 0;  // "{" open, as punctuation
    bool in_markup_ = false;  // outside code, in a file of markup
    // For each "${" or "{" of a string's code open: the braces open before it, the
    // quote of its string, and how the string goes on.
    enum class Resume : std::uint8_t { Template, Interpolated, Verbatim };
    struct Interpolation {
        std::size_t braces;
        char quote;
        Resume resume;
    };
    std::vector<Interpolation> interpolations_;
};

// Where a text holds code, as the lexer reads it: what lies in a comment, in markup
// or inside a string (past its first byte) is none. A parser's error recovery makes
// syntax of what it cannot lex, such as a comment or a string left open up to the end
// of the file, and finds an import in it; a reader of a tree with errors asks this
// where each import stands, and takes none that stands outside code. It reads the
// text once, and holds one span for each comment, string and run of markup.
class CodeMap {
public:
    CodeMap(std::string_view text, const LexicalSyntax& syntax);
    // Whether byte `at` may begin a token: it lies in no comment, markup or string
    // interior.
    bool is_code(std::size_t at) const;
    // The first byte at or after `at` that `is_code`.
    std::size_t code_from(std::size_t at) const;

private:
    // The spans [first, second) outside code, ascending and apart.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> passed_over_;
    // The span holding `at`, or none.
    const std::pair<std::uint32_t, std::uint32_t>* span_at(std::size_t at) const;
};

// The bytes of a name: ASCII letters and digits, bytes outside ASCII and `extras`.
bool is_name_byte(char c, std::string_view extras);

// A name of words joined by `separator` ("a.b.C"), read from the next token on and
// passed over; none, and nothing passed over, when no word stands there. A
// separator not followed by a word ends it before the separator (the ".*" of a
// wildcard import). The readers pass over what they read, looking a few tokens ahead
// at most, so that a name or a list of millions of tokens is never held whole.
// `reserved`: words that are no word of a name (see `is_name`). `line_keywords`: words
// that are no word of a name after a separator where they begin their line: a name
// left unfinished at a line's end (`import a.`) stands right before the next
// declaration's keyword, which a language may not reserve (Kotlin's `import`, a name
// in `a.import.B`).
struct JoinedName {
    std::uint32_t begin = 0;  // of the first word
    std::uint32_t end = 0;    // after the last
    std::uint32_t line = 0;   // of the last word
    std::string_view in(std::string_view text) const { return text.substr(begin, end - begin); }
};
std::optional<JoinedName> read_joined_name(SourceTokens& tokens, char separator = '.',
                                           std::span<const std::string_view> reserved = {},
                                           std::span<const std::string_view> line_keywords = {});

// The most imports a reader takes from a file without a tree: a file the parser gave
// up on may be of any size, and one of a hundred megabytes of `import {a, a, ...}`
// would otherwise make a reference for every two of its bytes, gigabytes of them.
inline constexpr std::size_t kMaxImportsWithoutTree = 1'000'000;

// Passes over `count` tokens.
void pass_over(SourceTokens& tokens, std::size_t count);

// Passes over a group of brackets, "(", "[" and "{" with what they hold up to the
// bracket that closes them, from the opening one on; over one token when no bracket
// opens there. Returns where the last token passed over ends (0 at the end).
std::uint32_t pass_over_group(SourceTokens& tokens);

// Whether the token `ahead` places on is the punctuation byte `c`.
bool is_punctuation(SourceTokens& tokens, std::size_t ahead, char c);
// Whether it is the word `word`.
bool is_word(SourceTokens& tokens, std::size_t ahead, std::string_view word);
// Whether it is a word that may name something: none of `reserved`, the reserved
// words that begin a language's declarations. A declaration keyword left alone (a
// line of `import` typed and left) stands right before the next declaration's
// keyword, which a reader must leave to begin that declaration, not take for the
// name of the first: the real import would vanish with it.
bool is_name(SourceTokens& tokens, std::size_t ahead, std::span<const std::string_view> reserved);
// Whether `token` is one of `keywords` beginning a declaration in a text read without a
// tree. A keyword after a dot is none (`x.import` in code in error), unless it begins
// its line: a name left unfinished above it (`import a.`) ends before the dot.
bool begins_declaration(const SourceToken& token, bool after_dot, std::span<const std::string_view> keywords);

}  // namespace quillmesh::scanner
