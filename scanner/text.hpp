#pragma once

// Source text cut into lines the same way in every language scanner. Reading the
// text (read_text_file, with its guards) lives in scanner/file_io.hpp, included here
// for the scanners that read and split.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "scanner/file_io.hpp"

namespace quillmesh::scanner {

// A path in quoted debug form: double quotes around it, quotes, backslashes and
// control characters escaped, invalid UTF-8 bytes as \xNN. Used where a log line
// names a file.
std::string quoted_path(const std::filesystem::path& path);

// A text without its line feeds and spaces: a name the source wrote across blanks
// (package com . acme gives com.acme).
std::string without_blanks(std::string_view text);

// Lines split at '\n'; a '\r' right before the '\n' belongs to the break. A last
// line without a break counts; the empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// The lines of a text (as split_lines splits them), to cut lines out of a file
// repeatedly without splitting it again.
class LineIndex {
public:
    explicit LineIndex(std::string_view text);
    std::size_t size() const { return lines_.size(); }
    // The line with this 1-based number; empty when there is no such line.
    std::string_view line(std::size_t number) const;
    // Lines first..last (1-based, inclusive) joined with "\n"; empty when first is
    // 0 or last lies beyond the last line.
    std::string join(std::size_t first, std::size_t last) const;

private:
    std::vector<std::string_view> lines_;
};

// A reference's location carries the source lines of its statement. On a minified
// or generated file those lines can be the whole file, repeated in every reference
// the statement gives, so the scan output would grow with the square of the line.
// Lines longer than this bound give way to the statement's own text.
inline constexpr std::size_t kStatementBound = 512;
// The statement's own text is cut past this bound and marked. No statement of
// ordinary code is that long (a large import of a hundred names takes under one
// KiB), so what a reference shows is what the file holds; a longer one is generated
// or hostile, and `whole_statement` finds it in its file again.
inline constexpr std::size_t kStatementTextBound = 4096;
inline constexpr std::string_view kStatementCutMarker = "\xE2\x80\xA6";  // U+2026, the ellipsis

// Bytes [first, last) of `text`: the whole lines that hold bytes [begin, end), the
// break after the last one left out.
struct LineSpan {
    std::size_t first = 0;
    std::size_t last = 0;
};

// The lines that hold bytes [begin, end) of `text`, when they span at most
// kStatementBound bytes; nothing when they span more. Looks at no more than the
// bound around the statement, so that many statements on one long line cost no
// more than their own length each.
std::optional<LineSpan> statement_lines_within_bound(std::string_view text, std::size_t begin, std::size_t end);

// Items told from their repeats as they come, by a table of the indexes of first
// occurrences, with no node or key text for each item as a set would make: a
// generated file can import hundreds of thousands of texts. Items are counted in
// 32 bits, as the offsets of a parsed text are.
class FirstOccurrenceTable {
public:
    // Room for up to `count` first occurrences.
    explicit FirstOccurrenceTable(std::size_t count) {
        std::size_t capacity = 4;
        while (capacity < 2 * count) capacity *= 2;
        slots_.assign(capacity, 0);
    }
    // Whether item `index`, whose hash is `hash`, occurs for the first time; it is
    // then remembered. `same(j)` tells whether the earlier item j equals it.
    template <typename Same>
    bool add(std::size_t index, std::size_t hash, Same&& same) {
        return first_of(index, hash, same) == index;
    }
    // The earlier item that item `index` repeats, or `index` itself when it occurs
    // for the first time (it is then remembered).
    template <typename Same>
    std::size_t first_of(std::size_t index, std::size_t hash, Same&& same) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = hash & mask;
        while (slots_[at] != 0) {
            if (same(std::size_t{slots_[at] - 1})) return slots_[at] - 1;
            at = (at + 1) & mask;
        }
        slots_[at] = static_cast<std::uint32_t>(index + 1);
        return index;
    }
    // Asks for the slot an item of hash `hash` is first looked for in, ahead of
    // `add`: a table of a few hundred thousand items is looked at in no order a
    // cache keeps, so a caller that knows its next hashes waits for none of them.
    void prefetch(std::size_t hash) const { __builtin_prefetch(slots_.data() + (hash & (slots_.size() - 1))); }
    // The remembered item that `same` accepts, if any, without remembering one.
    template <typename Same>
    std::optional<std::size_t> find(std::size_t hash, Same&& same) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
            if (same(std::size_t{slots_[at] - 1})) return slots_[at] - 1;
        }
        return std::nullopt;
    }

private:
    std::vector<std::uint32_t> slots_;  // 1 + the index of a first occurrence; 0 is free
};

// Which of `count` items occur for the first time (true) rather than repeat an
// earlier one, as `hash(i)` and `same(i, j)` tell them apart.
template <typename Hash, typename Same>
std::vector<bool> first_occurrences(std::size_t count, Hash&& hash, Same&& same) {
    std::vector<bool> first(count, false);
    FirstOccurrenceTable table(count);
    for (std::size_t i = 0; i < count; ++i) {
        first[i] = table.add(i, hash(i), [&](std::size_t j) { return same(j, i); });
    }
    return first;
}

// Removes the repeats from a list of texts, each text kept where it first occurs.
void keep_first_occurrences(std::vector<std::string>& texts);

// `text` when it holds at most `bound` bytes; otherwise its first bytes up to the
// bound, never splitting a UTF-8 character, followed by kStatementCutMarker.
std::string bounded_statement(std::string_view text, std::size_t bound = kStatementTextBound);

// One statement can name thousands of items (`import {a0, a1, ...} from './a'`,
// `use a::{A0, A1, ...}`), each a reference carrying the statement's text, which
// would then outweigh the input hundreds of times. An ordinary statement is carried
// whole by each of its references: one within kStatementTextBound whose references
// carry at most kOrdinaryShare bytes of it together (every statement of up to
// 1.4 KiB, whatever it names; one of 4 KiB naming up to 256 items). Past that the
// references of a statement together carry at most kStatementShare bytes of it:
// each the statement's own text cut to its share of kStatementShare, and never to
// fewer than kStatementFloor bytes, so that a reference still shows which statement
// gave it, and the text a reference carries stays below what its own fields
// (package, module path, item, file, line) already take.
inline constexpr std::size_t kOrdinaryShare = 256 * kStatementTextBound;
inline constexpr std::size_t kStatementShare = 32 * kStatementBound;
inline constexpr std::size_t kStatementFloor = 32;

// The statement text each of `references` references of one statement carries:
// `statement` (the text the location would carry alone) when the statement is
// ordinary or the references together stay within kStatementShare, otherwise `own`
// (the statement's own text) cut to max(kStatementShare / references,
// kStatementFloor).
std::string shared_statement(std::string statement, std::string_view own, std::size_t references);

// The references of one statement also each carry the texts the statement names
// once, its module path and package: `use crate::a::...::{A0, A1, ...}` repeats its
// path in every item it gives. The same shares hold for them: while the references
// of a statement carry at most `total` <= kOrdinaryShare bytes of such text
// together (so always those of an ordinary statement), each keeps it whole (no
// bound); past that, each keeps at most max(kStatementShare / references,
// kStatementFloor) bytes. A path cut so names no module any more; it still shows
// where the reference came from, and only a statement no real repository writes
// gets there.
inline constexpr std::size_t kNoShareBound = static_cast<std::size_t>(-1);
inline std::size_t shared_text_bound(std::size_t total, std::size_t references) {
    if (references <= 1 || total <= kOrdinaryShare) return kNoShareBound;
    return std::max(kStatementShare / references, kStatementFloor);
}

// The whole statement a location's text was cut from: `stored` (ending in
// kStatementCutMarker) is the start of a statement whose first byte lies on `line`,
// a line of `text` (as LineIndex gives it), the first such start on the line; the
// statement runs on from there to its end: the first ';' or line break (a ';' alone
// after an attribute) outside brackets, strings and comments after the stored
// start. Nothing when `stored` carries no marker or starts no statement on that
// line. No more than `most` bytes from the line's start are looked at, searching
// and reading together (nothing when the statement would need more); `looked`, when
// given, receives how many were.
std::optional<std::string> whole_statement(std::string_view text, std::string_view line, std::string_view stored,
                                           std::size_t most = kNoShareBound, std::size_t* looked = nullptr);

// Cuts `text` to `bound` bytes by bounded_statement when it holds more.
void cut_shared_text(std::string& text, std::size_t bound);

}  // namespace quillmesh::scanner
