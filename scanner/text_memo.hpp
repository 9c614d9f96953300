#pragma once

// What a scanner reads out of one file's text, kept for work that scans many versions
// of one repository (the history of a branch). Between two commits most files keep
// their text and their place, so what is read from them comes out the same again.
//
// A result is kept under a key that names the kind of result and every value besides
// the text it depends on (the package, the file's place below its source folder, the
// names the workspace knows), and under the text itself, compared whole. While a
// `TextMemoScope` lives, `remember` hands out the result kept for the same key and
// text instead of computing it again; without a scope it simply computes. Results are
// shared read-only between the threads of all scans.
//
// Memory is bounded: once the results held reach the budget, further ones are no
// longer kept.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "scanner/in_effect.hpp"

namespace quillmesh::scanner {

class TextMemo {
public:
    explicit TextMemo(std::size_t budget);
    ~TextMemo();
    TextMemo(const TextMemo&) = delete;
    TextMemo& operator=(const TextMemo&) = delete;

    // A budget for this machine: a sixteenth of its memory, at most 512 MiB.
    static std::size_t default_budget();

    // The result kept for this key and text, if one is.
    std::shared_ptr<const void> find(std::string_view key, std::string_view text) const;
    // Keeps a result whose memory is about `size` bytes, when the budget allows.
    void keep(std::string_view key, std::string_view text, std::shared_ptr<const void> result, std::size_t size);

    // A short stand-in for a long part of keys that many results share (the names a
    // workspace knows): equal texts give equal stand-ins for the life of the memo.
    std::string stand_in(std::string_view text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Makes a cache the one `remember` uses while the scope lives.
using TextMemoScope = InEffect<TextMemo>;

// The one in effect, or null.
inline TextMemo* active_text_memo() { return InEffect<TextMemo>::current(); }

// A key of several parts that no other list of parts gives: each part is written
// after its length.
std::string memo_key(std::span<const std::string_view> parts);
inline std::string memo_key(std::initializer_list<std::string_view> parts) {
    return memo_key(std::span<const std::string_view>(parts.begin(), parts.size()));
}

// `compute()`, or the result it gave before for the same key and text. `key` must
// begin with a name for the kind of `T` that no other kind of result uses, and hold
// every value besides the text that the result depends on. `size` estimates the
// memory of one result.
template <typename T, typename Compute>
std::shared_ptr<const T> remember(std::string_view key, std::string_view text, Compute&& compute, std::size_t size) {
    TextMemo* memo = active_text_memo();
    if (memo != nullptr) {
        if (std::shared_ptr<const void> held = memo->find(key, text)) return std::static_pointer_cast<const T>(held);
    }
    auto result = std::make_shared<const T>(std::forward<Compute>(compute)());
    if (memo != nullptr) memo->keep(key, text, result, size);
    return result;
}

}  // namespace quillmesh::scanner
