#pragma once

// Reading manifests and sources for the scanners: whole files, regular files only,
// so that a folder, a FIFO or a device where a file is expected gives an error
// instead of an exception or a read that never returns (a FIFO in a repository must
// not stop a scan waiting for a writer). The guards are repository_io's
// `read_repository_file`, which the configuration is read through as well.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace quillmesh::scanner {

// A source file's text, as UTF-8: content in another encoding, with no NUL byte, is
// read with each ill-formed sequence replaced by U+FFFD. Fails with the system's error
// text ("No such file or directory (os error 2)"), "not a regular file", or, when the
// content is neither UTF-8 nor free of NUL bytes, "stream did not contain valid
// UTF-8"; the message does not name the path, so callers add it where they report.
Result<std::string> read_text_file(const std::filesystem::path& path);

// A manifest (package.json, Cargo.toml, pom.xml, a solution, ...) comes from whoever
// wrote the repository: read as above (`read_manifest_file` gives its bytes, whatever
// their encoding, with errors that read "{path}: {reason}", e.g. "a/package.json: Is a
// directory"), and further only when it resolves inside the
// scan root `root` (a link leading out is refused before a byte is read, so an error
// message can never quote what it leads to) and holds at most 16 MiB. The reasons
// added: "a symbolic link leads outside the workspace", "larger than 16 MiB". A
// byte-order mark at the start is not part of the text returned.
Result<std::string> read_manifest_file(const std::filesystem::path& path, const std::filesystem::path& root);
Result<std::string> read_manifest_text(const std::filesystem::path& path, const std::filesystem::path& root);

// Names a source file that could not be read, and why, in the WARN every scanner gives
// for one: "Failed to read {path}: {reason}". A file left out of a scan is never left
// out silently.
void warn_unread_source(const std::filesystem::path& path, const std::string& reason);

// What was read of sources read in parallel (`results`, in the order of `items`), each
// one that could not be read left empty and named by warn_unread_source, in input order
// so that the lines do not depend on thread timing. `path_of(item)` gives its file.
template <typename T, typename Item, typename PathOf>
std::vector<std::optional<T>> read_or_named(std::vector<Result<T>>&& results, const std::vector<Item>& items,
                                            PathOf&& path_of) {
    std::vector<std::optional<T>> out;
    out.reserve(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].ok()) {
            out.emplace_back(std::move(results[i]).value());
        } else {
            warn_unread_source(path_of(items[i]), results[i].message());
            out.emplace_back();
        }
    }
    return out;
}

// Whether the path names a file-system entry of any kind (a dangling link
// included), as manifests are looked for.
bool entry_exists(const std::filesystem::path& path);

}  // namespace quillmesh::scanner
