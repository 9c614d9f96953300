#pragma once

// Turns the package blocks of a Rust scan into module trees: one Module block per
// source file that the package's `mod` structure reaches, with its line count and
// the references its `use` declarations and paths make.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "core/workspace.hpp"
#include "log/log.hpp"
#include "scanner/contract.hpp"
#include "scanner/rust/manifest_walk.hpp"
#include "scanner/rust/mod_declarations.hpp"
#include "scanner/rust/re_exports.hpp"
#include "scanner/rust/rust_syntax.hpp"
#include "scanner/rust/use_paths.hpp"

namespace quillmesh::scanner::rust {

// What the module scan reads of one file's text, in its place: its package's name and
// its path below the source directory. The same text in the same place reads the same.
struct ModuleFileReading {
    std::string current_path;  // the module path references inside it see
    std::uint64_t loc = 0;
    bool syntax_ok = true;
    // Its errors stand before or around its `use` declarations: it is read from its text.
    bool read_from_text = false;
    std::vector<ModDeclaration> declared;
    UseCandidates uses;  // resolved through the re-export maps when the module is built
};

// What the module scan keeps of one file once its syntax tree is gone, read in the
// context of one package: its name and source directory.
struct ModuleFileFacts {
    std::string package_name;
    std::filesystem::path source_dir;
    std::filesystem::path canonical;  // the file's real path, links resolved
    std::shared_ptr<const ModuleFileReading> reading;
};

// Working data of one scan: built before the parallel phases, then only read.
struct ModuleScanData {
    const ScanConfig& config;
    std::filesystem::path canonical_root;  // nothing outside it is read
    PackageDirectoryMap package_directories;
    NameSet package_names;     // names of the package blocks handed in
    NameSet dependency_names;  // every manifest dependency key
    ReExportMap items;
    ReExportMap modules;
    // Files the first pass read already, by lexically normal path.
    std::unordered_map<std::string, std::shared_ptr<const ModuleFileFacts>> files;
};

// Fills in the module trees of the packages (taken over and handed back in the
// same order), then fixes module paths across the whole tree.
Result<std::vector<core::BuildingBlock>> scan_workspace_modules(std::vector<core::BuildingBlock> packages,
                                                                const std::filesystem::path& root,
                                                                const ScanConfig& config);

// The same with the manifest walk's result found beforehand (its held-back lines are
// written first).
Result<std::vector<core::BuildingBlock>> scan_workspace_modules(std::vector<core::BuildingBlock> packages,
                                                                const std::filesystem::path& root,
                                                                const ScanConfig& config,
                                                                FoundPackageDirectories found);

// Whether a source file is scanned: always when tests are included, otherwise only
// when its name and path do not mark it as a test.
bool should_include_file(const std::filesystem::path& path, bool include_tests);

// The per-package step: appends the package's root modules as children and sets
// its line count. Never fails. Its log lines are held in `log`, in the order a
// descent one file at a time would write them.
void scan_package_modules_with_workspace_re_exports(core::BuildingBlock& package, const ModuleScanData& data,
                                                    HeldLog& log);

// Scans one module file and, through its `mod` declarations, the files below it.
// `root_module_paths` are the package's root module files, which are never scanned
// a second time as children. Fails only when the file itself cannot be read. Log
// lines are held in `log`, as above.
Result<core::BuildingBlock> scan_module_file_with_re_exports(const std::filesystem::path& file,
                                                             const std::filesystem::path& source_dir,
                                                             std::string_view package_name, const ModuleScanData& data,
                                                             const std::set<std::filesystem::path>& root_module_paths,
                                                             HeldLog& log);

}  // namespace quillmesh::scanner::rust
