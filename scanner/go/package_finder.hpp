#pragma once

// Go module discovery: the `use` entries of go.work, every go.mod below the scan
// root, and the module path and requirements of each go.mod.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/workspace.hpp"

namespace quillmesh::scanner::go {

// One module of the scan.
struct GoModule {
    core::BuildingBlock block;  // the Package block, with the go.mod requirements
    std::string module_path;    // as declared by the `module` line
    std::filesystem::path directory;
};

// The text before the first "//", or the whole text.
std::string_view strip_comment(std::string_view text);
// "./a" gives "a", "." gives "", anything else is returned unchanged.
std::string normalize_dir(std::string_view text);
// The name a module path gives its package: the last "/"-segment, except that a
// major-version suffix (example.org/x/v2) names the segment before it.
std::string module_name(std::string_view module_path);
// Appends the module name of `path` to `names` unless `seen` already holds it.
void push_dep(std::string_view path, std::set<std::string>& seen, std::vector<std::string>& names);

// The `use` entries of a go.work text, in file order, normalised.
std::vector<std::string> parse_go_work_uses(std::string_view text);

struct GoModFile {
    std::string module_path;                // the last `module` line; empty when none
    std::vector<std::string> requirements;  // required module paths, in file order
};
GoModFile parse_go_mod(std::string_view text);

// Reads dir/go.mod. Fails with "Failed to read {}: {}" or "Could not extract
// module path from {}".
Result<GoModule> read_go_module_from_path(const std::filesystem::path& dir, const std::filesystem::path& root);

// The modules of a scan, in order: the go.work entries (when there is a go.work)
// or the root module, then every other go.mod below the root in path order.
Result<std::vector<GoModule>> find_go_modules(const std::filesystem::path& root);

}  // namespace quillmesh::scanner::go
