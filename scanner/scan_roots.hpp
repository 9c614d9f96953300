#pragma once

// The roots of the scans running now, and the check that every folder a walk lists and
// every source file a scanner reads lies inside one of them.
//
// A walk decides what to read by the paths it lists, and a path is resolved again when
// it is opened: a file or folder swapped for a symbolic link in between would be read
// wherever the link leads. So the check is made on what was opened, never on the path:
// the kernel names the file behind the open descriptor, and that name must lie inside
// a root. Each scan through the scanner factory puts its root in effect for as long as
// it runs; several scans at once (the commits of a history) each have theirs. A
// scanner called on its own, with no scan in effect, is not checked.

#include <filesystem>
#include <system_error>

namespace quillmesh::scanner {

// Puts `root` in effect while the scope lives.
class ScanRootScope {
public:
    explicit ScanRootScope(const std::filesystem::path& root);
    ~ScanRootScope();
    ScanRootScope(const ScanRootScope&) = delete;
    ScanRootScope& operator=(const ScanRootScope&) = delete;

private:
    std::filesystem::path canonical_root_;
};

// Whether the file or folder open as `fd` (opened from `path`) lies inside a root in
// effect; always true while none is.
bool opened_inside_scan_roots(int fd, const std::filesystem::path& path);

// The error of a folder that was opened but lies outside every root in effect:
// "it resolves outside the scan root".
std::error_code outside_scan_root_error();

// A seam for tests: called with the path just before a walk opens a folder or a
// scanner opens a source file, so that a test can swap what the path names at the
// moment a race would. Null (the default) calls nothing.
using BeforeOpenHook = void (*)(const std::filesystem::path& path);
void set_before_open_hook(BeforeOpenHook hook);
void before_open(const std::filesystem::path& path);

}  // namespace quillmesh::scanner
