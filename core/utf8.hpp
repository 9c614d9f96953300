#pragma once

// Checking and repairing UTF-8. Text reaches the tool as raw bytes (paths, command-line
// arguments, files, HTTP bodies, subprocess output), and every place that turns bytes
// into text has to agree on what is well-formed: no overlong forms, no encoded
// surrogates, nothing beyond U+10FFFF, no truncated sequences.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmesh::core {

// Length (1 to 4) of the well-formed sequence starting at `pos`, or 0 when the bytes
// there are ill-formed. `pos` must be inside `text`.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);

// The text with each maximal ill-formed subpart replaced by one U+FFFD, as the
// Unicode standard recommends: a truncated sequence gives one replacement, a byte
// that can begin no sequence (or an overlong or surrogate lead) one per byte.
std::string lossy_utf8(std::string_view text);

// Length of the character at `pos` when it has the Unicode White_Space property (ASCII
// tab to carriage return and space; NEL, NBSP, OGHAM SPACE MARK, U+2000 to U+200A,
// LINE and PARAGRAPH SEPARATOR, NNBSP, MMSP, IDEOGRAPHIC SPACE), else 0. `pos` must be
// inside `text`.
std::size_t unicode_space_length(std::string_view text, std::size_t pos);

// `text` without the Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

// `text` without a leading UTF-8 byte-order mark (EF BB BF). Editors on Windows write
// one at the start of JSON, YAML and XML files; the readers take the text after it.
std::string_view without_byte_order_mark(std::string_view text);

// Control characters made visible: C0 controls other than tab, and DEL, written as
// "\x1b", C1 controls as "\u{85}"; invalid UTF-8 bytes replaced by U+FFFD; everything
// else kept. Text from a repository passes through it before a terminal or a report
// shows it, so it can neither move a cursor nor start a line of its own.
std::string escape_control_chars(std::string_view text);

// The same, and the controls of bidirectional text made visible as well, written as
// "\u{202e}": the embeddings, overrides and isolates (U+202A to U+202E, U+2066 to
// U+2069) and the marks (U+200E, U+200F, U+061C). A report shown in a browser or an
// editor would otherwise display a name reordered, so that it reads as another.
std::string escape_control_and_bidi_chars(std::string_view text);

// How much of a file's text an error message may quote: enough to recognise a value,
// too little to carry a secret a link or a mistake brought in.
inline constexpr std::size_t kExcerptCharacters = 40;

// Bytes of the first `characters` characters of `text` (an ill-formed byte counts as
// one character), never more than the text holds.
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t characters);

// The largest character boundary of `text` at or before byte `bytes`: how much of it a
// cut at that length keeps without splitting a character (all of it when it is shorter).
std::size_t utf8_boundary_at_most(std::string_view text, std::size_t bytes);

// At most `characters` characters of `text`, cut at a character boundary and followed
// by "…" when something was cut; ill-formed bytes are replaced by U+FFFD.
std::string text_excerpt(std::string_view text, std::size_t characters = kExcerptCharacters);

}  // namespace quillmesh::core
