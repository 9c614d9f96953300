#include "scanner/source_tree.hpp"

#include <span>
#include <system_error>
#include <utility>

#include "core/block_walk.hpp"
#include "log/log.hpp"
#include "scanner/paths.hpp"
#include "scanner/text.hpp"

namespace quillmesh::scanner {

namespace fs = std::filesystem;

namespace {

// The entries of a directory; one that cannot be listed is named in a WARN and
// counts as empty, so the scan goes on without it but not silently.
std::vector<DirectoryEntry> listed_entries(const fs::path& dir) {
    std::error_code error;
    std::vector<DirectoryEntry> entries = sorted_entries(dir, error);
    if (error) log_message(LogLevel::Warn, unlistable_directory_message(dir, error));
    return entries;
}

}  // namespace

SourceNode list_source_tree(const fs::path& dir, const SourceTreeOptions& options, VisitedDirectories& visited) {
    struct Frame {
        SourceNode* node;
        std::vector<DirectoryEntry> entries;
        std::size_t next = 0;
    };
    SourceNode top{dir, true, {}};
    const LinkBoundary links = LinkBoundary::inside(dir, options.outer);
    if (!links.admits_start()) return top;
    visited.first_visit(dir);
    std::vector<Frame> stack;
    stack.push_back({&top, listed_entries(dir)});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.entries.size()) {
            SourceNode* done = frame.node;
            stack.pop_back();
            // A finished directory is always the last child of its parent, so an
            // empty one is removed from the end.
            if (!stack.empty() && done->children.empty()) stack.back().node->children.pop_back();
            continue;
        }
        DirectoryEntry entry = std::move(frame.entries[frame.next++]);
        SourceNode* parent = frame.node;
        if (options.skip && options.skip(entry, parent->path)) continue;
        if (!entry.is_directory) {
            if (options.is_source(entry.path) && links.admits(entry)) {
                parent->children.push_back({std::move(entry.path), false, {}});
            }
            continue;
        }
        if (!links.admits(entry)) continue;
        if (!visited.first_visit(entry.device, entry.inode)) continue;
        parent->children.push_back({entry.path, true, {}});
        SourceNode* child = &parent->children.back();
        // `frame` may dangle after the push; it is not used again in this round.
        stack.push_back({child, listed_entries(entry.path)});
    }
    return top;
}

std::vector<const SourceNode*> source_files(const SourceNode& node) {
    std::vector<const SourceNode*> files;
    core::walk_blocks(std::span<const SourceNode>(&node, 1), [&](const SourceNode& current) {
        if (!current.is_directory) files.push_back(&current);
    });
    return files;
}

}  // namespace quillmesh::scanner
