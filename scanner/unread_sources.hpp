#pragma once

// Source files a scan found but did not read. Each scanner reads its sources where
// its ecosystem keeps them (src/main/kotlin of a Gradle unit, the PSR-4 folders of
// composer.json, ...); a repository that keeps them elsewhere gives an empty scan,
// and every check of it a clean pass. The files of each scanned language are counted
// on disk and in the scan, so that a scan that read none of them, or a small share,
// says so.

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/language.hpp"
#include "core/result.hpp"
#include "core/workspace.hpp"
#include "scanner/contract.hpp"
#include "scanner/languages.hpp"

namespace quillmesh::scanner {

struct SourceFileCount {
    core::Language language = core::Language::Rust;
    std::size_t found = 0;  // files below the root with the language's source extensions
    std::size_t read = 0;   // files the scan's blocks hold
    // The deepest folder holding every file found, '/'-separated below the root ("" for
    // the root itself or when none was found).
    std::string folder;
    // Why the language's scan failed, when it did and that says more than the folders
    // its scanner reads.
    std::string failure;

    bool operator==(const SourceFileCount&) const = default;
};

// The source files of a language that a scan holds: one block each, of the kind
// the language's scanner makes for a file.
std::size_t count_read_source_files(const core::Workspace& workspace, core::Language language);

// For each scanned language, in order, the files found below `root` (the exclusion
// rules and ignore list of `config` applied, as the scanners' walks apply them, and
// no link followed out of the root) and those its scan holds.
std::vector<SourceFileCount> count_source_files(
    const std::filesystem::path& root, const std::vector<std::pair<core::Language, const core::Workspace*>>& scanned,
    const ScanConfig& config);

// What a language left unread gives: a WARN, or (`Fail`) the scan's failure.
enum class UnreadSources { Warn, Fail };

// A WARN line for each language whose scan read none of the files found, or less
// than a tenth of them, naming the count and why: the error its scan failed with, or
// the folders its scanner reads; a failure instead when the scan read no source file
// of any language though there were some to read. When the files such languages left
// unread are under a tenth of all the source files found (samples of other languages
// kept beside a repository's own code), a "Tip: " line follows: scan the language
// that was read alone, or ignore the folder that holds the others. With `Fail`, such
// languages fail the scan unless their files are that few, in one line that names
// each of them as its WARN would.
Status report_unread_sources(const std::filesystem::path& root, const std::vector<SourceFileCount>& counts,
                             UnreadSources unread = UnreadSources::Warn);

}  // namespace quillmesh::scanner
