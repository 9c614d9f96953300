#pragma once

// The single entry point of scanning: detects the languages of a tree, runs their
// scanners through the scanner table, merges nested workspace roots and several
// languages into one Workspace, and makes location files relative.

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/language.hpp"
#include "core/result.hpp"
#include "core/workspace.hpp"
#include "scanner/contract.hpp"
#include "scanner/detection.hpp"
#include "scanner/languages.hpp"

namespace quillmesh::scanner {

// One scanner per language, indexed by the Language code. The pointers are not
// owned; the default table points at process-lifetime scanner objects.
using ScannerTable = std::array<const Scanner*, core::kLanguageCount>;

// The scanners of the language table (scanner/languages.hpp), in Language order.
const ScannerTable& default_scanner_table();

class ScannerFactory {
public:
    ScannerFactory() : table_(default_scanner_table()) {}
    // For tests: a table of other scanners; every slot must be set.
    explicit ScannerFactory(const ScannerTable& table) : table_(table) {}

    // Detects the languages below `root` and scans them: one language gives its
    // scan unchanged; several give one Workspace group block per language that
    // scanned, a failing language being skipped with a WARN, as is a nested root that
    // cannot be scanned beside others that can. A language whose scan
    // read none, or little, of the source files below the root is named in a WARN,
    // and a scan that read no source file of any language though there were some
    // fails (scanner/unread_sources.hpp); so does the scan of one language. While
    // either scan runs, no folder or source file outside `root` is listed or read,
    // whatever is swapped for a link meanwhile (scanner/scan_roots.hpp).
    Result<core::Workspace> scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const;

    // Scans for one language, at the root when its scanner can start there,
    // otherwise at every nested root below it.
    Result<core::Workspace> scan_workspace_with_language(const std::filesystem::path& root, core::Language language,
                                                         const ScanConfig& config) const;

    const Scanner& scanner(core::Language language) const;

    // The same factory, but a scan that left a detected language unread (none of its
    // source files, or under a tenth of them, read; or its scan failed in a scan of
    // several languages) fails, with one line naming every such language, where it
    // otherwise gives a WARN: a gate (`--ci`) must not pass a repository whose main
    // language it never read, whatever the other languages read. Files so left unread
    // that are under a tenth of all the source files found (samples of other languages
    // beside the repository's own code) keep the WARN, with a Tip.
    ScannerFactory failing_on_unread_sources() const {
        ScannerFactory failing = *this;
        failing.unread_sources_fail_ = true;
        return failing;
    }

private:
    // scan_workspace_with_language without the count of the sources read.
    Result<core::Workspace> scan_language(const std::filesystem::path& root, core::Language language,
                                          const ScanConfig& config) const;
    // One root the language's scanner starts at; outside references it does not keep
    // are dropped after the scan.
    Result<core::Workspace> scan_single_root(const std::filesystem::path& root, core::Language language,
                                             const ScanConfig& config) const;
    Result<core::Workspace> scan_nested_workspaces(const std::filesystem::path& root, core::Language language,
                                                   const ScanConfig& config) const;

    ScannerTable table_;
    bool unread_sources_fail_ = false;
};

// The merge steps, exposed for their tests.

// Prefixes the block's path, its descendants' paths and the relative location
// files of all their references with `prefix`; absolute paths stay.
void prefix_block_paths(core::BuildingBlock& block, const std::string& prefix);
// Drops the references that point outside every package of `blocks`, but for those
// `kept` names: after a nested root's merge none are kept, after a single root's scan
// what its language's row keeps.
void drop_outside_references(std::vector<core::BuildingBlock>& blocks, OutsideReferences kept);
// Rewrites location files below `base` as '/'-separated text relative to it.
void relativize_block(core::BuildingBlock& block, const std::filesystem::path& base);
// An elapsed time with two decimals and its unit: "1.25s", "12.00ms", "3.50µs", "800.00ns".
std::string format_elapsed(std::chrono::nanoseconds elapsed);

}  // namespace quillmesh::scanner
