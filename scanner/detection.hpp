#pragma once

// Language detection from marker files (manifests, lock files, build scripts and
// source-directory conventions), and the search for the places below a directory
// where one language's scanner can start. Reads only metadata and listings.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/language.hpp"
#include "core/result.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner {

// The scanner factory's own error. Its message is what callers display.
class ScannerFactoryError {
public:
    enum class Kind : std::uint8_t { UnsupportedWorkspace = 0, AmbiguousWorkspace = 1, IoError = 2 };

    static ScannerFactoryError unsupported_workspace(std::string root);
    static ScannerFactoryError ambiguous_workspace(std::vector<core::Language> languages);
    // `source` is the file-system error's text.
    static ScannerFactoryError io_error(std::string source);

    Kind kind() const { return kind_; }
    // "No supported language detected in workspace: {}", "Multiple languages
    // detected in workspace: {}" or "I/O error during detection: {}".
    std::string message() const;
    // The file-system error behind an IoError; empty for the other kinds.
    const std::string& source() const { return source_; }
    Error to_error() const { return Error{message()}; }

private:
    Kind kind_ = Kind::UnsupportedWorkspace;
    std::string root_;
    std::vector<core::Language> languages_;
    std::string source_;
};

// The languages of a tree: the root's own in code order, then those first met in
// the nested pass (subdirectories by name, depth first). Fails only with IoError.
Result<std::vector<core::Language>> detect_available_languages(const std::filesystem::path& root);
// Appends the languages found below `dir` that `languages` lacks; a directory with
// markers is not descended into. Only the fixed exclusion rules apply.
Status detect_nested_languages(const std::filesystem::path& dir, const std::filesystem::path& root,
                               std::vector<core::Language>& languages);

// Whether the language's scanner can start at `dir`. Fails only for Kotlin and
// Java, when a build file is present, the source directory is not, and the
// directory cannot be listed; the message names the directory.
Result<bool> has_scannable_root(const std::filesystem::path& dir, core::Language language);

// Appends the scannable roots of `language` below `dir`, in walk order (names
// sorted, depth first); nothing below a found root is searched.
void walk_for_workspace_roots(const std::filesystem::path& dir, const std::filesystem::path& root,
                              core::Language language, const std::optional<std::vector<std::string>>& ignore_paths,
                              std::vector<std::filesystem::path>& roots);

// Whether a path's metadata can be read (file or directory, links followed).
bool path_exists(const std::filesystem::path& path);
// The extension of a file name: the part after the last '.', none when the only
// '.' is the first character. Compared exactly by callers.
std::optional<std::string> file_extension(const std::filesystem::path& name);

}  // namespace quillmesh::scanner
